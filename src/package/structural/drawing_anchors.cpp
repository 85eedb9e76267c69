// Drawing-anchor readers. One walk over the part's '<' bytes finds the anchors; each anchor
// is read inside its own span (from its '<' to its end, as element_end reads it), and the walk
// resumes after that span, so the part is visited once and nothing inside an anchor is taken
// for another anchor. Element lookups inside an anchor take the first element of a name at
// any depth that a reader meets: in the branch it takes of each `mc:AlternateContent`, never
// inside a foreign element.
#include "package/structural/drawing_anchors.hpp"

#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

std::optional<DrawingAnchorKind> anchor_kind(std::string_view local_name) {
    if (local_name == "twoCellAnchor") return DrawingAnchorKind::TwoCell;
    if (local_name == "oneCellAnchor") return DrawingAnchorKind::OneCell;
    if (local_name == "absoluteAnchor") return DrawingAnchorKind::Absolute;
    return std::nullopt;
}

struct Anchor {
    DrawingAnchorKind kind;
    std::string_view span;       // from its '<' to its end
    std::string_view start_tag;  // from its '<' to its '>' (or the end of the part)
};

// Calls `read(anchor)` for every anchor of the part, in document order.
template <class Read>
void for_each_anchor(std::string_view part, Read&& read) {
    TagWalk walk(part);
    while (const auto tag = walk.next()) {
        const auto kind = tag->close || tag->cut ? std::nullopt : anchor_kind(tag->local);
        if (!kind) continue;
        const std::size_t end = element_end(part, tag->lt).end;
        read(Anchor{*kind, part.substr(tag->lt, end - tag->lt), tag->bytes(part)});
        walk.resume_at(end);
    }
}

std::optional<CellCoord> marker_cell(std::string_view span, std::string_view name) {
    const auto marker = chosen_element_span(span, name);
    return marker ? read_anchor_cell(*marker) : std::nullopt;
}

DrawingAnchorPoint marker_point(std::string_view span, std::string_view name,
                                const DrawingAnchorPoint& fallback) {
    const auto marker = chosen_element_span(span, name);
    return marker ? read_anchor_point(*marker) : fallback;
}

std::int64_t length_attr(std::string_view span, std::string_view element, std::string_view name) {
    const auto found = chosen_element_span(span, element);
    return found ? attr_long(*found, name).value_or(0) : 0;
}

std::optional<DrawingChartAnchor> chart_anchor(const Anchor& anchor) {
    const auto chart = TagWalk(anchor.span).next_start("chart");
    if (!chart) return std::nullopt;
    auto r_id = attr_text(chart->bytes(anchor.span), "r:id");
    if (!r_id) return std::nullopt;
    ChartPlacement placement{anchor.kind};
    if (anchor.kind != DrawingAnchorKind::Absolute) {
        placement.from = marker_cell(anchor.span, "from").value_or(CellCoord{});
        if (anchor.kind == DrawingAnchorKind::TwoCell) {
            placement.to = marker_cell(anchor.span, "to").value_or(placement.from);
        }
    }
    return DrawingChartAnchor{std::move(*r_id), placement};
}

std::optional<DrawingImageAnchor> image_anchor(const Anchor& anchor) {
    std::optional<std::string> embed;
    TagWalk walk(anchor.span);
    while (const auto blip = walk.next_start("blip")) {
        if (auto value = attr_text(blip->bytes(anchor.span), "r:embed")) embed = std::move(value);
    }
    if (!embed) return std::nullopt;
    const std::string_view span = anchor.span;
    DrawingImagePlacement placement;
    switch (anchor.kind) {
        case DrawingAnchorKind::Absolute:
            placement = AbsoluteImagePlacement{
                length_attr(span, "pos", "x"), length_attr(span, "pos", "y"),
                length_attr(span, "ext", "cx"), length_attr(span, "ext", "cy")};
            break;
        case DrawingAnchorKind::OneCell:
            placement = OneCellImagePlacement{marker_point(span, "from", {}),
                                              length_attr(span, "ext", "cx"),
                                              length_attr(span, "ext", "cy")};
            break;
        default: {
            const DrawingAnchorPoint from = marker_point(span, "from", {});
            placement = TwoCellImagePlacement{from, marker_point(span, "to", from),
                                              attr_text(anchor.start_tag, "editAs")};
        }
    }
    return DrawingImageAnchor{std::move(*embed), std::move(placement)};
}

}  // namespace

std::string_view drawing_anchor_kind_text(DrawingAnchorKind kind) {
    switch (kind) {
        case DrawingAnchorKind::TwoCell:
            return "twoCell";
        case DrawingAnchorKind::OneCell:
            return "oneCell";
        case DrawingAnchorKind::Absolute:
            return "absolute";
        case DrawingAnchorKind::Unknown:
            break;
    }
    return "unknown";
}

std::vector<DrawingChartAnchor> read_drawing_chart_anchors(std::string_view part) {
    std::vector<DrawingChartAnchor> out;
    for_each_anchor(part, [&](const Anchor& anchor) {
        if (auto record = chart_anchor(anchor)) out.push_back(std::move(*record));
    });
    return out;
}

std::vector<DrawingImageAnchor> read_drawing_image_anchors(std::string_view part) {
    std::vector<DrawingImageAnchor> out;
    for_each_anchor(part, [&](const Anchor& anchor) {
        if (auto record = image_anchor(anchor)) out.push_back(std::move(*record));
    });
    return out;
}

std::optional<CellCoord> read_anchor_cell(std::string_view marker) {
    const auto col = element_u32(marker, "col");
    const auto row = element_u32(marker, "row");
    if (!col || !row) return std::nullopt;
    return CellCoord{*row, *col};
}

DrawingAnchorPoint read_anchor_point(std::string_view marker) {
    return {element_u32(marker, "col").value_or(0), element_long(marker, "colOff").value_or(0),
            element_u32(marker, "row").value_or(0), element_long(marker, "rowOff").value_or(0)};
}

}  // namespace belvo::package
