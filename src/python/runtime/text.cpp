// Python text read as UTF-8, str or repr of an object as UTF-8, and the downcast error.
#include "python/runtime/text.hpp"

#include "base/strcat.hpp"

namespace belvo::py {

PyResult<std::string_view> utf8_view(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return raise_downcast(obj, "str");
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!p) return fail();
    return std::string_view(p, static_cast<std::size_t>(n));
}

PyResult<std::string> utf8_text(PyObject* obj) {
    return std::string(BELVO_TRY(utf8_view(obj)));
}

PyResult<std::string> rendered_text(PyObject* obj, Render how) {
    Ref text = BELVO_TRY(checked(how == Render::Str ? PyObject_Str(obj) : PyObject_Repr(obj)));
    return utf8_text(text.get());
}

std::string rendered_text_or(PyObject* obj, Render how, std::string_view fallback) {
    auto text = rendered_text(obj, how);
    if (text) return std::move(*text);
    PyErr_Clear();
    return std::string(fallback);
}

std::string type_name_of(PyObject* obj) {
    auto name = checked(PyType_GetName(Py_TYPE(obj)));
    auto text = name ? utf8_text(name->get()) : PyResult<std::string>(fail());
    if (text) return std::move(*text);
    PyErr_Clear();
    return "?";
}

std::string downcast_message(PyObject* obj, std::string_view required) {
    if (obj == Py_None) return cat("'None' is not an instance of '", required, "'");
    return cat("'", type_name_of(obj), "' object is not an instance of '", required, "'");
}

std::unexpected<PyFailure> raise_downcast(PyObject* obj, std::string_view required) {
    return raise(PyExc_TypeError, downcast_message(obj, required));
}

}  // namespace belvo::py
