// The namespace URIs of the package formats and the bases of their relationship types, said
// once: every reader that compares one and every writer that emits one takes it from here.
#pragma once

#include <optional>
#include <string_view>

namespace belvo::package::xmlns {

// --- Namespaces -----------------------------------------------------------------------------

// SpreadsheetML's main namespace: workbook, worksheets, styles, shared strings, tables.
inline constexpr std::string_view kSpreadsheetMain =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The `r:` attributes (`r:id`, `r:embed`) that name a relationship of the part.
inline constexpr std::string_view kOfficeRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The same in packages written to the strict conformance class.
inline constexpr std::string_view kOfficeRelationshipsStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
// The root of a relationships part (`_rels/*.rels`).
inline constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// The root of "[Content_Types].xml".
inline constexpr std::string_view kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view kCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kDocPropsVTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kDublinCoreTerms = "http://purl.org/dc/terms/";
inline constexpr std::string_view kXmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kDrawingMain =
    "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kSpreadsheetDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr std::string_view kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// The legacy drawing (VML) of comment boxes and form controls.
inline constexpr std::string_view kVml = "urn:schemas-microsoft-com:vml";
inline constexpr std::string_view kVmlOffice = "urn:schemas-microsoft-com:office:office";
inline constexpr std::string_view kVmlExcel = "urn:schemas-microsoft-com:office:excel";
// The 2009 extensions (`x14:`), sparkline groups among them.
inline constexpr std::string_view kSpreadsheetMain2009 =
    "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
// Formula and reference texts inside extensions (`xm:f`, `xm:sqref`).
inline constexpr std::string_view kExtensionMain =
    "http://schemas.microsoft.com/office/excel/2006/main";
// Threaded comments and persons.
inline constexpr std::string_view kThreadedComments =
    "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
// Markup Compatibility: `mc:Ignorable`, `mc:AlternateContent` and its branches.
inline constexpr std::string_view kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";

// --- The namespaces the readers know --------------------------------------------------------

// Whether `prefix` is one writers bind to a namespace the readers know. Once a part is read as
// its text (decode/encoding.hpp), every such prefix in it stands for such a namespace and every
// other prefix for a foreign one, whose elements no reader takes for the format's.
bool is_format_prefix(std::string_view prefix);
bool is_format_namespace(std::string_view uri);
// The prefix a respelled part binds a namespace the readers know to; none for a foreign one.
std::optional<std::string_view> format_prefix(std::string_view uri);
// Whether writers bind `prefix` to `uri`, so that a part declaring it so reads as written.
bool binds_as_written(std::string_view prefix, std::string_view uri);

// --- Relationship types ---------------------------------------------------------------------

// A relationship's `Type` is one of these bases followed by the type's name ("worksheet",
// "styles", "hyperlink", …); readers classify a type by that last segment alone, so the
// transitional and strict bases read alike.
inline constexpr std::string_view kOfficeRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The package-level types ("metadata/core-properties", "digital-signature/origin").
inline constexpr std::string_view kPackageRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/";

}  // namespace belvo::package::xmlns
