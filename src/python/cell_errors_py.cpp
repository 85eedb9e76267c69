// Getters and representations of the cell-error classes; the records are plain copies.
#include "python/cell_errors_py.hpp"

namespace belvo::py {

namespace {

PyResult<Ref> pair(std::uint64_t a, std::uint64_t b) {
    std::vector<Ref> items;
    items.push_back(BELVO_TRY(make_uint(a)));
    items.push_back(BELVO_TRY(make_uint(b)));
    return make_tuple(std::move(items));
}

PyResult<Ref> get_position(PyObject*, CellError& e) {
    return pair(e.row, e.column);
}
PyResult<Ref> get_row_offset(PyObject*, CellError& e) {
    return make_uint(e.row_offset);
}
PyResult<Ref> get_detail(PyObject*, CellError& e) {
    return make_str(e.detail);
}
PyResult<Ref> get_offset_position(PyObject*, CellError& e) {
    return pair(e.row - e.row_offset, e.column);
}
PyResult<Ref> error_repr(PyObject*, CellError& e) {
    return make_str(cell_error_repr(e));
}

PyResult<Ref> get_errors(PyObject*, CellErrors& list) {
    std::vector<Ref> items;
    items.reserve(list.errors.size());
    for (const CellError& e : list.errors)
        items.push_back(BELVO_TRY(new_object(CellError(e))));
    return make_list(std::move(items));
}
PyResult<Ref> errors_repr(PyObject*, CellErrors& list) {
    return make_str(cell_errors_repr(list));
}

OnceObject g_cell_error;
OnceObject g_cell_errors;

}  // namespace

PyResult<PyObject*> ClassTraits<CellError>::type_object() {
    return g_cell_error.get_or_init([] {
        using R = CellError;
        return ClassSpec::of<R>("builtins.CellError", nullptr)
            .getter("position", &getter_entry<R, Access::Shared, &get_position>,
                    "`(int, int)`. The original row and column of the error")
            .getter("row_offset", &getter_entry<R, Access::Shared, &get_row_offset>,
                    "`int`. The row offset")
            .getter("detail", &getter_entry<R, Access::Shared, &get_detail>,
                    "`str`. The error message")
            .getter("offset_position", &getter_entry<R, Access::Shared, &get_offset_position>,
                    nullptr)
            .slot_fn(Py_tp_repr, &repr_entry<R, &error_repr>)
            .create();
    });
}

PyResult<PyObject*> ClassTraits<CellErrors>::type_object() {
    return g_cell_errors.get_or_init([] {
        using R = CellErrors;
        return ClassSpec::of<R>("builtins.CellErrors", nullptr)
            .getter("errors", &getter_entry<R, Access::Shared, &get_errors>, nullptr)
            .slot_fn(Py_tp_repr, &repr_entry<R, &errors_repr>)
            .create();
    });
}

}  // namespace belvo::py
