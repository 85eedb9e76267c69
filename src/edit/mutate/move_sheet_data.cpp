// A range move in a worksheet's own part (see move_range.hpp): a first walk of <sheetData>
// copies the source's cells once and checks what the move would cut through; a second
// writes the rows the move touches anew, copying every other row in one stretch.
#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "edit/mutate/move_range.hpp"
#include "edit/mutate/sheet_formula.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/translate.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_groups.hpp"
#include "package/scan/sheet_spans.hpp"
#include "package/splice.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::attribute_extent;
using package::attribute_value;
using package::offset_in;
using package::PackageError;
using package::PackageResult;
using package::prefix_at;

constexpr std::size_t npos = std::string_view::npos;

// A cell of the source: its whole element, copied, where it stood, and where in the copy its
// formula begins (npos without one).
struct MovedCell {
    std::string xml;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::size_t formula = npos;
    bool several_formulas = false;
};

// A formula that fills a range of its own: a shared group's master, an array formula or a
// data table.
bool ranged(const package::FormulaHead& f) {
    return f.ref && f.kind != package::FormulaKind::Normal;
}

// A dynamic-array formula's spill the move cuts through (0-based): no structure to refuse,
// since the application spills the formula again when it recalculates. The formula keeps its
// own cell alone and what it had spilled, moved or left behind, is no value of its cells.
struct CutSpill {
    CellRange range;
    std::uint32_t row = 0;  // the formula's cell
    std::uint32_t col = 0;
};

// The two rectangles of a move and, for the row being walked, whether it is a row of each.
struct MoveArea {
    CellRange source;
    CellRange dest;
    bool source_row = false;
    bool dest_row = false;

    void enter_row(std::uint32_t row) {
        source_row = row >= source.first_row && row <= source.last_row;
        dest_row = row >= dest.first_row && row <= dest.last_row;
    }
    bool touched() const { return source_row || dest_row; }
    // Whether a row lies past both rectangles; with rows in ascending order nothing after
    // it concerns the move.
    bool past(std::uint32_t row) const { return row > std::max(source.last_row, dest.last_row); }
    bool in_source(std::uint32_t col) const {
        return source_row && col >= source.first_col && col <= source.last_col;
    }
    bool in_dest(std::uint32_t col) const {
        return dest_row && col >= dest.first_col && col <= dest.last_col;
    }
};

// Whether a shared group has cells inside the source, or inside the destination only.
struct SharedTouch {
    bool in_source = false;
    bool in_destination = false;
};

// The first walk: the source's cells, and the refusals of what the move would cut through.
class Collector {
  public:
    Collector(std::string_view part, std::string_view sheet, const RangeMove& move,
              const CellRange& destination, const package::DynamicArrayCells& dynamic_arrays)
        : part_(part),
          sheet_(sheet),
          move_(move),
          area_{move.source, destination},
          dynamic_arrays_(dynamic_arrays) {}

    std::optional<PackageError> error;
    std::vector<MovedCell> cells;
    std::vector<CutSpill> cut_spills;

    bool wants_short_cells() const { return area_.touched(); }

    // Whether the walk stopped past the rectangles. A group they touch keeps it going: a cell
    // of its index anywhere in the sheet may lie outside them, and would read another
    // formula once its master moved.
    bool stopped = false;

    bool row(const package::RowSpan& r) {
        if (area_.past(r.index()) && touched_.empty()) {
            stopped = true;
            return false;
        }
        area_.enter_row(r.index());
        if (area_.touched() && !r.r) return fail(move_grid_refusal(move_, sheet_));
        return true;
    }

    bool cell(const package::CellSpan& c) {
        const CellCoord at = c.cell();
        const bool in_source = area_.in_source(at.col);
        const bool in_dest = area_.in_dest(at.col);
        if ((in_source || in_dest) && !c.r) return fail(move_grid_refusal(move_, sheet_));
        if (c.has_formula && !formula(c, in_source, in_dest)) return false;
        if (in_source)
            cells.push_back({std::string(part_.substr(c.lt, c.end - c.lt)), at.row, at.col,
                             c.has_formula ? c.formula_lt - c.lt : npos, c.several_formulas});
        return true;
    }

    bool row_close(std::size_t, std::size_t) { return true; }

