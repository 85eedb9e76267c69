// The six name-only part lists of a package gathered in one answer: slicers, rich data, Power
// Query, signatures, controls and external links. It stands on the listings of every
// inventory, each in its own unit.
#pragma once

#include <string_view>

#include "features/inventory/part_lists.hpp"
#include "package/error.hpp"

namespace belvo::features {

struct FeatureParts {
    PartList slicers;
    PartList rich_data;
    PartList power_query;
    PartList signatures;  // central-directory order
    PartList controls;
    PartList external_links;
};

// The six lists, each in its own listing's order; the first failing listing fails the whole.
[[nodiscard]] package::PackageResult<FeatureParts> collect_feature_parts(std::string_view archive);

}  // namespace belvo::features
