// The edit model: opening a package for editing and recording queued edits.
#include "edit/overlay/model.hpp"

#include <algorithm>
#include <utility>

#include "base/strcat.hpp"
#include "edit/fixup/range_shift.hpp"
#include "package/formula/translate.hpp"
#include "package/part_text.hpp"
#include "package/structural/workbook.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zip_carry.hpp"
#include "package/zipmin.hpp"

namespace belvo::edit {

package::PackageResult<EditModel> open_edit_model(std::shared_ptr<const std::string> bytes) {
    auto opened = BELVO_TRY(package::open_workbook_min(std::move(bytes)));
    EditModel model;
    model.package = std::move(opened);
    const std::string_view zip = *model.package.package;
    // The save copies every entry it leaves as its data bears it out: one whose records
    // disagree on a method the data bears neither out is refused now, as the readers refuse
    // it, rather than when the edits are saved.
    const auto index = BELVO_TRY(package::index_entries(zip));
    for (const package::ZipEntry& entry : index.entries) {
        if (auto carried = package::carried_reading(zip, entry); !carried) {
            return std::unexpected(package::PackageError::format(
                cat("cannot edit the package: ", carried.error().message)));
        }
    }
    const std::string& path = model.package.workbook_part;
    std::optional<std::string> workbook;
    if (const package::ZipEntry* entry = model.package.find_part(path)) {
        auto bytes = BELVO_TRY(package::read_indexed_part_text(zip, *entry));
        workbook = std::move(bytes);
    }
    // A package without a workbook is refused as every reader refuses it.
    if (auto fault = package::workbook_part_fault(path, workbook ? &*workbook : nullptr))
        return std::unexpected(package::PackageError::format(std::move(*fault)));
    model.date1904 = package::read_date1904(*workbook);
    return model;
}

const std::string* sheet_part(const EditModel& model, std::string_view sheet) {
    return model.package.sheet_parts.find(sheet);
}

std::optional<package::PackageError> sheet_refusal(const EditModel& model, std::string_view sheet) {
    if (std::ranges::find(model.package.sheets_without_part, sheet) ==
        model.package.sheets_without_part.end())
        return std::nullopt;
    return package::PackageError::format(package::sheet_without_part_message(sheet));
}

SheetEditState& sheet_edit_state(EditModel& model, std::string_view sheet) {
    auto it = model.sheets.find(sheet);
    if (it == model.sheets.end())
        it = model.sheets.emplace(std::string(sheet), SheetEditState{}).first;
    return it->second;
}

std::uint64_t text_bytes(const write::CellInput& value) {
    if (const auto* text = std::get_if<write::cell::Text>(&value)) return text->text.size();
    if (const auto* rich = std::get_if<write::cell::RichText>(&value)) {
        std::uint64_t n = 0;
        for (const write::RichRun& run : rich->runs)
            n += run.text.size();
        return n;
    }
    if (const write::cell::Formula* formula = write::formula_if(&value))
        return formula->text.size() + 1;
    return 0;
}

namespace {

// A queued value's text went from `before` bytes to `after`.
void note_text(SheetEditState& state, std::uint64_t before, std::uint64_t after) {
    state.largest_text = std::max(state.largest_text, after);
    state.total_text = state.total_text - std::min(state.total_text, before) + after;
}

}  // namespace

void set_overlay_cell(EditModel& model, std::string_view sheet, CellKey key,
                      write::CellInput value) {
    SheetEditState& state = sheet_edit_state(model, sheet);
    const auto old = state.cells.find(key);
    note_text(state, old == state.cells.end() ? 0 : text_bytes(old->second), text_bytes(value));
    state.cells.insert_or_assign(key, std::move(value));
}

void set_overlay_style(EditModel& model, std::string_view sheet, CellKey key,
                       write::StyleSpec style) {
    sheet_edit_state(model, sheet).styles.insert_or_assign(key, std::move(style));
}

bool EditModel::shifted(std::string_view sheet) const {
    return std::any_of(edits.begin(), edits.end(),
                       [&](const QueuedEdit& e) { return e.sheet == sheet; });
}

namespace {

// Where a move carries a cell of its source; none past the grid.
std::optional<CellKey> moved_key(const RangeMove& m, CellKey key) {
    const std::int64_t r = std::int64_t{key.row} + m.rows;
    const std::int64_t c = std::int64_t{key.col} + m.cols;
    if (r < 0 || r >= kMaxRows || c < 0 || c >= kMaxCols) return std::nullopt;
    return CellKey{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
}

// The text of a formula translated as if pasted `rows` and `cols` away; `=` leading it stays.
void translate_text(std::string& text, std::int64_t rows, std::int64_t cols) {
    const std::size_t at = text.starts_with('=') ? 1 : 0;
    text = text.substr(0, at) +
           package::translate_formula(std::string_view(text).substr(at), rows, cols);
}

// The overlay under a move: keys inside the source go to the destination (dropped when it
// leaves the grid: the save refuses such a move), keys the destination covers are dropped.
template <class Value, class Moved>
void move_overlay(std::unordered_map<CellKey, Value, CellKeyHash>& overlay, const RangeMove& m,
                  Moved&& moved_value) {
    std::unordered_map<CellKey, Value, CellKeyHash> out;
    out.reserve(overlay.size());
    std::vector<std::pair<CellKey, Value>> carried;
    for (auto& [key, value] : overlay) {
        const std::int64_t r = key.row;
        const std::int64_t c = key.col;
        if (range_holds(m.source, r, c)) {
            if (const auto to = moved_key(m, key)) {
                moved_value(value);
                carried.emplace_back(*to, std::move(value));
            }
        } else if (!range_holds(m.source, r - m.rows, c - m.cols)) {
            out.emplace(key, std::move(value));
        }
    }
    for (auto& [key, value] : carried)
        out.insert_or_assign(key, std::move(value));
    overlay = std::move(out);
}

// The overlay's keys moved by the edit; a key pushed past the grid is dropped and noted.
template <class Value>
void move_keys(std::unordered_map<CellKey, Value, CellKeyHash>& overlay, const AxisEdit& edit,
               std::optional<SheetEditState::PastGrid>& past_grid) {
    std::unordered_map<CellKey, Value, CellKeyHash> moved;
    moved.reserve(overlay.size());
    const bool noted = past_grid.has_value();
    for (auto& [key, value] : overlay) {
        const CellShift shifted = shift_cell(CellCoord{key.row, key.col}, edit);
        if (!shifted.cell) {
            // The first cell in row order, whatever order the map gives.
            if (edit.delta > 0 && !noted && (!past_grid || key < past_grid->cell))
                past_grid = SheetEditState::PastGrid{edit, key};
            continue;
        }
        moved.emplace(CellKey{shifted.cell->row, shifted.cell->col}, std::move(value));
    }
    overlay = std::move(moved);
}

// Where a queued edit of a cell's sheet takes the cell: a move carries it when its source holds
// it; none when an insert pushes it past the grid or a delete takes it.
std::optional<CellKey> key_after(const QueuedEdit& queued, CellKey key) {
    if (const auto& m = queued.move)
        return range_holds(m->source, key.row, key.col) ? moved_key(*m, key) : key;
    const CellShift shifted = shift_cell(CellCoord{key.row, key.col}, queued.edit);
    if (!shifted.cell) return std::nullopt;
    return CellKey{shifted.cell->row, shifted.cell->col};
}

// The text of a formula shifted; `=` leading it stays.
void shift_text(std::string& text, std::string_view sheet, const QueuedEdit& queued) {
    const std::size_t at = text.starts_with('=') ? 1 : 0;
    auto shifted =
        shift_formula_refs(std::string_view(text).substr(at), sheet, queued.sheet, queued.edit);
    // Text the lexer cannot read is written as it is, as it was given.
    if (shifted && *shifted) text = text.substr(0, at) + **shifted;
}

}  // namespace

void push_axis_edit(EditModel& model, std::string_view sheet, const AxisEdit& edit) {
    SheetEditState& state = sheet_edit_state(model, sheet);
    if (edit.delta == 0) return;
    move_keys(state.cells, edit, state.past_grid);
    move_keys(state.styles, edit, state.past_grid);
    const QueuedEdit queued{std::string(sheet), edit, std::nullopt, false};
    for (auto& [name, other] : model.sheets) {
        for (auto& [key, value] : other.cells) {
            if (write::cell::Formula* formula = write::formula_if(&value)) {
                const std::uint64_t before = text_bytes(value);
                shift_text(formula->text, name, queued);
                note_text(other, before, text_bytes(value));
            }
        }
    }
    model.edits.push_back(queued);
}

void push_range_move(EditModel& model, std::string_view sheet, const RangeMove& move,
                     bool translate) {
    if (move.rows == 0 && move.cols == 0) return;
    SheetEditState& state = sheet_edit_state(model, sheet);
    move_overlay(state.cells, move, [&](write::CellInput& value) {
        if (!translate) return;
        if (write::cell::Formula* formula = write::formula_if(&value)) {
            const std::uint64_t before = text_bytes(value);
            translate_text(formula->text, move.rows, move.cols);
            note_text(state, before, text_bytes(value));
        }
    });
    move_overlay(state.styles, move, [](write::StyleSpec&) {});
    QueuedEdit queued{std::string(sheet), AxisEdit{}, move, translate};
    model.edits.push_back(std::move(queued));
}

std::optional<CellKey> stored_key(const EditModel& model, std::string_view sheet, CellKey key) {
    for (auto it = model.edits.rbegin(); it != model.edits.rend(); ++it) {
        if (it->sheet != sheet) continue;
        if (it->move) {
            const RangeMove& m = *it->move;
            const std::int64_t r = std::int64_t{key.row} - m.rows;
            const std::int64_t c = std::int64_t{key.col} - m.cols;
            if (range_holds(m.source, r, c)) {
                key = CellKey{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
            } else if (range_holds(m.source, key.row, key.col)) {
                return std::nullopt;
            }
            continue;
        }
        const AxisEdit& e = it->edit;
        std::uint32_t& v = e.is_column ? key.col : key.row;
        const std::uint64_t limit = e.is_column ? kMaxCols : kMaxRows;
        if (e.delta > 0) {
            const auto n = static_cast<std::uint64_t>(e.delta);
            if (v < e.first) continue;
            if (v - std::uint64_t{e.first} < n) return std::nullopt;
            v = static_cast<std::uint32_t>(v - n);
        } else if (v >= e.first) {
            const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(e.delta);
            if (v + n >= limit) return std::nullopt;
            v = static_cast<std::uint32_t>(v + n);
        }
    }
    return key;
}

std::string stored_formula_after_edits(const EditModel& model, std::string_view sheet,
                                       CellKey stored, std::string text) {
    std::optional<CellKey> at = stored;
    for (const QueuedEdit& queued : model.edits) {
        if (!queued.move) shift_text(text, sheet, queued);
        if (!at || queued.sheet != sheet) continue;
        if (queued.move && queued.translate && range_holds(queued.move->source, at->row, at->col))
            translate_text(text, queued.move->rows, queued.move->cols);
        at = key_after(queued, *at);
    }
    return text;
}

std::optional<CellKey> saved_key(const EditModel& model, std::string_view sheet,
                                 std::size_t after, CellKey key) {
    std::optional<CellKey> at = key;
    for (std::size_t i = after + 1; at && i < model.edits.size(); ++i)
        if (model.edits[i].sheet == sheet) at = key_after(model.edits[i], *at);
    return at;
}

}  // namespace belvo::edit
