// The cells of a worksheet's <sheetData> under a row or column shift: one walk (the general
// sheet walk's span sink) writes the part anew as it goes, renumbering the rows and cells at
// or past the edit, dropping a deleted band's, and moving the references of every formula;
// a walk before it gathers the shared-formula groups, which decide as a whole whether they
// stay shared. Rows the edit leaves alone are copied in one stretch.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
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

namespace belvo::edit {

namespace {

using package::attribute_extent;
using package::offset_in;
using package::PackageError;
using package::PackageResult;
using package::prefix_at;
using package::Span;

// Where a row or column number lands: none when the edit deletes it or pushes it past the
// grid.
std::optional<std::uint32_t> moved_index(std::uint32_t v, const AxisEdit& edit) {
    const SpanShift moved = shift_span(v, v, edit);
    if (moved.fate == SpanShift::Fate::Deleted || moved.fate == SpanShift::Fate::PastGrid)
        return std::nullopt;
    return moved.fate == SpanShift::Fate::Moved ? moved.first : v;
}

std::string cell_name(CellCoord cell) {
    return package::a1_cell_text(cell.row, cell.col);
}

PackageError unreadable(const AxisEdit& edit, std::string_view sheet, CellCoord cell,
                        const PackageError& why) {
    return unreadable_formula_refusal(
        edit, sheet, cat("the formula of cell ", cell_name(cell), " in sheet '", sheet, "'"), why);
}

// A cell's <f> element and what its start tag says.
struct FormulaTag {
    package::FormulaHead head;
    Span element;
    bool self_closing = false;
    Span text;  // the content as written; empty for a self-closing element
    bool markup = false;  // formula_holds_markup
};

std::optional<FormulaTag> formula_tag(std::string_view part, const package::CellSpan& c) {
    const auto element = package::formula_element(part.substr(0, c.end), c.formula_lt);
    if (!element) return std::nullopt;
    FormulaTag f;
    f.head = c.formula_head();
    f.element = element->element;
    f.self_closing = element->self_closing;
    f.text = element->text;
    f.markup = formula_holds_markup(c.several_formulas, f.head, f.text.of(part));
    return f;
}

// --- Shared-formula groups ------------------------------------------------------------------

// What the shift makes of a group: whether it stays shared; then the master's new text
// (as stored) and ref, when they change.
struct GroupFate {
    bool keep = false;
    std::optional<std::string> new_text;
    std::optional<std::string> new_ref;
};

// By group number.
using GroupFates = std::vector<GroupFate>;

// Gathers the groups; cells of the short shapes hold no formula.
class GroupCollector {
  public:
    explicit GroupCollector(package::SharedGroupIndex& groups) : groups_(groups) {}

    bool row(const package::RowSpan&) { return true; }
    bool row_close(std::size_t, std::size_t) { return true; }
    bool wants_short_cells() const { return false; }

    bool cell(const package::CellSpan& c) {
        if (c.has_formula) (void)groups_.add(c, c.formula_head());
        return true;
    }

