// Rectangles and cells of the edited sheet under a row or column insert or delete, for the
// fix-ups that read a range as coordinates (a table's columns, a pivot table's size, a note's
// cell). A range moves as one (`DeletePolicy::Shrink` of range_text.hpp): a delete sends a
// first row or column inside the band to the band's start and a last one to the row or
// column before it, and a range the delete covers wholly is gone; an insert pushing a range
// past the grid's last row or column cuts it at the edge, and one wholly past it is gone. These
// are extents of structures, not references: one over every row shrinks with a row delete.
#pragma once

#include <cstdint>
#include <optional>

#include "base/grid.hpp"
#include "edit/refshift.hpp"

namespace belvo::edit {

struct RangeShift {
    enum class Fate : std::uint8_t { Unchanged, Moved, Deleted };
    Fate fate = Fate::Unchanged;
    CellRange range;  // 0-based, ordered: where a moved range lands
};

// `range` 0-based and ordered.
RangeShift shift_range(const CellRange& range, const AxisEdit& edit);

// Where the edit sends one cell (0-based): `moved` when it does anything; `cell` none when it
// deletes the cell or pushes it past the grid.
struct CellShift {
    bool moved = false;
    std::optional<CellCoord> cell;
};
CellShift shift_cell(CellCoord cell, const AxisEdit& edit);

}  // namespace belvo::edit
