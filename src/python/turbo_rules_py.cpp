#include "python/turbo_rules_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> auto_filter(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> protection(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> data_validations(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> conditional_formatting(PyObject*, TurboSheet&) {
    return py::none();
}

}  // namespace belvo::turbo_py