    // After the walk: a shared group the move takes part of, or partly overwrites, judged by
    // its master's range; a group without a readable one by its cells (the walk then went to
    // the end, so the count is whole).
    bool check_groups() {
        groups_.settle();
        for (const auto& [id, touch] : touched_) {
            const package::SharedGroup& g = *groups_.find(id);
            if (g.reaches_outside(touch.in_source ? area_.source : area_.dest))
                return fail(split_refusal("shared formula", g.ref));
        }
        return true;
    }

  private:
    bool fail(PackageError e) {
        if (!error) error = std::move(e);
        return false;
    }

    PackageError split_refusal(std::string_view what, std::string_view ref) const {
        return move_refusal(move_, sheet_, "the worksheet", cat("it would split the ", what, ' ', ref));
    }

    bool formula(const package::CellSpan& c, bool in_source, bool in_dest) {
        const package::FormulaHead f = c.formula_head();
        if (const auto key = f.group()) {
            const package::SharedGroup* g = groups_.add(c, f);
            if (g && (in_source || in_dest)) {
                // A group's cells come in runs: the last group's entry is usually the one.
                if (g != last_group_) {
                    last_group_ = g;
                    last_touch_ = &touched_[*key];
                }
                if (in_source)
                    last_touch_->in_source = true;
                else
                    last_touch_->in_destination = true;
            }
            return true;
        }
        // A shared formula of no group fills nothing: its `ref` is no range to split.
        if (!f.ref || !f.fills()) return true;
        const auto range = package::parse_a1_reference(*f.ref);
        if (!range) return true;
        const bool taken = ranges_overlap(*range, area_.source);
        const bool split = taken ? !range_within(*range, area_.source)
                                 : ranges_overlap(*range, area_.dest) &&
                                       !range_within(*range, area_.dest);
        if (!split) return true;
        if (f.kind == package::FormulaKind::Array &&
            dynamic_arrays_.marks_dynamic(package::find_attr_value(c.attrs, "cm"))) {
            cut_spills.push_back({*range, c.cell().row, c.cell().col});
            return true;
        }
        return fail(split_refusal(
            f.kind == package::FormulaKind::Array ? "array formula" : "data table", *f.ref));
    }

    std::string_view part_;
    std::string_view sheet_;
    const RangeMove& move_;
    MoveArea area_;
    package::SharedGroupIndex groups_;
    std::unordered_map<package::SharedGroupKey, SharedTouch, package::SharedGroupKeyHash> touched_;
    const package::SharedGroup* last_group_ = nullptr;
    SharedTouch* last_touch_ = nullptr;
    const package::DynamicArrayCells& dynamic_arrays_;
};

// The moved part's cells as the cut spills leave them: each formula's range its own cell, the
// values it had spilled dropped (where they stayed and where they went; a cell the move
// brought from outside the spill keeps its value).
class SpillCutter {
  public:
    SpillCutter(std::string_view part, const RangeMove& move, const CellRange& destination,
                std::span<const CutSpill> spills)
        : edits(part), part_(part), move_(move), destination_(destination), spills_(spills) {}

    package::PartEdit edits;

    bool wants_short_cells() const { return true; }
    bool row(const package::RowSpan&) { return true; }
    bool row_close(std::size_t, std::size_t) { return true; }

    bool cell(const package::CellSpan& c) {
        const auto [row, col] = c.cell();
        for (const CutSpill& s : spills_) {
            if (c.has_formula) {
                if (!is_formula_cell(s, row, col)) continue;
                if (const auto ref = c.formula_head().written_ref)
                    edits.replace(offset_in(part_, *ref), ref->size(),
                                  package::a1_cell_text(row, col));
                return true;
            }
            if (c.has_value && spilled_into(s, row, col)) {
                // The `<v>` readers read, in the branch they take of an alternative.
                const auto v = package::chosen_element(part_.substr(0, c.end), c.tag_end, "v");
                if (v && v->closed) edits.remove(v->lt, v->end - v->lt);
                return true;
            }
        }
        return true;
    }

