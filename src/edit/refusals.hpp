// The refusal texts of the editor: an edit that would corrupt a part or a structure is refused
// with one message shape, "cannot {op} in sheet '{sheet}': refused because …", whichever pass
// finds the cause. Every pass builds its refusal here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "edit/refshift.hpp"
#include "package/error.hpp"
#include "package/scan/sheet_spans.hpp"

namespace belvo::edit {

// "cannot {op} in sheet '{sheet}': refused because it would corrupt {what} — {why}", the
// dash an em dash: the one shape of every edit refused for what it would break. `op` names
// the edit ("set cell B3", "save cell edits", an edit's text below).
package::PackageError corrupt_refusal(std::string_view op, std::string_view sheet,
                                      std::string_view what, std::string_view why);

// "insert 2 row(s) at row 3", "delete 1 column(s) starting at column 4": the edit as the
// refusal texts name it.
std::string axis_edit_text(const AxisEdit& edit);

// "cannot {op} in sheet '{sheet}': refused because it would corrupt {what} — {why}", the
// dash an em dash: the refusal of an edit that would break a part or a structure.
package::PackageError edit_refusal(const AxisEdit& edit, std::string_view sheet,
                                   std::string_view what, std::string_view why);

// "cannot {op} in sheet '{sheet}': refused because {where} cannot be read as a formula —
// {reason}": formula text whose references the edit should move but the formula lexer
// refuses. `where` names the place ("the formula of cell B1 in sheet 'Sheet2'").
package::PackageError unreadable_formula_refusal(const AxisEdit& edit, std::string_view sheet,
                                                 std::string_view where,
                                                 const package::PackageError& reason);

// The refusal of an edit whose formulas cannot follow it because the cells of `other` (a
// sheet other than the edited one) cannot be read.
package::PackageError unreadable_cells_refusal(const AxisEdit& edit, std::string_view sheet,
                                               std::string_view other);

// "cannot {op} in sheet '{sheet}': refused because it would corrupt the worksheet — {why}".
package::PackageError worksheet_refusal(const AxisEdit& edit, std::string_view sheet,
                                        std::string_view why);

// Why a sheet walk over `part` stopped before the close of <sheetData>: "row 0 is outside the
// grid", "cell B0 is outside the grid or outside its row", …; every edit of the sheet names
// the same cause.
std::string sheet_walk_fault(std::string_view part, const package::SpanWalkEnd& walked);

// How a refusal ends for `what` ("row 7", "cell B3") an insert would push past the grid's last
// row or, for a `column` edit, its last column.
std::string past_grid_text(std::string_view what, bool column);

// "move range 2:1-4:3 by rows=5 cols=-1": rows before columns, 1-based.
std::string move_edit_text(const RangeMove& move);

// "cannot {op} in sheet '{sheet}': refused because it would corrupt {what} — {why}".
package::PackageError move_refusal(const RangeMove& move, std::string_view sheet,
                                   std::string_view what, std::string_view why);

// The refusal of a destination past the grid, a row or cell without its number in the way,
// or a shared range pushed past the grid.
package::PackageError move_grid_refusal(const RangeMove& move, std::string_view sheet);

// "cannot read {range}: its {n} cells would take more than {limit}; read it in smaller
// ranges": a read of the overlay too large to hold.
package::PackageError read_size_refusal(std::string_view range, std::uint64_t cells,
                                        std::string_view limit);

// "cannot {op} in sheet '{sheet}': the workbook has no such sheet", for an edit queued on a
// sheet the workbook does not hold; `op` names the edit ("save cell edits", an edit's text).
package::PackageError no_such_sheet_refusal(std::string_view op, std::string_view sheet);

// "cannot {op} in sheet '{sheet}': the sheet has no source XML to splice".
package::PackageError no_source_refusal(std::string_view op, std::string_view sheet);

}  // namespace belvo::edit
