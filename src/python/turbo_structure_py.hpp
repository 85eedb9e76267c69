// `_TurboSheet` the structural feature getters: merges, hyperlinks, tables, comments, threaded comments, charts, images and pivots. Each returns None when its feature was not requested.
#pragma once

#include "python/runtime/result.hpp"
#include "python/turbo_sheet_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> merges(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> hyperlinks(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> tables(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> comments(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> comment_authors(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> legacy_is_mirror(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> threaded_comments(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> charts(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> images(PyObject* self, TurboSheet& sheet);
py::PyResult<py::Ref> pivots(PyObject* self, TurboSheet& sheet);

}  // namespace belvo::turbo_py
