// The cell metadata part a workbook holds when some formula is written as a dynamic-array
// formula: one metadata type (XLDAPR), one future-metadata block with the dynamic-array
// properties, and one cell metadata record that every such cell's `cm="1"` points at. The
// pieces are given alone too, for the editor to add them to a part the workbook holds.
#pragma once

#include <string>
#include <string_view>

namespace belvo::write {

inline constexpr std::string_view kCellMetadataPart = "xl/metadata.xml";
inline constexpr std::string_view kDynamicArrayType = "XLDAPR";

[[nodiscard]] std::string write_cell_metadata_xml();

// The `metadataType` element of the dynamic-array type, its elements prefixed `prefix`
// ("x:", or "").
[[nodiscard]] std::string dynamic_array_type_xml(std::string_view prefix);
// One `bk` of that type's future metadata: the dynamic-array properties, their namespace
// declared on them when `declare_namespace` (else the root declares "xda").
[[nodiscard]] std::string dynamic_array_block_xml(std::string_view prefix, bool declare_namespace);

}  // namespace belvo::write
