#include "python/turbo_layout_py.hpp"

namespace belvo::turbo_py {

py::PyResult<py::Ref> row_dimensions(PyObject*, TurboSheet& s) {
    if (!s.data.row_dimensions) return py::none();
    py::Ref dict = BV_TRY(py::checked(PyDict_New()));
    for (const turbo::RowDimension& d : *s.data.row_dimensions) {
        py::Ref entry = BV_TRY(py::checked(PyDict_New()));
        py::Ref height = d.height ? BV_TRY(py::make_float(*d.height)) : py::none();
        py::Ref style = d.style ? BV_TRY(py::make_uint(*d.style)) : py::none();
        const std::pair<const char*, py::Ref> fields[] = {
            {"height", std::move(height)},
            {"hidden", py::boolean(d.hidden)},
            {"outline_level", BV_TRY(py::make_uint(d.outline_level))},
            {"collapsed", py::boolean(d.collapsed)},
            {"style", std::move(style)},
        };
        for (const auto& [key, value] : fields)
            BV_CHECK(py::checked_status(PyDict_SetItemString(entry.get(), key, value.get())));
        py::Ref row = BV_TRY(py::make_uint(d.row));
        BV_CHECK(py::checked_status(PyDict_SetItem(dict.get(), row.get(), entry.get())));
    }
    return dict;
}

py::PyResult<py::Ref> column_dimensions(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> sheet_format(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> sheet_view(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> freeze_panes(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> page_setup(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> page_margins(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> print_options(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> header_footer(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> code_name(PyObject*, TurboSheet&) {
    return py::none();
}

py::PyResult<py::Ref> tab_color(PyObject*, TurboSheet&) {
    return py::none();
}

}  // namespace belvo::turbo_py
