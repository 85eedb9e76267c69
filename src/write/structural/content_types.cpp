// The content types part: the fixed parts every package has, then what the caller counted.
#include "write/structural/content_types.hpp"

#include <string_view>

#include "base/strcat.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::write {

namespace {

namespace content_type = package::content_type;

void append_entry(std::string& out, std::string_view element, std::string_view key_attr,
                  std::string_view key, std::string_view content_type) {
    out.push_back('<');
    out.append(element);
    attr(out, key_attr, key);
    attr(out, "ContentType", content_type);
    out.append("/>");
}

void append_numbered_overrides(std::string& out, std::size_t count, std::string_view prefix,
                               std::string_view content_type) {
    for (std::size_t n = 1; n <= count; ++n)
        append_entry(out, "Override", "PartName", cat(prefix, n, ".xml"), content_type);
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
    append_entry(out, "Default", "Extension", "rels", content_type::kRelationships);
    append_entry(out, "Default", "Extension", "xml", content_type::kXml);
    if (has_vml) append_entry(out, "Default", "Extension", "vml", content_type::kVmlDrawing);
    for (const ExtensionDefault& d : defaults)
        append_entry(out, "Default", "Extension", d.extension, d.content_type);
    append_entry(out, "Override", "PartName", "/xl/workbook.xml",
                 macro_enabled ? content_type::kWorkbookMacroEnabled : content_type::kWorkbook);
    append_entry(out, "Override", "PartName", "/xl/styles.xml", content_type::kStyles);
    append_entry(out, "Override", "PartName", "/xl/theme/theme1.xml", content_type::kTheme);
    append_entry(out, "Override", "PartName", "/docProps/core.xml",
                 content_type::kCoreProperties);
    append_entry(out, "Override", "PartName", "/docProps/app.xml",
                 content_type::kExtendedProperties);
    append_numbered_overrides(out, worksheet_count, "/xl/worksheets/sheet",
                              content_type::kWorksheet);
    append_numbered_overrides(out, chartsheet_count, "/xl/chartsheets/sheet",
                              content_type::kChartsheet);
    if (has_shared_strings) {
        append_entry(out, "Override", "PartName", "/xl/sharedStrings.xml",
                     content_type::kSharedStrings);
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
