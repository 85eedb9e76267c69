// Rectangles and cells under a row or column edit (see range_shift.hpp).
#include "edit/fixup/range_shift.hpp"

#include "edit/range_text.hpp"

namespace belvo::edit {

// Only the span on the edited axis is shifted; the other axis is copied through. With two rows
// inserted above a range on rows 2 to 5, the rows become 4 to 7 and the columns stay.
RangeShift shift_range(const CellRange& range, const AxisEdit& edit) {
    const bool cols = edit.is_column;
    const std::uint32_t first = cols ? range.first_col : range.first_row;
    const std::uint32_t last = cols ? range.last_col : range.last_row;
    const SpanShift moved = shift_span_with(first, last, edit, DeletePolicy::Shrink);
    RangeShift out{RangeShift::Fate::Unchanged, range};
    switch (moved.fate) {
        case SpanShift::Fate::Unchanged:
            return out;
        case SpanShift::Fate::Deleted:
        case SpanShift::Fate::PastGrid:
            // `out.range` still holds the input here, so a caller must check `fate` before using
            // it.
            out.fate = RangeShift::Fate::Deleted;
            return out;
        case SpanShift::Fate::Moved:
            break;
    }
    // Each conditional below selects the field itself, so the assignment writes into `out.range`.
    out.fate = RangeShift::Fate::Moved;
    (cols ? out.range.first_col : out.range.first_row) = moved.first;
    (cols ? out.range.last_col : out.range.last_row) = moved.last;
    return out;
}

CellShift shift_cell(CellCoord cell, const AxisEdit& edit) {
    // A range of one cell cannot be partly cut: it moves whole or is gone, so its first corner is
    // enough below.
    const RangeShift s = shift_range(CellRange{cell.row, cell.col, cell.row, cell.col}, edit);
    switch (s.fate) {
        case RangeShift::Fate::Unchanged:
            return {false, cell};
        case RangeShift::Fate::Moved:
            return {true, CellCoord{s.range.first_row, s.range.first_col}};
        case RangeShift::Fate::Deleted:
            break;
    }
    return {true, std::nullopt};
}

}  // namespace belvo::edit
