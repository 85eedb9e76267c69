// A range move in the edited worksheet's own part: the cells of the source rectangle leave
// their places and overwrite the destination (rows stay in ascending order, a destination row
// that has none gets one), their formulas translated when asked; shared formula groups and
// array formulas wholly inside the source move whole, with their ranges; merges, hyperlinks,
// validations, conditional formats and the ranges of extension lists lying wholly inside the
// source move with it; the dimension grows to cover the destination. Formulas elsewhere keep
// naming the cells they named. Every other byte is copied as it was.
//
// A move that would corrupt the sheet is refused, naming the cause: a destination past the
// grid, a row or cell without its number in the source or destination, a shared group or an
// array formula cut through or partly overwritten, a moved merge landing on one that stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/range_text.hpp"
#include "edit/refshift.hpp"
#include "edit/refusals.hpp"
#include "package/error.hpp"
#include "package/structural/cell_metadata.hpp"

namespace belvo::edit {

// The new part, or none when the move changes nothing in it. A dynamic-array formula (a cell
// whose `cm` `dynamic_arrays` marks) whose spill the move cuts through keeps its own cell alone
// as its range, and what it had spilled goes: the application spills it again.
[[nodiscard]] package::PackageResult<std::optional<std::string>> move_sheet_part(
    std::string_view part, std::string_view sheet, const RangeMove& move, bool translate,
    const package::DynamicArrayCells& dynamic_arrays = {});

}  // namespace belvo::edit
