// The cells a table reference names: `T[Amount]` the data rows of a column, `T[[#All],[A]:[B]]`
// every row of a run of columns, `T[#Totals]` the totals row, `[@Amount]` (or `#This Row`) the
// column's cell in the formula's own row. The rows a part spans follow from the table's range
// and its header and totals row counts; columns are found by name as the application finds
// them (case ignored, a `'` escaping the character after it).
#pragma once

#include <cstdint>
#include <optional>

#include "base/expected.hpp"
#include "base/grid.hpp"
#include "calc/expr.hpp"
#include "calc/value.hpp"
#include "package/structural/tables.hpp"

namespace belvo::calc {

// The cells `ref` names in `table`, read in row `row` (none: any row, so a row of the
// formula's own names every data row, the bound of a reference that moves with the
// formula). #REF! for a column the table lacks, a part it has not (a totals row, a header
// row) or a mix of parts the application refuses; #VALUE! for the formula's own row outside
// the data rows.
[[nodiscard]] Expected<CellRange, ErrorKind> structured_cells(const package::TableDef& table,
                                                              const StructuredRef& ref,
                                                              std::optional<std::uint32_t> row);

}  // namespace belvo::calc
