// Minimal workbook open. The central directory is walked strictly, with no attempt to
// resynchronise: an editor that saved over a package whose directory it misread would lose
// entries, so the first bad record fails the open. The workbook, its relationships and the
// cell metadata are optional; their failures only leave the corresponding map empty. Shared
// strings that are there but do not read fail the open, as every reader refuses them: read as
// none, each text cell would read empty, and a save would carry the damage on.
#include "package/structural/minimal_open.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "package/decode/xml.hpp"
#include "package/part_text.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"

namespace belvo::package {

namespace {

constexpr std::uint64_t kMaxReservedNames = 1048576;

PackageError format_error(std::string message) {
    return PackageError::format(std::move(message));
}

// Every record is read through the record reader, which shows it lies inside the archive
// first, so nothing overflows.
PackageResult<void> walk_central_directory(std::string_view zip, const CentralDirectory& cd,
                                           MinWorkbook& book) {
    const std::uint64_t len = zip.size();
    book.entry_names.reserve(static_cast<std::size_t>(
        std::min({cd.cd_size / kCentralHeaderSize, cd.entry_count, kMaxReservedNames})));
    std::uint64_t p = cd.cd_offset;
    for (std::uint64_t i = 0; directory_goes_on(zip, cd, i, p); ++i) {
        const CentralRecordHead head = BELVO_TRY(read_central_record(zip, p));
        std::string name = utf8_lossy(head.name);
        auto sizes = BELVO_TRY(read_zip64_sizes(zip, head));

        const std::uint64_t lho = sizes.local_header_offset;
        const auto local = read_local_header(zip, lho);
        if (!local) {
            return std::unexpected(format_error(cat("Invalid local header for entry ", name)));
        }
        // At most lho + 30 + 2 * 65535, well inside 64 bits since lho <= len.
        const std::uint64_t data_offset = local->data_offset;
        if (data_offset > len || sizes.compressed_size > len - data_offset) {
            return std::unexpected(format_error(cat("Entry payload overruns ZIP file for ", name)));
        }
        ZipEntry entry{name,        sizes.compressed_size, sizes.uncompressed_size, lho,
                       data_offset, head.crc32,            head.method};
        book.entry_names.push_back(name);
        if (!book.part_names.contains(name)) book.part_names.insert_or_assign(name, name);
        book.entries.insert_or_assign(std::move(name), std::move(entry));
        p = head.next;
    }
    return {};
}

// The parts of the package as the editor finds them, by any spelling of their names; one that
// does not inflate fails, naming it.
PartSource indexed_parts(std::string_view zip, const MinWorkbook& book) {
    return {[zip, &book](std::string_view name) -> PackageResult<PartTextRef> {
                const ZipEntry* entry = book.find_part(name);
                if (!entry) return nullptr;
                auto bytes = read_indexed_part_text(zip, *entry);
                if (!bytes) {
                    return std::unexpected(PackageError{
                        bytes.error().kind,
                        cat("cannot read ", entry->name, ": ", bytes.error().message),
                        bytes.error().io_code});
                }
                return shared_part_text(std::move(bytes));
            },
            book.holds(),
            [&book](std::string_view name) { return std::string(book.stored_name(name)); }};
}

}  // namespace

const ZipEntry* MinWorkbook::find_part(std::string_view name) const {
    if (const ZipEntry* entry = entries.find(name)) return entry;
    const std::string* stored = part_names.find(name);
    return stored ? entries.find(*stored) : nullptr;
}

std::string_view MinWorkbook::stored_name(std::string_view name) const {
    const ZipEntry* entry = find_part(name);
    return entry ? std::string_view(entry->name) : name;
}

HoldsPart MinWorkbook::holds() const {
    return [this](std::string_view name) { return find_part(name) != nullptr; };
}

PackageResult<MinWorkbook> open_workbook_min(std::shared_ptr<const std::string> package) {
    if (!package) package = std::make_shared<const std::string>();
    const std::string_view zip = *package;
    auto cd = BELVO_TRY(find_eocd(zip));

    MinWorkbook book;
    BELVO_CHECK(walk_central_directory(zip, cd, book));

    // A damaged workbook or relationships part leaves the maps empty; the shared strings fail
    // the open; damaged cell metadata marks no cell.
    WorkbookOpener opener(indexed_parts(zip, book), {.unreadable_structure_absent = true});
    book.workbook_part = BELVO_TRY(opener.workbook_path());
    book.workbook_rels_part = BELVO_TRY(opener.parts())->rels;
    book.worksheets = BELVO_TRY(opener.worksheet_parts(book.entry_names));
    for (const WorksheetPart& part : book.worksheets)
        if (part.name)
            book.sheet_parts.insert_or_assign(*part.name, std::string(book.stored_name(part.path)));
    book.workbook_sheets = *BELVO_TRY(opener.sheets());
    for (const WorkbookSheetPart& sheet : book.workbook_sheets)
        if (!sheet.path) book.sheets_without_part.push_back(sheet.name);
    // Sheet names from the part names only when the workbook names no worksheet.
    if (book.sheet_parts.empty() && book.sheets_without_part.empty()) {
        for (const WorksheetPart& part : book.worksheets)
            book.sheet_parts.insert_or_assign(worksheet_fallback_name(part.path), part.path);
    }

    book.shared_strings = BELVO_TRY(opener.shared_strings_or_empty());
    auto dynamic = opener.dynamic_arrays();
    book.dynamic_arrays =
        dynamic ? std::move(*dynamic) : std::make_shared<const DynamicArrayCells>();
    book.package = std::move(package);
    return book;
}

}  // namespace belvo::package
