// The `formulas` key of a sheet dictionary: formula texts, their kinds and cached values,
// placed into the sheet's row records over whatever value a cell already holds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "python/runtime/result.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::py {

// Places `value` at (row, column), both 1-based, keeping rows and cells in ascending order;
// a cell already there keeps its style and gets the new value.
void set_cell_value(std::vector<write::RowSpec>& rows, std::uint32_t row, std::uint32_t column,
                    write::CellInput value);

// A (row, col) key of 0-based numbers: a 2-tuple, or another sequence of two. Not checked
// against the grid.
PyResult<CellCoord> parse_cell_key(PyObject* key);

// `value` is the key's value (null when the key is absent).
PyResult<void> parse_formulas(std::vector<write::RowSpec>& rows, PyObject* value, bool read_cached,
                              std::string_view sheet);

PyResult<write::FormulaKind> parse_formula_kind(PyObject* dict);
PyResult<write::FormulaCache> parse_cached_formula_value(PyObject* value);

}  // namespace belvo::py
