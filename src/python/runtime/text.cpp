// Python text read as UTF-8, and str or repr of an object as UTF-8.
#include "python/runtime/text.hpp"

#include "python/runtime/failure.hpp"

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

}  // namespace belvo::py
