// Name-only inventories of the parts an editing tool must carry through byte for byte (or,
// for signatures, drop): decided from the central directory alone, nothing inflated.
// Damaged central records are stepped over; only an archive whose end records cannot be
// read fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"

namespace belvo::features {

using PartList = std::vector<std::string>;

// "xl/metadata.xml" (once, however often listed) and everything under "xl/richData/",
// sorted by name bytes.
[[nodiscard]] package::PackageResult<PartList> list_rich_data_parts(std::string_view archive);

// Everything under "xl/ctrlProps/", "xl/activeX/" and "xl/embeddings/", sorted.
[[nodiscard]] package::PackageResult<PartList> list_control_parts(std::string_view archive);

}  // namespace belvo::features