  private:
    package::SharedGroupIndex& groups_;
};

// Whether the group can stay shared: every reader takes it alike, and the edit moves every
// cell of it, every cell its translated references name on the sheet, and its range by one
// amount, so that the master's shifted text, translated, gives each cell its shifted formula.
// Checked at the group's two ends on the edit's axis: the amount is a step of the index, so
// equal ends mean equal all through.
PackageResult<void> decide(const package::SharedGroup& g, GroupFate& fate, std::string_view sheet,
                           const AxisEdit& edit) {
    fate.keep = false;
    if (!g.plain()) return {};
    const bool cols = edit.is_column;
    const CellRange extent = g.extent();
    const std::uint32_t lo = cols ? extent.first_col : extent.first_row;
    const std::uint32_t hi = cols ? extent.last_col : extent.last_row;
    const auto a = moved_index(lo, edit);
    const auto b = moved_index(hi, edit);
    if (!a && !b && edit.delta < 0 && lo >= edit.first) {
        fate.keep = true;  // wholly deleted: nothing of it is written
        return {};
    }
    if (!a || !b || std::int64_t{*a} - lo != std::int64_t{*b} - hi) return {};
    const std::int64_t amount = std::int64_t{*a} - lo;
    const auto range = package::parse_a1_reference(g.ref);
    if (!range) return {};
    const std::uint32_t ref_lo = cols ? range->first_col : range->first_row;
    const std::uint32_t ref_hi = cols ? range->last_col : range->last_row;
    const auto c = moved_index(ref_lo, edit);
    const auto d = moved_index(ref_hi, edit);
    if (!c || !d || std::int64_t{*c} - ref_lo != amount || std::int64_t{*d} - ref_hi != amount)
        return {};

    const CellCoord m = g.master->cell();
    auto shifted = shift_stored_formula_refs(g.text, sheet, sheet, edit);
    if (!shifted) return std::unexpected(unreadable(edit, sheet, m, shifted.error()));
    const std::string_view base = *shifted ? std::string_view(**shifted) : g.text;
    const std::int64_t master = cols ? m.col : m.row;
    for (const std::int64_t offset : {std::int64_t{lo} - master, std::int64_t{hi} - master}) {
        if (offset == 0) continue;
        const std::int64_t dr = cols ? 0 : offset;
        const std::int64_t dc = cols ? offset : 0;
        const std::string moved_then_shifted = package::translate_stored_formula(base, dr, dc);
        const std::string member = package::translate_stored_formula(g.text, dr, dc);
        auto member_shifted = shift_stored_formula_refs(member, sheet, sheet, edit);
        if (!member_shifted) return {};
        if ((*member_shifted ? **member_shifted : member) != moved_then_shifted) return {};
    }
    fate.keep = true;
    if (*shifted) fate.new_text = std::move(**shifted);
    RefShift ref = shift_ref_text(g.ref, edit, DeletePolicy::Shrink);
    if (ref.fate == RefShift::Fate::Replaced) fate.new_ref = std::move(ref.text);
    return {};
}

// --- The walk that writes ---------------------------------------------------------------

using Pending = package::ByteEdit;

// A run of bytes within `part` and the offset where it starts.
std::size_t at(std::string_view part, std::string_view view) {
    return offset_in(part, view);
}

class Shifter {
  public:
    Shifter(std::string_view part, std::string_view sheet, const AxisEdit& edit,
            const package::SharedGroupIndex& groups, const GroupFates& fates, bool unshares,
            const package::DynamicArrayCells& dynamic_arrays, package::SpliceStream& out)
        : part_(part),
          sheet_(sheet),
          edit_(edit),
          groups_(groups),
          fates_(fates),
          unshares_(unshares),
          dynamic_arrays_(dynamic_arrays),
          out_(out) {
        if (edit.delta < 0) {
            const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta);
            band_end_ = std::uint64_t{edit.first} + n;
        }
    }

    std::optional<PackageError> error;

    bool wants_short_cells() const { return edit_.is_column || renumbered_; }

    bool row(const package::RowSpan& r) {
        // A row the part left open ends where the next begins.
        if (open_) close(r.lt);
        open_ = true;
        row_lt_ = r.lt;
        deleting_ = false;
        renumbered_ = false;
        cells_moved_ = false;
        spans_ = edit_.is_column ? attribute_extent(part_, r.attrs, "spans") : std::nullopt;
        if (!edit_.is_column && r.index() >= edit_.first) {
            if (!r.r) return refuse(cat("row ", r.row, " has no r attribute"));
            const auto moved = moved_index(r.index(), edit_);
            if (!moved) {
                if (edit_.delta > 0) return refuse(past_grid_text(cat("row ", r.row), false));
                deleting_ = true;
            } else {
                new_row_ = *moved;
                new_row_text_ = std::to_string(new_row_ + 1);
                renumbered_ = true;
                renumber(at(part_, *r.r), r.r->size());
            }
        }
        if (r.self_closing) return close(r.tag_end);
        return true;
    }

