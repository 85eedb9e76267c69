// Relationship types by the last segment of their URI, the part every road classifies a type
// by, and the full type a writer emits for one (package/vocab/namespaces.hpp holds the bases).
#pragma once

#include <string>
#include <string_view>

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package::relationship_type {

// The package's own parts and the workbook's.
inline constexpr std::string_view kOfficeDocument = "officeDocument";
inline constexpr std::string_view kCoreProperties = "metadata/core-properties";  // package base
inline constexpr std::string_view kSignatureOrigin = "digital-signature/origin";  // package base
inline constexpr std::string_view kExtendedProperties = "extended-properties";
inline constexpr std::string_view kCustomProperties = "custom-properties";
inline constexpr std::string_view kWorksheet = "worksheet";
inline constexpr std::string_view kChartsheet = "chartsheet";
inline constexpr std::string_view kMacrosheet = "xlMacrosheet";
inline constexpr std::string_view kIntlMacrosheet = "xlIntlMacrosheet";
inline constexpr std::string_view kDialogsheet = "dialogsheet";
inline constexpr std::string_view kStyles = "styles";
inline constexpr std::string_view kTheme = "theme";
inline constexpr std::string_view kSharedStrings = "sharedStrings";
inline constexpr std::string_view kCalcChain = "calcChain";
inline constexpr std::string_view kSheetMetadata = "sheetMetadata";
inline constexpr std::string_view kExternalLink = "externalLink";
inline constexpr std::string_view kExternalLinkPath = "externalLinkPath";
inline constexpr std::string_view kPivotCacheDefinition = "pivotCacheDefinition";
inline constexpr std::string_view kPivotCacheRecords = "pivotCacheRecords";
inline constexpr std::string_view kVbaProject = "vbaProject";
inline constexpr std::string_view kPerson = "person";
// What a sheet relates.
inline constexpr std::string_view kHyperlink = "hyperlink";
inline constexpr std::string_view kTable = "table";
inline constexpr std::string_view kComments = "comments";
inline constexpr std::string_view kThreadedComment = "threadedComment";
inline constexpr std::string_view kVmlDrawing = "vmlDrawing";
inline constexpr std::string_view kDrawing = "drawing";
inline constexpr std::string_view kChart = "chart";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kPivotTable = "pivotTable";
inline constexpr std::string_view kSlicer = "slicer";

// The `Type` a writer gives a relationship of segment `name` ("styles").
[[nodiscard]] inline std::string office(std::string_view name) {
    return cat(xmlns::kOfficeRelationshipType, name);
}

// The same for the package-level types (`kCoreProperties`).
[[nodiscard]] inline std::string package(std::string_view name) {
    return cat(xmlns::kPackageRelationshipType, name);
}

// Whether the raw `Type` value `type` is of segment `name`: it ends with "/" and `name`.
[[nodiscard]] inline bool is(std::string_view type, std::string_view name) {
    return type.size() > name.size() && type.ends_with(name) &&
           type[type.size() - name.size() - 1] == '/';
}

}  // namespace belvo::package::relationship_type
