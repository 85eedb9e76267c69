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

PlatformResult<std::optional<std::string>> PackageParts::read_as(std::string_view path,
                                                                 Reading reading) const {
    auto part = reading == Reading::Bytes
                    ? package::read_entry(archive(), path)
                    : package::read_part_text(archive(), path,
                                              reading == Reading::Text
                                                  ? package::PartNames::Settled
                                                  : package::PartNames::Left);
    if (!part) return std::unexpected(read_error(path, std::move(part.error())));
    return std::move(*part);
}

PlatformError PackageParts::read_error(std::string_view path, package::PackageError cause) const {
    // An encrypted or a legacy workbook fails the first part read; the part is not what is
    // wrong with it.
    if (package::is_compound_file_refusal(cause))
        return error(cause.message).caused_by(std::move(cause));
    return error(cat("cannot read ", path, ": ", package::display_package_error(cause)))
        .caused_by(std::move(cause));
}

PlatformResult<std::optional<std::string>> PackageParts::read(std::string_view path) const {
    return read_as(path, Reading::Bytes);
}

PlatformResult<std::optional<std::string>> PackageParts::read_text(std::string_view path) const {
    return read_as(path, Reading::Text);
}

PlatformResult<std::string> PackageParts::read_sheet_beside(
    std::string_view path, std::string_view sheet_name,
    const std::function<PlatformResult<void>()>& load_shared) const {
    PlatformResult<std::optional<std::string>> sheet;
    PlatformResult<void> shared;
    // The sheet keeps the calling thread, so its inflate may use the whole pool.
    run_beside([&] { shared = load_shared(); },
               [&] {
                   sheet = read_as(path, kind_ == PlatformError::Kind::Xlsb ? Reading::Bytes
                                                                           : Reading::TextNamesLeft);
               });
    BELVO_CHECK(sheet);
    if (!*sheet) {
        return std::unexpected(
            error(cat("missing part ", path, " of worksheet \"", sheet_name, "\"")));
    }
    BELVO_CHECK(shared);
    return std::move(**sheet);
}

}  // namespace belvo::reader
