// The shared-formula groups of a worksheet, gathered in one walk of its cells: each group's
// master, its range, its cells' extent and, when asked, its members and the cells of no group;
// the text each cell of a group stands for; and a cell taken out of its group. Every pass that
// must decide for a group as a whole (the cell splice, row and column shifts, range moves,
// other sheets' formulas) asks it, and every pass that un-shares a cell does it here.
//
// A group is read as SharedGroupNumbers reads it: its master is the first of its cells in the
// sheet to carry a `ref` and text, and each of its other cells stands for the master's text
// moved by the distance between the two cells. The cells of an index without a master of its
// own that read another index's master are that group's cells here, so that what is decided
// for the master is decided for every cell reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/grid.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/sheet_spans.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// One cell of a group; row and column 1-based as the walk numbers them.
struct SharedCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::size_t lt = 0;          // the cell's '<'
    std::size_t formula_lt = 0;  // its `<f>`'s '<'
    std::size_t end = 0;         // just past the cell

    // The cell of `c` whose formula's '<' is at `formula_lt`.
    static SharedCell of(const CellSpan& c, std::size_t formula_lt) {
        return {c.row, c.col, c.lt, formula_lt, c.end};
    }

    // The cell counted from 0, as the grid's coordinates count.
    CellCoord cell() const { return {row - 1, col - 1}; }
};

struct SharedGroup {
    std::uint32_t number = 0;          // as SharedGroupNumbers numbers its index
    std::uint32_t masters = 0;         // cells that offer to be its master (a `ref` and text)
    std::uint32_t refs = 0;            // cells with a `ref`, with text or without
    std::optional<SharedCell> master;  // the first that offers
    bool member_first = false;         // a cell of the group comes before its master
    bool other_indices = false;        // cells of other indices read its master
    std::size_t first_lt = 0;          // its first cell's '<'
    std::string ref;                   // the master's, as XML reads it
    std::string_view text;             // the master's, raw
    // The master's content as written (where a rewrite of its text goes), and its text where
    // markup inside made the walk build it.
    std::string_view content;
    std::shared_ptr<const std::string> built_text;
    std::uint64_t cells = 0;
    std::uint32_t lo_row = kMaxRows + 1, hi_row = 0, lo_col = kMaxCols + 1, hi_col = 0;
    // Every cell but the master, in document order, when the index keeps them.
    std::vector<SharedCell> members;

    // Whether every reader takes the group alike: its one cell with a `ref` is its master and
    // comes first, and its cells are of its index. Only such a group can be rewritten as a
    // whole and stay shared.
    bool plain() const { return refs == 1 && masters == 1 && !member_first && !other_indices; }

    // Whether the cell (whose '<' is at `lt`) is the master.
    bool is_master_at(std::size_t lt) const { return master && master->lt == lt; }
    bool is_master(const SharedCell& cell) const { return is_master_at(cell.lt); }

    // The formula the group's cell at (row, col) stands for, as stored (escaped): the
    // master's text (or `master_text` in its place, such as that text rewritten) moved by the
    // distance between the two cells. Only for a group with a master.
    std::string text_at(std::uint32_t row, std::uint32_t col,
                        std::optional<std::string_view> master_text = std::nullopt) const;

    // The rectangle its cells span (0-based); meaningful once a cell was added.
    CellRange extent() const { return {lo_row - 1, lo_col - 1, hi_row - 1, hi_col - 1}; }

    // Whether part of the group lies outside `rect` (0-based): its master's range, when that
    // reads, or any of its cells.
    bool reaches_outside(const CellRange& rect) const;
};

// Whether `part` may hold a shared formula: its `t` reads "shared", written so or with a
// character reference. A pass that needs the groups only where there are any asks this first.
bool may_hold_shared_formulas(std::string_view part);

class SharedGroupIndex {
  public:
    explicit SharedGroupIndex(bool keep_members = false) : keep_members_(keep_members) {}
    SharedGroupIndex(const SharedGroupIndex&) = delete;
    SharedGroupIndex& operator=(const SharedGroupIndex&) = delete;
    SharedGroupIndex(SharedGroupIndex&&) = default;
    SharedGroupIndex& operator=(SharedGroupIndex&&) = default;

    // Notes the formula cell `c` whose formula's head is `f`; none when it belongs to no
    // group, else the group of its index (which stays in place as the index grows).
    const SharedGroup* add(const CellSpan& c, const FormulaHead& f);

    // The cells holding a shared formula of no group (FormulaHead::holds_formula), in
    // document order, when the index keeps members.
    const std::vector<SharedCell>& ungrouped() const { return ungrouped_; }

    // Once every cell was added, before any other question: the cells of each index without a
    // master of its own that read another's master become that group's cells, and the group
    // of their index is left empty.
    void settle();

    // The group whose master the cells of `key` read: the group of its index, or the one its
    // index takes its master from.
    const SharedGroup* find(const SharedGroupKey& key) const;
    bool empty() const { return groups_.empty(); }
    std::size_t size() const { return groups_.size(); }
    // Every group by number, those left empty by `settle` too.
    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }

  private:
    bool keep_members_;
    SharedGroupNumbers numbers_;
    std::deque<SharedGroup> groups_;  // by number
    std::vector<SharedCell> ungrouped_;
};

// Un-shares `cell` of `part`: the edit that rewrites its `<f>` (at `cell.formula_lt`) as the
// cell's own formula holding `text`, the group's formula translated to the cell, escaped as
// element content. The element keeps its prefix and every attribute but those that made it
// part of the group (`t`, `si`, `ref`). The element is looked for no further than the cell's
// end, so that one left open in the cell is not closed by a later cell's; none when it does
// not read whole there.
[[nodiscard]] std::optional<ByteEdit> unshare_cell(std::string_view part, const SharedCell& cell,
                                                   std::string_view text);

// Writes `cell` of `part`, a cell holding a shared formula of no group, as holding its value
// alone: the edit that drops its `<f>` (looked for as unshare_cell looks for it). Every road
// reads such a cell as its value, but LibreOffice reads some `si` that is no index as an
// index all the same ("x" as 0), and once a save un-shares that group the cell reads a group
// without a master, which LibreOffice shows empty. So a save that un-shares a group of a
// sheet writes every such cell of the sheet this way.
[[nodiscard]] std::optional<ByteEdit> value_alone(std::string_view part, const SharedCell& cell);

// The edits that write every cell of `index` in no group as holding its value alone, as a
// save that un-shares a group must, but for the cells `skip` takes (written anew by the
// caller): appended to `out`.
template <typename Skip>
void values_alone(std::string_view part, const SharedGroupIndex& index, Skip&& skip,
                  std::vector<ByteEdit>& out) {
    for (const SharedCell& c : index.ungrouped()) {
        if (skip(c)) continue;
        if (auto alone = value_alone(part, c)) out.push_back(std::move(*alone));
    }
}
inline void values_alone(std::string_view part, const SharedGroupIndex& index,
                         std::vector<ByteEdit>& out) {
    values_alone(part, index, [](const SharedCell&) { return false; }, out);
}

}  // namespace belvo::package
