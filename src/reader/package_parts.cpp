// Part reading and relationship navigation of XLSX and XLSB packages.
#include "reader/package_parts.hpp"

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/crypto/cfb.hpp"
#include "package/part_text.hpp"
#include "package/zipmin.hpp"

namespace belvo::reader {

std::string_view PackageParts::archive() const {
    return {reinterpret_cast<const char*>(bytes_->data()), bytes_->size()};
}

package::HoldsPart PackageParts::holds() const {
    return package::archive_holds(archive());
}

std::string compound_refusal_message(const package::PackageError& refusal) {
    if (!package::is_legacy_workbook_refusal(refusal)) return refusal.message;
    return "the file is a legacy XLS workbook (BIFF in an OLE compound file), not the format its "
           "extension names: named .xls, or given as bytes, it is read as one";
}

PlatformError PackageParts::read_error(std::string_view path, package::PackageError cause) const {
    // An encrypted or a legacy workbook fails the first part read; the part is not what is
    // wrong with it.
    if (package::is_compound_file_refusal(cause))
        return error(compound_refusal_message(cause)).caused_by(std::move(cause));
    return error(cat("cannot read ", path, ": ", package::display_package_error(cause)))
        .caused_by(std::move(cause));
}

PlatformResult<std::optional<std::string>> PackageParts::read(std::string_view path) const {
    auto part = package::read_entry(archive(), path);
    if (!part) return std::unexpected(read_error(path, std::move(part.error())));
    return std::move(*part);
}

PlatformResult<std::optional<std::string>> PackageParts::read_text(std::string_view path) const {
    auto part = package::read_part_text(archive(), path);
    if (!part) return std::unexpected(read_error(path, std::move(part.error())));
    return std::move(*part);
}

template <class Part>
PlatformResult<Part> PackageParts::read_beside(
    std::string_view path, std::string_view sheet_name,
    const std::function<package::PackageResult<std::optional<Part>>()>& read_sheet,
    const std::function<PlatformResult<void>()>& load_shared) const {
    package::PackageResult<std::optional<Part>> sheet = std::nullopt;
    PlatformResult<void> shared;
    // The sheet keeps the calling thread, so its inflate may use the whole pool.
    run_beside([&] { shared = load_shared(); }, [&] { sheet = read_sheet(); });
    if (!sheet) return std::unexpected(read_error(path, std::move(sheet.error())));
    if (!*sheet) {
        return std::unexpected(
            error(cat("missing part ", path, " of worksheet \"", sheet_name, "\"")));
    }
    BELVO_CHECK(shared);
    return std::move(**sheet);
}

PlatformResult<std::string> PackageParts::read_sheet_beside(
    std::string_view path, std::string_view sheet_name,
    const std::function<PlatformResult<void>()>& load_shared) const {
    return read_beside<std::string>(
        path, sheet_name, [&] { return package::read_entry(archive(), path); }, load_shared);
}

PlatformResult<package::NamesLeftText> PackageParts::read_worksheet_beside(
    std::string_view path, std::string_view sheet_name,
    const std::function<PlatformResult<void>()>& load_shared) const {
    return read_beside<package::NamesLeftText>(
        path, sheet_name, [&] { return package::read_names_left_text(archive(), path); },
        load_shared);
}

}  // namespace belvo::reader