    bool cell(const package::CellSpan& c) {
        if (deleting_) return check_structure(c);
        if (edit_.is_column && c.cell().col >= edit_.first) {
            if (!c.r)
                return refuse(cat("cell ", column_letters(c.col), c.row, " has no r attribute"));
            const auto moved = moved_index(c.cell().col, edit_);
            if (!moved) {
                if (edit_.delta > 0)
                    return refuse(past_grid_text(cat("cell ", column_letters(c.col), c.row), true));
                if (!check_structure(c)) return false;
                pending_.push_back({c.lt, c.end - c.lt, {}});
                cells_moved_ = true;
                return true;
            }
            const std::string_view r = *c.r;
            if (package::holds_reference(r)) {
                // A reference written with character references is written anew, plainly.
                pending_.push_back(
                    {at(part_, r), r.size(), package::a1_cell_text(c.cell().row, *moved)});
                cells_moved_ = true;
                if (!c.has_formula && c.has_value && !orphans_.empty()) unspill(c);
                return formula(c);
            }
            std::size_t letters = 0;
            while (letters < r.size() && is_xml_space_char(r[letters]))
                ++letters;
            const std::size_t from = letters;
            while (letters < r.size() && is_ascii_letter(r[letters]))
                ++letters;
            pending_.push_back({at(part_, r) + from, letters - from, column_letters(*moved + 1)});
            cells_moved_ = true;
        } else if (renumbered_ && c.r) {
            const std::string_view r = *c.r;
            std::size_t end = r.size();
            while (end > 0 && is_xml_space_char(r[end - 1]))
                --end;
            std::size_t digits = end;
            while (digits > 0 && is_ascii_digit(r[digits - 1]))
                --digits;
            if (package::holds_reference(r.substr(0, digits))) {
                // A reference written with character references is written anew, plainly.
                pending_.push_back(
                    {at(part_, r), r.size(), package::a1_cell_text(new_row_, c.cell().col)});
            } else {
                renumber(at(part_, r) + digits, end - digits);
            }
        }
        if (!c.has_formula && c.has_value && !orphans_.empty()) unspill(c);
        return formula(c);
    }

    bool row_close(std::size_t, std::size_t end) { return close(end); }

    // A row still open when <sheetData> closes ends there.
    void finish(std::size_t close_lt) {
        if (open_) close(close_lt);
    }

  private:
    static bool is_xml_space_char(char c) { return package::is_xml_space(c); }

    bool fail(PackageError e) {
        error = std::move(e);
        return false;
    }

    // Refuses the edit, `why` naming the one cause.
    bool refuse(std::string_view why) { return fail(worksheet_refusal(edit_, sheet_, why)); }

    bool close(std::size_t end) {
        // A close tag with no row open closes nothing.
        if (!open_) return true;
        open_ = false;
        if (deleting_) {
            out_.copy_to(row_lt_);
            out_.skip_to(end);
            deleting_ = false;
            return true;
        }
        if (cells_moved_ && spans_) out_.remove(spans_->begin, spans_->size());
        flush();
        return true;
    }

    void flush() {
        if (pending_.empty()) return;
        // A formula's attributes come in any order.
        package::order_edits(pending_);
        for (const Pending& p : pending_)
            out_.replace(p.offset, p.length, p.replacement);
        pending_.clear();
    }

    // A value as written (a view into the part) replaced by `text`.
    void replace(std::string_view written, std::string text) {
        pending_.push_back({at(part_, written), written.size(), std::move(text)});
    }

    // A row number of a row shift written at once: the edits before it in the part are all
    // known, and a sheet holds millions of them.
    void renumber(std::size_t offset, std::size_t length) {
        flush();
        out_.replace(offset, length, new_row_text_);
    }

    // An array formula or data table the edit would cut through is refused; one wholly
    // inside a deleted band goes with its cells. A dynamic-array formula deleted goes with
    // what it spilled.
    bool check_structure(const package::CellSpan& c) {
        if (!c.has_formula) return true;
        const auto f = formula_tag(part_, c);
        if (!f || !f->head.ref || !f->head.fills()) return true;
        if (dynamic(c, *f)) {
            if (const auto range = package::parse_a1_reference(*f->head.ref))
                orphans_.push_back(*range);
            return true;
        }
        return check_filled(*f->head.ref, f->head.kind == package::FormulaKind::Array);
    }

