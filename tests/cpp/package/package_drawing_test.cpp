// Drawing anchors and chart parts: the records a drawing part's anchors and a chart part
// give, their defaults for missing or unreadable markup, and linear time on hostile parts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "package/structural/chart_part.hpp"
#include "package/structural/drawing_anchors.hpp"

using namespace belvo::package;

namespace {

using Cell = std::pair<std::uint32_t, std::uint32_t>;

// Writes a `from` or `to` marker. Its numbers are passed as text so that a case can put signs,
// spaces, markup or rubbish in them. Columns come before rows in the arguments, and the offsets
// are 0 unless given.
std::string marker(const char* name, const std::string& col, const std::string& row,
                   const std::string& col_off = "0", const std::string& row_off = "0") {
    return std::string("<xdr:") + name + "><xdr:col>" + col + "</xdr:col><xdr:colOff>" + col_off +
           "</xdr:colOff><xdr:row>" + row + "</xdr:row><xdr:rowOff>" + row_off +
           "</xdr:rowOff></xdr:" + name + ">";
}

// What a chart's anchor holds after its markers. The `r:id` on the `chart` element is the value
// the reader reports, so anchors built from this text give "rId1".
const std::string kChartFrame =
    "<xdr:graphicFrame><a:graphic><a:graphicData><c:chart xmlns:c=\"x\" r:id=\"rId1\"/>"
    "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>";

// The picture counterpart of the chart frame; `embed` becomes the relationship id that the image
// reader reports.
std::string pic(const std::string& embed) {
    return "<xdr:pic><xdr:blipFill><a:blip r:embed=\"" + embed +
           "\"/></xdr:blipFill></xdr:pic><xdr:clientData/>";
}

std::string drawing(const std::string& anchors) {
    return "<?xml version=\"1.0\"?><xdr:wsDr xmlns:xdr=\"x\">" + anchors + "</xdr:wsDr>";
}

// Takes column before row, as the markers are written, while a placement's points hold the row
// first. So `two_cell(1, 2, 5, 10)` runs from row 2, column 1 to row 10, column 5.
ChartPlacement two_cell(std::uint32_t fc, std::uint32_t fr, std::uint32_t tc, std::uint32_t tr) {
    return {DrawingAnchorKind::TwoCell, {fr, fc}, {tr, tc}};
}

}  // namespace

// A chart or picture counts only inside an anchor. In the last part the anchor closes itself, so
// the frame after it belongs to none.
TEST(DrawingAnchors, EmptyOrAnchorlessPartsGiveNothing) {
    for (const std::string& part :
         std::vector<std::string>{"", drawing(""), "<xdr:wsDr><xdr:pic/></xdr:wsDr>", "<",
                                  "<xdr:twoCellAnchor/>" + kChartFrame}) {
        EXPECT_TRUE(read_drawing_chart_anchors(part).empty()) << part;
        EXPECT_TRUE(read_drawing_image_anchors(part).empty()) << part;
    }
}

TEST(DrawingAnchors, TwoCellChartAnchor) {
    const std::string part =
        drawing("<xdr:twoCellAnchor editAs=\"oneCell\">" + marker("from", "1", "2") +
                marker("to", "5", "10") + kChartFrame + "</xdr:twoCellAnchor>");
    // The chart reader keeps the relationship id and the two cells; `editAs` has no place in a
    // chart's placement, though the image reader keeps it.
    EXPECT_EQ(read_drawing_chart_anchors(part),
              (std::vector<DrawingChartAnchor>{{"rId1", two_cell(1, 2, 5, 10)}}));
    EXPECT_TRUE(read_drawing_image_anchors(part).empty());
}

// A chart marker is read whole or not at all: one bad number discards the good one beside it. A
// failed `from` becomes cell 0,0, and a failed or missing `to` becomes a copy of `from`. A row of
// -4 thus turns column 3 into 0 as well.
TEST(DrawingAnchors, ChartMarkersFallBackTogether) {
    struct Case {
        std::string markers;
        ChartPlacement want;
    };
    // The numbers are unsigned 32-bit: 4294967295 is the largest accepted and 4294967296 fails its
    // marker. A plus sign is allowed, a decimal point is not, even in "4.0".
    const Case cases[] = {
        {marker("from", "3", "4"), two_cell(3, 4, 3, 4)},                           // no `to`
        {marker("from", "3", "4") + marker("to", "x", "9"), two_cell(3, 4, 3, 4)},  // bad `to`
        {marker("from", "3", "-4") + marker("to", "7", "8"), two_cell(0, 0, 7, 8)},
        {marker("from", "3", "4.0") + marker("to", "7", "8"), two_cell(0, 0, 7, 8)},
        // A marker's number is read as XML Schema reads an integer: white space around it.
        {marker("from", "3", " 4\n") + marker("to", "7", "8"), two_cell(3, 4, 7, 8)},
        {marker("from", "+3", "4294967295"), two_cell(3, 4294967295u, 3, 4294967295u)},
        {marker("from", "4294967296", "1"), two_cell(0, 0, 0, 0)},
        {"", two_cell(0, 0, 0, 0)},
        {"<xdr:from><xdr:col>2</xdr:col></xdr:from>", two_cell(0, 0, 0, 0)},  // no row
    };
    for (const Case& c : cases) {
        const auto got = read_drawing_chart_anchors(
            drawing("<xdr:twoCellAnchor>" + c.markers + kChartFrame + "</xdr:twoCellAnchor>"));
        // Bad markers never cost the chart itself; the anchor still gives one record, with its
        // fallback cells.
        ASSERT_EQ(got.size(), 1u) << c.markers;
        EXPECT_EQ(got[0].placement, c.want) << c.markers;
    }
}

