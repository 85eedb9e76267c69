// Python statements run in the embedded interpreter of the binding tests.
#pragma once

#include <initializer_list>
#include <string>

#include "python/runtime/python.hpp"

namespace belvo::testing {

// Starts the embedded interpreter with the module "probe" holding `functions` and with `dir`
// first on sys.path (where a test's Python support modules live).
inline void start_interpreter(std::initializer_list<PyMethodDef*> functions,
                              const std::string& dir) {
    Py_InitializeEx(0);
    PyObject* module = PyModule_New("probe");
    for (PyMethodDef* def : functions)
        PyModule_AddObject(module, def->ml_name, PyCFunction_NewEx(def, module, nullptr));
    PyDict_SetItemString(PyImport_GetModuleDict(), "probe", module);
    Py_DECREF(module);
    PyObject* path = PyUnicode_FromString(dir.c_str());
    PyList_Insert(PySys_GetObject("path"), 0, path);
    Py_DECREF(path);
}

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

}  // namespace belvo::testing
