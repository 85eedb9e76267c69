// `_TurboSheet` the structural feature getters: merges, hyperlinks, tables, comments, threaded
// comments, charts, images and pivots. Each returns None when its feature was not requested.
#pragma once

#include "package/structural/comments.hpp"
#include "package/structural/tables.hpp"
#include "python/runtime/result.hpp"
#include "python/turbo_sheet.hpp"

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

// One table as its dictionary; optional keys are left out, not None. `_TurboReader.tables`
// uses it too.
py::PyResult<py::Ref> table_to_dict(const package::TableDef& table);

// One person as its dictionary (`_TurboReader.persons`).
py::PyResult<py::Ref> person_to_dict(const package::PersonEntry& person);

}  // namespace belvo::turbo_py