// A one-cell chart keeps its `from` and leaves `to` at zero. An absolute one leaves both at zero
// even though a `from` marker is present here, and neither takes anything from `ext` or `pos`.
TEST(DrawingAnchors, OneCellAndAbsoluteChartsKeepOnlyTheirMarkers) {
    const auto got = read_drawing_chart_anchors(
        drawing("<xdr:oneCellAnchor>" + marker("from", "6", "7") + "<xdr:ext cx=\"1\" cy=\"2\"/>" +
                kChartFrame + "</xdr:oneCellAnchor><absoluteAnchor>" + marker("from", "6", "7") +
                "<pos x=\"5\" y=\"5\"/>" + kChartFrame + "</absoluteAnchor>"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].placement,
              (ChartPlacement{DrawingAnchorKind::OneCell, {.row = 7, .col = 6}, {}}));
    EXPECT_EQ(got[1].placement, (ChartPlacement{DrawingAnchorKind::Absolute, {}, {}}));
}

TEST(DrawingAnchors, WhichChartElementCounts) {
    // The first `chart` decides: without r:id the anchor yields nothing, even if a later
    // one has it; a group of two charts yields the first.
    const std::string chart1 = "<c:chart r:id=\"rId1\"/>";
    // The id must be found after a line break and a tab, and in single quotes, both of which XML
    // allows.
    const std::string chart2 = "<c:chart\n\tr:id='rId2'/>";
    // Three anchors, one record. The first is lost because its leading `chart` has a plain `id`
    // only; the second gives rId2, the earlier of its two; the third holds `chartSpace`, which is
    // another element despite the shared beginning.
    const auto got = read_drawing_chart_anchors(
        drawing("<xdr:twoCellAnchor><c:chart id=\"9\"/>" + chart2 +
                "</xdr:twoCellAnchor>"
                "<xdr:twoCellAnchor><xdr:grpSp>" +
                chart2 + chart1 +
                "</xdr:grpSp></xdr:twoCellAnchor>"
                "<xdr:twoCellAnchor><c:chartSpace r:id=\"rId5\"/></xdr:twoCellAnchor>"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].r_id, "rId2");
}

TEST(DrawingAnchors, AnchorBoundaries) {
    // Any prefix the readers know reads alike, a foreign one names no anchor; a self-closing
    // anchor holds nothing; an unclosed anchor runs to the end of the part and swallows the
    // anchors after it.
    const std::string anchor = "<twoCellAnchor>" + kChartFrame + "</twoCellAnchor>";
    const std::string prefixed =
        "<xdr:twoCellAnchor>" + kChartFrame.substr(0) + "</xdr:twoCellAnchor>";
    const std::string foreign =
        "<any:twoCellAnchor>" + kChartFrame.substr(0) + "</any:twoCellAnchor>";
    // Two of the four count: the anchor without a prefix and the one with `xdr`. The `any` prefix
    // names no anchor, and the self-closing one does not take in the frame after it.
    EXPECT_EQ(read_drawing_chart_anchors(
                  drawing(anchor + prefixed + foreign + "<xdr:twoCellAnchor/>" + kChartFrame))
                  .size(),
              2u);
    // The one-cell anchor is never closed, so the two complete anchors behind it are its content
    // and only its first chart is reported.
    EXPECT_EQ(
        read_drawing_chart_anchors(drawing("<xdr:oneCellAnchor>" + kChartFrame + anchor + anchor))
            .size(),
        1u);
    // A close tag of another anchor kind does not end the anchor.
    const auto nested = read_drawing_chart_anchors(
        "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:from>"
        "</xdr:twoCellAnchor>" +
        kChartFrame + "</xdr:oneCellAnchor>");
    // If the foreign close tag had ended the anchor, the frame after it would lie outside and
    // nothing would be found.
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].placement.kind, DrawingAnchorKind::OneCell);
}

