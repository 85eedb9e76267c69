// Satellite parts of a worksheet. The in-memory writer renders sheets in parallel, so every
// number a sheet's parts take is settled from the sheets before it (`starting_part_counters`),
// by the same rule `plan_sheet_satellites` follows while it numbers them one by one.
#include "write/sheet/satellites.hpp"

#include <algorithm>
#include <functional>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/sheet/pivot_xml.hpp"
#include "write/sheet/satellite_xml.hpp"
#include "write/sheet/sheet_parts.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::write {

namespace {

namespace relationship_type = package::relationship_type;
constexpr std::string_view kCommentsType = package::content_type::kComments;
constexpr std::string_view kTableType = package::content_type::kTable;
constexpr std::string_view kChartType = package::content_type::kChart;
constexpr std::string_view kDrawingType = package::content_type::kDrawing;

bool has_comments(const SheetSpec& sheet, WriteFeatures features) {
    return (features & feature::kComments) != 0 && !sheet.comments.comments.empty();
}
bool has_tables(const SheetSpec& sheet, WriteFeatures features) {
    return (features & feature::kTables) != 0 && !sheet.tables.empty();
}
bool has_charts(const SheetSpec& sheet, WriteFeatures features) {
    return (features & feature::kCharts) != 0 && !sheet.charts.empty();
}
bool has_pivots(const SheetSpec& sheet, WriteFeatures features) {
    return (features & feature::kPivots) != 0 && !sheet.pivots.empty();
}
bool has_images(const SheetSpec& sheet, WriteFeatures features) {
    return (features & feature::kImages) != 0 && !sheet.images.empty();
}

std::string relationship_id(const std::vector<SheetRelationship>& relationships) {
    return cat("rId", relationships.size());
}

}  // namespace

std::uint64_t media_content_hash(std::string_view bytes) {
    return std::hash<std::string_view>{}(bytes);
}

std::optional<std::size_t> find_media(const MediaRegistry& registry, std::string_view bytes) {
    const std::uint64_t hash = media_content_hash(bytes);
    for (std::size_t i = 0; i < registry.entries.size(); ++i) {
        const MediaEntry& e = registry.entries[i];
        if (e.hash == hash && *e.data == bytes) return i;
    }
    return std::nullopt;
}

std::size_t intern_media(MediaRegistry& registry, const ImageSpec& image) {
    ensure(image.data != nullptr, "an image has no bytes");
    if (auto found = find_media(registry, *image.data)) return *found;
    registry.entries.push_back({image.data, media_content_hash(*image.data), image.format});
    return registry.entries.size() - 1;
}

std::string media_part_name(const MediaRegistry& registry, std::size_t index) {
    ensure(index < registry.entries.size(), "media index out of range");
    return cat("xl/media/image", index + 1, ".", image_extension(registry.entries[index].format));
}

std::vector<ExtensionDefault> media_content_defaults(const MediaRegistry& registry) {
    std::vector<ExtensionDefault> defaults;
    for (const MediaEntry& e : registry.entries) {
        const std::string_view ext = image_extension(e.format);
        if (std::ranges::any_of(defaults, [&](const auto& d) { return d.extension == ext; }))
            continue;
        defaults.push_back({std::string(ext), std::string(image_content_type(e.format))});
    }
    return defaults;
}

MediaRegistry collect_media(std::span<const SheetSpec* const> sheets, WriteFeatures features) {
    MediaRegistry registry;
    if ((features & feature::kImages) == 0) return registry;
    for (const SheetSpec* sheet : sheets)
        for (const ImageSpec& image : sheet->images)
            (void)intern_media(registry, image);
    return registry;
}

void advance_part_counters(SheetPartCounters& counters, const SheetSpec& sheet,
                           WriteFeatures features) {
    if (has_comments(sheet, features)) ++counters.comments_used;
    if (has_tables(sheet, features)) counters.tables_used += sheet.tables.size();
    if (has_charts(sheet, features) || has_images(sheet, features)) ++counters.drawings_used;
    if (has_charts(sheet, features)) counters.charts_used += sheet.charts.size();
    if (has_pivots(sheet, features)) counters.pivots_used += sheet.pivots.size();
}

