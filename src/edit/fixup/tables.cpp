// Table parts under a row or column edit (see tables.hpp).
#include "edit/fixup/tables.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/fixup/ref_attribute.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::element_at;
using package::PackageError;
using package::PackageResult;
using package::prefix_at;
using package::Span;

constexpr std::string_view kHeaderOrColumns =
    "it would delete the table's header row or delete every column of the table";
constexpr std::uint32_t kNoHeader = UINT32_MAX;

// What a column edit does to a table's columns: each old one where it lands (or gone), and
// the new ones an insert inside the table adds before the old column at `edit.first`.
struct ColumnEdit {
    std::vector<std::optional<std::uint32_t>> landed;
    std::vector<std::uint32_t> inserted;
    std::uint32_t first = 0;           // the table's first column
    std::uint32_t header = kNoHeader;  // the header row after the edit, when there is one
};

struct TableColumn {
    Span element;
    std::uint32_t id = 0;
    std::string folded_name;
};

// Where a column edit sends the column `col`; none when it goes (deleted, or pushed past the
// grid).
std::optional<std::uint32_t> column_after(std::uint32_t col, const AxisEdit& e) {
    const CellShift s = shift_cell(CellCoord{0, col}, e);
    if (!s.cell) return std::nullopt;
    return s.cell->col;
}

class TablePass {
  public:
    TablePass(std::string_view part, std::string_view part_name, const FormulaPlace& place)
        : part_(part), part_name_(part_name), place_(place), edit_(place.edit), edits_(part) {}

    PackageResult<TableFixup> run() {
        const bool own = place_.sheet && equals_ignoring_case(*place_.sheet, place_.edited_sheet);
        if (own) {
            BELVO_CHECK(move_table());
        }
        BELVO_CHECK(formulas());
        TableFixup out;
        out.header_cells = std::move(header_cells_);
        out.part = edits_.apply();
        return out;
    }

  private:
    PackageError refuse(std::string_view why) const {
        return edit_refusal(edit_, place_.edited_sheet, cat("table part '", part_name_, "'"), why);
    }

    std::optional<RefText> ref_of(std::size_t lt) const { return ref_text_at(part_, lt); }

    std::string_view tag_at(std::size_t lt) const { return package::start_tag_at(part_, lt); }

    bool removed(std::size_t at) const {
        return std::any_of(removed_.begin(), removed_.end(),
                           [&](const Span& s) { return at >= s.begin && at < s.end; });
    }

    void remove(Span span) {
        if (removed(span.begin)) return;
        edits_.remove_element(span.begin, span.end);
        removed_.push_back(span);
    }

    PackageResult<void> move_table();
    // The column list `list` under `columns`; false, with nothing edited, when it holds
    // another number of columns than the range. The header cells of new columns are those of
    // the list readers read (`read`).
    bool move_columns(const package::Element& list, const ColumnEdit& columns, bool read);
    // The columns of a branch readers pass over inside the list readers read, each going
    // where the column in its place goes; left as written where the branch holds another
    // number of columns than the branch taken.
    void move_branch_columns(const package::Element& list, const package::PassedBranch& branch,
                             const ColumnEdit& columns);
    // Each other branch of the table as a reader taking it reads it: a column list in it on
    // its own, its columns in the list readers read (`list`) in the places of those of the
    // branch taken.
    void move_other_branches(const package::Element& table, const package::Element& list,
                             const ColumnEdit& columns);
    void move_filter(std::size_t from);
    void move_sort_states();
    PackageResult<void> formulas();

    std::string_view part_;
    std::string_view part_name_;
    const FormulaPlace& place_;
    AxisEdit edit_;
    package::PartEdit edits_;
    std::vector<Span> removed_;
    std::vector<HeaderCell> header_cells_;
};

