// The protection, auto-filter, data-validation and conditional-format getters of
// `_TurboSheet`. Each returns None when its feature was not requested.
#pragma once

#include "python/runtime/result.hpp"
#include "python/turbo_sheet.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> auto_filter(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> protection(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> data_validations(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> conditional_formatting(PyObject* self, TurboSheet& sheet);

}  // namespace belvo::turbo_py
