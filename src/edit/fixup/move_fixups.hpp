// What a range move changes outside the edited worksheet's own part: a table or a pivot
// table lying wholly inside the source moves with it (one the move would cut through, or
// whose cells the destination would overwrite, refuses the move); every pivot cache whose
// source on the sheet overlaps the source or the destination, wherever its pivot tables sit,
// is marked to refresh on load; the notes of moved cells move with their shapes and threads,
// those of overwritten cells go. Formulas, names and charts keep naming the cells they named;
// drawings stay where they are.
#pragma once

#include <cstddef>

#include "edit/fixup/notes.hpp"
#include "edit/fixup/workbook_fixups.hpp"
#include "edit/refshift.hpp"

namespace belvo::edit {

// Where a move sends a cell of the edited sheet: a source cell to its destination, a cell the
// destination overwrites nowhere, every other cell nowhere different. The move's destination
// must lie inside the grid.
CellMapping move_mapping(const RangeMove& move);

// Every fix-up of one move of sheet `edited_sheet` (a position in `store.sheets()`); the
// edited sheet's own part is the caller's. After a Refused error the store holds what it held
// before the call.
[[nodiscard]] package::PackageResult<WorkbookFixups> fix_up_workbook_move(PartStore& store,
                                                                          std::size_t edited_sheet,
                                                                          const RangeMove& move);

}  // namespace belvo::edit
