// The slicers and timelines of a package, their caches, and the relationship ids by which
// worksheets point at slicer parts: what an editing tool must see to carry them through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/inventory/part_lists.hpp"
#include "package/error.hpp"
#include "package/vocab/slicer.hpp"

namespace belvo::features {

using package::SlicerCacheInfo;
using package::SlicerInfo;
using package::TimelineInfo;

// Every list in package order: parts in central-directory order, elements in document order.
struct SlicerInventory {
    std::vector<SlicerInfo> slicers;
    std::vector<TimelineInfo> timelines;
    std::vector<SlicerCacheInfo> slicer_caches;
    std::vector<std::string> timeline_cache_names;
    std::vector<std::string> sheet_slicer_refs;  // raw r:id values
};

// Only the `*.xml` entries directly inside the four folders are read; relationship parts and
// folder entries there are skipped. A slicer or timeline without its name or cache, or a
// cache part without its root element, fails the whole call.
[[nodiscard]] package::PackageResult<SlicerInventory> build_slicer_inventory(
    std::string_view archive);

// The entry names under the four folders, in central-directory order; nothing inflated.
[[nodiscard]] package::PackageResult<PartList> list_slicer_parts(std::string_view archive);

}  // namespace belvo::features
