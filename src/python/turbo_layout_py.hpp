// The layout and page getters of `_TurboSheet`: row and column dimensions, sheet format and
// view, freeze panes, page setup, margins, print options, header and footer, code name and tab
// colour. Each returns None when its feature was not requested.
#pragma once

#include "python/runtime/result.hpp"
#include "python/turbo_sheet.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> row_dimensions(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> column_dimensions(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> sheet_format(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> sheet_view(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> freeze_panes(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> page_setup(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> page_margins(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> print_options(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> header_footer(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> code_name(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> tab_color(PyObject* self, TurboSheet& sheet);

}  // namespace belvo::turbo_py
