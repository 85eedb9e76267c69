// Sheet drawings over package bytes: the chain from a sheet's relationships through its
// drawing and the drawing's relationships to chart and media parts, what is skipped, what
// fails the call, and the chart kinds' names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "package/structural/relationships.hpp"
#include "support/zip_builder.hpp"
#include "turbo/mod/drawings.hpp"

using namespace belvo;
using namespace belvo::turbo;
using package::DrawingAnchorKind;

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Checks which charts and pictures are found when a sheet's drawings are read from zipped package
// bytes. The helpers build the XML from the inside out, anchors and relationships first, then
// whole parts, which this function deflates into an archive in memory. Each test hands the
// archive, the sheet's folder and its parsed relationships to read_sheet_charts and
// read_sheet_images. Missing or mismatched parts must give an empty success, whereas parts that
// cannot be inflated must give an error.
std::string zip_of(const Parts& parts) {
    test::ZipBuilder zip;
    for (const auto& [name, data] : parts)
        zip.add_deflated(name, data);
    return zip.build();
}

// The type is only the last segment of the relationship URI, such as "chart" or "image". The
// arguments are pasted in unescaped, so they must not contain quotes or markup.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
           "\" Target=\"" + target + "\"/>";
}

// An empty body is still a well-formed part, one that defines no ids; a case below depends on
// that.
std::string rels(const std::string& body) {
    return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body + "</Relationships>";
}

package::RelationshipMap sheet_rels(const std::string& body) {
    // The readers take a parsed map, so the text goes through the package's own relationship
    // reader and is not built into a map by hand.
    return package::read_relationships(rels(body));
}

// The markers go before the frame. An empty string gives an anchor without any position, which
// must still yield its chart.
std::string chart_anchor(const std::string& id, const std::string& markers) {
    return "<xdr:twoCellAnchor>" + markers +
           "<xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id=\"" + id +
           "\"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>";
}

// The kind names both the opening and the closing element, and inner holds whatever positions or
// sizes that kind carries.
std::string picture_anchor(const std::string& kind, const std::string& id,
                           const std::string& inner) {
    return "<xdr:" + kind + ">" + inner + "<xdr:pic><xdr:blipFill><a:blip r:embed=\"" + id +
           "\"/></xdr:blipFill></xdr:pic></xdr:" + kind + ">";
}

const std::string kFrom =
    "<xdr:from><xdr:col>2</xdr:col><xdr:colOff>5</xdr:colOff>"
    "<xdr:row>4</xdr:row><xdr:rowOff>6</xdr:rowOff></xdr:from>";

// The xdr, a, c and r prefixes are used without being declared, so these tests rely on elements
// being recognised by prefix and not by namespace URI.
std::string drawing(const std::string& anchors) {
    return "<xdr:wsDr>" + anchors + "</xdr:wsDr>";
}

// The plot may hold several chart elements side by side; each of them adds a kind to the same
// chart.
std::string chart_xml(const std::string& plot) {
    return "<c:chartSpace><c:chart><c:plotArea>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// The names are copied into strings so that comparisons do not depend on what the returned views
// point into.
std::vector<std::string> names(const ChartInfo& chart) {
    std::vector<std::string> out;
    for (std::string_view n : chart_kind_names(chart.kinds))
        out.emplace_back(n);
    return out;
}

// This goes into the archive as the sheet's own relationship part. The tests pass the readers a
// separately parsed map, so they can vary it without rebuilding the archive.
const std::string kSheetRels = rels(rel("rId1", "drawing", "../drawings/drawing1.xml"));

// A worksheet whose drawing holds a chart (anchor without `to`) and pictures of each kind,
// two of which show the same media.
Parts full_package() {
    // The drawing must stay at index 1, because a later test replaces it by position. Ids are
    // local to their relationship part: rId1 means the drawing in the sheet's part and the chart
    // in the drawing's.
    return {
        {"xl/worksheets/_rels/sheet1.xml.rels", kSheetRels},
        {"xl/drawings/drawing1.xml",
         drawing(chart_anchor("rId1", kFrom) +
                 picture_anchor("oneCellAnchor", "rId2", kFrom + "<xdr:ext cx=\"7\" cy=\"8\"/>") +
                 picture_anchor("absoluteAnchor", "rId2", "<xdr:pos x=\"1\" y=\"2\"/>") +
                 picture_anchor("twoCellAnchor", "rId3", kFrom))},
        {"xl/drawings/_rels/drawing1.xml.rels",
         rels(rel("rId1", "chart", "../charts/chart2.xml") +
              rel("rId2", "image", "../media/image1.png") +
              rel("rId3", "image", "/xl/media/image2.jpeg"))},
        {"xl/charts/chart2.xml",
         chart_xml("<c:bar3DChart><c:ser><c:tx><c:v>Revenue</c:v></c:tx></c:ser></c:bar3DChart>"
                   "<c:lineChart/><c:stockChart/>")},
        {"xl/media/image1.png", std::string("\x89PNG\0\x01", 6)},
        {"xl/media/image2.jpeg", "JFIF"},
    };
}

}  // namespace