  private:
    // Where a cell (0-based) of the part before the move is now; none when the destination
    // took its place.
    bool stayed(std::uint32_t row, std::uint32_t col) const {
        return !range_holds(move_.source, row, col) && !range_holds(destination_, row, col);
    }
    // The place before the move of what the cell now holds, when the move brought it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> brought(std::uint32_t row,
                                                                   std::uint32_t col) const {
        if (!range_holds(destination_, row, col)) return std::nullopt;
        return std::pair{static_cast<std::uint32_t>(row - move_.rows),
                         static_cast<std::uint32_t>(col - move_.cols)};
    }
    bool is_formula_cell(const CutSpill& s, std::uint32_t row, std::uint32_t col) const {
        if (const auto from = brought(row, col))
            return from->first == s.row && from->second == s.col;
        return stayed(row, col) && row == s.row && col == s.col;
    }
    bool spilled_into(const CutSpill& s, std::uint32_t row, std::uint32_t col) const {
        if (const auto from = brought(row, col))
            return range_holds(s.range, from->first, from->second);
        return stayed(row, col) && range_holds(s.range, row, col);
    }

    std::string_view part_;
    const RangeMove& move_;
    const CellRange& destination_;
    std::span<const CutSpill> spills_;
};

// The moved cells of one destination row: [begin, end) of the sorted list.
struct DestRow {
    std::uint32_t row = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool written = false;
};

