// Visibility names, each format's error, and the refusals of XLSX-only operations that every
// other format reader inherits.
#include "reader/format_reader.hpp"

#include "base/strcat.hpp"
#include "base/text.hpp"

namespace belvo::reader {

std::string sheet_visibility_text(SheetVisibility visibility) {
    std::string text(package::sheet_state_text(visibility));
    for (char& c : text) c = ascii_lower(c);
    return text;
}

PlatformError FormatReader::format_error(std::string message) const {
    switch (format()) {
        case WorkbookFormat::Xlsx:
            return PlatformError::xlsx(std::move(message));
        case WorkbookFormat::Xlsb:
            return PlatformError::xlsb(std::move(message));
        case WorkbookFormat::Xls:
            return PlatformError::xls(std::move(message));
        case WorkbookFormat::Ods:
            return PlatformError::ods(std::move(message));
    }
    return PlatformError::xlsx(std::move(message));
}

PlatformResult<std::size_t> FormatReader::sheet_index(std::string_view sheet_name) const {
    const std::vector<SheetInfo>& all = sheets();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].name == sheet_name) return i;
    }
    return std::unexpected(format_error(cat("worksheet \"", sheet_name, "\" not found")));
}

PlatformResult<Range> FormatReader::worksheet_range_ref(std::string_view, HeaderRowSetting) {
    return std::unexpected(
        format_error("ranges by reference to shared strings exist only in XLSX workbooks"));
}

PlatformResult<void> FormatReader::load_tables() {
    return std::unexpected(format_error("tables exist only in XLSX workbooks"));
}

PlatformResult<std::vector<std::string>> FormatReader::table_names(
    std::optional<std::string_view>) {
    return std::unexpected(format_error("tables exist only in XLSX workbooks"));
}

PlatformResult<Table> FormatReader::table_by_name(std::string_view) {
    return std::unexpected(format_error("tables exist only in XLSX workbooks"));
}

}  // namespace belvo::reader
