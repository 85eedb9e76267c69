// The internal-failure exception and the text of a pending exception.
#include "python/runtime/failure.hpp"

#include <atomic>

#include "python/runtime/text.hpp"

namespace belvo::py {

namespace {
// The type lives outside a OnceObject, since a once-cell's own failure is this exception. It is
// made with the lock held; should two threads both find it missing (building a class may let
// the lock go), the first stored is kept and the other drops its copy.
std::atomic<PyObject*> g_internal_failure{nullptr};
constexpr const char* kNoText = "native code failed internally";
}  // namespace

PyResult<PyObject*> internal_failure_type() {
    if (PyObject* type = g_internal_failure.load(std::memory_order_acquire)) return type;
    PyObject* made = PyErr_NewExceptionWithDoc(
        "_belvo.InternalFailure",
        "Raised when the native core fails in a way that valid input cannot cause.",
        PyExc_BaseException, nullptr);
    if (!made) return fail();
    PyObject* first = nullptr;
    if (g_internal_failure.compare_exchange_strong(first, made, std::memory_order_acq_rel))
        return made;
    Py_DECREF(made);
    return first;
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

std::string pending_message() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    const std::string out = value ? rendered_text_or(value, Render::Str, "") : std::string();
    PyErr_Restore(type, value, tb);
    return out;
}

}  // namespace belvo::py