// The second walk: the rows the move touches written anew, the rest copied in stretches.
class Mover {
  public:
    Mover(std::string_view part, std::string_view sheet, const RangeMove& move,
          const CellRange& destination, bool translate, std::vector<MovedCell>& cells,
          package::SpliceStream& out)
        : part_(part),
          sheet_(sheet),
          move_(move),
          area_{move.source, destination},
          translate_(translate),
          cells_(cells),
          out_(out) {
        const auto before = [](const MovedCell& a, const MovedCell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        };
        // The walk mostly meets the cells in this order already.
        if (!std::is_sorted(cells_.begin(), cells_.end(), before))
            std::stable_sort(cells_.begin(), cells_.end(), before);
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            const auto to = static_cast<std::uint32_t>(cells_[i].row + move.rows);
            if (rows_.empty() || rows_.back().row != to) rows_.push_back({to, i, i});
            rows_.back().end = i + 1;
        }
    }

    std::optional<PackageError> error;

    bool wants_short_cells() const { return area_.touched(); }

    // Whether the walk stopped past the rectangles; the rest is copied as it stands.
    bool stopped = false;

    bool row(const package::RowSpan& r) {
        if (!new_rows_before(r.index(), r.lt, prefix_at(part_, r.lt))) return false;
        if (area_.past(r.index())) {
            stopped = true;
            return false;
        }
        row_ = r;
        area_.enter_row(r.index());
        present_.clear();
        if (area_.touched() && r.self_closing) return finish(r.tag_end);
        return true;
    }

    bool cell(const package::CellSpan& c) {
        if (area_.touched()) present_.push_back({c.lt, c.end, c.cell().col});
        return true;
    }

    bool row_close(std::size_t, std::size_t end) {
        if (area_.touched()) return finish(end);
        return true;
    }

    // The destination rows that had no row of their own, before `</sheetData>` at `lt`.
    bool close(std::size_t lt, std::string_view prefix) {
        return new_rows_before(kMaxRows, lt, prefix);
    }

  private:
    struct Present {
        std::size_t lt = 0;
        std::size_t end = 0;
        std::uint32_t col = 0;
    };

    bool fail(PackageError e) {
        error = std::move(e);
        return false;
    }

    std::uint32_t new_col(const MovedCell& m) const {
        return static_cast<std::uint32_t>(m.col + move_.cols);
    }

    DestRow* taken(std::uint32_t row) {
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                                         [](const DestRow& d, std::uint32_t k) { return d.row < k; });
        if (it == rows_.end() || it->row != row || it->written) return nullptr;
        return &*it;
    }

    // New rows for the destination rows before row `before` that have not been written,
    // placed at `lt`, so that rows stay in ascending order.
    bool new_rows_before(std::uint32_t before, std::size_t lt, std::string_view prefix) {
        while (next_ < rows_.size() && (rows_[next_].written || rows_[next_].row < before)) {
            DestRow& d = rows_[next_++];
            if (d.written) continue;
            d.written = true;
            out_.copy_to(lt);
            std::string& o = out_.output();
            o += cat('<', prefix, "row r=\"", d.row + 1, "\">");
            for (std::size_t i = d.begin; i < d.end; ++i) {
                if (!write_moved(cells_[i], d.row)) return false;
            }
            o += cat("</", prefix, "row>");
        }
        return true;
    }

    bool dropped(std::uint32_t col) const {
        return area_.in_source(col) || area_.in_dest(col);
    }

    // The row, ending at `end`, written anew when the move takes or brings a cell of it; the
    // bytes around its cells are copied as they stand.
    bool finish(std::size_t end) {
        DestRow* d = area_.dest_row ? taken(row_.index()) : nullptr;
        const bool drops = std::any_of(present_.begin(), present_.end(),
                                       [&](const Present& p) { return dropped(p.col); });
        if (!d && !drops) return true;
        if (d) d->written = true;
        out_.copy_to(row_.lt);
        std::string& o = out_.output();
        // The start tag without `spans`, which the new cells may contradict.
        std::string tag(part_.substr(row_.lt, row_.tag_end - row_.lt));
        if (const auto spans = attribute_extent(part_, row_.attrs, "spans"))
            tag.erase(spans->begin - row_.lt, spans->size());
        const std::string_view prefix = prefix_at(part_, row_.lt);
        if (row_.self_closing) {
            const std::size_t slash = tag.rfind('/');
            if (slash != std::string::npos) tag.erase(slash, 1);
        }
        o += tag;
        std::size_t next = d ? d->begin : 0;
        const std::size_t last = d ? d->end : 0;
        std::size_t prev = row_.tag_end;
        for (const Present& p : present_) {
            while (next < last && new_col(cells_[next]) < p.col) {
                if (!write_moved(cells_[next++], row_.index())) return false;
            }
            o.append(part_.substr(prev, (dropped(p.col) ? p.lt : p.end) - prev));
            prev = p.end;
        }
        while (next < last) {
            if (!write_moved(cells_[next++], row_.index())) return false;
        }
        if (row_.self_closing) {
            o += cat("</", prefix, "row>");
        } else {
            o.append(part_.substr(prev, end - prev));
        }
        out_.skip_to(end);
        return true;
    }

    // A moved cell at its new place: its `r`, the ranges of a shared group's master, an array
    // formula or a data table (which move whole), and its formula text when translating.
    bool write_moved(const MovedCell& m, std::uint32_t row) {
        const std::string_view x = m.xml;
        const std::size_t gt = package::tag_end(x, 0);
        if (gt == npos) return fail(move_grid_refusal(move_, sheet_));
        package::PartEdit edits(x);
        if (const auto r = attribute_value(x, 0, "r"))
            edits.replace(r->begin, r->size(), package::a1_cell_text(row, new_col(m)));
        if (m.formula != npos) {
            const auto f = package::formula_element(x, m.formula);
            std::string scratch;
            const auto head = package::formula_head_at(x, m.formula, scratch);
            if (f && head) {
                if (!write_moved_formula(m, *f, *head, edits)) return false;
            }
        }
        out_.output() += edits.bytes();
        return true;
    }

    // A moved cell's `<f>`: the range of a shared group's master, an array formula or a data
    // table moved whole, and its text translated when translating; written anew when either
    // changes.
    bool write_moved_formula(const MovedCell& m, const package::FormulaElement& f,
                             const package::FormulaHead& head, package::PartEdit& edits) {
        const std::string_view x = m.xml;
        package::FormulaTagEdit tag;
        std::string ref;
        if (ranged(head)) {
            if (const auto range = package::parse_a1_reference(*head.ref)) {
                const RangeMove whole{*range, move_.rows, move_.cols};
                const auto to = move_destination(whole);
                if (!to) return fail(move_grid_refusal(move_, sheet_));
                ref = package::a1_range_text(*to);
                tag.ref = ref;
            }
        }
        // The text is the character data: a comment, instruction or CDATA section inside is
        // left out, and a rewrite writes the text plainly. An element inside <f>, or another
        // <f>, leaves no one formula to translate, and a rewrite would turn it into formula
        // text.
        const bool elements = formula_holds_markup(m.several_formulas, head, f.text.of(x));
        const std::string_view raw = elements ? f.text.of(x) : head.text;
        std::optional<std::string> moved;
        if (translate_) {
            if (elements) {
                return fail(
                    move_refusal(move_, sheet_, "the worksheet",
                                 cat("the formula of cell ", package::a1_cell_text(m.row, m.col),
                                     " holds markup")));
            }
            // An element left open is written closed, as every rewrite writes it.
            const bool open = !f.self_closing && f.element.end == f.text.end;
            if (is_utf8(raw)) {
                std::string text = package::translate_stored_formula(raw, move_.rows, move_.cols);
                if (text != raw || open) moved = std::move(text);
            }
        }
        if (!tag.ref && !moved) return true;
        if (auto element = package::write_formula_element(x, m.formula, moved ? *moved : raw, tag))
            edits.replace(f.element.begin, f.element.size(), std::move(*element));
        return true;
    }

    std::string_view part_;
    std::string_view sheet_;
    const RangeMove& move_;
    MoveArea area_;
    bool translate_ = false;
    std::vector<MovedCell>& cells_;
    package::SpliceStream& out_;

    std::vector<DestRow> rows_;
    std::size_t next_ = 0;
    package::RowSpan row_;
    std::vector<Present> present_;
};

