// Document properties: one line each after the declaration, no whitespace between elements.
#include "write/structural/doc_props.hpp"

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kFixedTimestamp = "2020-01-01T00:00:00Z";
constexpr std::string_view kVtNamespace = package::xmlns::kDocPropsVTypes;

void append_optional(std::string& out, std::string_view tag,
                     const std::optional<std::string>& text) {
    if (text) text_element(out, tag, *text);
}

void append_timestamp(std::string& out, std::string_view tag,
                      const std::optional<std::string>& stamp) {
    out.append("<").append(tag).append(" xsi:type=\"dcterms:W3CDTF\">");
    escape_xml(out, stamp ? std::string_view(*stamp) : kFixedTimestamp, false);
    out.append("</").append(tag).append(">");
}

}  // namespace

std::string write_core_xml(const package::DocumentProperties& props,
                           std::string_view fallback_creator) {
    std::string out(kDeclaration);
    belvo::append(out, "<cp:coreProperties xmlns:cp=\"", package::xmlns::kCoreProperties,
                  "\" xmlns:dc=\"", package::xmlns::kDublinCore, "\" xmlns:dcterms=\"",
                  package::xmlns::kDublinCoreTerms, "\" xmlns:xsi=\"",
                  package::xmlns::kXmlSchemaInstance, "\">");
    text_element(out, "dc:creator",
                 props.core.creator ? std::string_view(*props.core.creator) : fallback_creator);
    append_optional(out, "dc:title", props.core.title);
    append_optional(out, "dc:description", props.core.description);
    append_optional(out, "dc:subject", props.core.subject);
    append_optional(out, "cp:lastModifiedBy", props.core.last_modified_by);
    append_timestamp(out, "dcterms:created", props.core.created);
    append_timestamp(out, "dcterms:modified", props.core.modified);
    out.append("</cp:coreProperties>");
    return out;
}

std::string write_app_xml(const package::DocumentProperties& props,
                          std::span<const std::string_view> titles) {
    std::string out(kDeclaration);
    belvo::append(out, "\n<Properties xmlns=\"", package::xmlns::kExtendedProperties,
                  "\" xmlns:vt=\"");
    out.append(kVtNamespace);
    out.append(
        "\"><Application>belvo</Application><AppVersion>0.20</AppVersion>"
        "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant>"
        "<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>");
    write_decimal(out, titles.size());
    out.append("</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"");
    write_decimal(out, titles.size());
    out.append("\" baseType=\"lpstr\">");
    for (std::string_view title : titles)
        text_element(out, "vt:lpstr", title);
    out.append("</vt:vector></TitlesOfParts>");
    append_optional(out, "Company", props.app.company);
    out.append("</Properties>");
    return out;
}

std::string write_custom_props_xml(std::span<const package::CustomProperty> custom) {
    std::string out(kDeclaration);
    out.append("<Properties xmlns:vt=\"").append(kVtNamespace);
    belvo::append(out, "\" xmlns=\"", package::xmlns::kCustomProperties, "\">");
    for (std::size_t k = 0; k < custom.size(); ++k) {
        out.append("<property");
        attr(out, "name", custom[k].name);
        out.append(" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"");
        attr_unsigned(out, "pid", k + 2);
        out.push_back('>');
        text_element(out, "vt:lpwstr", custom[k].value);
        out.append("</property>");
    }
    out.append("</Properties>");
    return out;
}

}  // namespace belvo::write
