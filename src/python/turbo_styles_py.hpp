// `_TurboSheet` the style getters: per-column style indices, the resolved style table and the named styles. Each returns None when its feature was not requested.
#pragma once

#include "python/runtime/result.hpp"
#include "python/turbo_sheet_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> style_indices(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> style_table(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> named_styles(PyObject* self, TurboSheet& sheet);

}  // namespace belvo::turbo_py
