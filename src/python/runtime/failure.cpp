// The internal-failure exception, the downcast TypeError and the text of a pending exception.
#include "python/runtime/failure.hpp"

#include "python/runtime/once.hpp"
#include "python/runtime/text.hpp"
#include "base/strcat.hpp"

namespace belvo::py {

namespace {
OnceObject g_internal_failure;
constexpr const char* kNoText = "native code failed internally";
}  // namespace

std::unexpected<PyFailure> raise(PyObject* type, std::string_view message) {
    PyObject* text =
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (!text) return fail();
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    return fail();
}

PyResult<PyObject*> internal_failure_type() {
    return g_internal_failure.get_or_init([]() -> PyResult<Ref> {
        return checked(PyErr_NewExceptionWithDoc(
            "_belvo.InternalFailure",
            "Raised when the native core fails in a way that valid input cannot cause.",
            PyExc_BaseException, nullptr));
    });
}

void set_internal_failure(const char* message) noexcept {
    try {
        auto type = internal_failure_type();
        if (!type) {
            PyErr_Clear();
            PyErr_SetString(PyExc_SystemError, message ? message : kNoText);
            return;
        }
        PyErr_SetString(*type, message && *message ? message : kNoText);
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, kNoText);
    }
}

std::unexpected<PyFailure> raise_internal_failure(std::string_view message) {
    std::string text(message);
    set_internal_failure(text.c_str());
    return fail();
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

std::string pending_message() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    const std::string out = value ? rendered_text_or(value, Render::Str, "") : std::string();
    PyErr_Restore(type, value, tb);
    return out;
}

}  // namespace belvo::py
