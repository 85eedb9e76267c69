// What a row or column insert or delete changes outside the edited worksheet's own part: the
// formulas of every other worksheet that name the edited sheet (cells, shared groups,
// validations, conditional formats, hyperlink locations, extension lists), the workbook's
// defined names, the edited sheet's tables (ranges, columns, filters, sort state, column and
// totals formulas), the pivot caches sourcing the edited sheet and the pivot tables placed on
// it, every chart of the workbook (drawn on a worksheet or a chartsheet, or by no drawing),
// the structured references to table columns a delete removes, and the edited sheet's notes
// (comments, their note shapes and threads) and drawing anchors. The save owns a part store
// through which every step reads the current bytes of a part and puts rewritten ones, so each
// structural edit, replayed in call order, sees what the previous ones produced. A part is
// put only when something in it changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/part_store.hpp"
#include "edit/fixup/structured_refs.hpp"
#include "edit/fixup/tables.hpp"
#include "edit/refshift.hpp"
#include "edit/refusals.hpp"
#include "package/error.hpp"

namespace belvo::edit {

struct WorkbookFixups {
    // The parts this edit put into the store, in the order first put.
    std::vector<std::string> parts;
    // What the edited sheet must write itself: the header cells of table columns the edit
    // inserted inside a table ("Column1", …), in table order, then left to right.
    std::vector<HeaderCell> header_cells;
    // The table columns of the edited sheet the edit deleted: the edited sheet's own formulas
    // are the caller's to pass through fix_up_deleted_columns.
    std::vector<DeletedColumns> deleted_columns;
};

// The formulas of the edited sheet's part `part` (after its own shift) with their structured
// references to `deleted` made #REF!; none when none names them. Refused as
// fix_up_sheet_formulas refuses.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_deleted_columns(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const std::vector<DeletedColumns>& deleted);

// Every fix-up outside the edited worksheet's part for one insert or delete of rows or
// columns of sheet `edited_sheet` (a position in `store.sheets()`). The edited sheet's own
// part is never put (it is read only for the legacy drawing it names): its cells, and its
// ranges and formulas outside <sheetData>, are the caller's, and so are the header cells
// returned. Call it after the edited sheet's own shift of the same edit. A Refused error names what
// the edit would break (a table's header row or every column of it; a pivot table's location cut
// through or a cache's whole source deleted; formula text that cannot be read); after an error the
// store holds what it held before the call.
[[nodiscard]] package::PackageResult<WorkbookFixups> fix_up_workbook(PartStore& store,
                                                                     std::size_t edited_sheet,
                                                                     const AxisEdit& edit);

}  // namespace belvo::edit
