// The error value of the Arrow layer. Every fallible call returns it inside a
// `belvo::Expected`; the reader API maps it to ModuleError::arrow(message) and the turbo
// path to its own Arrow error kind, so the text is all it carries.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/expected.hpp"
#include "base/internal_error.hpp"

namespace belvo::arrow {

struct ArrowError {
    std::string message;
};

template <class T>
using Result = Expected<T, ArrowError>;

using Status = Expected<void, ArrowError>;

inline std::unexpected<ArrowError> fail(std::string message) {
    return std::unexpected(ArrowError{std::move(message)});
}

// For results that cannot fail on the layer's own well-formed input: a failure there is
// a fault of this code, not of the data.
template <class T>
void ensure_ok(const Result<T>& result) {
    if (!result) internal_failure("arrow: " + result.error().message);
}

}  // namespace belvo::arrow
