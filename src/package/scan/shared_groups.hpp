// The shared-formula groups of a worksheet, gathered in one walk of its cells: each group's
// master (the first cell with a `ref`), its range, its cells' extent and, when asked, its
// members; and a cell taken out of its group. Every pass that must decide for a group as a
// whole (the cell splice, row and column shifts, range moves, other sheets' formulas) asks it,
// and every pass that un-shares a cell does it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/grid.hpp"
#include "package/scan/formula_head.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// One cell of a group; row and column 1-based as the walk numbers them.
struct SharedCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::size_t lt = 0;          // the cell's '<'
    std::size_t formula_lt = 0;  // its `<f>`'s '<'

    // The cell counted from 0, as the grid's coordinates count.
    CellCoord cell() const { return {row - 1, col - 1}; }
};

struct SharedGroup {
    std::uint32_t masters = 0;  // cells with a `ref`
    std::optional<SharedCell> master;
    std::string_view ref, text;  // the master's, raw
    std::uint64_t cells = 0;
    std::uint32_t lo_row = kMaxRows + 1, hi_row = 0, lo_col = kMaxCols + 1, hi_col = 0;
    std::vector<SharedCell> members;  // cells without a `ref`, when the index keeps them

    // The rectangle its cells span (0-based); meaningful once a cell was added.
    CellRange extent() const { return {lo_row - 1, lo_col - 1, hi_row - 1, hi_col - 1}; }

    // Whether part of the group lies outside `rect` (0-based): its master's range when that
    // reads, else its cells.
    bool reaches_outside(const CellRange& rect) const;
};

class SharedGroupIndex {
  public:
    explicit SharedGroupIndex(bool keep_members = false) : keep_members_(keep_members) {}
    // A move keeps the map's nodes, and so the last group; a copy would not.
    SharedGroupIndex(const SharedGroupIndex&) = delete;
    SharedGroupIndex& operator=(const SharedGroupIndex&) = delete;
    SharedGroupIndex(SharedGroupIndex&&) = default;
    SharedGroupIndex& operator=(SharedGroupIndex&&) = default;

    // Notes a formula cell; none when it belongs to no group, else its group.
    const SharedGroup* add(std::uint32_t row, std::uint32_t col, std::size_t lt,
                           const FormulaHead& f);

    const SharedGroup* find(std::uint32_t si) const {
        const auto it = groups_.find(si);
        return it == groups_.end() ? nullptr : &it->second;
    }
    bool empty() const { return groups_.empty(); }
    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }

  private:
    bool keep_members_;
    std::unordered_map<std::uint32_t, SharedGroup> groups_;
    SharedGroup* last_ = nullptr;  // nodes stay put as the map grows
    std::uint32_t last_id_ = 0;
};

// Un-shares `cell`: the edit that rewrites its `<f>` (at `cell.formula_lt`) as the cell's own
// formula holding `text`, the group's formula translated to the cell, escaped as element
// content. The element keeps its prefix and every attribute but those that made it part of
// the group (`t`, `si`, `ref`). `part` may end where the cell does, so that an element left
// open in the cell is not closed by a later one; none when the element does not read whole.
[[nodiscard]] std::optional<ByteEdit> unshare_cell(std::string_view part, const SharedCell& cell,
                                                   std::string_view text);

}  // namespace belvo::package