TEST(TurboDrawings, ChartsAndPicturesOfAWorksheet) {
    const std::string zip = zip_of(full_package());
    const auto srels = sheet_rels(rel("rId1", "drawing", "../drawings/drawing1.xml"));

    // Targets resolve against the folder given here: "../drawings/drawing1.xml" from
    // "xl/worksheets/" is "xl/drawings/drawing1.xml". The 4 is carried unchanged into every
    // result.
    const auto charts = read_sheet_charts(zip, "xl/worksheets/", srels, 4);
    ASSERT_TRUE(charts.has_value());
    ASSERT_EQ(charts->size(), 1u);
    const ChartInfo& chart = charts->front();
    EXPECT_EQ(chart.sheet, 4u);
    EXPECT_EQ(chart.part, "xl/charts/chart2.xml");
    // The kinds follow the order of the elements in the plot area, and bar3DChart counts as a
    // plain bar.
    EXPECT_EQ(names(chart), (std::vector<std::string>{"bar", "line", "stock"}));
    // The anchor has no end marker, so the end falls back to the start cell.
    EXPECT_EQ(chart.anchor, (ChartAnchor{DrawingAnchorKind::TwoCell, {.row = 4, .col = 2},
                                         {.row = 4, .col = 2}}));
    ASSERT_EQ(chart.series.size(), 1u);
    // The title is a literal value and not a cell reference, so it is stored with a "lit:" prefix
    // and there is no cached text to keep.
    EXPECT_EQ(chart.series[0].title_ref, "lit:Revenue");
    EXPECT_EQ(chart.series[0].title_cache, std::nullopt);

    const auto images = read_sheet_images(zip, "xl/worksheets/", srels, 4);
    ASSERT_TRUE(images.has_value());
    ASSERT_EQ(images->size(), 3u);
    // The order is column, column offset, row, row offset, as in kFrom.
    const AnchorPoint from{2, 5, 4, 6};
    EXPECT_EQ(*(*images)[0].part, "xl/media/image1.png");
    // The explicit length keeps the zero byte in the middle; without it the string would end after
    // "PNG".
    EXPECT_EQ(*(*images)[0].data, std::string("\x89PNG\0\x01", 6));
    EXPECT_EQ((*images)[0].anchor, DrawingAnchor(package::OneCellImagePlacement{from, 7, 8}));
    // This anchor has a position but no size element, so both extents are 0.
    EXPECT_EQ((*images)[1].anchor, DrawingAnchor(package::AbsoluteImagePlacement{1, 2, 0, 0}));
    // The same media part is read once and shared.
    EXPECT_EQ((*images)[0].data.get(), (*images)[1].data.get());
    EXPECT_EQ((*images)[0].part.get(), (*images)[1].part.get());
    // The target starts with a slash, so it resolves from the package root and not from the
    // drawing's folder.
    EXPECT_EQ(*(*images)[2].part, "xl/media/image2.jpeg");
    EXPECT_EQ(*(*images)[2].data, "JFIF");
    EXPECT_EQ((*images)[2].anchor,
              DrawingAnchor(package::TwoCellImagePlacement{from, from, std::nullopt}));
    for (const auto& image : *images)
        EXPECT_EQ(image.sheet, 4u);
}

