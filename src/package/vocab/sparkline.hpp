// The sparkline groups a worksheet keeps in its extension list (`x14:sparklineGroup`): the
// records the sparkline reader and writer share with the editor, which moves their ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::package {

enum class SparklineKind : std::uint8_t { Line = 0, Column = 1, Stacked = 2 };

// "line", "column", "stacked": the `type` attribute and the Python text alike.
[[nodiscard]] std::string_view sparkline_kind_text(SparklineKind kind);
[[nodiscard]] std::optional<SparklineKind> parse_sparkline_kind(std::string_view text);

struct Sparkline {
    std::string source;    // the data range, as written (`xm:f`)
    std::string location;  // the cell it is drawn in (`xm:sqref`)

    friend bool operator==(const Sparkline&, const Sparkline&) = default;
};

// Only these fields are read and written: axis settings, line weight, the other colours and
// the first/last/negative flags are not carried.
struct SparklineGroup {
    SparklineKind kind = SparklineKind::Line;
    std::vector<Sparkline> sparklines;
    std::optional<std::string> color_series;    // the `rgb` of colorSeries, as written
    std::optional<std::string> color_negative;  // the `rgb` of colorNegative, as written
    bool markers = false;
    bool high = false;
    bool low = false;
    std::string display_empty_as = "gap";

    friend bool operator==(const SparklineGroup&, const SparklineGroup&) = default;
};

}  // namespace belvo::package