std::vector<SheetPartCounters> starting_part_counters(std::span<const SheetSpec* const> sheets,
                                                      WriteFeatures features) {
    std::vector<SheetPartCounters> starts;
    starts.reserve(sheets.size());
    SheetPartCounters running;
    for (const SheetSpec* sheet : sheets) {
        starts.push_back(running);
        advance_part_counters(running, *sheet, features);
    }
    return starts;
}

SheetSatelliteRefs plan_sheet_satellites(SheetRenderOutput& output,
                                         std::vector<SheetRelationship>& relationships,
                                         const SheetSpec& sheet, SheetPartCounters& counters,
                                         WriteFeatures features, const MediaRegistry* media) {
    SheetSatelliteRefs refs;
    const bool charts = has_charts(sheet, features);
    const bool images = has_images(sheet, features);
    if (charts || images) {
        const std::uint64_t d = ++counters.drawings_used;
        std::vector<std::string> chart_targets;
        if (charts) {
            for (const ChartSpec& chart : sheet.charts) {
                const std::uint64_t n = ++counters.charts_used;
                output.parts.push_back({cat("xl/charts/chart", n, ".xml"), write_chart_xml(chart),
                                        std::string(kChartType)});
                chart_targets.push_back(cat("../charts/chart", n, ".xml"));
            }
        }
        std::vector<PicturePlacement> pictures;
        std::vector<std::string> picture_targets;
        if (images) {
            MediaRegistry own;
            if (media == nullptr) {
                for (const ImageSpec& image : sheet.images)
                    (void)intern_media(own, image);
                media = &own;
            }
            const std::uint64_t first = (charts ? sheet.charts.size() : 0) + 1;
            for (std::size_t j = 0; j < sheet.images.size(); ++j) {
                const ImageSpec& image = sheet.images[j];
                const auto index = find_media(*media, *image.data);
                ensure(index.has_value(), "image was interned before sheet emission");
                pictures.push_back({image.anchor, first + j});
                picture_targets.push_back(cat("../media/image", *index + 1, ".",
                                              image_extension(media->entries[*index].format)));
            }
        }
        DrawingTexts texts = write_drawing_xml(charts ? std::span(sheet.charts)
                                                      : std::span<const ChartSpec>(),
                                               chart_targets, pictures, picture_targets);
        output.parts.push_back(
            {cat("xl/drawings/drawing", d, ".xml"), std::move(texts.drawing),
             std::string(kDrawingType)});
        output.parts.push_back(
            {cat("xl/drawings/_rels/drawing", d, ".xml.rels"), std::move(texts.relationships), {}});
        relationships.push_back(
            {relationship_type::office(relationship_type::kDrawing),
             cat("/xl/drawings/drawing", d, ".xml"), {}, {}});
        refs.drawing = relationship_id(relationships);
    }
    if (has_comments(sheet, features)) {
        const std::uint64_t n = ++counters.comments_used;
        const std::string comments = cat("xl/comments/comment", n, ".xml");
        const std::string vml = cat("xl/drawings/commentsDrawing", n, ".vml");
        output.parts.push_back(
            {comments, write_comments_xml(sheet.comments), std::string(kCommentsType)});
        output.parts.push_back({vml, write_comments_vml(sheet.comments, sheet.comment_boxes), {}});
        relationships.push_back(
            {relationship_type::office(relationship_type::kComments), "/" + comments, {},
             "comments"});
        relationships.push_back(
            {relationship_type::office(relationship_type::kVmlDrawing), "/" + vml, {}, "anysvml"});
        refs.legacy_drawing = "anysvml";
    }
    if (has_tables(sheet, features)) {
        for (const package::TableDef& table : sheet.tables) {
            const std::uint64_t n = ++counters.tables_used;
            output.parts.push_back({cat("xl/tables/table", n, ".xml"), write_table_xml(table, n),
                                    std::string(kTableType)});
            relationships.push_back(
                {relationship_type::office(relationship_type::kTable),
                 cat("/xl/tables/table", n, ".xml"), {}, {}});
            refs.tables.push_back(relationship_id(relationships));
        }
    }
    if (has_pivots(sheet, features)) {
        for (const PivotSpec& pivot : sheet.pivots) {
            const std::uint64_t index = counters.pivots_used++;
            auto written =
                write_pivot_parts(sheet, pivot, static_cast<std::uint32_t>(index), index);
            if (!written) continue;
            relationships.push_back(
                {relationship_type::office(relationship_type::kPivotTable),
                 "/" + written->table_part_name, {}, {}});
            for (PackagePart& part : written->parts) output.parts.push_back(std::move(part));
        }
    }
    return refs;
}

