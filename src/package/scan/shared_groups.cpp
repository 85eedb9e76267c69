// The shared-formula groups of a worksheet (see shared_groups.hpp).
#include "package/scan/shared_groups.hpp"

#include <algorithm>

#include "package/decode/markup.hpp"
#include "package/scan/a1.hpp"

namespace belvo::package {

bool SharedGroup::reaches_outside(const CellRange& rect) const {
    if (const auto range = parse_a1_reference(ref)) return !range_within(*range, rect);
    if (cells == 0) return false;
    return !range_within(extent(), rect);
}

const SharedGroup* SharedGroupIndex::add(std::uint32_t row, std::uint32_t col, std::size_t lt,
                                         const FormulaHead& f) {
    const auto id = f.group();
    if (!id) return nullptr;
    // A group's cells come in runs, so the last group is usually the one.
    if (!last_ || last_id_ != *id) {
        last_ = &groups_[*id];
        last_id_ = *id;
    }
    SharedGroup& g = *last_;
    ++g.cells;
    g.lo_row = std::min(g.lo_row, row);
    g.hi_row = std::max(g.hi_row, row);
    g.lo_col = std::min(g.lo_col, col);
    g.hi_col = std::max(g.hi_col, col);
    const SharedCell cell{row, col, lt, f.lt};
    if (f.ref) {
        if (g.masters++ == 0) {
            g.master = cell;
            g.ref = *f.ref;
            g.text = f.text;
        }
    } else if (keep_members_) {
        g.members.push_back(cell);
    }
    return &g;
}

std::optional<ByteEdit> unshare_cell(std::string_view part, const SharedCell& cell,
                                     std::string_view text) {
    const auto element = element_at(part, cell.formula_lt);
    if (!element) return std::nullopt;
    auto own = own_formula_element(part, cell.formula_lt, text);
    if (!own) return std::nullopt;
    return ByteEdit{element->begin, element->size(), std::move(*own)};
}

}  // namespace belvo::package
