// Sparkline groups: what the byte scan takes from a worksheet part, the exact extension
// block the splice writes, and where the block lands in parts of every shape.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "features/sparklines/sparklines.hpp"

using namespace belvo;
using namespace belvo::features;

namespace {

constexpr std::string_view kUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";
const std::string kOpen =
    std::string("<ext uri=\"") + std::string(kUri) +
    "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
    "<x14:sparklineGroups xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
const std::string kClose = "</x14:sparklineGroups></ext>";

std::string splice(std::string_view part, const std::vector<SparklineGroup>& groups) {
    auto out = splice_sparkline_groups(part, groups);
    if (!out) return "error:" + out.error().message;
    return *out;
}

TEST(SparklinesRead, GroupFieldsAndDefaults) {
    const std::string part =
        "<worksheet><!-- sparklineGroup --><extLst><ext uri=\"x\"><x14:sparklineGroups>"
        "<x14:sparklineGroup type=\"column\" displayEmptyCellsAs=\"span&amp;\" markers=\"true\" "
        "high=\"1\" low=\"TRUE\"><x14:colorSeries rgb=\"ff376092\"/><x14:colorNegative "
        "theme=\"5\"/><x14:sparklines><x14:sparkline><xm:f>'A&amp;B'!A1:C1</xm:f>"
        "<xm:sqref>D1</xm:sqref></x14:sparkline><x14:sparkline><xm:f>S!A2:C2</xm:f>"
        "</x14:sparkline></x14:sparklines></x14:sparklineGroup>"
        "<x14:sparklineGroup type=\"Column\"/>"
        "<x14:sparklineGroup type=\"stacked\"><x14:colorSeries rgb=\"1\"/></x14:sparklineGroup>"
        "</x14:sparklineGroups></ext></extLst></worksheet>";
    const auto groups = read_sparkline_groups(part);
    ASSERT_EQ(groups.size(), 3u);
    SparklineGroup first;
    first.kind = SparklineKind::Column;
    first.sparklines = {{"'A&B'!A1:C1", "D1"}, {"S!A2:C2", ""}};
    first.color_series = "ff376092";
    first.markers = true;
    first.high = true;
    first.display_empty_as = "span&";
    EXPECT_EQ(groups[0], first);
    EXPECT_EQ(groups[1], SparklineGroup{});  // unknown type, no attributes, no children
    EXPECT_EQ(groups[2].kind, SparklineKind::Stacked);
    EXPECT_EQ(groups[2].color_series, "1");
    EXPECT_TRUE(groups[2].sparklines.empty());

    // Invalid UTF-8 becomes U+FFFD; it never fails the read.
    const auto lossy = read_sparkline_groups(
        "<x14:sparklineGroup displayEmptyCellsAs=\"\xff\"><x14:sparklines><x14:sparkline>"
        "<xm:f>A\xff"
        "B</xm:f></x14:sparkline></x14:sparklines></x14:sparklineGroup>");
    ASSERT_EQ(lossy.size(), 1u);
    EXPECT_EQ(lossy[0].display_empty_as, "\xEF\xBF\xBD");
    EXPECT_EQ(lossy[0].sparklines, (std::vector<Sparkline>{{"A\xEF\xBF\xBD"
                                                            "B",
                                                            ""}}));

    // A '>' inside a quoted value is text: the attributes after it are read.
    const auto quoted = read_sparkline_groups(
        "<x14:sparklineGroup note=\"a>b\" type=\"column\" markers=\"1\"><x14:colorSeries "
        "tint='>' rgb=\"FF00FF00\"/></x14:sparklineGroup>");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].kind, SparklineKind::Column);
    EXPECT_TRUE(quoted[0].markers);
    EXPECT_EQ(quoted[0].color_series, "FF00FF00");

    EXPECT_TRUE(
        read_sparkline_groups("<worksheet><extLst><ext uri=\"a\"/></extLst></worksheet>").empty());
    EXPECT_TRUE(
        read_sparkline_groups("<!-- <x14:sparklineGroups/> --><x:sparklineGroups/>").empty());
    // A commented-out group is no group; one whose sparklines are commented out has none.
    const auto commented = read_sparkline_groups(
        "<x14:sparklineGroups><!-- <x14:sparklineGroup type=\"column\"/> -->"
        "<x14:sparklineGroup><x14:sparklines><!--<x14:sparkline><xm:f>A1</xm:f>"
        "</x14:sparkline>--></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups>");
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(commented[0].kind, SparklineKind::Line);
    EXPECT_TRUE(commented[0].sparklines.empty());

    // A sparkline ends where XML ends it: at an end tag with white space before its '>', or
    // at its own tag; it never reads the next one's data.
    const auto ends = read_sparkline_groups(
        "<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>A1</xm:f></x14:sparkline >"
        "<x14:sparkline/><x14:sparkline><xm:sqref>B2</xm:sqref></x14:sparkline\n>"
        "</x14:sparklines></x14:sparklineGroup>");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].sparklines, (std::vector<Sparkline>{{"A1", ""}, {"", ""}, {"", "B2"}}));
}