// Picture anchors fall back number by number, unlike chart markers: each bad or missing value
// becomes 0 and its neighbours stand. The four anchors cover a missing `to`, numbers at the 64-bit
// limits, a missing `cy` and no markers at all.
TEST(DrawingAnchors, PictureAnchorsOfEachKind) {
    const std::string part = drawing(
        "<xdr:twoCellAnchor editAs=\"absolute\">" + marker("from", "1", "x", "-12", "+34") +
        pic("rId3") + "</xdr:twoCellAnchor>" + "<xdr:oneCellAnchor>" +
        marker("from", "2", "3", "9223372036854775808", "-9223372036854775808") +
        "<xdr:ext cx=\" 914400\t\" cy=\"tall\"/>" + pic("rId4") + "</xdr:oneCellAnchor>" +
        "<xdr:absoluteAnchor><xdr:pos x=\"-5\" y=\"+6\"/><xdr:ext cx=\"7\"/>" + pic("rId5") +
        "</xdr:absoluteAnchor>" + "<xdr:twoCellAnchor>" + pic("rId6") + "</xdr:twoCellAnchor>");
    const auto got = read_drawing_image_anchors(part);
    ASSERT_EQ(got.size(), 4u);

    // The fields run column, column offset, row, row offset. The row "x" becomes 0 while column 1
    // and the offsets -12 and 34 are kept. With no `to`, the same point serves as both ends.
    const DrawingAnchorPoint from0{1, -12, 0, 34};  // the bad row alone falls back
    EXPECT_EQ(got[0],
              (DrawingImageAnchor{"rId3", TwoCellImagePlacement{from0, from0, "absolute"}}));
    // 9223372036854775808 is one more than a signed 64-bit number holds, so that offset becomes 0,
    // while its negative just fits. The width is read through the white space around it, and
    // "tall" gives a height of 0.
    EXPECT_EQ(got[1],
              (DrawingImageAnchor{"rId4", OneCellImagePlacement{{2, 0, 3, INT64_MIN}, 914400, 0}}));
    EXPECT_EQ(got[2], (DrawingImageAnchor{"rId5", AbsoluteImagePlacement{-5, 6, 7, 0}}));
    // Without markers both points are zero, and without `editAs` the mode is absent rather than an
    // empty string.
    EXPECT_EQ(got[3], (DrawingImageAnchor{"rId6", TwoCellImagePlacement{{}, {}, std::nullopt}}));
    EXPECT_TRUE(read_drawing_chart_anchors(part).empty());
}

// Pictures go by the last `blip` that has an `r:embed`, where charts go by the first `chart`. The
// bare `blip` after rId2 does not clear it, and an anchor whose only `blip` has an `r:link` gives
// no record.
TEST(DrawingAnchors, LastBlipWithEmbedWins) {
    const auto got = read_drawing_image_anchors(
        drawing("<xdr:oneCellAnchor><mc:AlternateContent><mc:Choice><a:blip r:embed=\"rId1\"/>"
                "</mc:Choice><mc:Fallback><a:blip r:embed=\"rId2\"/><a:blip/></mc:Fallback>"
                "</mc:AlternateContent></xdr:oneCellAnchor>"
                "<xdr:oneCellAnchor><a:blip r:link=\"rId9\"/></xdr:oneCellAnchor>"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].r_embed, "rId2");
}

// A marker's numbers are its children's text as XML reads it, and a length is read as XML
// Schema reads a long: comments and instructions left out, CDATA taken as it stands,
// references decoded once.
TEST(DrawingAnchors, NumbersReadAsXmlReadsThem) {
    // `want` is the number the text should read as, or nothing when the text must be refused.
    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
    };
    // Comments and instructions vanish and the digits on either side join, so "1<!--x-->2" is 12.
    // A child element between the digits makes the text no number at all.
    const Case cases[] = {
        {"12", 12},
        {"1<!--x-->2", 12},
        {"<![CDATA[12]]>", 12},
        {"1<?pi 9?>2", 12},
        {"&#49;2", 12},
        {" +12\t", 12},
        {"-0", 0},
        {"&amp;#49;2", std::nullopt},  // the text "&#49;2"
        {"\u3000-7", std::nullopt},    // no XML white space
        {"1<x/>2", std::nullopt},
        {"", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const Case& c : cases) {
        // The marker's column as an unsigned, and its offset as a long.
        const std::string& text = c.text;
        // The same text goes in as the column and as its offset, so one anchor tests both the
        // unsigned and the signed reader.
        const auto anchors = read_drawing_image_anchors(
            drawing("<xdr:oneCellAnchor>" + marker("from", text, "3", text) + pic("rId1") +
                    "</xdr:oneCellAnchor>"));
        ASSERT_EQ(anchors.size(), 1u) << c.text;
        const auto& point = std::get<OneCellImagePlacement>(anchors[0].placement).from;
        // The column is unsigned, so a value below zero would be expected to fall back to 0 there
        // while the offset kept it. "-0" counts as 0 and passes both.
        const bool is_u32 = c.want && *c.want >= 0;
        EXPECT_EQ(point.col, is_u32 ? *c.want : 0) << c.text;
        EXPECT_EQ(point.col_off, c.want.value_or(0)) << c.text;
        // The chart reader gets the same column text with a sound row of 3. When the column fails,
        // the row goes with it and `from` is 0,0.
        const auto charts = read_drawing_chart_anchors(
            drawing("<xdr:twoCellAnchor>" + marker("from", text, "3") + marker("to", "1", "1") +
                    kChartFrame + "</xdr:twoCellAnchor>"));
        ASSERT_EQ(charts.size(), 1u) << c.text;
        EXPECT_EQ(charts[0].placement, is_u32
                                           ? two_cell(static_cast<std::uint32_t>(*c.want), 3, 1, 1)
                                           : two_cell(0, 0, 1, 1))
            << c.text;
    }
    // Lengths written as attributes, within 64 bits.
    const struct {
        // Attribute text follows the same rules: references are decoded, so "&#45;5" is -5, and
        // XML white space at the ends is dropped. A no-break space is not XML white space, and a
        // lone minus sign has no digits, so both give 0.
        std::string value;
        std::int64_t want;
    } lengths[] = {
        {"&#45;5", -5},
        {"\n9223372036854775807 ", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"\u00A07", 0},
        {"-", 0},
    };
    for (const auto& l : lengths) {
        const auto got = read_drawing_image_anchors(drawing("<xdr:absoluteAnchor><xdr:pos x=\"" +
                                                            l.value + "\" y=\"1\"/>" + pic("rId1") +
                                                            "</xdr:absoluteAnchor>"));
        ASSERT_EQ(got.size(), 1u) << l.value;
        EXPECT_EQ(std::get<AbsoluteImagePlacement>(got[0].placement).x, l.want) << l.value;
    }
}

