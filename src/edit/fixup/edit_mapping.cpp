// The edit mapping of the fix-ups (see edit_mapping.hpp).
#include "edit/fixup/edit_mapping.hpp"

#include <utility>

#include "edit/fixup/workbook_fixups.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"

namespace belvo::edit {

// The lambda holds its own copy of the edit, so the mapping stays usable after the caller's
// AxisEdit is gone.
CellMapping axis_mapping(const AxisEdit& edit) {
    return [edit](CellCoord cell) { return shift_cell(cell, edit); };
}

CellMapping move_mapping(const RangeMove& move) {
    return [move](CellCoord cell) -> CellShift {
        const std::int64_t r = cell.row;
        const std::int64_t c = cell.col;
        // The source is tested before the destination because the two may overlap: with source
        // rows 0 to 3 moved down 2, row 3 lies in both and must go to row 5, not be erased.
        if (range_holds(move.source, r, c)) {
            return {true, CellCoord{static_cast<std::uint32_t>(r + move.rows),
                                    static_cast<std::uint32_t>(c + move.cols)}};
        }
        // A cell lies in the destination when stepping back by the move lands in the source: row 5
        // steps back to 3 and is overwritten. Signed 64-bit coordinates let the step go below zero
        // without wrapping.
        if (range_holds(move.source, r - move.rows, c - move.cols)) return {true, std::nullopt};
        return {false, cell};
    };
}

EditMapping::EditMapping(const AxisEdit& edit) : axis_(edit), cells_(axis_mapping(edit)) {}

EditMapping::EditMapping(const RangeMove& move, const CellRange& destination)
    : move_(move), destination_(destination), cells_(move_mapping(move)) {}

RefShift EditMapping::range_text(std::string_view text, DeletePolicy policy) const {
    if (axis_) return shift_ref_text(text, *axis_, policy);
    // Each constructor sets exactly one of `axis_` and `move_`, so `move_` holds a value here.
    auto moved = translate_ref_if_inside(text, *move_);
    if (!moved) return {};
    return {RefShift::Fate::Replaced, std::move(*moved)};
}

package::PackageError EditMapping::refusal(std::string_view sheet, std::string_view what,
                                           std::string_view why) const {
    if (axis_) return edit_refusal(*axis_, sheet, what, why);
    return move_refusal(*move_, sheet, what, why);
}

}  // namespace belvo::edit