    // A dynamic-array formula's range is where it spilled, not a range it fills: the edit
    // moves and resizes it as it does a reference.
    bool dynamic(const package::CellSpan& c, const FormulaTag& f) const {
        return f.head.kind == package::FormulaKind::Array &&
               dynamic_arrays_.marks_dynamic(package::find_attr_value(c.attrs, "cm"));
    }

    // A value a deleted dynamic-array formula spilled is dropped, the cell kept.
    void unspill(const package::CellSpan& c) {
        const CellCoord cell = c.cell();
        const bool spilled = std::ranges::any_of(
            orphans_, [&](const CellRange& r) { return range_holds(r, cell.row, cell.col); });
        if (!spilled) return;
        // The `<v>` readers read: of an alternative inside the cell, in the branch they take.
        const auto v = package::chosen_element(part_.substr(0, c.end), c.tag_end, "v");
        if (v && v->closed) pending_.push_back({v->lt, v->end - v->lt, {}});
    }

    bool check_filled(std::string_view ref, bool array) {
        const auto range = package::parse_a1_reference(ref);
        if (!range) return true;
        const bool cols = edit_.is_column;
        const std::uint32_t lo = cols ? range->first_col : range->first_row;
        const std::uint32_t hi = cols ? range->last_col : range->last_row;
        bool split = false;
        if (edit_.delta > 0) {
            split = lo < edit_.first && edit_.first <= hi;
            if (!split && !moved_index(hi, edit_))
                return refuse(past_grid_text(
                    cat(array ? "the array formula " : "the data table ", ref), cols));
        } else {
            const bool overlaps = hi >= edit_.first && lo < band_end_;
            split = overlaps && !(lo >= edit_.first && hi < band_end_);
        }
        if (!split) return true;
        return fail(worksheet_refusal(
            edit_, sheet_,
            cat("it would split the ", array ? "array formula " : "data table ", ref)));
    }

    // The cell's own formula text moved; false on a refusal.
    bool shift_text(const package::CellSpan& c, const FormulaTag& f) {
        if (f.head.text.empty()) return true;
        auto shifted =
            shift_sheet_formula(package::formula_rewrite_text(f.head.text, f.text.of(part_)),
                                sheet_, edit_, cat("cell ", cell_name(c.cell())));
        if (!shifted) return fail(std::move(shifted.error()));
        if (*shifted) pending_.push_back({f.text.begin, f.text.size(), std::move(**shifted)});
        return true;
    }

    bool formula(const package::CellSpan& c) {
        if (!c.has_formula) return true;
        const auto f = formula_tag(part_, c);
        if (!f) return true;
        if (f->markup) {
            return fail(unreadable(edit_, sheet_, c.cell(),
                                   PackageError::format("its <f> element holds markup")));
        }
        const package::FormulaHead& head = f->head;
        if (const auto key = head.group()) {
            const package::SharedGroup* group = groups_.find(*key);
            if (group && group->master) return shared(c, *f, *group, fates_[group->number]);
        } else if (head.kind == package::FormulaKind::Shared && unshares_) {
            if (auto alone = package::value_alone(part_, package::SharedCell::of(c, head.lt)))
                pending_.push_back(std::move(*alone));
            return true;
        }
        if (head.ref && dynamic(c, *f)) {
            RefShift ref = shift_ref_text(*head.ref, edit_, DeletePolicy::Shrink);
            if (ref.fate == RefShift::Fate::Deleted) ref.text = cell_name(c.cell());
            if (ref.fate != RefShift::Fate::Unchanged)
                replace(*head.written_ref, std::move(ref.text));
        } else if (head.fills() && head.ref) {
            if (!check_filled(*head.ref, head.kind == package::FormulaKind::Array)) return false;
            RefShift ref = shift_ref_text(*head.ref, edit_, DeletePolicy::Shrink);
            if (ref.fate == RefShift::Fate::Replaced)
                replace(*head.written_ref, std::move(ref.text));
            // Each input as it reads, and as written.
            const std::optional<std::string_view>* inputs[][2] = {
                {&head.r1, &head.written_r1}, {&head.r2, &head.written_r2}};
            for (const auto& [input, written] : inputs) {
                if (!*input) continue;
                RefShift cell = shift_ref_text(**input, edit_, DeletePolicy::Strict);
                if (cell.fate == RefShift::Fate::Deleted) {
                    return fail(worksheet_refusal(
                        edit_, sheet_,
                        cat("it would delete an input cell of the data table ", *head.ref)));
                }
                if (cell.fate == RefShift::Fate::Replaced) replace(**written, std::move(cell.text));
            }
        }
        return shift_text(c, *f);
    }

