// The slicers and timelines of a workbook and their caches (xl/slicers, xl/timelines,
// xl/slicerCaches, xl/timelineCaches): the records an editing tool must see to carry them
// through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace belvo::package {

struct SlicerInfo {
    std::string name;
    std::string cache;
    std::optional<std::string> caption;
    std::optional<std::uint32_t> column_count;

    friend bool operator==(const SlicerInfo&, const SlicerInfo&) = default;
};

struct TimelineInfo {
    std::string name;
    std::string cache;
    std::optional<std::string> caption;

    friend bool operator==(const TimelineInfo&, const TimelineInfo&) = default;
};

struct SlicerCacheInfo {
    std::string name;
    std::optional<std::string> source_name;
    std::vector<std::string> pivot_tables;

    friend bool operator==(const SlicerCacheInfo&, const SlicerCacheInfo&) = default;
};

}  // namespace belvo::package