PackageResult<void> TablePass::move_table() {
    const auto lt = package::find_start_tag(part_, 0, "table");
    if (!lt) return std::unexpected(refuse("its part has no table element"));
    const auto ref = ref_of(*lt);
    const auto range = ref ? package::parse_a1_reference(ref->text) : std::nullopt;
    if (!range) return std::unexpected(refuse("its range cannot be read"));
    const std::uint32_t header_rows = package::attr_u32(tag_at(*lt), "headerRowCount").value_or(1);
    const std::uint32_t totals = package::attr_u32(tag_at(*lt), "totalsRowCount").value_or(0);
    const bool cols = edit_.is_column;
    const std::uint32_t first = cols ? range->first_col : range->first_row;
    const std::uint32_t last = cols ? range->last_col : range->last_row;
    const bool deletes = edit_.delta < 0;
    const std::uint64_t n = deletes ? std::uint64_t{0} - static_cast<std::uint64_t>(edit_.delta)
                                    : static_cast<std::uint64_t>(edit_.delta);
    const auto in_band = [&](std::uint32_t v) {
        return deletes && v >= edit_.first && v - edit_.first < n;
    };

    if (!cols && in_band(first)) return std::unexpected(refuse(kHeaderOrColumns));
    if (cols && in_band(first) && in_band(last)) return std::unexpected(refuse(kHeaderOrColumns));
    const RangeShift shifted = shift_range(*range, edit_);
    if (shifted.fate == RangeShift::Fate::Deleted)
        return std::unexpected(refuse("it would push the table past the edge of the grid"));
    const CellRange now = shifted.range;

    if (!cols) {
        const bool totals_go = totals > 0 && in_band(last);
        const std::uint64_t rows = std::uint64_t{now.last_row} - now.first_row + 1;
        const std::uint64_t fixed =
            (header_rows > 0 ? 1 : 0) + (totals_go ? 0 : std::uint64_t{totals});
        if (rows <= fixed)
            return std::unexpected(refuse("it would leave the table without a data row"));
        if (totals_go) {
            if (const auto count = attribute_value(part_, *lt, "totalsRowCount"))
                edits_.replace(count->begin, count->size(), "0");
        }
    } else {
        // The columns after the edit: each old one where it lands (or gone), and the new ones
        // an insert inside the table adds before the old column at `at`.
        std::vector<std::optional<std::uint32_t>> landed;
        bool changes = false;
        for (std::uint32_t c = first; c <= last; ++c) {
            landed.push_back(column_after(c, edit_));
            changes = changes || !landed.back();
        }
        std::vector<std::uint32_t> inserted;
        if (!deletes && edit_.first > first && edit_.first <= last) {
            for (std::uint64_t c = edit_.first; c < edit_.first + n && c < kMaxCols; ++c)
                inserted.push_back(static_cast<std::uint32_t>(c));
            changes = true;
        }
        if (changes) {
            const std::uint32_t header = header_rows > 0 ? now.first_row : kNoHeader;
            const ColumnEdit columns{landed, inserted, first, header};
            const package::Element table = package::element_from(part_, *lt);
            const auto list = package::chosen_element(part_, table.gt + 1, "tableColumns");
            if (!list || !move_columns(*list, columns, true))
                return std::unexpected(refuse("its column list does not match its range"));
            move_other_branches(table, *list, columns);
        }
    }
    if (shifted.fate == RangeShift::Fate::Moved)
        edits_.replace(ref->value.begin, ref->value.size(), package::a1_range_text(now));
    move_filter(*lt);
    move_sort_states();
    return {};
}

