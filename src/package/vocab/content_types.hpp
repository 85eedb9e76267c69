// The declarations of "[Content_Types].xml": a `Default` gives the content type of every part
// with an extension, an `Override` that of one part by name. Values are read once, their
// entities decoded, so that every road compares what a declaration says however it is
// spelled; where each declaration lies in the part is kept, so that a road may cut one out
// byte-exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::package {

// The content-types part, at the package root.
inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

// The content types of the parts a road declares or recognises.
namespace content_type {
// The package's own.
inline constexpr std::string_view kRelationships =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kXml = "application/xml";
inline constexpr std::string_view kCoreProperties =
    "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kExtendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kCustomProperties =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view kTheme =
    "application/vnd.openxmlformats-officedocument.theme+xml";
// The workbook's and its sheets'.
inline constexpr std::string_view kWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kWorkbookMacroEnabled =
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::string_view kWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kChartsheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
inline constexpr std::string_view kStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kSheetMetadata =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
inline constexpr std::string_view kCalcChain =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml";
inline constexpr std::string_view kCalcChainBinary = "application/vnd.ms-excel.calcChain";
inline constexpr std::string_view kExternalLink =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";
inline constexpr std::string_view kVbaProject = "application/vnd.ms-office.vbaProject";
inline constexpr std::string_view kPivotTable =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
inline constexpr std::string_view kPivotCacheDefinition =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
inline constexpr std::string_view kPivotCacheRecords =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";
inline constexpr std::string_view kPerson = "application/vnd.ms-excel.person+xml";
// What a sheet relates.
inline constexpr std::string_view kComments =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr std::string_view kThreadedComments =
    "application/vnd.ms-excel.threadedcomments+xml";
inline constexpr std::string_view kTable =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr std::string_view kTableSingleCells =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.tableSingleCells+xml";
inline constexpr std::string_view kVmlDrawing =
    "application/vnd.openxmlformats-officedocument.vmlDrawing";
inline constexpr std::string_view kDrawing =
    "application/vnd.openxmlformats-officedocument.drawing+xml";
inline constexpr std::string_view kChart =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr std::string_view kChartShapes =
    "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml";
inline constexpr std::string_view kChartStyle = "application/vnd.ms-office.chartstyle+xml";
inline constexpr std::string_view kChartColorStyle =
    "application/vnd.ms-office.chartcolorstyle+xml";
inline constexpr std::string_view kChartEx = "application/vnd.ms-office.chartex+xml";
// Pictures.
inline constexpr std::string_view kPng = "image/png";
inline constexpr std::string_view kJpeg = "image/jpeg";
inline constexpr std::string_view kGif = "image/gif";
inline constexpr std::string_view kBmp = "image/bmp";
inline constexpr std::string_view kEmf = "image/x-emf";
inline constexpr std::string_view kWmf = "image/x-wmf";
// An OpenDocument spreadsheet's media type, and a template's.
inline constexpr std::string_view kOpenDocumentSpreadsheet =
    "application/vnd.oasis.opendocument.spreadsheet";
inline constexpr std::string_view kOpenDocumentSpreadsheetTemplate =
    "application/vnd.oasis.opendocument.spreadsheet-template";

// A calculation chain's part, of SpreadsheetML or of a binary workbook.
inline constexpr bool is_calc_chain(std::string_view type) {
    return type == kCalcChain || type == kCalcChainBinary;
}

// The last `segments` (one or more) dot-separated segments of `type` ("worksheet+xml" of
// kWorksheet, "sheet.main+xml" of kWorkbook with two): the ending a content type is recognised
// by whatever tree spells the rest. A type of fewer segments than asked for ends in all of
// itself.
inline constexpr std::string_view ending(std::string_view type, int segments = 1) {
    std::size_t at = type.size();
    for (; segments > 0; --segments) {
        if (at == 0) return type;
        at = type.rfind('.', at - 1);
        if (at == std::string_view::npos) return type;
    }
    return type.substr(at + 1);
}
}  // namespace content_type

enum class ContentTypeKind : std::uint8_t { Default, Override };

struct ContentTypeDeclaration {
    ContentTypeKind kind = ContentTypeKind::Default;
    std::optional<std::string> extension;     // `Extension`, entity-decoded
    std::optional<std::string> part_name;     // `PartName`, entity-decoded (leading '/' included)
    std::optional<std::string> content_type;  // `ContentType`, entity-decoded
    std::size_t begin = 0;                    // its '<'
    std::size_t end = 0;                      // just past its '>'

    friend bool operator==(const ContentTypeDeclaration&, const ContentTypeDeclaration&) = default;
};

// Where the declarations stop being readable as the format writes them.
enum class ContentTypesFault : std::uint8_t {
    None,
    UnterminatedTag,  // a declaration's tag has no '>': nothing after it is read
    OpenElement,      // a declaration is not an empty-element tag ("/>")
};

struct ContentTypes {
    std::vector<ContentTypeDeclaration> declarations;   // document order
    ContentTypesFault fault = ContentTypesFault::None;  // the first one met
    std::size_t fault_at = 0;                           // the '<' of that declaration
};

}  // namespace belvo::package
