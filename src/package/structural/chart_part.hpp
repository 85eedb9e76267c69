// Chart parts (xl/charts/chartN.xml): the chart's title, the chart types of its plot area,
// its axis titles and its series with their range references and cached points. The part
// is scanned in place; `read_chart_part` never fails and returns a record for any bytes:
// what it cannot find is absent or empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/drawing_anchors.hpp"

namespace belvo::package {

// The kind of one chart element of the plot area. `Other` keeps the element's whole local
// name ("stockChart", "surface3DChart").
struct ChartPlotKind {
    enum class Kind : std::uint8_t {
        Bar,
        Line,
        Pie,
        Scatter,
        Area,
        Radar,
        Bubble,
        Doughnut,
        Other
    };
    Kind kind = Kind::Other;
    std::string other;  // only for Other

    friend bool operator==(const ChartPlotKind&, const ChartPlotKind&) = default;
};

// "bar" … "doughnut", or the held text of Other.
std::string_view chart_plot_kind_name(const ChartPlotKind& kind);

struct ChartSeriesInfo {
    std::optional<std::string> title_ref;  // a `v` literal reads as "lit:" and its text
    std::optional<std::vector<std::string>> title_cache;
    std::optional<std::string> categories_ref;
    std::optional<std::vector<std::string>> categories_cache;
    std::optional<std::string> values_ref;
    std::optional<std::vector<double>> values_cache;

    friend bool operator==(const ChartSeriesInfo&, const ChartSeriesInfo&) = default;
};

struct ChartPartInfo {
    std::string part;                       // the caller's path
    std::vector<ChartPlotKind> plot_kinds;  // document order, repeats kept
    std::vector<ChartSeriesInfo> series;    // document order over all chart elements
    std::optional<std::string> title;
    std::optional<std::string> x_axis_title;
    std::optional<std::string> y_axis_title;
    ChartPlacement placement;  // the caller's
    std::uint32_t sheet = 0;   // the caller's

    friend bool operator==(const ChartPartInfo&, const ChartPartInfo&) = default;
};

ChartPartInfo read_chart_part(std::string_view part, std::uint32_t sheet, std::string path,
                              ChartPlacement placement);

}  // namespace belvo::package
