// The content types part: the fixed parts every package has, then what the caller counted.
#include "write/structural/content_types.hpp"

#include <string_view>

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kSpreadsheetMl =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.";

void append_entry(std::string& out, std::string_view element, std::string_view key_attr,
                  std::string_view key, std::string_view content_type) {
    out.push_back('<');
    out.append(element);
    attr(out, key_attr, key);
    attr(out, "ContentType", content_type);
    out.append("/>");
}

void append_numbered_overrides(std::string& out, std::size_t count, std::string_view prefix,
                               std::string_view type_suffix) {
    for (std::size_t n = 1; n <= count; ++n)
        append_entry(out, "Override", "PartName", cat(prefix, n, ".xml"),
                     cat(kSpreadsheetMl, type_suffix));
}

}  // namespace

std::string write_content_types_xml(std::size_t worksheet_count, std::size_t chartsheet_count,
                                    bool has_shared_strings, bool macro_enabled, bool has_vml,
                                    std::span<const PartOverride> overrides,
                                    std::span<const ExtensionDefault> defaults) {
    std::string out;
    out.reserve(2048);
    belvo::append(out,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"",
                  package::xmlns::kContentTypes, "\">");
    out.append(
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    if (has_vml) {
        out.append(
            "<Default Extension=\"vml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>");
    }
    for (const ExtensionDefault& d : defaults)
        append_entry(out, "Default", "Extension", d.extension, d.content_type);
    out.append(macro_enabled
                   ? "<Override PartName=\"/xl/workbook.xml\" "
                     "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>"
                   : "<Override PartName=\"/xl/workbook.xml\" "
                     "ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    out.append(
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>");
    append_numbered_overrides(out, worksheet_count, "/xl/worksheets/sheet", "worksheet+xml");
    append_numbered_overrides(out, chartsheet_count, "/xl/chartsheets/sheet", "chartsheet+xml");
    if (has_shared_strings) {
        out.append(
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>");
    }
    // Chartsheet parts were declared by number above.
    for (const PartOverride& o : overrides) {
        if (o.part_name.find("/chartsheets/") != std::string::npos) continue;
        append_entry(out, "Override", "PartName", o.part_name, o.content_type);
    }
    out.append("</Types>");
    return out;
}

}  // namespace belvo::write