// Parts of 8 MiB: a linear walk reads them in well under a second, one that restarts at
// every '<' would run for hours, past any runner's limit.
TEST(DrawingAnchors, HostilePartsTakeLinearTime) {
    const std::size_t n = 1 << 23;
    // The parts are, in turn, nothing but '<', an anchor tag that never ends, a name made of
    // colons, and anchors that open without closing.
    for (const std::string& part : std::vector<std::string>{
             std::string(n, '<'), "<twoCellAnchor " + std::string(n, '<'),
             "<x" + std::string(n, ':') + "<y", [&] {
                 std::string s;
                 while (s.size() < n)
                     s += "<twoCellAnchor><a:blip r:embed=\"r\"/><c:chart r:id=\"r\"/>";
                 return s;
             }()}) {
        // In the last part the first anchor runs to the end and swallows all the others, so one
        // record is the most a reader may give.
        EXPECT_LE(read_drawing_chart_anchors(part).size(), 1u);
        EXPECT_LE(read_drawing_image_anchors(part).size(), 1u);
    }
}

// --- Chart parts ---------------------------------------------------------------------------

namespace {

// `head` lands before the plot area, where the chart's own title belongs, and `plot` inside it,
// where chart kinds, series and axes are read.
std::string chart_part(const std::string& head, const std::string& plot) {
    return "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"x\"><c:chart>" + head +
           "<c:plotArea><c:layout/>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// The cache declares 9 points whatever `points` holds. Results in these tests carry just the
// points present, so the declared count neither pads a cache nor sizes it.
std::string num_ref(const std::string& f, const std::string& points) {
    return "<c:numRef><c:f>" + f + "</c:f><c:numCache><c:formatCode>General</c:formatCode>" +
           "<c:ptCount val=\"9\"/>" + points + "</c:numCache></c:numRef>";
}

// The string twin of `num_ref`, again with a point count that does not match its points.
std::string str_ref(const std::string& f, const std::string& points) {
    return "<c:strRef><c:f>" + f + "</c:f><c:strCache><c:ptCount val=\"9\"/>" + points +
           "</c:strCache></c:strRef>";
}

// The index is text, so a case can pass "x" or "+5" to see how an odd index is read.
std::string pt(const std::string& idx, const std::string& v) {
    return "<c:pt idx=\"" + idx + "\"><c:v>" + v + "</c:v></c:pt>";
}

// Each series has index and order 0, so these numbers cannot sort the results; only the place in
// the document can.
std::string ser(const std::string& body) {
    return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>" + body + "</c:ser>";
}

// An empty `title` leaves the title element out altogether, which is how a case describes an axis
// without a title.
std::string axis(const std::string& name, const std::string& title) {
    const std::string t = title.empty() ? ""
                                        : "<c:title><c:tx><c:rich><a:p><a:r><a:t>" + title +
                                              "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    return "<c:" + name + "><c:axId val=\"1\"/>" + t + "<c:crossAx val=\"2\"/></c:" + name + ">";
}

// Turns the kinds into their names, so that a failed comparison prints readable words.
std::vector<std::string> kind_names(const ChartPartInfo& info) {
    std::vector<std::string> out;
    for (const auto& k : info.plot_kinds)
        out.emplace_back(chart_plot_kind_name(k));
    return out;
}

using Texts = std::vector<std::string>;
using Numbers = std::vector<double>;

}  // namespace

// One chart part read from end to end: two chart kinds in one plot area, their series joined in a
// single list, and a title for the chart and for each axis.
TEST(ChartPart, BarAndLineWithSeriesInDocumentOrder) {
    const std::string part = chart_part(
        "<c:title><c:tx><c:rich><a:p><a:r><a:rPr b=\"1\"/><a:t>Sales </a:t></a:r><a:r>"
        "<a:t>&amp; Costs</a:t></a:r></a:p></c:rich></c:tx></c:title>",
        "<c:barChart><c:barDir val=\"col\"/>" +
            ser("<c:tx>" + str_ref("Sheet1!$B$1", pt("0", "Revenue")) + "</c:tx><c:cat>" +
                str_ref("Sheet1!$A$2:$A$3", pt("0", "Q1") + pt("1", "Q2")) + "</c:cat><c:val>" +
                num_ref("Sheet1!$B$2:$B$3", pt("0", "1.5") + pt("1", "-2e3")) + "</c:val>") +
            ser("<c:tx><c:v>Plan</c:v></c:tx>") + "<c:axId val=\"1\"/></c:barChart>" +
            "<c:lineChart>" + ser("<c:tx><c:v></c:v></c:tx>") + "</c:lineChart>" +
            axis("catAx", "Quarter") + axis("valAx", "Amount"));
    // The sheet number, the part name and the placement are the caller's; they must come back
    // unchanged beside what the markup gives.
    const ChartPartInfo info =
        read_chart_part(part, 3, "xl/charts/chart1.xml", two_cell(1, 2, 3, 4));
    EXPECT_EQ(info.part, "xl/charts/chart1.xml");
    EXPECT_EQ(info.sheet, 3u);
    EXPECT_EQ(info.placement, two_cell(1, 2, 3, 4));
    EXPECT_EQ(kind_names(info), (Texts{"bar", "line"}));
    // The title's two text runs are joined with nothing between them, and `&amp;` is decoded. The
    // space comes from the end of the first run.
    EXPECT_EQ(info.title, "Sales & Costs");
    EXPECT_EQ(info.x_axis_title, "Quarter");
    EXPECT_EQ(info.y_axis_title, "Amount");
    ASSERT_EQ(info.series.size(), 3u);
    // Fields in order: the title's formula and cache, then those of the categories, then those of
    // the values. Numbers may have an exponent, so "-2e3" is -2000.
    EXPECT_EQ(info.series[0],
              (ChartSeriesInfo{"Sheet1!$B$1", Texts{"Revenue"}, "Sheet1!$A$2:$A$3",
                               Texts{"Q1", "Q2"}, "Sheet1!$B$2:$B$3", Numbers{1.5, -2000}}));
    // A name written in place of a formula gets the prefix "lit:", which tells it from a cell
    // reference. An empty name still gives "lit:", so it differs from a series with no name.
    EXPECT_EQ(info.series[1], (ChartSeriesInfo{"lit:Plan"}));
    EXPECT_EQ(info.series[2], (ChartSeriesInfo{"lit:"}));
}

// Where Markup Compatibility offers branches, a chart reads the one readers take: one series
// of two offered, one title, one set of points; nothing of a foreign element.
TEST(ChartPart, ReadsTheBranchReadersTake) {
    // Offers two branches. `Requires` names a prefix that the reader does not know, so the
    // fallback is the branch to take and anything read from `choice` is an error.
    const auto alternative = [](const std::string& choice, const std::string& fallback) {
        return "<mc:AlternateContent><mc:Choice Requires=\"zz\">" + choice +
               "</mc:Choice><mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
    };
    const auto title = [](const std::string& text) {
        return "<c:title><c:tx><c:rich><a:p><a:r><a:t>" + text +
               "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    };
    // Alternatives stand at each level: around the chart title, a series, a single point inside
    // the chosen series, a series name and an axis. The series within `x11:e` belongs to a foreign
    // element and must not be read.
    const std::string part = chart_part(
        alternative(title("Ghost"), title("Shown")),
        "<c:barChart>" +
            alternative(ser("<c:val>" + num_ref("S!$B$1:$B$9", pt("0", "9")) + "</c:val>"),
                        ser("<c:val>" +
                            num_ref("S!$B$1:$B$3", pt("0", "1") +
                                                       alternative(pt("1", "8"), pt("1", "2"))) +
                            "</c:val>")) +
            "<x11:e>" + ser("<c:val>" + num_ref("S!$C$1", "") + "</c:val>") + "</x11:e>" +
            ser("<c:tx>" + alternative("<c:v>no</c:v>", "<c:v>yes</c:v>") + "</c:tx>") +
            "</c:barChart>" + alternative(axis("catAx", "Ghost axis"), axis("catAx", "Axis")));
    const ChartPartInfo info = read_chart_part(part, 0, "c.xml", two_cell(0, 0, 1, 1));
    EXPECT_EQ(info.title, "Shown");
    EXPECT_EQ(info.x_axis_title, "Axis");
    // Two series remain: the one from the fallback and the one after the foreign element. Reading
    // both branches would give three, and reading the foreign element another.
    ASSERT_EQ(info.series.size(), 2u);
    EXPECT_EQ(info.series[0].values_ref, "S!$B$1:$B$3");
    // The first point is written plainly and the second comes from the inner fallback. An 8 here
    // would mean that the inner choice had been read.
    EXPECT_EQ(info.series[0].values_cache, (Numbers{1, 2}));
    EXPECT_EQ(info.series[1].title_ref, "lit:yes");
}

TEST(ChartPart, KindsFollowTheElementNames) {
    struct Case {
        std::string plot;
        Texts want;
    };
    // A 3-D bar, line, area or pie chart shares the name of its flat form, while surface, stock
    // and pie-of-pie charts keep their element's name. The prefix does not matter, but letter case
    // and the whole name do, so `BarChart`, `bar3D` and `barChartx` give nothing.
    const Case cases[] = {
        {"<c:bar3DChart/><c:surface3DChart/>", {"bar", "surface3DChart"}},
        {"<c:stockChart></c:stockChart><c:ofPieChart/><c:pie3DChart/>",
         {"stockChart", "ofPieChart", "pie"}},
        {"<c:doughnutChart/><scatterChart/><x:bubbleChart/><c:radarChart/><c:area3DChart/>"
         "<c:line3DChart/><c:areaChart/>",
         {"doughnut", "scatter", "bubble", "radar", "area", "line", "area"}},
        {"<c:barChart/><c:barChart/>", {"bar", "bar"}},  // repeats kept
        {"<c:BarChart/><c:bar3D/><c:barChartx/><c:chart/>", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kind_names(read_chart_part(chart_part("", c.plot), 0, "p", {})), c.want)
            << c.plot;
}

// A title linked to a cell gives its formula and not the cached text; otherwise the text runs give
// it. A title with neither, or with an empty formula, is absent and not an empty string.
TEST(ChartPart, ChartTitle) {
    struct Case {
        std::string head;
        std::optional<std::string> want;
    };
    // In the CDATA case "a<b" is taken as it stands, " c" follows, the comment is skipped although
    // it contains an end tag, and "d" completes "a<b cd".
    const Case cases[] = {
        {"<c:title><c:tx>" + str_ref("Sheet1!$B$1", pt("0", "Cached")) + "</c:tx></c:title>",
         "Sheet1!$B$1"},
        {"<c:title><c:overlay val=\"0\"/></c:title>", std::nullopt},
        {"<c:title><c:tx><c:strRef><c:f></c:f></c:strRef></c:tx></c:title>", std::nullopt},
        {"<c:autoTitleDeleted val=\"1\"/>", std::nullopt},
        {"<c:title><a:t>Cut off</a:t>", "Cut off"},  // unclosed title runs to the plot area
        // Text runs and formulas read as their plain twins.
        {"<c:title><a:r><a:t><![CDATA[a<b]]> c<!--</a:t>-->d</a:t></a:r></c:title>", "a<b cd"},
        {"<c:title><c:tx><c:strRef><c:f><![CDATA[S!$B$1]]><!--x--></c:f></c:strRef></c:tx>"
         "</c:title>",
         "S!$B$1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_chart_part(chart_part(c.head, ""), 0, "p", {}).title, c.want) << c.head;
    // An axis title inside the plot area is not the chart's title.
    EXPECT_EQ(read_chart_part(chart_part("", axis("valAx", "Amount")), 0, "p", {}).title,
              std::nullopt);
}

// Kinds, series and axis titles are sought in the plot area only, so all three stay empty here
// although a bar chart and a titled axis are present. The chart's title is found even after the
// bar chart.
TEST(ChartPart, WithoutPlotAreaOnlyTheTitleIsRead) {
    const ChartPartInfo info = read_chart_part(
        "<c:chartSpace><c:barChart>" + ser("<c:tx><c:v>S</c:v></c:tx>") + "</c:barChart>" +
            "<c:title><a:t>Late</a:t></c:title>" + axis("valAx", "V") + "</c:chartSpace>",
        0, "p", {});
    EXPECT_EQ(info.title, "Late");
    EXPECT_TRUE(info.plot_kinds.empty());
    EXPECT_TRUE(info.series.empty());
    EXPECT_EQ(info.x_axis_title, std::nullopt);
    EXPECT_EQ(info.y_axis_title, std::nullopt);
}

// Checks one series at a time for which formula and which cache survive. Formulas and caches are
// kept apart, so a formula may stand without a cache.
TEST(ChartPart, SeriesReferences) {
    struct Case {
        std::string body;
        ChartSeriesInfo want;
    };
    // Fields left out of an expected record are absent. So `{}` demands a series with nothing in
    // it, which is still a series: the loop insists on exactly one.
    const Case cases[] = {
        // Numeric categories keep their formula only; a string value range keeps no cache.
        {"<c:cat>" + num_ref("S!$A$1:$A$2", pt("0", "1")) + "</c:cat><c:val>" +
             str_ref("S!$B$1:$B$2", pt("0", "x")) + "</c:val>",
         {std::nullopt, std::nullopt, "S!$A$1:$A$2", std::nullopt, "S!$B$1:$B$2", std::nullopt}},
        // Scatter: xVal and yVal stand in for cat and val.
        {"<c:xVal>" + str_ref("S!$A$1", pt("0", "a")) + "</c:xVal><c:yVal>" +
             num_ref("S!$B$1", pt("0", "4")) + "</c:yVal>",
         {std::nullopt, std::nullopt, "S!$A$1", Texts{"a"}, "S!$B$1", Numbers{4}}},
        // A cat of literal points wins over xVal and gives nothing.
        {"<c:cat><c:strLit><c:pt idx=\"0\"><c:v>a</c:v></c:pt></c:strLit></c:cat><c:xVal>" +
             str_ref("S!$A$1", "") + "</c:xVal>",
         {}},
        // A string cache inside a numRef serves as the categories' cache.
        {"<c:cat><c:numRef><c:f>S!$A$1</c:f><c:strCache>" + pt("0", "k") +
             "</c:strCache></c:numRef></c:cat>",
         {std::nullopt, std::nullopt, "S!$A$1", Texts{"k"}}},
        // Empty formulas are absent; caches without points are absent, not empty.
        {"<c:tx>" + str_ref("", "") + "</c:tx><c:val>" + num_ref("", "") + "</c:val>", {}},
        {"<c:tx><c:strRef><c:f>T&amp;1</c:f></c:strRef></c:tx>", {"T&1"}},
        // An element ends where XML ends it: an element of its name inside it (an
        // extension's) is counted, and an end tag may hold white space.
        {"<c:tx><c:extLst><c:ext uri=\"u\"><c:tx>x</c:tx></c:ext></c:extLst>" +
             str_ref("S!$A$1", "") + "</c:tx >",
         {"S!$A$1"}},
        {"<c:val>" + num_ref("S!$B$1", pt("1", "2") + "<c:pt idx=\"0\"><c:v>1</c:v></c:pt\n>") +
             "</c:val\t>",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "S!$B$1", Numbers{1, 2}}},
    };
    for (const Case& c : cases) {
        const auto info = read_chart_part(
            chart_part("", "<c:barChart>" + ser(c.body) + "</c:barChart>"), 0, "p", {});
        ASSERT_EQ(info.series.size(), 1u) << c.body;
        EXPECT_EQ(info.series[0], c.want) << c.body;
    }
    // A self-closing series has nothing; a series outside any chart element is not read.
    const auto info = read_chart_part(
        chart_part("", ser("<c:tx><c:v>x</c:v></c:tx>") + "<c:lineChart><c:ser/></c:lineChart>"), 0,
        "p", {});
    // The outer braces hold one series with every field absent. The stray series before the line
    // chart would have added a second, named "lit:x".
    EXPECT_EQ(info.series, (std::vector<ChartSeriesInfo>{{}}));
}

// Points are ordered by index, and points with equal indexes keep their document order. In the
// second check 7 has no index and no point before it, so it takes 0; "x" makes 8 take 1; then 6
// comes with 0 and 9 with 9. The result is 7, 6, 8, 9.
TEST(ChartPart, CachesOrderedByIndex) {
    // The caches of one series: its categories' strings and its values' numbers.
    const auto caches = [](const std::string& categories, const std::string& values) {
        const auto info = read_chart_part(
            chart_part("", "<c:barChart>" +
                               ser("<c:cat>" + categories + "</c:cat><c:val>" + values +
                                   "</c:val>") +
                               "</c:barChart>"),
            0, "p", {});
        EXPECT_EQ(info.series.size(), 1u);
        // `at` throws if no series was read, where plain indexing would read past the end. The
        // check before it records a failure but does not stop the lambda.
        return std::pair(info.series.at(0).categories_cache, info.series.at(0).values_cache);
    };
    // Text that is no number drops its point: "c" and "N/A" go, and the later points with the same
    // indexes stay. "+5" is a good index and "inf" a good value.
    EXPECT_EQ(caches("", num_ref("f", pt("2", "c") + pt("2", "3") + pt("0", "1") +
                                          pt("1", "N/A") + pt("1", "2") + pt("+5", "inf")))
                  .second,
              (Numbers{1, 2, 3, std::numeric_limits<double>::infinity()}));
    // A missing or unreadable idx counts the points kept before it; gaps stay closed.
    EXPECT_EQ(caches("", num_ref("f",
                                 "<c:pt><c:v>7</c:v></c:pt><c:pt idx=\"x\"><c:v>8</c:v>"
                                 "</c:pt>" +
                                     pt("0", "6") + pt("9", "9") + "<c:pt idx=\"1\"/>"))
                  .second,
              (Numbers{7, 6, 8, 9}));
    // A string point without a value is kept as an empty string, whereas a number point without
    // one is dropped, like the self-closing point above.
    EXPECT_EQ(caches(str_ref("f", pt("5", "b") + "<c:pt idx=\"0\"></c:pt>"), "").first,
              (Texts{"", "b"}));
    EXPECT_EQ(caches(str_ref("f", ""), "").first, std::nullopt);
    // Cached numbers are stricter than an anchor's: a leading space spoils " 1", and a comma
    // spoils "1,5". With no point left the cache is absent rather than empty.
    EXPECT_EQ(caches("", num_ref("f", pt("0", " 1") + pt("1", "1,5"))).second, std::nullopt);
    // A cache left open runs to the end of its reference.
    EXPECT_EQ(caches("<c:strRef><c:strCache>" + pt("1", "a&lt;b") + pt("0", "z") + "</c:strRef>",
                     "")
                  .first,
              (Texts{"z", "a<b"}));
}

// A category or date axis gives the x title wherever it stands, and the value axis then gives y.
// Where no titled category axis exists, the first titled value axis gives x and the second y.
TEST(ChartPart, AxisTitles) {
    struct Case {
        std::string axes;
        std::optional<std::string> x, y;
    };
    // Only axes with a title text take part: beside an untitled category axis, "V" becomes the x
    // title. A title that is only a formula gives nothing, unlike the chart's own, and a series
    // axis is passed over.
    const Case cases[] = {
        {axis("valAx", "V") + axis("catAx", "C"), "C", "V"},
        {axis("valAx", "X") + axis("valAx", "Y"), "X", "Y"},  // scatter
        {axis("catAx", "") + axis("valAx", "V"), "V", std::nullopt},
        {axis("dateAx", "D") + axis("valAx", "V"), "D", "V"},
        {axis("catAx", "C"), "C", std::nullopt},
        {"<c:valAx><c:title><c:tx><c:strRef><c:f>S!$A$1</c:f></c:strRef></c:tx></c:title>"
         "</c:valAx>",
         std::nullopt, std::nullopt},
        {"<c:serAx><c:title><a:t>S</a:t></c:title></c:serAx>", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto info = read_chart_part(chart_part("", "<c:barChart/>" + c.axes), 0, "p", {});
        EXPECT_EQ(info.x_axis_title, c.x) << c.axes;
        EXPECT_EQ(info.y_axis_title, c.y) << c.axes;
    }
}

// As for the anchors: parts of 4 MiB tell a linear walk from a quadratic one by hours.
TEST(ChartPart, HostilePartsTakeLinearTime) {
    const std::size_t n = 1 << 22;
    // Series that never close, each holding an open cache. A reader that looked for the missing
    // end tag from each start would scan the rest of the part every time.
    std::string series;
    while (series.size() < n)
        series += "<c:ser><c:val><c:numRef><c:numCache><c:pt idx=\"1\"><c:v>1</c:v></c:pt>";
    // Starts of end tags that are never completed, each of which invites a search for its name or
    // its '>'.
    std::string close_runs;
    while (close_runs.size() < n)
        close_runs += "</";
    // The noise is placed in turn in the title, a formula, the plot area, a chart, a series name
    // and an axis title, so that each of those searches meets it.
    const std::vector<std::string> parts = {
        chart_part("<c:title>" + std::string(n, '<'), std::string(n, '<')),
        chart_part("<c:title>" + std::string(n, '<') + "</c:title>", ""),
        chart_part("<c:title><c:f>" + close_runs + "</c:f></c:title>", ""),
        chart_part("", "<c:barChart>" + std::string(n, '<')),
        chart_part("", "<c:barChart>" + series),
        chart_part("", "<c:barChart><c:ser><c:tx><c:v>" + close_runs + "</c:v></c:tx></c:ser>"),
        chart_part("", "<c:barChart>" + std::string(n, 'x') + std::string(n, ':')),
        chart_part("", "<c:valAx><c:title>" + std::string(n, '<') + "</c:title></c:valAx>"),
    };
    for (const std::string& part : parts) {
        const auto info = read_chart_part(part, 0, "p", {});
        // No part opens more than one chart element, so a second kind could only come from reading
        // the same text twice.
        EXPECT_LE(info.plot_kinds.size(), 1u);
    }
}

TEST(DrawingAndChartReaders, RandomMarkupNeverReadsOutOfBounds) {
    // Documents glued from the readers' own tokens, cut anywhere: under the sanitizers any
    // read past a range fails; everywhere the record counts stay within what the text holds.
    const std::vector<std::string> tokens = {"<xdr:twoCellAnchor>",
                                             "</xdr:twoCellAnchor>",
                                             "<oneCellAnchor editAs='x'>",
                                             "</oneCellAnchor>",
                                             "<absoluteAnchor/>",
                                             "<c:chart r:id=\"a\"/>",
                                             "<a:blip r:embed='b'>",
                                             "<xdr:from>",
                                             "</xdr:from>",
                                             "<to>",
                                             "</to>",
                                             "<col>",
                                             "</col>",
                                             "<row>",
                                             "</row>",
                                             "<colOff>",
                                             "-",
                                             "7",
                                             "<xdr:ext cx=\" 1\"/>",
                                             "<c:plotArea>",
                                             "</c:plotArea>",
                                             "<c:barChart>",
                                             "</c:barChart>",
                                             "<c:surfaceChart/>",
                                             "<c:ser>",
                                             "</c:ser>",
                                             "<c:ser/>",
                                             "<c:tx>",
                                             "</c:tx>",
                                             "<c:cat>",
                                             "</c:cat>",
                                             "<c:val>",
                                             "<c:strRef>",
                                             "<c:numRef>",
                                             "<c:f>",
                                             "</c:f>",
                                             "<c:strCache>",
                                             "<c:numCache>",
                                             "</c:numCache>",
                                             "<c:pt idx=\"2\">",
                                             "<c:pt>",
                                             "</c:pt>",
                                             "<c:v>",
                                             "</c:v>",
                                             "<c:title>",
                                             "</c:title>",
                                             "<a:t>",
                                             "</a:t>",
                                             "<c:valAx>",
                                             "</c:valAx>",
                                             "<c:catAx>",
                                             "<",
                                             ">",
                                             "/",
                                             ":",
                                             "\"",
                                             "'",
                                             "&amp;",
                                             "<!--",
                                             "<?x",
                                             "</"};
    // The fixed seed makes each run produce the same documents, so a failure can be repeated; the
    // document is also printed with it.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string doc;
        // From 0 to 23 tokens, so the empty document is tried as well.
        const int count = static_cast<int>(rng() % 24);
        for (int i = 0; i < count; ++i)
            doc += tokens[rng() % tokens.size()];
        // Cuts at any length from 0 to the whole, often in the middle of a tag. The `+ 1` allows
        // the uncut document and avoids a division by zero when it is empty.
        doc.resize(rng() % (doc.size() + 1));
        // Counts by moving on one character after each hit, so overlapping hits count too and the
        // bound is never too low.
        const auto occurrences = [&](std::string_view needle) {
            std::size_t n = 0;
            for (std::size_t at = doc.find(needle); at != std::string::npos;
                 at = doc.find(needle, at + 1))
                ++n;
            return n;
        };
        // A record needs an `r:id` or `r:embed` of its own, so there cannot be more records than
        // such names in the text, however the anchors nest.
        EXPECT_LE(read_drawing_chart_anchors(doc).size(), occurrences("r:id")) << doc;
        EXPECT_LE(read_drawing_image_anchors(doc).size(), occurrences("r:embed")) << doc;
        const auto info = read_chart_part(doc, 0, "p", {});
        // A loose bound, since end tags contain "ser" as well. What it catches is a series
        // reported again and again from the same text.
        EXPECT_LE(info.series.size(), occurrences("ser")) << doc;
        // The search heeds letter case, so `c:chart` does not raise the bound; the capital occurs
        // only in names such as `barChart` and `surfaceChart`.
        EXPECT_LE(info.plot_kinds.size(), occurrences("Chart")) << doc;
    }
}
