// What a range move changes outside the edited worksheet's own part: a table or a pivot
// table lying wholly inside the source moves with it (one the move would cut through, or
// whose cells the destination would overwrite, refuses the move); every pivot cache whose
// source on the sheet overlaps the source or the destination, wherever its pivot tables sit,
// is marked to refresh on load; the notes of moved cells move with their shapes and threads,
// those of overwritten cells go. Formulas, names and charts keep naming the cells they named;
// drawings stay where they are. The passes are the fix-up units of registry.hpp.
#pragma once

#include <cstddef>
#include <optional>

#include "edit/fixup/edit_mapping.hpp"
#include "edit/fixup/workbook_fixups.hpp"
#include "edit/refshift.hpp"

namespace belvo::edit {

// Every fix-up of one move of sheet `edited_sheet` (a position in `store.sheets()`); the
// edited sheet's own part is the caller's, put with the rest when given as `own` (as
// fix_up_workbook puts it). After a Refused error the store holds what it held before the call.
[[nodiscard]] package::PackageResult<WorkbookFixups> fix_up_workbook_move(
    PartStore& store, std::size_t edited_sheet, const RangeMove& move,
    std::optional<EditedPart> own = std::nullopt);

}  // namespace belvo::edit