// A reader takes the branch it reads of each alternative and the extension's own elements:
// SpreadsheetML's look-alikes (unprefixed) and the branches it passes over are none of the
// groups'.
TEST(SparklinesRead, BranchReadersTakeAndExtensionElementsAlone) {
    const std::string mc =
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    const auto group = [](std::string_view f) {
        return "<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>" + std::string(f) +
               "</xm:f></x14:sparkline></x14:sparklines></x14:sparklineGroup>";
    };
    const auto alternate = [&](std::string_view requires_, const std::string& choice,
                               const std::string& fallback) {
        return "<mc:AlternateContent" + mc + "><mc:Choice Requires=\"" + std::string(requires_) +
               "\">" + choice + "</mc:Choice><mc:Fallback>" + fallback +
               "</mc:Fallback></mc:AlternateContent>";
    };
    struct Case {
        std::string part;
        std::vector<std::string> sources;
    };
    const Case cases[] = {
        {alternate("x14", group("A1"), group("Z9")), {"A1"}},
        {alternate("zz", group("Z9"), group("A1")), {"A1"}},
        {alternate("x14", group("A1"), group("Z9") + group("Z8")), {"A1"}},
        {"<sparklineGroup><sparklines><sparkline><xm:f>Z9</xm:f></sparkline></sparklines>"
         "</sparklineGroup>" +
             group("A1"),
         {"A1"}},
        {"<x14:sparklineGroup><x14:sparklines>" +
             alternate("x14", "<x14:sparkline><xm:f>A1</xm:f></x14:sparkline>",
                       "<x14:sparkline><xm:f>Z9</xm:f></x14:sparkline>") +
             "<sparkline><xm:f>Z8</xm:f></sparkline></x14:sparklines></x14:sparklineGroup>",
         {"A1"}},
        {"<x14:sparklineGroup><x14:sparklines><x14:sparkline>" +
             alternate("x14", "<xm:f>A1</xm:f>", "<xm:f>Z9</xm:f>") +
             "</x14:sparkline></x14:sparklines></x14:sparklineGroup>",
         {"A1"}},
        {"<x14:sparklineGroup><x14:sparklines><x14:sparkline><f>Z9</f></x14:sparkline>"
         "</x14:sparklines></x14:sparklineGroup>",
         {""}},
    };
    for (const Case& c : cases) {
        const auto groups = read_sparkline_groups(c.part);
        ASSERT_EQ(groups.size(), 1u) << c.part;
        std::vector<std::string> sources;
        for (const Sparkline& s : groups[0].sparklines)
            sources.push_back(s.source);
        EXPECT_EQ(sources, c.sources) << c.part;
    }
    const auto colours = read_sparkline_groups(
        "<x14:sparklineGroup>" +
        alternate("x14", "<x14:colorSeries rgb=\"A\"/>", "<x14:colorSeries rgb=\"Z\"/>") +
        "<colorNegative rgb=\"Z\"/></x14:sparklineGroup>");
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].color_series, "A");
    EXPECT_EQ(colours[0].color_negative, std::nullopt);
}