// Skipped means that the call succeeds with an empty list; every case is checked for both, so an
// error cannot pass as nothing found.
TEST(TurboDrawings, WhatIsSkipped) {
    struct Case {
        const char* what;
        Parts parts;
        std::string sheet_rels;
    };
    const std::string drawing_rel = rel("rId1", "drawing", "../drawings/drawing1.xml");
    // Each call works on a fresh copy of the full package, so the cases cannot affect one another.
    auto without = [](const std::string& name) {
        Parts p = full_package();
        std::erase_if(p, [&](const auto& part) { return part.first == name; });
        return p;
    };
    // Replacing only the data keeps the part in place, which separates a part with unsuitable
    // content from one that is absent.
    auto replaced = [](const std::string& name, const std::string& data) {
        Parts p = full_package();
        for (auto& part : p)
            if (part.first == name) part.second = data;
        return p;
    };
    const Case cases[] = {
        {"no drawing relationship", full_package(), rel("rId1", "vmlDrawing", "x.vml")},
        {"no sheet relationships", full_package(), ""},
        {"drawing part missing", without("xl/drawings/drawing1.xml"), drawing_rel},
        {"drawing rels missing", without("xl/drawings/_rels/drawing1.xml.rels"), drawing_rel},
        {"targets missing", without("xl/charts/chart2.xml"),
         drawing_rel},  // charts only; media checked below
        {"ids of the wrong kind",
         replaced("xl/drawings/_rels/drawing1.xml.rels",
                  rels(rel("rId1", "image", "../charts/chart2.xml") +
                       rel("rId2", "chart", "../media/image1.png") +
                       rel("rId3", "hyperlink", "../media/image2.jpeg"))),
         drawing_rel},
        {"ids not defined", replaced("xl/drawings/_rels/drawing1.xml.rels", rels("")), drawing_rel},
    };
    for (const Case& c : cases) {
        const std::string zip = zip_of(c.parts);
        const auto srels = sheet_rels(c.sheet_rels);
        const auto charts = read_sheet_charts(zip, "xl/worksheets/", srels, 0);
        ASSERT_TRUE(charts.has_value()) << c.what;
        EXPECT_TRUE(charts->empty()) << c.what;
        // Only the chart part is gone in this case, so its pictures are still found and the check
        // for an empty list would not hold.
        if (std::string_view(c.what) == "targets missing") continue;
        const auto images = read_sheet_images(zip, "xl/worksheets/", srels, 0);
        ASSERT_TRUE(images.has_value()) << c.what;
        EXPECT_TRUE(images->empty()) << c.what;
    }

    // A zero-byte media part and a missing one give no picture; the others stay.
    Parts parts = without("xl/media/image2.jpeg");
    for (auto& part : parts)
        if (part.first == "xl/media/image1.png") part.second.clear();
    const auto images =
        read_sheet_images(zip_of(parts), "xl/worksheets/", sheet_rels(drawing_rel), 0);
    ASSERT_TRUE(images.has_value());
    // Two of the three placements use the emptied part and the third uses the missing one, so
    // nothing is left, yet the call succeeds.
    EXPECT_TRUE(images->empty());
}

TEST(TurboDrawings, PartsResolveFromTheirOwnFolders) {
    // A chartsheet's drawing kept in a sub-folder: its relationships sit beside it and its
    // targets resolve from there.
    const std::string zip = zip_of({
        {"xl/drawings/sub/d.xml",
         drawing(chart_anchor("c", "") + picture_anchor("oneCellAnchor", "i", ""))},
        {"xl/drawings/sub/_rels/d.xml.rels",
         rels(rel("c", "chart", "../../charts/chart9.xml") + rel("i", "image", "img.gif"))},
        {"xl/charts/chart9.xml", chart_xml("<c:pieChart/>")},
        {"xl/drawings/sub/img.gif", "GIF89a"},
    });
    // The drawing's folder becomes "xl/drawings/sub/". From there "../../charts/chart9.xml" climbs
    // two levels to "xl/charts/chart9.xml", and "img.gif" stays beside the drawing. Resolving
    // against the sheet's folder would miss both.
    const auto srels = sheet_rels(rel("rId1", "drawing", "../drawings/sub/d.xml"));
    const auto charts = read_sheet_charts(zip, "xl/chartsheets/", srels, 1);
    ASSERT_TRUE(charts.has_value());
    ASSERT_EQ(charts->size(), 1u);
    EXPECT_EQ(charts->front().part, "xl/charts/chart9.xml");
    EXPECT_EQ(names(charts->front()), (std::vector<std::string>{"pie"}));
    const auto images = read_sheet_images(zip, "xl/chartsheets/", srels, 1);
    ASSERT_TRUE(images.has_value());
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(*images->front().part, "xl/drawings/sub/img.gif");
}