ChartsheetTexts emit_chart_parts(std::span<const ChartSpec> charts, SheetPartCounters& counters) {
    ChartsheetTexts texts;
    const std::uint64_t d = ++counters.drawings_used;
    // A chartsheet's charts fill the sheet, whatever anchor they were given.
    std::vector<ChartSpec> placed(charts.begin(), charts.end());
    std::vector<std::string> targets;
    for (ChartSpec& chart : placed) {
        const std::uint64_t n = ++counters.charts_used;
        texts.parts.push_back(
            {cat("xl/charts/chart", n, ".xml"), write_chart_xml(chart), std::string(kChartType)});
        targets.push_back(cat("../charts/chart", n, ".xml"));
        chart.anchor = package::AbsoluteImagePlacement{0, 0, kDefaultAnchorCx, kDefaultAnchorCy};
    }
    DrawingTexts drawing = write_drawing_xml(placed, targets, {}, {});
    texts.parts.push_back({cat("xl/drawings/drawing", d, ".xml"), std::move(drawing.drawing),
                           std::string(kDrawingType)});
    texts.parts.push_back(
        {cat("xl/drawings/_rels/drawing", d, ".xml.rels"), std::move(drawing.relationships), {}});
    texts.sheet =
        cat("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><chartsheet xmlns:r=\"",
            package::xmlns::kOfficeRelationships, "\" xmlns=\"", package::xmlns::kSpreadsheetMain,
            "\"><sheetPr/>"
            "<sheetViews><sheetView workbookViewId=\"0\" zoomToFit=\"1\"/></sheetViews>"
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/><drawing r:id=\"rId1\"/></chartsheet>");
    texts.relationships =
        cat("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"",
            package::xmlns::kPackageRelationships, "\"><Relationship Type=\"",
            relationship_type::office(relationship_type::kDrawing),
            "\" Target=\"/xl/drawings/drawing", d, ".xml\" Id=\"rId1\"/></Relationships>");
    return texts;
}

std::vector<PivotCacheBinding> written_pivot_bindings(std::span<const SheetSpec* const> sheets,
                                                      WriteFeatures features) {
    std::vector<PivotCacheBinding> bindings;
    std::uint64_t index = 0;
    for (const SheetSpec* sheet : sheets) {
        if (!has_pivots(*sheet, features)) continue;
        for (const PivotSpec& pivot : sheet->pivots) {
            if (pivot_is_writable(*sheet, pivot))
                bindings.push_back({index, static_cast<std::uint32_t>(index)});
            ++index;
        }
    }
    return bindings;
}

void write_satellite_elements(std::string& out, const SheetSatelliteRefs& refs) {
    auto reference = [&](std::string_view element, std::string_view id) {
        append(out, '<', element);
        attr(out, "r:id", id);
        out.append("/>");
    };
    if (refs.drawing) reference("drawing", *refs.drawing);
    if (refs.legacy_drawing) reference("legacyDrawing", *refs.legacy_drawing);
    if (!refs.tables.empty()) {
        out.append("<tableParts");
        attr_unsigned(out, "count", refs.tables.size());
        out.push_back('>');
        for (const std::string& id : refs.tables)
            reference("tablePart", id);
        out.append("</tableParts>");
    }
}

}  // namespace belvo::write