bool TablePass::move_columns(const package::Element& list, const ColumnEdit& edit, bool read) {
    std::vector<TableColumn> columns;
    std::vector<std::size_t> places;  // where markup every reader meets goes before each
    for (const package::ReadChild& c : package::read_children(part_, list)) {
        if (c.local != "tableColumn" || !c.element.closed) continue;
        const std::string_view tag = tag_at(c.element.lt);
        TableColumn column{Span{c.element.lt, c.element.end},
                           package::attr_u32(tag, "id").value_or(0), {}};
        column.folded_name = fold_case(package::attr_xstring(tag, "name").value_or(std::string()));
        columns.push_back(std::move(column));
        places.push_back(c.outermost == package::ReadChild::npos ? c.element.lt : c.outermost);
    }
    if (columns.size() != edit.landed.size()) return false;
    std::uint32_t next_id = 0;
    std::set<std::string> names;
    for (const TableColumn& c : columns) {
        next_id = std::max(next_id, c.id);
        names.insert(c.folded_name);
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        if (edit.landed[j]) {
            ++kept;
        } else {
            remove(columns[j].element);
        }
    }
    if (!edit.inserted.empty()) {
        const std::size_t before = edit_.first - edit.first;
        const std::string_view prefix = prefix_at(part_, columns[before].element.begin);
        std::string xml;
        std::uint32_t k = 1;
        for (const std::uint32_t col : edit.inserted) {
            while (names.contains(fold_case(cat("Column", k))))
                ++k;
            const std::string name = cat("Column", k);
            names.insert(fold_case(name));
            xml += cat('<', prefix, "tableColumn id=\"", ++next_id, "\" name=\"", name, "\"/>");
            if (read && edit.header != kNoHeader) header_cells_.push_back({edit.header, col, name});
            ++kept;
        }
        edits_.insert(places[before], std::move(xml));
    }
    edits_.true_count(list.lt, kept);
    return true;
}

void TablePass::move_branch_columns(const package::Element& list,
                                    const package::PassedBranch& branch,
                                    const ColumnEdit& edit) {
    const auto read = package::read_children(part_, list);
    const auto own = package::read_children(part_, branch.branch);
    const auto place = package::place_of_branch(read, branch, own);
    if (!place || read.size() != edit.landed.size()) return;
    for (std::size_t k = 0; k < own.size(); ++k)
        if (!edit.landed[place->first + k])
            remove(Span{own[k].element.lt, own[k].element.end});
}

void TablePass::move_other_branches(const package::Element& table, const package::Element& list,
                                    const ColumnEdit& columns) {
    for (const package::PassedBranch& b :
         package::passed_branches(part_, table.gt + 1, table.close)) {
        if (b.holders.size() == 1 && b.holders.front() == list.lt) {
            move_branch_columns(list, b, columns);
            continue;
        }
        const std::string_view in = part_.substr(0, b.branch.end);
        for (auto other = package::find_element(in, b.branch.lt + 1, "tableColumns"); other;
             other = package::find_element(in, other->end, "tableColumns"))
            (void)move_columns(*other, columns, false);
    }
}

// The table's filter: its range, and on a column edit the column numbers of its filters.
void TablePass::move_filter(std::size_t from) {
    const auto lt = package::find_start_tag(part_, from, "autoFilter");
    if (!lt) return;
    const auto element = element_at(part_, *lt);
    const auto ref = ref_of(*lt);
    if (!element || !ref) return;
    const auto range = package::parse_a1_reference(ref->text);
    if (!range) return;
    const RangeShift shifted = shift_range(*range, edit_);
    if (shifted.fate == RangeShift::Fate::Deleted) {
        remove(*element);
        return;
    }
    if (shifted.fate == RangeShift::Fate::Moved)
        edits_.replace(ref->value.begin, ref->value.size(), package::a1_range_text(shifted.range));
    if (!edit_.is_column) return;
    const std::uint32_t old_first = range->first_col;
    const std::uint32_t new_first = shifted.range.first_col;
    for (auto c = package::find_start_tag(part_, *lt + 1, "filterColumn"); c && *c < element->end;
         c = package::find_start_tag(part_, *c + 1, "filterColumn")) {
        const auto column = element_at(part_, *c);
        const auto id = attribute_value(part_, *c, "colId");
        if (!column || !id) continue;
        const auto offset = package::read_xml_u32(package::RawText(id->of(part_)));
        if (!offset || std::uint64_t{old_first} + *offset >= kMaxCols) continue;
        const auto landed = column_after(old_first + *offset, edit_);
        if (!landed) {
            remove(*column);
            continue;
        }
        if (*landed - new_first != *offset)
            edits_.replace(id->begin, id->size(), std::to_string(*landed - new_first));
    }
}

