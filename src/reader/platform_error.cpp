// Text form of the reader layer's errors, and the places they are raised in.
#include "reader/platform_error.hpp"

#include "base/strcat.hpp"

namespace belvo::reader {

PlatformError::PlatformError(Kind k, std::string m, std::optional<package::PackageError> c)
    : kind(k), message(std::move(m)), cause(std::move(c)) {}
PlatformError::PlatformError(const PlatformError&) = default;
PlatformError::PlatformError(PlatformError&&) noexcept = default;
PlatformError& PlatformError::operator=(const PlatformError&) = default;
PlatformError& PlatformError::operator=(PlatformError&&) noexcept = default;
PlatformError::~PlatformError() = default;

std::string PlatformError::text() const {
    switch (kind) {
        case Kind::Io:
            return cat("I/O error: ", message);
        case Kind::Xlsx:
            return cat("Xlsx error: ", message);
        case Kind::Xlsb:
            return cat("Xlsb error: ", message);
        case Kind::Xls:
            return cat("Xls error: ", message);
        case Kind::Ods:
            return cat("Ods error: ", message);
        case Kind::CannotDetectFormat:
            return "Cannot detect file format";
    }
    return message;
}

PlatformError PlatformError::within(std::string_view where) && {
    message.insert(0, cat(where, ": "));
    return std::move(*this);
}

PlatformError PlatformError::within_worksheet(std::string_view sheet) && {
    return std::move(*this).within(cat("worksheet \"", sheet, '"'));
}

}  // namespace belvo::reader
