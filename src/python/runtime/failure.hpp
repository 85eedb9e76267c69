// The runtime's own failure: the internal-failure exception (a BaseException subclass,
// raised when native code fails in a way valid data cannot cause).
#pragma once

#include <string>
#include <string_view>

#include "python/runtime/result.hpp"

namespace belvo::py {

// The exception type behind internal failures, created on first use.
PyResult<PyObject*> internal_failure_type();

// Sets the internal-failure exception with `message` (or a fixed text when null). Never
// throws; falls back to SystemError if even the type cannot be had.
void set_internal_failure(const char* message) noexcept;

std::unexpected<PyFailure> raise_internal_failure(std::string_view message);

// Sets the pending exception aside for the guard's lifetime and restores it at the end;
// an exception raised meanwhile and left pending is reported as unraisable. (The limited
// API of 3.11 has no PyErr_GetRaisedException.)
class SavedException {
  public:
    SavedException() { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SavedException() {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
        PyErr_Restore(type_, value_, traceback_);
    }
    SavedException(const SavedException&) = delete;
    SavedException& operator=(const SavedException&) = delete;

  private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// Text of the pending exception's str(), leaving the indicator as it was.
std::string pending_message();

}  // namespace belvo::py