TEST(SparklinesSplice, BlockBytes) {
    SparklineGroup g;
    g.kind = SparklineKind::Stacked;
    g.sparklines = {{"'a&b'!A1:B1", "C<1"}};
    g.color_series = "FF0000";
    g.color_negative = "0\"0";
    g.markers = g.high = g.low = true;
    g.display_empty_as = "z\"ero";
    SparklineGroup plain;
    const std::string out = splice("<worksheet></worksheet>", {g, plain});
    EXPECT_EQ(out, "<worksheet><extLst>" + kOpen +
                       "<x14:sparklineGroup type=\"stacked\" displayEmptyCellsAs=\"z&quot;ero\" "
                       "markers=\"1\" high=\"1\" low=\"1\"><x14:colorSeries rgb=\"FF0000\"/>"
                       "<x14:colorNegative rgb=\"0&quot;0\"/><x14:sparklines><x14:sparkline>"
                       "<xm:f>'a&amp;b'!A1:B1</xm:f><xm:sqref>C&lt;1</xm:sqref></x14:sparkline>"
                       "</x14:sparklines></x14:sparklineGroup>"
                       "<x14:sparklineGroup type=\"line\" displayEmptyCellsAs=\"gap\">"
                       "<x14:sparklines></x14:sparklines></x14:sparklineGroup>" +
                       kClose + "</extLst></worksheet>");
    EXPECT_EQ(kOpen.size(), 208u);
    // What was spliced reads back.
    EXPECT_EQ(read_sparkline_groups(out), (std::vector<SparklineGroup>{g, plain}));
}

