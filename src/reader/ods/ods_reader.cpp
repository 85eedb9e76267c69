// ODS reader: the package checks (content part, media type, encryption) and the two walks
// of `content.xml` (reader/ods/content.hpp).
#include "reader/ods/ods_reader.hpp"

#include "package/crypto/cfb.hpp"
#include "package/vocab/content_types.hpp"
#include "reader/ods/content.hpp"
#include "package/zipmin.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "base/utf8_parallel.hpp"

namespace belvo::reader {

OpenedReader open_ods(SharedBytes bytes) {
    return open_as<ods::OdsReader>(std::move(bytes));
}

}  // namespace belvo::reader

namespace belvo::reader::ods {

namespace {

constexpr std::string_view kContentPart = "content.xml";
constexpr std::string_view kSpreadsheetType = package::content_type::kOpenDocumentSpreadsheet;
constexpr std::string_view kTemplateType = package::content_type::kOpenDocumentSpreadsheetTemplate;

}  // namespace

PlatformResult<std::string> OdsReader::read_content() const {
    auto content = BELVO_TRY(parts_.read_text(kContentPart));
    if (!content) {
        return std::unexpected(PlatformError::ods("not an ODS package (no content.xml)"));
    }
    return std::move(*content);
}

PlatformResult<std::string> OdsReader::take_content() {
    {
        const std::lock_guard lock(content_mutex_);
        if (content_) {
            std::string content = std::move(*content_);
            content_.reset();
            return content;
        }
    }
    return read_content();
}

PlatformResult<std::unique_ptr<OdsReader>> OdsReader::open(SharedBytes bytes) {
    std::unique_ptr<OdsReader> r(new OdsReader(std::move(bytes)));
    auto found = package::find_entry(r->parts_.archive(), kContentPart);
    if (!found && package::is_compound_file_refusal(found.error()))
        return std::unexpected(
            PlatformError::ods(compound_refusal_message(found.error())).caused_by(found.error()));
    if (!found || !*found) {
        return std::unexpected(PlatformError::ods("not an ODS package (no content.xml)"));
    }
    // The media type is optional, but when present it tells a text document or a drawing
    // from a spreadsheet.
    auto mimetype = BELVO_TRY(r->parts_.read("mimetype"));
    if (mimetype) {
        std::string_view type = *mimetype;
        while (!type.empty() && (type.back() == '\n' || type.back() == '\r' || type.back() == ' '))
            type.remove_suffix(1);
        if (type != kSpreadsheetType && type != kTemplateType) {
            return std::unexpected(PlatformError::ods(
                cat("not an ODS spreadsheet (media type \"", utf8_lossy(type.substr(0, 100)),
                    "\")")));
        }
    }
    // An encrypted package keeps its parts' encryption in the manifest; its content part
    // inflates to noise, so say why instead.
    auto manifest = r->parts_.read_text("META-INF/manifest.xml");
    if (manifest && *manifest && (**manifest).find("encryption-data") != std::string::npos) {
        return std::unexpected(PlatformError::ods("the workbook is encrypted"));
    }

    auto content = BELVO_TRY(r->read_content());
    auto outline = read_outline(content);
    if (!outline) return std::unexpected(std::move(outline.error()).within(kContentPart));
    for (TableOutline& table : outline->tables) {
        r->bodies_.push_back({table.body_begin, table.body_end});
        r->sheets_.push_back({std::move(table.name), table.hidden ? SheetVisibility::Hidden
                                                                  : SheetVisibility::Visible});
    }
    r->names_ = std::move(outline->names);
    r->content_ = std::move(content);
    return r;
}

PlatformResult<Range> OdsReader::worksheet_range(std::string_view sheet_name,
                                                 HeaderRowSetting header_row) {
    auto found = BELVO_TRY(sheet_index(sheet_name));
    const std::size_t index = found;
    auto content = BELVO_TRY(take_content());
    // Offsets are into the bytes as inflated, so the body is cut out before any repair.
    const Span span = bodies_[index];
    std::string_view body = std::string_view(content).substr(span.begin, span.end - span.begin);
    std::string repaired;
    if (!is_utf8_parallel(body)) {
        repaired = utf8_lossy(body);
        body = repaired;
    }

    RangeBuilder builder;
    if (auto read = read_table(body, builder); !read)
        return std::unexpected(std::move(read.error()).within_worksheet(sheet_name));
    return std::move(builder).finish(header_row);
}

}  // namespace belvo::reader::ods
