// The writer's one error value. What the writer meets has the kinds the package layer names:
// a value or a target refused (`Refused`: the rules on the model's input, a file write over
// what is not a regular file), the system's I/O failures while parts and files are written,
// a part too large to hold. Keeping the package layer's type means the ZIP writer's and the
// file output's failures pass through the writer with their kind, and the one conversion to
// Python reads that kind.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/expected.hpp"
#include "package/error.hpp"

namespace belvo::write {

using WriteError = package::PackageError;

template <class T>
using WriteResult = Expected<T, WriteError>;

// A refusal of the writer's input; `message` names the key and the value refused.
inline std::unexpected<WriteError> refuse(std::string message) {
    return std::unexpected(WriteError::refused(std::move(message)));
}

}  // namespace belvo::write
