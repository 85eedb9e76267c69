// Raising an exception with a UTF-8 message.
#include "python/runtime/result.hpp"

namespace belvo::py {

std::unexpected<PyFailure> raise(PyObject* type, std::string_view message) {
    PyObject* text =
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (!text) return fail();
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    return fail();
}

}  // namespace belvo::py
