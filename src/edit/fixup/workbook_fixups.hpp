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
#include <functional>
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
    // The table columns of the edited sheet the edit deleted, whose references the edited
    // sheet's own formulas lose (fix_up_deleted_columns).
    std::vector<DeletedColumns> deleted_columns;
};

// The edited worksheet's own part for one edit, handed to the fix-ups so that it is committed
// with the parts they rewrite: `bytes` as the sheet's own shift or move left it (none when that
// changed nothing), and `finish`, when set, writing into it what the units found for it (the
// table columns a delete removed, the header cells of columns an insert added to a table);
// `finish` gives none when that changes nothing. `written`, when set, gives the text the
// save's own cell edits write into a cell of the part as this edit leaves it, when they set one
// there (a header cell names the pivot cache field a column insert adds).
struct EditedPart {
    using Finish = std::function<package::PackageResult<std::optional<std::string>>(
        std::string_view part, const std::vector<DeletedColumns>& deleted,
        const std::vector<HeaderCell>& header_cells)>;
    std::optional<std::string> bytes;
    Finish finish;
    std::function<std::optional<std::string>(CellCoord cell)> written;
};

// The formulas of the edited sheet's part `part` (after its own shift) with their structured
// references to `deleted` made #REF!; none when none names them. Refused as
// fix_up_sheet_formulas refuses.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_deleted_columns(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const std::vector<DeletedColumns>& deleted);

// Every fix-up outside the edited worksheet's part for one insert or delete of rows or
// columns of sheet `edited_sheet` (a position in `store.sheets()`). The edited sheet's own
// part is the caller's: its cells, and its ranges and formulas outside <sheetData>, shifted
// before this call, come as `own` and are put with the rest once `own.finish` has written the
// header cells and deleted columns into them; without `own` that part is never put (it is read
// only for the legacy drawing it names) and the header cells returned are the caller's. A
// Refused error names what the edit would break (a table's header row or every column of it;
// a pivot table's location cut through or a cache's whole source deleted; formula text that
// cannot be read); after an error the store holds what it held before the call.
[[nodiscard]] package::PackageResult<WorkbookFixups> fix_up_workbook(
    PartStore& store, std::size_t edited_sheet, const AxisEdit& edit,
    std::optional<EditedPart> own = std::nullopt);

}  // namespace belvo::edit
