#include "python/turbo_styles_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> style_indices(PyObject*, TurboSheet& s) {
    if (!s.data.style_indices) return py::none();
    std::vector<py::Ref> columns;
    columns.reserve(s.data.style_indices->size());
    for (const auto& indices : *s.data.style_indices) {
        std::vector<py::Ref> items;
        items.reserve(indices.size());
        for (std::uint32_t i : indices)
            items.push_back(BV_TRY(py::make_uint(i)));
        columns.push_back(BV_TRY(py::make_list(std::move(items))));
    }
    return py::make_list(std::move(columns));
}

py::PyResult<py::Ref> style_table(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> named_styles(PyObject*, TurboSheet&) {
    return py::none();
}
py::PyResult<py::Ref> differential_format_dict(const turbo::DifferentialFormat&) {
    return py::checked(PyDict_New());
}

}  // namespace belvo::turbo_py
