// The entry reads of zipmin.hpp and inflate_budget.hpp for a part a road takes as XML: the
// part's bytes read as their text (decode/encoding.hpp), in place; a format error naming the
// part where that text is none of the part's (`refuses_text`). A transcoded text takes the
// place of the bytes inflated for it and is at most 1.5 times their size, so what the inflation
// is held to holds it too; the budget counts inflation alone, so that a package whose entries
// do not overlap never reaches it, whatever its parts' encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "package/decode/encoding.hpp"
#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

// `names`: whether the part's names are settled or left to the road (decode/encoding.hpp).
PackageResult<std::optional<std::string>> read_part_text(
    std::string_view archive, std::string_view name, PartNames names = PartNames::Settled);
PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name,
                                                         InflateBudget& budget);
PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry);
PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry,
                                                  InflateBudget& budget);
PackageResult<std::string> inflate_part_text(const RawEntry& entry, InflateBudget& budget);

}  // namespace belvo::package
