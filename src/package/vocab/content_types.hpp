// The declarations of "[Content_Types].xml": a `Default` gives the content type of every part
// with an extension, an `Override` that of one part by name. Values are kept as written (no
// entity decoding), with where each declaration lies in the part, so that a road may check
// them against the archive or cut one out byte-exactly.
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

// The content types of the parts that more than one road declares or recognises.
namespace content_type {
inline constexpr std::string_view kWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kCalcChain =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml";
inline constexpr std::string_view kCalcChainBinary = "application/vnd.ms-excel.calcChain";
inline constexpr std::string_view kComments =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr std::string_view kTable =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr std::string_view kChart =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr std::string_view kDrawing =
    "application/vnd.openxmlformats-officedocument.drawing+xml";

// A calculation chain's part, of SpreadsheetML or of a binary workbook.
inline constexpr bool is_calc_chain(std::string_view type) {
    return type == kCalcChain || type == kCalcChainBinary;
}
}  // namespace content_type

enum class ContentTypeKind : std::uint8_t { Default, Override };

struct ContentTypeDeclaration {
    ContentTypeKind kind = ContentTypeKind::Default;
    std::optional<std::string> extension;     // `Extension`, as written
    std::optional<std::string> part_name;     // `PartName`, as written (leading '/' included)
    std::optional<std::string> content_type;  // `ContentType`, as written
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