TEST(TurboDrawings, RepeatedReferencesAreReadOnce) {
    // Two drawing relationships to one drawing, and two anchors of one chart part, give the
    // chart once; pictures placed twice stay twice.
    Parts parts = full_package();
    // Index 1 is the drawing. The two chart anchors differ only in position, so the result shows
    // which of them was kept.
    parts[1].second = drawing(chart_anchor("rId1", "") + chart_anchor("rId1", kFrom) +
                              picture_anchor("oneCellAnchor", "rId2", ""));
    const std::string zip = zip_of(parts);
    // One target is relative and the other absolute, so the duplicate can be recognised only after
    // both are resolved to the same part name.
    const auto srels = sheet_rels(rel("rId1", "drawing", "../drawings/drawing1.xml") +
                                  rel("rId2", "drawing", "/xl/drawings/drawing1.xml"));
    const auto charts = read_sheet_charts(zip, "xl/worksheets/", srels, 0);
    ASSERT_TRUE(charts.has_value());
    ASSERT_EQ(charts->size(), 1u);
    // The first anchor wins. It has no markers, so both corners are zero and not row 4, column 2
    // from the second one.
    EXPECT_EQ(charts->front().anchor, (ChartAnchor{DrawingAnchorKind::TwoCell, {}, {}}));
    const auto again = read_sheet_charts(zip, "xl/worksheets/", srels, 0);
    EXPECT_EQ(*charts, *again);
    const auto images = read_sheet_images(zip, "xl/worksheets/", srels, 0);
    ASSERT_TRUE(images.has_value());
    // The drawing holds one picture and is reached through two relationships; a count of 2 would
    // mean that it was walked twice.
    EXPECT_EQ(images->size(), 1u);
}

TEST(TurboDrawings, UnreadablePartsFailTheCall) {
    const auto srels = sheet_rels(rel("rId1", "drawing", "../drawings/drawing1.xml"));
    // Each round damages a single part and leaves the others intact, so a failure can be traced to
    // that part.
    for (const std::string name :
         {"xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels", "xl/charts/chart2.xml",
          "xl/media/image1.png"}) {
        test::ZipBuilder zip;
        for (const auto& [part, data] : full_package()) {
            auto& entry = zip.add_deflated(part, data);
            // The entry is changed after compression and before build, so its declared size and
            // checksum still describe the real data. The low three bits of 0xFF announce a final
            // block of the reserved type 3, which no DEFLATE decoder accepts.
            if (part == name) entry.payload = "\xff\xff\xff\xff";
        }
        const std::string bytes = zip.build();
        const auto charts = read_sheet_charts(bytes, "xl/worksheets/", srels, 0);
        const auto images = read_sheet_images(bytes, "xl/worksheets/", srels, 0);
        // Charts never need the media and pictures never need the chart part, so damage there
        // fails only one call. The drawing and its relationships are needed by both.
        const bool chart_side = name != "xl/media/image1.png";
        const bool image_side = name != "xl/charts/chart2.xml";
        EXPECT_EQ(!charts.has_value(), chart_side) << name;
        EXPECT_EQ(!images.has_value(), image_side) << name;
        if (!charts) {
            EXPECT_EQ(charts.error().kind, package::PackageError::Kind::Inflate) << name;
        }
        if (!images) {
            EXPECT_EQ(images.error().kind, package::PackageError::Kind::Inflate) << name;
        }
    }
}

TEST(TurboDrawings, ChartKindNames) {
    const std::vector<ChartKind> kinds = {
        {ChartKind::Kind::Bar, {}},       {ChartKind::Kind::Line, {}},
        {ChartKind::Kind::Pie, {}},       {ChartKind::Kind::Scatter, {}},
        {ChartKind::Kind::Area, {}},      {ChartKind::Kind::Radar, {}},
        {ChartKind::Kind::Bubble, {}},    {ChartKind::Kind::Doughnut, {}},
        {ChartKind::Kind::Other, "ofPie"}};
    // Known kinds have fixed names and need no text of their own; Other returns the text stored
    // with it.
    EXPECT_EQ(chart_kind_names(kinds),
              (std::vector<std::string_view>{"bar", "line", "pie", "scatter", "area", "radar",
                                             "bubble", "doughnut", "ofPie"}));
    EXPECT_TRUE(chart_kind_names({}).empty());
    // Other kinds drop "Chart" and then "3D" from the element name.
    const std::string zip =
        zip_of({{"xl/drawings/d.xml", drawing(chart_anchor("c", ""))},
                {"xl/drawings/_rels/d.xml.rels", rels(rel("c", "chart", "../charts/c.xml"))},
                {"xl/charts/c.xml", chart_xml("<c:surface3DChart/><c:ofPieChart/>")}});
    // The ids "d" and "c" show that a relationship is found by matching its id, whatever form the
    // id has.
    const auto charts = read_sheet_charts(zip, "xl/worksheets/",
                                          sheet_rels(rel("d", "drawing", "../drawings/d.xml")), 0);
    ASSERT_TRUE(charts.has_value());
    ASSERT_EQ(charts->size(), 1u);
    // "Chart" has to go first, because "3D" is at the end of surface3DChart only after that:
    // surface3DChart, surface3D, surface.
    EXPECT_EQ(names(charts->front()), (std::vector<std::string>{"surface", "ofPie"}));
}
