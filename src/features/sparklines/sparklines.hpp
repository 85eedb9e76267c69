// The sparkline groups of one worksheet part: read from the part's extension list without an
// XML parser, and spliced back in place of the sparkline extension, every other byte of the
// part kept as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"

namespace belvo::features {

enum class SparklineKind : std::uint8_t { Line = 0, Column = 1, Stacked = 2 };

// "line", "column", "stacked": the `type` attribute and the Python text alike.
[[nodiscard]] std::string_view sparkline_kind_text(SparklineKind kind);
[[nodiscard]] std::optional<SparklineKind> parse_sparkline_kind(std::string_view text);

struct Sparkline {
    std::string source;    // the data range, as written
    std::string location;  // the cell it is drawn in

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

// Never fails: whatever groups a damaged part still shows are returned.
[[nodiscard]] std::vector<SparklineGroup> read_sparkline_groups(std::string_view sheet_xml);

// The groups of the worksheet part numbered `sheet_index` + 1 (xl/worksheets/sheet1.xml for
// 0), whatever the workbook's tab order; a package without that part has none.
[[nodiscard]] package::PackageResult<std::vector<SparklineGroup>> read_sheet_sparklines(
    std::string_view archive, std::uint64_t sheet_index);

// The part with its first sparkline extension replaced by `groups` and any further one
// removed, or with the extension added as the last child of the extension list (made when
// missing). Markup inside comments, CDATA sections and processing instructions is text.
// Fails for a part with neither an extension list nor "</worksheet>", for one whose
// sparkline extensions nest or overlap, and for one whose extension list is left open by a
// part that ends inside a tag or a comment.
[[nodiscard]] package::PackageResult<std::string> splice_sparkline_groups(
    std::string_view sheet_xml, std::span<const SparklineGroup> groups);

}  // namespace belvo::features
