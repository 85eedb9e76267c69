// Part reading and relationship navigation of XLSX and XLSB packages.
#include "reader/package_parts.hpp"

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/part_text.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zipmin.hpp"

namespace belvo::reader {

std::string_view PackageParts::archive() const {
    return {reinterpret_cast<const char*>(bytes_->data()), bytes_->size()};
}

package::HoldsPart PackageParts::holds() const {
    return package::archive_holds(archive());
}

PlatformResult<std::optional<std::string>> PackageParts::read_as(std::string_view path,
                                                                 bool text) const {
    auto part =
        text ? package::read_part_text(archive(), path) : package::read_entry(archive(), path);
    if (!part) {
        return std::unexpected(
            error(cat("cannot read ", path, ": ", package::display_package_error(part.error())))
                .caused_by(std::move(part.error())));
    }
    return std::move(*part);
}

PlatformResult<std::optional<std::string>> PackageParts::read(std::string_view path) const {
    return read_as(path, false);
}

PlatformResult<std::optional<std::string>> PackageParts::read_text(std::string_view path) const {
    return read_as(path, true);
}

PlatformResult<std::string> PackageParts::workbook_path(std::string_view fallback) const {
    auto root_rels = BELVO_TRY(read_text("_rels/.rels"));
    return package::workbook_part_path(root_rels.value_or(""), fallback);
}

PlatformResult<WorkbookRels> PackageParts::workbook_rels(std::string_view workbook_path,
                                                         std::string_view extension) const {
    auto part = BELVO_TRY(read_text(rels_path_of(workbook_path)));
    WorkbookRels rels;
    if (part) rels.xml = std::move(*part);
    rels.map = package::read_relationships(rels.xml);
    package::WorkbookParts parts =
        package::workbook_parts(workbook_path, rels.xml, holds(), extension);
    rels.base = std::move(parts.folder);
    rels.shared_strings_path = std::move(parts.shared_strings);
    rels.styles_path = std::move(parts.styles);
    return rels;
}

PlatformResult<std::string> PackageParts::read_sheet_beside(
    std::string_view path, std::string_view sheet_name,
    const std::function<PlatformResult<void>()>& load_shared) const {
    PlatformResult<std::optional<std::string>> sheet;
    PlatformResult<void> shared;
    // The sheet keeps the calling thread, so its inflate may use the whole pool.
    run_beside([&] { shared = load_shared(); },
               [&] { sheet = read_as(path, kind_ != PlatformError::Kind::Xlsb); });
    BELVO_CHECK(sheet);
    if (!*sheet) {
        return std::unexpected(
            error(cat("missing part ", path, " of worksheet \"", sheet_name, "\"")));
    }
    BELVO_CHECK(shared);
    return std::move(**sheet);
}

}  // namespace belvo::reader
