// Python statements run in the embedded interpreter of the binding tests.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "python/runtime/python.hpp"

namespace belvo::testing {

// Runs `code` in fresh globals; the str() of the name `result`, or "error: " and the text
// of the exception raised.
inline std::string run_python(const std::string& code) {
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    std::string out;
    if (!r) {
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        PyObject* s = v ? PyObject_Str(v) : nullptr;
        out = "error: " + std::string(s ? PyUnicode_AsUTF8(s) : "?");
        Py_XDECREF(s);
        Py_XDECREF(t);
        Py_XDECREF(v);
        Py_XDECREF(tb);
    } else {
        Py_DECREF(r);
        PyObject* result = PyDict_GetItemString(globals, "result");
        PyObject* s = result ? PyObject_Str(result) : nullptr;
        out = s ? PyUnicode_AsUTF8(s) : "<no result>";
        Py_XDECREF(s);
    }
    Py_DECREF(globals);
    return out;
}

// Starts the interpreter with a module "probe" holding `functions`, and the tests folder
// (where the shared Python helpers live) first on the import path.
inline void start_interpreter_with_probe(std::initializer_list<PyMethodDef*> functions) {
    Py_InitializeEx(0);
    PyObject* module = PyModule_New("probe");
    for (PyMethodDef* def : functions)
        PyModule_AddObject(module, def->ml_name, PyCFunction_NewEx(def, module, nullptr));
    PyDict_SetItemString(PyImport_GetModuleDict(), "probe", module);
    Py_DECREF(module);
    const std::string tests_dir =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
    PyObject* dir = PyUnicode_FromString(tests_dir.c_str());
    PyList_Insert(PySys_GetObject("path"), 0, dir);
    Py_DECREF(dir);
}

}  // namespace belvo::testing
