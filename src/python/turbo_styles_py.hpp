// The style getters of `_TurboSheet`: per-column style indices, the resolved style table and
// the named styles. Each returns None when its feature was not requested.
#pragma once

#include "python/runtime/result.hpp"
#include "python/turbo_sheet.hpp"
#include "turbo/styles/style_table.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> style_indices(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> style_table(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> named_styles(PyObject* self, TurboSheet& sheet);

// A differential format (a `dxfs` entry) as the conditional-format getter shows it: keys
// font, fill, border, num_fmt, alignment, protection, each None when the dxf lacks it.
py::PyResult<py::Ref> differential_format_dict(const turbo::DifferentialFormat& dxf);

// A colour as every getter shows it: `kind`, then `argb` (rgb), `indexed` (indexed) or
// `theme` and `tint` (theme).
py::PyResult<py::Ref> style_color_dict(const turbo::StyleColor& color);

}  // namespace belvo::turbo_py
