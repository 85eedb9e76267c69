// Opening a workbook (format by extension, or the trial order) and forwarding to its reader.
#include "reader/workbook.hpp"

#include <cerrno>
#include <system_error>

#include "reader/formats.hpp"
#include "base/file.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/crypto/cfb.hpp"

namespace belvo::reader {

namespace {

PlatformError io_error(int err) {
    return PlatformError::io(
        cat(std::error_code(err, std::generic_category()).message(), " (os error ", err, ")"));
}

PlatformResult<std::vector<std::uint8_t>> read_file(const std::string& path) {
    auto bytes = read_regular_file<std::vector<std::uint8_t>>(path);
    if (!bytes) {
        const FileError& e = bytes.error();
        if (e.code) return std::unexpected(io_error(e.code.value()));
        return std::unexpected(PlatformError::io(cat(path, " is ", e.message())));
    }
    return std::move(*bytes);
}

// The extension of the path's file name: the text after its last '.', where that '.' is not
// the name's first byte.
std::optional<std::string_view> extension(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<WorkbookFormat> format_by_extension(std::string_view path) {
    const auto ext = extension(path);
    if (!ext || !is_utf8(*ext)) return std::nullopt;
    if (*ext == "xlsx" || *ext == "xlsm" || *ext == "xlam") return WorkbookFormat::Xlsx;
    if (*ext == "xlsb") return WorkbookFormat::Xlsb;
    if (*ext == "xls" || *ext == "xla") return WorkbookFormat::Xls;
    if (*ext == "ods") return WorkbookFormat::Ods;
    return std::nullopt;
}

OpenedReader open_as(WorkbookFormat format, SharedBytes bytes) {
    switch (format) {
        case WorkbookFormat::Xlsx:
            return open_xlsx(std::move(bytes));
        case WorkbookFormat::Xlsb:
            return open_xlsb(std::move(bytes));
        case WorkbookFormat::Xls:
            return open_xls(std::move(bytes));
        case WorkbookFormat::Ods:
            return open_ods(std::move(bytes));
    }
    return open_xlsx(std::move(bytes));
}

PlatformResult<Workbook> open_by_trial(SharedBytes bytes) {
    for (WorkbookFormat f :
         {WorkbookFormat::Xls, WorkbookFormat::Xlsx, WorkbookFormat::Xlsb, WorkbookFormat::Ods}) {
        if (auto reader = open_as(f, bytes)) return Workbook(std::move(*reader));
    }
    // An encrypted workbook is one that no reader can open: told as such, by the reader of
    // its kind.
    const std::string_view file(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (const auto kind = package::compound_kind(file); kind && package::is_encrypted_kind(*kind)) {
        package::PackageError refusal = package::encrypted_workbook_error(*kind);
        PlatformError error = *kind == package::CompoundKind::EncryptedLegacy
                                  ? PlatformError::xls(refusal.message)
                                  : PlatformError::xlsx(refusal.message);
        return std::unexpected(std::move(error).caused_by(std::move(refusal)));
    }
    return std::unexpected(PlatformError::cannot_detect_format());
}

}  // namespace

PlatformResult<Workbook> Workbook::open_path(std::string_view path) {
    // The system call would stop at the NUL and open some other file.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(PlatformError::io("file name contained an unexpected NUL byte"));
    }
    const auto format = format_by_extension(path);
    auto bytes = read_file(std::string(path));
    if (!bytes) {
        // Without a known extension every trial fails on a file that cannot be read, so
        // a missing path or a directory gets the trial order's own error.
        if (!format) return std::unexpected(PlatformError::cannot_detect_format());
        return std::unexpected(std::move(bytes.error()));
    }
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    if (format) {
        auto reader = BELVO_TRY(open_as(*format, std::move(shared)));
        return Workbook(std::move(reader));
    }
    return open_by_trial(std::move(shared));
}

PlatformResult<Workbook> Workbook::open_bytes(std::vector<std::uint8_t> bytes) {
    return open_by_trial(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

Workbook::Workbook(std::unique_ptr<FormatReader> reader) : reader_(std::move(reader)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

WorkbookFormat Workbook::format() const {
    return reader_->format();
}
const std::vector<SheetInfo>& Workbook::sheets() const {
    return reader_->sheets();
}
const std::vector<DefinedName>& Workbook::defined_names() const {
    return reader_->defined_names();
}

PlatformResult<Range> Workbook::worksheet_range(std::string_view sheet_name,
                                                HeaderRowSetting header_row) {
    return reader_->worksheet_range(sheet_name, header_row);
}

PlatformResult<Range> Workbook::worksheet_range_ref(std::string_view sheet_name,
                                                    HeaderRowSetting header_row) {
    return reader_->worksheet_range_ref(sheet_name, header_row);
}

PlatformResult<void> Workbook::load_tables() {
    return reader_->load_tables();
}
bool Workbook::tables_loaded() const {
    return reader_->tables_loaded();
}

PlatformResult<std::vector<std::string>> Workbook::table_names(
    std::optional<std::string_view> sheet_name) {
    return reader_->table_names(sheet_name);
}

PlatformResult<Table> Workbook::table_by_name(std::string_view table_name) {
    return reader_->table_by_name(table_name);
}

}  // namespace belvo::reader
