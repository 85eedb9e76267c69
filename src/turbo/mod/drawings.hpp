// The charts and pictures a sheet places through its drawing parts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/structural/relationships.hpp"

namespace belvo::turbo {

struct ChartInfo {};
struct ImageInfo {};

// `folder` is the sheet part's own folder ("xl/worksheets/"); `sheet_rels` the sheet's
// relationships. Fails only on a part that cannot be looked up or inflated.
package::TurboResult<std::vector<ChartInfo>> read_sheet_charts(
    std::string_view package, std::string_view folder, const package::RelationshipMap& sheet_rels,
    std::uint32_t sheet_index);
package::TurboResult<std::vector<ImageInfo>> read_sheet_images(
    std::string_view package, std::string_view folder, const package::RelationshipMap& sheet_rels,
    std::uint32_t sheet_index);

}  // namespace belvo::turbo
