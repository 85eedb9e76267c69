// The edited worksheet's own part under a row or column insert or delete: its rows and cells
// move (a delete drops the band's), every formula of the sheet follows the cells it names,
// shared formulas stay shared only where the edit moves a whole group by one amount (else
// each cell gets its own text first), array formulas move whole, and the ranges the part
// keeps outside its cells follow: the dimension, column widths, views and selections,
// merges, hyperlinks, filters, validations and conditional formats with their formulas,
// page breaks, and the ranges and formulas of its extension lists. Every other byte is
// copied as it was.
//
// An edit that would corrupt the sheet is refused, naming what it would break: a row or
// cell without its number at or past the edit, cells pushed past the grid, an array formula
// cut through, formula text the formula lexer cannot read, an extension list a delete would
// empty. Parts outside this one (tables, pivots, names, other sheets, notes, drawings) are
// the workbook fix-ups'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/workbook_fixups.hpp"
#include "edit/refshift.hpp"
#include "package/error.hpp"
#include "package/structural/cell_metadata.hpp"

namespace belvo::edit {

// The new part, or none when the edit changes nothing in it. A dynamic-array formula (a cell
// whose `cm` `dynamic_arrays` marks) is no structure the edit could cut through: its range is
// where it spilled, moved and resized as a reference is; deleted, it takes its spilled values.
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_sheet_part(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const package::DynamicArrayCells& dynamic_arrays = {});

// The edited sheet's own part as the fix-ups put it with the parts they rewrite
// (fix_up_workbook): the part shifted as shift_sheet_part shifts it, and then, from what the
// fix-ups find, its references to the table columns the delete removed made #REF! and the
// header cells of the columns the insert added to a table written with their names (dates
// read in the 1904 system when `date1904`).
[[nodiscard]] package::PackageResult<EditedPart> shift_edited_part(
    std::string_view part, std::string_view sheet, const AxisEdit& edit, bool date1904,
    const package::DynamicArrayCells& dynamic_arrays);

}  // namespace belvo::edit
