// Column data of a sheet dictionary (a list of column sequences, or a table or record
// batch offering Arrow access) and the NumPy float grid, read into the writer's model.
// Columnar input is transposed here, row by row, into row records. A 1-D NumPy array of
// numbers, booleans or datetime64 values is read from its buffer, as an Arrow column is:
// booleans become booleans, datetime64 values dates (NaT an empty cell).
#pragma once

#include <optional>
#include <string>

#include "python/runtime/result.hpp"
#include "python/write_values.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::py {

// Appends the rows of `value` to `rows`; returns whether a cell needs style records.
PyResult<bool> parse_column_data(std::vector<write::RowSpec>& rows, PyObject* value,
                                 CellContext context);

// The grid of `value`, or nullopt when the object is not a 2-D C-contiguous buffer of
// native-order float64 or float32 values.
PyResult<std::optional<write::GridSpec>> parse_grid_array(std::string name, PyObject* value);

// Appends one converted cell to `row` unless it is empty.
PyResult<void> push_cell(write::RowSpec& row, PyObject* item, std::uint32_t column,
                         CellContext context);

}  // namespace belvo::py
