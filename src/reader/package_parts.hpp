// Navigation of the ZIP workbooks whose parts are linked by relationship parts (XLSX and
// XLSB): reading a part, the failures of the workbook's opener as the reader's, and inflating
// a worksheet part while the shared parts load beside it. The two formats differ only in their
// parts' contents (XML or records), in the error kind and in the extension of the default part
// names, so each reader keeps the parsing and shares this. The ODS reader reads its parts
// through it too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "package/part_text.hpp"
#include "package/structural/relationships.hpp"
#include "reader/formats.hpp"

namespace belvo::reader {

using package::folder_of;
using package::rels_path_of;

// The words of a compound file's refusal (package/crypto/cfb.hpp) on this layer's roads, which
// chose their reader by the file's extension: a legacy workbook would read as one under its
// own extension or from its bytes, so the refusal says so rather than that the call reads only
// packages.
std::string compound_refusal_message(const package::PackageError& refusal);

class PackageParts {
  public:
    // Errors are of `kind` (the reader's format).
    PackageParts(SharedBytes bytes, PlatformError::Kind kind)
        : bytes_(std::move(bytes)), kind_(kind) {}

    PlatformError error(std::string message) const { return {kind_, std::move(message), {}}; }

    // The inflated part, or nothing when the package has no such entry.
    PlatformResult<std::optional<std::string>> read(std::string_view path) const;
    // `read` of a part taken as XML: its bytes as their text (package/decode/encoding.hpp).
    PlatformResult<std::optional<std::string>> read_text(std::string_view path) const;

    // An answer of the workbook's opener (package/structural/workbook_opener.hpp), whose
    // failure is the failure to read part `path`.
    template <class T>
    PlatformResult<T> opened(std::string_view path, package::PackageResult<T> answer) const {
        if (!answer) return std::unexpected(read_error(path, std::move(answer.error())));
        return std::move(*answer);
    }

    // The worksheet part at `path` of the sheet `sheet_name`, inflated on the worker pool
    // while `load_shared` runs beside it (neither needs the other, and the sheet is the
    // larger by far): an XLSB package's records. A missing part is an error; so is a failure
    // of either task.
    PlatformResult<std::string> read_sheet_beside(
        std::string_view path, std::string_view sheet_name,
        const std::function<PlatformResult<void>()>& load_shared) const;
    // The same of an XLSX package: the part's text with its names left as written, for the
    // worksheet scan to settle (xlsx/sheet_data.hpp).
    PlatformResult<package::NamesLeftText> read_worksheet_beside(
        std::string_view path, std::string_view sheet_name,
        const std::function<PlatformResult<void>()>& load_shared) const;

    // The package's bytes.
    std::string_view archive() const;
    // Whether the package holds a part, found as `read` finds it.
    package::HoldsPart holds() const;

  private:
    PlatformError read_error(std::string_view path, package::PackageError cause) const;
    template <class Part>
    PlatformResult<Part> read_beside(
        std::string_view path, std::string_view sheet_name,
        const std::function<package::PackageResult<std::optional<Part>>()>& read_sheet,
        const std::function<PlatformResult<void>()>& load_shared) const;

    SharedBytes bytes_;
    PlatformError::Kind kind_;
};

}  // namespace belvo::reader