// Sort states: their range and each condition's; a state left without its range or without
// any condition goes.
void TablePass::move_sort_states() {
    for (auto lt = package::find_start_tag(part_, 0, "sortState"); lt;
         lt = package::find_start_tag(part_, *lt + 1, "sortState")) {
        if (removed(*lt)) continue;
        const auto element = element_at(part_, *lt);
        if (!element) continue;
        std::vector<ByteEdit> inner;
        bool gone = false;
        if (const auto ref = ref_of(*lt)) {
            RefShift shifted = shift_ref_text(ref->text, edit_, DeletePolicy::Shrink);
            if (shifted.fate == RefShift::Fate::Deleted) gone = true;
            if (shifted.fate == RefShift::Fate::Replaced)
                inner.push_back({ref->value.begin, ref->value.size(), std::move(shifted.text)});
        }
        std::size_t conditions = 0;
        std::size_t dropped = 0;
        std::vector<Span> drops;
        for (auto c = package::find_start_tag(part_, *lt + 1, "sortCondition");
             c && *c < element->end; c = package::find_start_tag(part_, *c + 1, "sortCondition")) {
            ++conditions;
            const auto condition = element_at(part_, *c);
            const auto ref = ref_of(*c);
            if (!condition || !ref) continue;
            RefShift shifted = shift_ref_text(ref->text, edit_, DeletePolicy::Shrink);
            if (shifted.fate == RefShift::Fate::Deleted) {
                ++dropped;
                drops.push_back(*condition);
            } else if (shifted.fate == RefShift::Fate::Replaced) {
                inner.push_back({ref->value.begin, ref->value.size(), std::move(shifted.text)});
            }
        }
        if (gone || (conditions > 0 && dropped == conditions)) {
            remove(*element);
            continue;
        }
        for (const Span& d : drops)
            inner.push_back({d.begin, d.size(), {}});
        for (ByteEdit& e : inner)
            edits_.replace(e.offset, e.length, std::move(e.replacement));
    }
}

PackageResult<void> TablePass::formulas() {
    std::string scratch;
    PassedOver passed(part_);
    std::vector<ByteEdit> moved;
    for (const std::string_view name :
         {std::string_view("calculatedColumnFormula"), std::string_view("totalsRowFormula")}) {
        for (auto lt = package::find_start_tag(part_, 0, name); lt;
             lt = package::find_start_tag(part_, *lt + 1, name)) {
            if (removed(*lt)) continue;
            const auto text = package::element_stored_text(part_, *lt, scratch);
            if (!text) continue;
            auto shifted = shift_stored_formula(
                package::formula_rewrite_text(text->escaped, text->content.of(part_)), place_);
            if (!shifted) {
                if (passed.excuses(*lt)) continue;
                return std::unexpected(unreadable_formula_refusal(
                    edit_, place_.edited_sheet,
                    cat("a column formula of table part '", part_name_, "'"), shifted.error()));
            }
            if (*shifted)
                moved.push_back({text->content.begin, text->content.size(), std::move(**shifted)});
        }
    }
    for (ByteEdit& e : passed.kept(std::move(moved)))
        edits_.replace(e.offset, e.length, std::move(e.replacement));
    return {};
}

}  // namespace

PackageResult<TableFixup> fix_up_table(std::string_view table, std::string_view table_part,
                                       const FormulaPlace& place) {
    return TablePass(table, table_part, place).run();
}

}  // namespace belvo::edit
