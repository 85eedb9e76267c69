// The module `_belvo`: its definition for multi-phase initialisation and the module body,
// which adds every function, class, the version and the exception types in a fixed order.
// Nothing else runs at import; classes, exception types, the function registry and the
// worker pool are all created on first use.
#include <string>

#include "python/errors.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/failure.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/logging_bridge.hpp"
#include "python/runtime/module.hpp"
#include "python/runtime/text.hpp"
#include "python/calc_py.hpp"
#include "python/dependency_query_py.hpp"
#include "python/edit_py.hpp"
#include "python/cell_errors_py.hpp"
#include "python/excelreader_py.hpp"
#include "python/column_info_py.hpp"
#include "python/excelsheet_py.hpp"
#include "python/features_diff_py.hpp"
#include "python/features_inventory_py.hpp"
#include "python/features_sparklines_py.hpp"
#include "python/features_threads_py.hpp"
#include "python/turbo_reader_py.hpp"
#include "python/turbo_sheet_py.hpp"
#include "python/validate_py.hpp"
#include "python/write_py.hpp"

#ifndef BELVO_VERSION
#error "BELVO_VERSION must be defined by the build"
#endif

namespace belvo {

namespace {

using py::PyResult;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// The package version with pre-release suffixes in Python's spelling (2.1.0-beta1 -> 2.1.0b1).
std::string python_version_text() {
    return replace_all(replace_all(BELVO_VERSION, "-alpha", "a"), "-beta", "b");
}

template <class Record>
PyResult<void> add_class(PyObject* module, const char* name) {
    PyObject* type = BELVO_TRY(py::ClassTraits<Record>::type_object());
    return py::add_to_module(module, name, py::Ref::borrow(type));
}

PyResult<void> init_module(PyObject* module) {
    BELVO_CHECK(py::install_logging_bridge());
#ifdef BELVO_DEBUG_CHECKS
    py::install_pool_lock_check();
#endif

    BELVO_CHECK(py::add_function(module, read_excel_method_def()));
    BELVO_CHECK(add_class<ColumnInfo>(module, "ColumnInfo"));
    BELVO_CHECK(add_class<ColumnInfoNoDtype>(module, "ColumnInfoNoDtype"));
    BELVO_CHECK(add_class<reader::DefinedName>(module, "DefinedName"));
    BELVO_CHECK(add_class<CellError>(module, "CellError"));
    BELVO_CHECK(add_class<CellErrors>(module, "CellErrors"));
    BELVO_CHECK(add_class<ExcelSheet>(module, "_ExcelSheet"));
    BELVO_CHECK(add_class<ExcelReader>(module, "_ExcelReader"));
    BELVO_CHECK(add_class<ExcelTable>(module, "_ExcelTable"));
    BELVO_CHECK(py::add_function(module, read_excel_turbo_method_def()));
    BELVO_CHECK(py::add_function(module, is_encrypted_method_def()));
    BELVO_CHECK(add_class<TurboReader>(module, "_TurboReader"));
    BELVO_CHECK(add_class<TurboSheet>(module, "_TurboSheet"));
    BELVO_CHECK(py::add_function(module, write_excel_turbo_method_def()));
    BELVO_CHECK(py::add_function(module, write_excel_turbo_stream_method_def()));
    BELVO_CHECK(py::add_function(module, write_excel_turbo_bytes_method_def()));
    BELVO_CHECK(py::add_function(module, edit_excel_method_def()));
    BELVO_CHECK(add_class<EditableWorkbook>(module, "EditableWorkbook"));
    BELVO_CHECK(add_class<EditableSheet>(module, "EditableSheet"));
    BELVO_CHECK(py::add_function(module, validate_excel_method_def()));
    BELVO_CHECK(py::add_function(module, repair_excel_method_def()));
    BELVO_CHECK(py::add_function(module, evaluate_method_def()));
    BELVO_CHECK(py::add_function(module, list_functions_method_def()));
    BELVO_CHECK(py::add_function(module, dependencies_method_def()));
    BELVO_CHECK(py::add_function(module, recalculate_method_def()));
    for (PyMethodDef* const* def = feature_inventory_method_defs(); *def; ++def)
        BELVO_CHECK(py::add_function(module, *def));
    BELVO_CHECK(py::add_function(module, diff_parts_method_def()));
    BELVO_CHECK(py::add_function(module, diff_workbooks_method_def()));
    BELVO_CHECK(py::add_function(module, read_threaded_comments_method_def()));
    BELVO_CHECK(py::add_function(module, write_threaded_comments_method_def()));
    BELVO_CHECK(py::add_function(module, read_sparklines_method_def()));
    BELVO_CHECK(py::add_function(module, splice_sparklines_method_def()));
    BELVO_CHECK(py::add_function(module, dependency_query_method_def()));

    BELVO_CHECK(
        py::add_to_module(module, "__version__", BELVO_TRY(py::make_str(python_version_text()))));

    // All exported types are fetched before any is added.
    constexpr std::size_t kExported = 9;
    PyObject* types[kExported];
    for (std::size_t i = 0; i < kExported; ++i)
        types[i] = BELVO_TRY(exception_type(kExceptionTypes[i].kind));
    for (std::size_t i = 0; i < kExported; ++i)
        BELVO_CHECK(py::add_to_module(module, kExceptionTypes[i].name, py::Ref::borrow(types[i])));
    return {};
}

int exec_module(PyObject* module) {
    return py::guarded_status([&]() -> PyResult<void> {
        if (!PyModule_Check(module)) return py::raise_downcast(module, "module");
        return init_module(module);
    });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "_belvo", "", 0, nullptr, g_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace belvo

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__belvo() {
    return PyModuleDef_Init(&belvo::g_module);
}