TEST(SparklinesSplice, WhereTheBlockGoes) {
    const std::string block = kOpen + kClose;
    // The block where SpreadsheetML's elements carry the prefix `x:`.
    const std::string x_block = "<x:" + kOpen.substr(1) + "</x14:sparklineGroups></x:ext>";
    const std::string old_ext =
        "<ext uri=\"" + std::string(kUri) + "\"><x14:sparklineGroups/></ext>";
    const std::string other = "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><a/></ext>";
    struct Case {
        std::string part;
        std::string expected;
    };
    const Case cases[] = {
        // Replaced in place, every other byte kept; a second one removed.
        {"<worksheet>\n<x:extLst>" + other + old_ext + "<b/>" + old_ext +
             "</x:extLst>\n</worksheet>",
         "<worksheet>\n<x:extLst>" + other + block + "<b/></x:extLst>\n</worksheet>"},
        {"<x:worksheet><x:extLst>" + old_ext + "</x:extLst></x:worksheet>",
         "<x:worksheet><x:extLst>" + block + "</x:extLst></x:worksheet>"},
        // Appended after the other extensions.
        {"<worksheet><extLst>" + other + "</extLst></worksheet>",
         "<worksheet><extLst>" + other + block + "</extLst></worksheet>"},
        // A self-closing extension list becomes a plain one with its prefix.
        {"<worksheet><x:extLst/></worksheet>",
         "<worksheet><x:extLst>" + x_block + "</x:extLst></worksheet>"},
        {"<worksheet><extLst/></worksheet>",
         "<worksheet><extLst>" + block + "</extLst></worksheet>"},
        // The new extension takes the prefix of the list it goes into.
        {"<worksheet><x:extLst>" + other + "</x:extLst></worksheet>",
         "<worksheet><x:extLst>" + other + x_block + "</x:extLst></worksheet>"},
        {"<worksheet><sheetData/></worksheet>",
         "<worksheet><sheetData/><extLst>" + block + "</extLst></worksheet>"},
        // An extension list never closed: the block is appended to the whole part.
        {"<worksheet><extLst>", "<worksheet><extLst>" + block},
        // A root written with a prefix takes a list with that prefix; end tags with white
        // space close what they name, and a foreign element of the name is none.
        {"<x:worksheet><x:sheetData/></x:worksheet>",
         "<x:worksheet><x:sheetData/><x:extLst>" + x_block + "</x:extLst></x:worksheet>"},
        {"<worksheet><sheetData/></worksheet\n>",
         "<worksheet><sheetData/><extLst>" + block + "</extLst></worksheet\n>"},
        {"<worksheet><extLst>" + other + "</extLst ></worksheet>",
         "<worksheet><extLst>" + other + block + "</extLst ></worksheet>"},
        {"<worksheet><x11:extLst/><x11:worksheet/></worksheet>",
         "<worksheet><x11:extLst/><x11:worksheet/><extLst>" + block + "</extLst></worksheet>"},
        {"<worksheet><sheetData/>", "error:worksheet part has no </worksheet>"},
        {"<x11:worksheet></x11:worksheet>", "error:worksheet part has no </worksheet>"},
        // Markup inside comments, CDATA sections and processing instructions is text: it is
        // neither an extension list to splice into nor an extension to replace.
        {"<worksheet><!-- <extLst> --><sheetData/></worksheet>",
         "<worksheet><!-- <extLst> --><sheetData/><extLst>" + block + "</extLst></worksheet>"},
        {"<worksheet><?pi <extLst>?><![CDATA[<extLst>]]></worksheet>",
         "<worksheet><?pi <extLst>?><![CDATA[<extLst>]]><extLst>" + block +
             "</extLst></worksheet>"},
        {"<worksheet><extLst><!-- " + old_ext + " </extLst> --></extLst></worksheet>",
         "<worksheet><extLst><!-- " + old_ext + " </extLst> -->" + block + "</extLst></worksheet>"},
        {"<worksheet><extLst>" + old_ext + "<!--</ext>--></extLst></worksheet>",
         "<worksheet><extLst>" + block + "<!--</ext>--></extLst></worksheet>"},
        {"<worksheet><!-- </worksheet> --></worksheet>",
         "<worksheet><!-- </worksheet> --><extLst>" + block + "</extLst></worksheet>"},
        // An open list of a part that ends inside a tag or a comment has nowhere to take the
        // block.
        {"<worksheet><extLst><?pi",
         "error:worksheet part ends inside a tag, comment, CDATA "
         "section or processing instruction"},
        {"<worksheet><extLst><ext ",
         "error:worksheet part ends inside a tag, comment, CDATA "
         "section or processing instruction"},
        // "<!-->" opens a comment that never ends ("-->" may not overlap "<!--").
        {"<worksheet><extLst><!-->",
         "error:worksheet part ends inside a tag, comment, CDATA "
         "section or processing instruction"},
        // A tag cut off by the next '<' is no tag: the block goes after it, and a second
        // splice replaces the block, not the broken tag.
        {"<worksheet><extLst><ext </extLst></worksheet>",
         "<worksheet><extLst><ext " + block + "</extLst></worksheet>"},
        {"<worksheet><extLst><ext " + block + "</extLst></worksheet>",
         "<worksheet><extLst><ext " + block + "</extLst></worksheet>"},
        // A '>' inside a quoted value does not end a tag: the extension is found by its
        // `uri` after it and replaced, and the self-closing list is taken as one.
        {"<worksheet><extLst><ext note=\"a>b\" uri=\"" + std::string(kUri) +
             "\"/></extLst></worksheet>",
         "<worksheet><extLst>" + block + "</extLst></worksheet>"},
        {"<worksheet><extLst note='a>b'/></worksheet>",
         "<worksheet><extLst>" + block + "</extLst></worksheet>"},
        // Nested or unclosed sparkline extensions are refused rather than cut: removing one
        // the end of the part cuts off would leave a tag it cut off running to that end.
        {"<worksheet><extLst>" + old_ext + "<ext uri=\"" + std::string(kUri) + "\"<ext uri=\"" +
             std::string(kUri) + "\"",
         "error:worksheet part has nested or unclosed sparkline extensions"},
        {"<worksheet><extLst><ext uri=\"" + std::string(kUri) + "\">" + old_ext +
             "</extLst></worksheet>",
         "error:worksheet part has nested or unclosed sparkline extensions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splice(c.part, {}), c.expected) << c.part;
}

}  // namespace
