// The shared-formula groups of a worksheet (see shared_groups.hpp).
#include "package/scan/shared_groups.hpp"

#include <algorithm>

#include "package/decode/markup.hpp"
#include "package/formula/translate.hpp"
#include "package/scan/a1.hpp"

namespace belvo::package {

// Gathers a sheet's shared-formula cells into groups and takes single cells out of them as byte
// edits. A group's number is also its position in groups_ and the name its master is offered
// under, so an answer from numbers_ indexes groups_ directly. Once all cells are added, settle
// folds each group that borrows a master into the lender, and find then leads to the merged group.
// The edits are built from recorded byte offsets and leave the part itself unchanged.
bool SharedGroup::reaches_outside(const CellRange& rect) const {
    if (const auto range = parse_a1_reference(ref); range && !range_within(*range, rect))
        return true;
    // Without cells the extent still holds its inverted starting bounds, so it is not consulted.
    return cells > 0 && !range_within(extent(), rect);
}

std::string SharedGroup::text_at(std::uint32_t row, std::uint32_t col,
                                 std::optional<std::string_view> master_text) const {
    // Widened to signed before subtracting, as a member may stand above or left of its master: row
    // 2 under a master in row 5 moves by -3.
    return translate_stored_formula(master_text.value_or(text), std::int64_t{row} - master->row,
                                    std::int64_t{col} - master->col);
}

bool may_hold_shared_formulas(std::string_view part) {
    return part.find("shared") != std::string_view::npos ||
           part.find("&#") != std::string_view::npos;
}

const SharedGroup* SharedGroupIndex::add(const CellSpan& c, const FormulaHead& f) {
    const auto key = f.group();
    if (!key) {
        if (keep_members_ && f.kind == FormulaKind::Shared)
            ungrouped_.push_back(SharedCell::of(c, f.lt));
        return nullptr;
    }
    const std::uint32_t number = numbers_.number(*key);
    // Numbers are handed out in order from 0, so one equal to the group count belongs to an index
    // met for the first time.
    if (number == groups_.size()) {
        groups_.emplace_back().number = number;
        groups_.back().first_lt = c.lt;
    }
    SharedGroup& g = groups_[number];
    ++g.cells;
    g.lo_row = std::min(g.lo_row, c.row);
    g.hi_row = std::max(g.hi_row, c.row);
    g.lo_col = std::min(g.lo_col, c.col);
    g.hi_col = std::max(g.hi_col, c.col);
    if (f.ref) ++g.refs;
    const SharedCell cell = SharedCell::of(c, f.lt);
    if (f.offers_master()) {
        ++g.masters;
        if (numbers_.offer_master(number, number)) {
            g.master = cell;
            g.ref = *f.ref;
            g.content = f.content;
            g.text = f.text;
            // The walk builds text where markup lay inside into a buffer the next cell reuses.
            if (!f.text_is_content()) {
                g.built_text = std::make_shared<const std::string>(f.text);
                g.text = *g.built_text;
            }
            // This cell is already counted, so a count above 1 means a member came earlier.
            g.member_first = g.cells > 1;
            return &g;
        }
    }
    // A later cell that also offers to be master falls through to here and is kept as a member.
    if (keep_members_) g.members.push_back(cell);
    return &g;
}

void SharedGroupIndex::settle() {
    for (SharedGroup& from : groups_) {
        // Skipping emptied groups makes a second call harmless, and a lender owns its master, so
        // it is never folded away itself.
        if (from.cells == 0 || numbers_.owns_master(from.number)) continue;
        const auto reads = numbers_.master(from.number);
        if (!reads) continue;
        SharedGroup& into = groups_[*reads];
        into.other_indices = true;
        into.cells += from.cells;
        into.refs += from.refs;
        into.member_first = into.member_first || from.first_lt < into.master->lt;
        into.lo_row = std::min(into.lo_row, from.lo_row);
        into.hi_row = std::max(into.hi_row, from.hi_row);
        into.lo_col = std::min(into.lo_col, from.lo_col);
        into.hi_col = std::max(into.hi_col, from.hi_col);
        // Members stay in document order.
        const auto middle = static_cast<std::ptrdiff_t>(into.members.size());
        into.members.insert(into.members.end(), from.members.begin(), from.members.end());
        // Both halves are already sorted by offset, so one merge restores document order.
        std::ranges::inplace_merge(into.members, into.members.begin() + middle, {},
                                   &SharedCell::lt);
        const std::uint32_t number = from.number;
        // The emptied group keeps its place and number, or later numbers would no longer match
        // their positions.
        from = SharedGroup();
        from.number = number;
    }
}

const SharedGroup* SharedGroupIndex::find(const SharedGroupKey& key) const {
    const auto number = numbers_.find(key);
    if (!number) return nullptr;
    // A group with no master to read falls back to itself.
    return &groups_[numbers_.master(*number).value_or(*number)];
}

std::optional<ByteEdit> unshare_cell(std::string_view part, const SharedCell& cell,
                                     std::string_view text) {
    // Cutting only the tail keeps offsets counted from the start of the part, so the edit's
    // position holds for the whole part.
    const std::string_view bounded = part.substr(0, cell.end);
    const auto f = formula_element(bounded, cell.formula_lt);
    if (!f) return std::nullopt;
    auto own = own_formula_element(bounded, cell.formula_lt, text);
    if (!own) return std::nullopt;
    return ByteEdit{f->element.begin, f->element.size(), std::move(*own)};
}

std::optional<ByteEdit> value_alone(std::string_view part, const SharedCell& cell) {
    const auto f = formula_element(part.substr(0, cell.end), cell.formula_lt);
    if (!f) return std::nullopt;
    return ByteEdit{f->element.begin, f->element.size(), {}};
}

}  // namespace belvo::package
