// Attributes added to the module object, each listed in its __all__.
#include "python/runtime/module.hpp"

#include "python/runtime/failure.hpp"
#include "python/runtime/text.hpp"
#include "base/strcat.hpp"

namespace belvo::py {

namespace {

PyResult<Ref> all_list(PyObject* module) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    if (!dict) return fail();
    const Ref key = BELVO_TRY(checked(PyUnicode_FromString("__all__")));
    PyObject* existing = PyDict_GetItemWithError(dict, key.get());  // borrowed
    if (!existing && PyErr_Occurred()) return fail();
    if (existing) {
        if (!PyList_Check(existing)) return raise_downcast(existing, "list");
        return Ref::borrow(existing);
    }
    Ref list = BELVO_TRY(checked(PyList_New(0)));
    BELVO_CHECK(checked_status(PyObject_SetAttrString(module, "__all__", list.get())));
    return list;
}

}  // namespace

PyResult<void> add_to_module(PyObject* module, const char* name, Ref value) {
    Ref all = BELVO_TRY(all_list(module));
    Ref text = BELVO_TRY(checked(PyUnicode_FromString(name)));
    if (PyList_Append(all.get(), text.get()) < 0) {
        PyErr_Clear();
        return raise_internal_failure("could not append __name__ to __all__");
    }
    return checked_status(PyObject_SetAttrString(module, name, value.get()));
}

PyResult<void> add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = BELVO_TRY(checked(PyModule_GetNameObject(module)));
    Ref fn = BELVO_TRY(checked(PyCFunction_NewEx(def, module, module_name.get())));
    return add_to_module(module, def->ml_name, std::move(fn));
}

}  // namespace belvo::py
