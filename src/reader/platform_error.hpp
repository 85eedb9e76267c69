// The error value of the workbook-reader layer: every fallible function of the layer returns
// it, from the token decompiler and the part walks up to `Workbook`. Its kind is the reader
// that failed (or the I/O or format detection before any reader), its text what the reader
// API shows inside "tessaron error: {}": the kind's prefix ("Xlsx error: ", "I/O error: ",
// ...) and the message, or a plain message such as "Cannot detect file format".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"
#include "package/error.hpp"

namespace belvo::reader {

struct PlatformError {
    enum class Kind : std::uint8_t {
        Io,
        Xlsx,
        Xlsb,
        Xls,
        Ods,
        // No reader could open the input; the trials' own errors are dropped.
        CannotDetectFormat,
    };

    PlatformError() = default;
    PlatformError(Kind k, std::string m, std::optional<package::PackageError> c = {});
    // Out of line: the walks hold a result with this error in their innermost loops, and
    // inline copies and destruction of it there crowd out the inlining of the hot code.
    PlatformError(const PlatformError&);
    PlatformError(PlatformError&&) noexcept;
    PlatformError& operator=(const PlatformError&);
    PlatformError& operator=(PlatformError&&) noexcept;
    ~PlatformError();

    Kind kind = Kind::Xlsx;
    // The whole message: the places it was raised in, outermost first, then the reason
    // ("worksheet \"S\": invalid number \"x\" in cell B2"); the cause's text included.
    std::string message;
    // The package failure behind this one, kept so its kind is not lost in the text.
    std::optional<package::PackageError> cause;

    static PlatformError io(std::string m) { return {Kind::Io, std::move(m), {}}; }
    static PlatformError xlsx(std::string m) { return {Kind::Xlsx, std::move(m), {}}; }
    static PlatformError xlsb(std::string m) { return {Kind::Xlsb, std::move(m), {}}; }
    static PlatformError xls(std::string m) { return {Kind::Xls, std::move(m), {}}; }
    static PlatformError ods(std::string m) { return {Kind::Ods, std::move(m), {}}; }
    static PlatformError cannot_detect_format() { return {Kind::CannotDetectFormat, {}, {}}; }

    PlatformError caused_by(package::PackageError e) && {
        cause = std::move(e);
        return std::move(*this);
    }

    // The same failure seen from the part or sheet that holds the place it names:
    // `where` goes in front of the message ("content.xml: ...").
    PlatformError within(std::string_view where) &&;
    // `within` the worksheet `sheet`: "worksheet \"S\": ...".
    PlatformError within_worksheet(std::string_view sheet) &&;

    // "Xlsx error: <message>", "I/O error: <message>", "Cannot detect file format", ...
    std::string text() const;

    bool operator==(const PlatformError&) const = default;
};

template <class T>
using PlatformResult = Expected<T, PlatformError>;

}  // namespace belvo::reader
