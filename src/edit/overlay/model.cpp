// The edit model: opening a package for editing and recording queued edits.
#include "edit/overlay/model.hpp"

#include <algorithm>
#include <utility>

#include "edit/fixup/range_shift.hpp"
#include "package/structural/workbook.hpp"
#include "package/zipmin.hpp"

namespace belvo::edit {

package::PackageResult<EditModel> open_edit_model(std::shared_ptr<const std::string> bytes) {
    auto opened = package::open_workbook_min(std::move(bytes));
    if (!opened) return std::unexpected(std::move(opened.error()));
    EditModel model;
    model.package = std::move(*opened);
    const std::string_view zip = *model.package.package;
    if (const package::ZipEntry* entry = model.package.entries.find("xl/workbook.xml")) {
        // An unreadable workbook part leaves the 1900 system; the save reports the part.
        if (auto workbook = package::read_indexed_entry(zip, *entry)) {
            model.date1904 = package::read_date1904(*workbook);
        }
    }
    return model;
}

const std::string* sheet_part(const EditModel& model, std::string_view sheet) {
    return model.package.sheet_parts.find(sheet);
}

SheetEditState& sheet_edit_state(EditModel& model, std::string_view sheet) {
    auto it = model.sheets.find(sheet);
    if (it == model.sheets.end())
        it = model.sheets.emplace(std::string(sheet), SheetEditState{}).first;
    return it->second;
}

void set_overlay_cell(EditModel& model, std::string_view sheet, CellKey key,
                      write::CellInput value) {
    sheet_edit_state(model, sheet).cells.insert_or_assign(key, std::move(value));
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

// The overlay's keys moved by the edit; a key pushed past the grid is dropped and noted.
template <class Value>
void move_keys(std::unordered_map<CellKey, Value, CellKeyHash>& overlay, const AxisEdit& edit,
               std::optional<AxisEdit>& past_grid) {
    std::unordered_map<CellKey, Value, CellKeyHash> moved;
    moved.reserve(overlay.size());
    for (auto& [key, value] : overlay) {
        const CellShift shifted = shift_cell(CellCoord{key.row - 1, key.col - 1}, edit);
        if (!shifted.cell) {
            if (edit.delta > 0 && !past_grid) past_grid = edit;
            continue;
        }
        moved.emplace(CellKey{shifted.cell->row + 1, shifted.cell->col + 1}, std::move(value));
    }
    overlay = std::move(moved);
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
    const QueuedEdit queued{std::string(sheet), edit};
    for (auto& [name, other] : model.sheets) {
        for (auto& [key, value] : other.cells) {
            if (write::cell::Formula* formula = write::formula_if(&value))
                shift_text(formula->text, name, queued);
        }
    }
    model.edits.push_back(queued);
}

std::optional<CellKey> stored_key(const EditModel& model, std::string_view sheet, CellKey key) {
    for (auto it = model.edits.rbegin(); it != model.edits.rend(); ++it) {
        if (it->sheet != sheet) continue;
        const AxisEdit& e = it->edit;
        std::uint32_t& v = e.is_column ? key.col : key.row;
        const std::uint64_t limit = e.is_column ? kMaxCols : kMaxRows;
        if (e.delta > 0) {
            const auto n = static_cast<std::uint64_t>(e.delta);
            if (v < e.idx) continue;
            if (v - std::uint64_t{e.idx} < n) return std::nullopt;
            v = static_cast<std::uint32_t>(v - n);
        } else if (v >= e.idx) {
            const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(e.delta);
            if (v + n > limit) return std::nullopt;
            v = static_cast<std::uint32_t>(v + n);
        }
    }
    return key;
}

std::string shifted_formula(const EditModel& model, std::string_view sheet, std::string text) {
    for (const QueuedEdit& queued : model.edits)
        shift_text(text, sheet, queued);
    return text;
}

}  // namespace belvo::edit