// The refusal of a walk that stopped before the close of <sheetData>: the row or cell at
// fault named as every edit names it.
package::PackageError walk_refusal(std::string_view part, const package::SpanWalkEnd& walked,
                                   const RangeMove& move, std::string_view sheet) {
    if (walked.fault == package::SpanFault::None) return move_grid_refusal(move, sheet);
    return move_refusal(move, sheet, "the worksheet", sheet_walk_fault(part, walked));
}

// The move's rows of the <sheetData> element [begin, end) of `part` written into `out`.
PackageResult<void> move_sheet_data(std::string_view part, std::size_t begin, std::size_t end,
                                    std::string_view sheet, const RangeMove& move,
                                    const CellRange& destination, bool translate,
                                    const package::DynamicArrayCells& dynamic_arrays,
                                    std::vector<CutSpill>& cut_spills, package::SpliceStream& out) {
    const std::string_view scope = part.substr(0, end);
    Collector collector(scope, sheet, move, destination, dynamic_arrays);
    const package::SpanWalkEnd collected = package::walk_sheet_spans(scope, collector);
    if (collector.error) return std::unexpected(std::move(*collector.error));
    if (collected.end != package::WalkEnd::Closed && !collector.stopped)
        return std::unexpected(walk_refusal(scope, collected, move, sheet));
    if (!collector.check_groups()) return std::unexpected(std::move(*collector.error));
    cut_spills = std::move(collector.cut_spills);

    Mover mover(scope, sheet, move, destination, translate, collector.cells, out);
    const package::SpanWalkEnd walked = package::walk_sheet_spans(scope, mover);
    if (mover.error) return std::unexpected(std::move(*mover.error));
    if (mover.stopped) return {};
    if (walked.end != package::WalkEnd::Closed)
        return std::unexpected(walk_refusal(scope, walked, move, sheet));
    // A self-closing <sheetData/> holds no cells, so nothing moves into a row of it.
    if (part[package::tag_end(part, begin) - 1] != '/') {
        if (!mover.close(walked.close_lt, prefix_at(part, begin)))
            return std::unexpected(std::move(*mover.error));
    }
    return {};
}

}  // namespace

package::PackageResult<std::optional<std::string>> move_sheet_part(
    std::string_view part, std::string_view sheet, const RangeMove& move, bool translate,
    const package::DynamicArrayCells& dynamic_arrays) {
    if (move.rows == 0 && move.cols == 0) return std::optional<std::string>();
    const auto destination = move_destination(move);
    if (!destination) return std::unexpected(move_grid_refusal(move, sheet));
    const auto data = package::find_sheet_data(part);
    if (!data) return std::unexpected(move_grid_refusal(move, sheet));
    const std::size_t lt = data->lt;
    const std::size_t end = data->end;

    // One output: the new head, the rows the move touches, the new tail.
    package::SpliceStream out(part);
    if (auto head = move_sheet_head(part.substr(0, lt), *destination)) out.replace(0, lt, *head);
    std::vector<CutSpill> cut_spills;
    BELVO_CHECK(move_sheet_data(part, lt, end, sheet, move, *destination, translate, dynamic_arrays,
                                cut_spills, out));
    auto tail = BELVO_TRY(move_sheet_tail(part.substr(end), sheet, move));
    if (tail) out.replace(end, part.size() - end, *tail);
    auto moved = out.finish();
    if (cut_spills.empty() || !moved) return moved;
    SpillCutter cutter(*moved, move, *destination, cut_spills);
    (void)package::walk_sheet_spans(std::string_view(*moved), cutter);
    return std::optional<std::string>(cutter.edits.bytes());
}

}  // namespace belvo::edit
