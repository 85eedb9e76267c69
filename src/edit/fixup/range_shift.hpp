// Ranges kept as A1 text outside formulas (a table's or filter's `ref`, a pivot table's
// location, a cache's source, a comment's cell, an `sqref` list) under a row or column insert
// or delete. A range moves as one: a delete sends a first row or column inside the band to
// the band's start and a last one to the row or column before it; a range the delete covers
// wholly is gone. A range an insert pushes past the grid's last row or column is cut at the
// edge, and gone when it lies wholly past it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// One cell or two corners ('$' allowed, read as parse_a1_reference reads them) through
// shift_range; none for text that is no such range. A moved range is written anew without
// '$' by `new_text`.
struct RangeTextShift {
    RangeShift shift;
    std::string new_text;  // set when the range moved
};
std::optional<RangeTextShift> shift_range_text(std::string_view text, const AxisEdit& edit);

// A space-separated list of ranges (`sqref`), each through shift_range_text: moved ones
// rewritten, deleted ones left out, pieces that are no range kept as written. None when the
// list is unchanged; the empty text when every range went.
std::optional<std::string> shift_sqref(std::string_view list, const AxisEdit& edit);

// Where the edit sends one cell (0-based); none when it deletes the cell or pushes it past
// the grid.
struct CellShift {
    bool moved = false;
    std::optional<CellCoord> cell;
};
CellShift shift_cell(CellCoord cell, const AxisEdit& edit);

}  // namespace belvo::edit
