// The anchors of a drawing part (xl/drawings/drawingN.xml): where each chart and picture of
// a worksheet or chartsheet sits, and the relationship id that leads to its chart or media
// part. The part is scanned in place, anchor by anchor; nothing is parsed as a tree and
// nothing fails: an anchor without a chart or picture reference yields no record, and an
// unreadable marker or length takes its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/grid.hpp"

namespace belvo::package {

// The stored values, which the Python layer indexes.
enum class DrawingAnchorKind : std::uint8_t { TwoCell = 0, OneCell = 1, Absolute = 2, Unknown = 3 };

// "twoCell", "oneCell", "absolute", "unknown".
std::string_view drawing_anchor_kind_text(DrawingAnchorKind kind);

// Where a chart sits. The `from` cell means something for two-cell and one-cell anchors,
// the `to` cell for two-cell anchors only; offsets within the cells are not kept.
struct ChartPlacement {
    DrawingAnchorKind kind = DrawingAnchorKind::Unknown;
    CellCoord from;
    CellCoord to;

    friend bool operator==(const ChartPlacement&, const ChartPlacement&) = default;
};

struct DrawingChartAnchor {
    std::string r_id;  // raw `r:id`, invalid UTF-8 replaced
    ChartPlacement placement;

    friend bool operator==(const DrawingChartAnchor&, const DrawingChartAnchor&) = default;
};

// One marker of a picture anchor; offsets in EMU as stored.
struct DrawingAnchorPoint {
    std::uint32_t col = 0;
    std::int64_t col_off = 0;
    std::uint32_t row = 0;
    std::int64_t row_off = 0;

    friend bool operator==(const DrawingAnchorPoint&, const DrawingAnchorPoint&) = default;
};

struct TwoCellImagePlacement {
    DrawingAnchorPoint from;
    DrawingAnchorPoint to;
    std::optional<std::string> edit_as;  // raw `editAs`

    friend bool operator==(const TwoCellImagePlacement&, const TwoCellImagePlacement&) = default;
};

struct OneCellImagePlacement {
    DrawingAnchorPoint from;
    std::int64_t cx = 0;
    std::int64_t cy = 0;

    friend bool operator==(const OneCellImagePlacement&, const OneCellImagePlacement&) = default;
};

struct AbsoluteImagePlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;

    friend bool operator==(const AbsoluteImagePlacement&, const AbsoluteImagePlacement&) = default;
};

using DrawingImagePlacement =
    std::variant<TwoCellImagePlacement, OneCellImagePlacement, AbsoluteImagePlacement>;

struct DrawingImageAnchor {
    std::string r_embed;  // raw `r:embed`, invalid UTF-8 replaced
    DrawingImagePlacement placement;

    friend bool operator==(const DrawingImageAnchor&, const DrawingImageAnchor&) = default;
};

// One record per anchor whose first `chart` element carries `r:id`, in document order.
std::vector<DrawingChartAnchor> read_drawing_chart_anchors(std::string_view part);

// One record per anchor holding a `blip` with `r:embed` (the last such blip wins), in
// document order.
std::vector<DrawingImageAnchor> read_drawing_image_anchors(std::string_view part);

// The cell of a `from` or `to` marker; none unless both children are unsigned 32-bit
// decimals.
std::optional<CellCoord> read_anchor_cell(std::string_view marker);

// A picture marker; each child that is missing or unreadable is 0 on its own.
DrawingAnchorPoint read_anchor_point(std::string_view marker);

}  // namespace belvo::package
