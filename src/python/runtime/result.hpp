// Results of Python-facing code. A `PyFailure` means "the interpreter's error indicator
// is set"; it travels up as a value until the binding entry returns NULL.
#pragma once

#include <expected>
#include <string_view>

#include "base/expected.hpp"
#include "python/runtime/ref.hpp"

namespace belvo::py {

struct PyFailure {};

template <class T>
using PyResult = Expected<T, PyFailure>;

inline std::unexpected<PyFailure> fail() {
    return std::unexpected(PyFailure{});
}

// Sets `type` with a message and returns the failure.
std::unexpected<PyFailure> raise(PyObject* type, std::string_view message);

// Wraps a new reference returned by the C API: NULL means an exception is set.
inline PyResult<Ref> checked(PyObject* o) {
    if (!o) return fail();
    return Ref::steal(o);
}

// Fails with the pending exception when `status` is -1.
inline PyResult<void> checked_status(int status) {
    if (status < 0) return fail();
    return {};
}

}  // namespace belvo::py
