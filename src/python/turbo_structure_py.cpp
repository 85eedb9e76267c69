#include "python/turbo_structure_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> merges(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> hyperlinks(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> tables(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> comments(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> comment_authors(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> legacy_is_mirror(PyObject*, TurboSheet&) {
    return py::boolean(false);
}

py::PyResult<py::Ref> threaded_comments(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> charts(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> images(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> pivots(PyObject*, TurboSheet&) {
    return py::none();
}

}  // namespace belvo::turbo_py