    bool shared(const package::CellSpan& c, const FormulaTag& f, const package::SharedGroup& g,
                const GroupFate& fate) {
        const package::SharedCell cell = package::SharedCell::of(c, f.element.begin);
        const bool master = g.is_master(cell);
        if (fate.keep) {
            if (!master) return shift_text(c, f);
            // Foreign markup inside the master's text stays where it stands: its content as
            // written is shifted, to the same text as the group's.
            if (fate.new_text && package::holds_foreign_elements(f.text.of(part_))) {
                if (!shift_text(c, f)) return false;
            } else if (fate.new_text) {
                pending_.push_back({f.text.begin, f.text.size(), *fate.new_text});
            }
            if (fate.new_ref) replace(*f.head.written_ref, *fate.new_ref);
            return true;
        }
        // Un-shared: the cell's own formula, the one it stands for.
        const std::string text = master ? std::string(f.head.text) : g.text_at(c.row, c.col);
        auto shifted = shift_stored_formula_refs(text, sheet_, sheet_, edit_);
        if (!shifted) {
            return fail(unreadable(edit_, sheet_, c.cell(), shifted.error()));
        }
        if (auto own = package::unshare_cell(part_, cell, *shifted ? **shifted : text))
            pending_.push_back(std::move(*own));
        return true;
    }

    std::string_view part_;
    std::string_view sheet_;
    const AxisEdit& edit_;
    const package::SharedGroupIndex& groups_;
    const GroupFates& fates_;
    bool unshares_;  // the shift un-shares a group: cells of no group keep their values alone
    const package::DynamicArrayCells& dynamic_arrays_;
    package::SpliceStream& out_;
    std::uint64_t band_end_ = 0;
    std::vector<CellRange> orphans_;  // ranges spilled by deleted dynamic-array formulas

    std::vector<Pending> pending_;
    bool open_ = false;
    std::size_t row_lt_ = 0;
    bool deleting_ = false;
    bool renumbered_ = false;
    bool cells_moved_ = false;
    std::uint32_t new_row_ = 0;  // 0-based
    std::string new_row_text_;   // new_row_ as `r` writes it, once for the row's cells
    std::optional<Span> spans_;
};

}  // namespace

PackageResult<void> shift_sheet_data(std::string_view part, std::size_t begin, std::size_t end,
                                     std::string_view sheet, const AxisEdit& edit,
                                     const package::DynamicArrayCells& dynamic_arrays,
                                     package::Branches branches, package::SpliceStream& out) {
    // The walk reads from the <sheetData> start tag on and stops at its close.
    const std::string_view scope = part.substr(0, end);
    package::SharedGroupIndex groups;
    GroupFates fates;
    bool unshares = false;
    if (package::may_hold_shared_formulas(scope.substr(begin))) {
        GroupCollector collector(groups);
        const package::SpanWalkEnd walked = package::walk_sheet_spans(scope, collector, branches);
        if (walked.end != package::WalkEnd::Closed)
            return std::unexpected(worksheet_refusal(edit, sheet, sheet_walk_fault(scope, walked)));
        groups.settle();
        fates.resize(groups.size());
        for (const package::SharedGroup& group : groups) {
            BELVO_CHECK(decide(group, fates[group.number], sheet, edit));
            unshares = unshares || (group.master && !fates[group.number].keep);
        }
    }
    Shifter shifter(scope, sheet, edit, groups, fates, unshares, dynamic_arrays, out);
    const package::SpanWalkEnd walked = package::walk_sheet_spans(scope, shifter, branches);
    if (shifter.error) return std::unexpected(std::move(*shifter.error));
    if (walked.end != package::WalkEnd::Closed)
        return std::unexpected(worksheet_refusal(edit, sheet, sheet_walk_fault(scope, walked)));
    shifter.finish(walked.close_lt);
    return {};
}

}  // namespace belvo::edit
