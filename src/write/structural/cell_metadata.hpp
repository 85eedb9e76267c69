// The cell metadata part a workbook holds when some formula is written as a dynamic-array
// formula: one metadata type (XLDAPR), one future-metadata block with the dynamic-array
// properties, and one cell metadata record that every such cell's `cm="1"` points at.
#pragma once

#include <string>
#include <string_view>

namespace belvo::write {

inline constexpr std::string_view kCellMetadataPart = "xl/metadata.xml";

[[nodiscard]] std::string write_cell_metadata_xml();

}  // namespace belvo::write
