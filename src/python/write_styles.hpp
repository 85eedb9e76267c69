// Style dictionaries and the sheet keys built on them: a cell's own style, `cell_styles`,
// `style_palette`, `row_dims` and `col_dims`. Only conversion lives here; the rules on the
// converted records are those of write/model/style_rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "python/runtime/result.hpp"
#include "python/write_input.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::py {

// `also`: keys the dictionary holds for its caller (a named style's name), read there.
PyResult<write::StyleSpec> parse_style_dict(PyObject* value, KnownKeys also = {},
                                            std::string_view role = "a style");
PyResult<write::DxfSpec> parse_dxf_dict(PyObject* value);

// The style of a cell dictionary ({"value", "style"}), or none.
PyResult<std::shared_ptr<const write::StyleSpec>> parse_cell_dict_style(PyObject* cell);

PyResult<void> parse_cell_styles(write::SheetSpec& sheet, PyObject* value);
PyResult<std::vector<write::StyleSpec>> parse_style_palette(PyObject* value);
// Every stored cell takes palette[k mod n], k counting cells over all rows in order.
void apply_style_palette(std::vector<write::RowSpec>& rows,
                         const std::vector<write::StyleSpec>& palette);

PyResult<void> parse_row_dims(write::SheetSpec& sheet, PyObject* value);
PyResult<void> parse_col_dims(write::SheetSpec& sheet, PyObject* value);

// The style of (row, col), both 1-based, replacing one it had; an empty cell is made for it.
void set_cell_pending_style(write::SheetSpec& sheet, std::uint32_t row, std::uint32_t col,
                            std::shared_ptr<const write::StyleSpec> style);

}  // namespace belvo::py
