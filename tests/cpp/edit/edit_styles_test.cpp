// Edited styles merged into a package's styles part: records appended only when given and
// once each, numbered after the children the part really holds, counts rewritten in place,
// lists opened or created where needed, and date formats for date cells.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "edit/overlay/style_merge.hpp"

using namespace belvo;
using edit::StyleMerge;

namespace {

// 3 fonts, 2 fills, 2 borders, 4 cell formats; one custom number format.
const std::string kStyles =
    "<?xml version=\"1.0\"?><styleSheet xmlns=\"m\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"0.000\"/></numFmts>"
    "<fonts count=\"3\"><font><sz val=\"11\"/></font><font><b/></font><font><i/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"2\"><border/><border><left/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"170\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"4\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"0\">"
    "<alignment horizontal=\"center\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

StyleMerge open(std::string part) {
    auto merge = StyleMerge::open(std::move(part), "xl/styles.xml");
    EXPECT_TRUE(merge.has_value());
    return std::move(*merge);
}

std::string between(const std::string& s, std::string_view from, std::string_view to) {
    const std::size_t a = s.find(from);
    const std::size_t b = s.find(to, a);
    if (a == std::string::npos || b == std::string::npos) return "(missing)";
    return s.substr(a, b + to.size() - a);
}

write::StyleSpec bold() {
    write::StyleSpec s;
    s.font = write::FontSpec{};
    s.font->b = true;
    return s;
}

}  // namespace

TEST(StyleMerge, ABoldFontIsTheFourthFontAndTheFifthCellFormat) {
    StyleMerge merge = open(kStyles);
    EXPECT_EQ(merge.xf_of(bold()), 4u);
    EXPECT_EQ(merge.xf_of(bold()), 4u);  // equal styles share one record
    EXPECT_EQ(merge.xf_of(write::StyleSpec{}), 0u);
    EXPECT_TRUE(merge.changed());
    const std::string out = *merge.finish();
    EXPECT_EQ(between(out, "<fonts", "</fonts>"),
              "<fonts count=\"4\"><font><sz val=\"11\"/></font><font><b/></font><font><i/></font>"
              "<font><b val=\"1\" /></font></fonts>");
    EXPECT_NE(out.find("<cellXfs count=\"5\">"), std::string::npos);
    EXPECT_NE(out.find("<xf numFmtId=\"0\" fontId=\"3\" fillId=\"0\" borderId=\"0\" "
                       "applyFont=\"1\" pivotButton=\"0\" quotePrefix=\"0\" xfId=\"0\" /></cellXfs>"),
              std::string::npos);
    // Every other byte stays: fills, borders, the other lists, the counts left alone.
    EXPECT_EQ(out.substr(0, out.find("<fonts")), kStyles.substr(0, kStyles.find("<fonts")));
    EXPECT_EQ(between(out, "<fills", "</cellStyleXfs>"), between(kStyles, "<fills", "</cellStyleXfs>"));
    EXPECT_EQ(between(out, "<cellStyles", "</styleSheet>"),
              between(kStyles, "<cellStyles", "</styleSheet>"));
}

TEST(StyleMerge, OnlyGivenPartsAreAppendedAndEachOnce) {
    StyleMerge merge = open(kStyles);
    write::StyleSpec fill;
    fill.fill = write::PatternFill{"solid", write::RgbColor{0xFFFF0000u}, std::nullopt};
    write::StyleSpec custom;
    custom.num_fmt = "0.0000";
    write::StyleSpec builtin;
    builtin.num_fmt = "0.00";
    write::StyleSpec both = custom;
    both.fill = fill.fill;
    EXPECT_EQ(merge.xf_of(fill), 4u);
    EXPECT_EQ(merge.xf_of(custom), 5u);
    EXPECT_EQ(merge.xf_of(builtin), 6u);
    EXPECT_EQ(merge.xf_of(both), 7u);
    const std::string out = *merge.finish();
    EXPECT_EQ(between(out, "<fonts", "</fonts>"), between(kStyles, "<fonts", "</fonts>"));
    EXPECT_EQ(between(out, "<borders", "</borders>"), between(kStyles, "<borders", "</borders>"));
    EXPECT_NE(out.find("<fills count=\"3\">"), std::string::npos);
    // A custom code gets an id above the part's largest; a built-in code keeps its own.
    EXPECT_EQ(between(out, "<numFmts", "</numFmts>"),
              "<numFmts count=\"2\"><numFmt numFmtId=\"170\" formatCode=\"0.000\"/>"
              "<numFmt numFmtId=\"171\" formatCode=\"0.0000\" /></numFmts>");
    EXPECT_NE(out.find("<xf numFmtId=\"171\" fontId=\"0\" fillId=\"0\""), std::string::npos);
    EXPECT_NE(out.find("<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\""), std::string::npos);
    EXPECT_NE(out.find("<xf numFmtId=\"171\" fontId=\"0\" fillId=\"2\""), std::string::npos);
    EXPECT_NE(out.find("<cellXfs count=\"8\">"), std::string::npos);
}

TEST(StyleMerge, CountsAreTheChildrenWhateverCountSays) {
    // count claims 9 fonts and 1 cell format; the part holds 1 font and 2 cell formats, and
    // its fills list has no count at all.
    const std::string lying =
        "<styleSheet><fonts count=\"9\"><font/></fonts><fills><fill/><fill/></fills>"
        "<borders count=\"1\"><border/></borders><cellXfs count=\"1\"><xf/><xf/></cellXfs>"
        "</styleSheet>";
    StyleMerge merge = open(lying);
    write::StyleSpec s = bold();
    s.fill = write::PatternFill{"solid", std::nullopt, std::nullopt};
    EXPECT_EQ(merge.xf_of(s), 2u);
    const std::string out = *merge.finish();
    EXPECT_NE(out.find("<fonts count=\"2\"><font/><font>"), std::string::npos);
    EXPECT_NE(out.find("<fills><fill/><fill/><fill>"), std::string::npos);
    EXPECT_NE(out.find("fontId=\"1\" fillId=\"2\" borderId=\"0\""), std::string::npos);
    EXPECT_NE(out.find("<cellXfs count=\"3\"><xf/><xf/><xf "), std::string::npos);
}

TEST(StyleMerge, ClosedUpAndMissingListsAreOpenedOrCreated) {
    const std::string sparse =
        "<x:styleSheet xmlns:x=\"m\"><x:fonts count=\"1\"><x:font/></x:fonts><x:fills count=\"2\">"
        "<x:fill/><x:fill/></x:fills><x:borders count=\"0\"/><x:cellXfs count=\"1\"><x:xf/>"
        "</x:cellXfs></x:styleSheet>";
    StyleMerge merge = open(sparse);
    write::StyleSpec s;
    s.num_fmt = "0.0%";
    s.border = write::BorderSpec{};
    EXPECT_EQ(merge.xf_of(s), 1u);
    const std::string out = *merge.finish();
    // numFmts created before fonts; the closed-up borders opened with the registry's default
    // border first (so border 0 exists) and the given one after it.
    EXPECT_EQ(out.find("<x:numFmts count=\"1\"><x:numFmt numFmtId=\"164\" formatCode=\"0.0%\" />"
                       "</x:numFmts><x:fonts"),
              out.find("<x:numFmts"));
    EXPECT_NE(out.find("<x:borders count=\"2\"><x:border>"), std::string::npos);
    EXPECT_NE(out.find("</x:border><x:border outline=\"0\" /></x:borders>"), std::string::npos);
    EXPECT_NE(out.find("<x:xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"1\""),
              std::string::npos);
    EXPECT_FALSE(StyleMerge::open(std::string("<styleSheet><fonts count=\"1\"><font/>"), "xl/styles.xml"));
    // A list inside another one's start tag: refused, not spliced over itself.
    auto nested = StyleMerge::open(std::string(
        "<styleSheet><fonts count=\"<fills/>\"><font/></fonts><borders><border/></borders>"
        "<cellXfs><xf/></cellXfs></styleSheet>"),
        "xl/styles.xml");
    if (nested) {
        write::StyleSpec filled;
        filled.fill = write::PatternFill{"solid", std::nullopt, std::nullopt};
        filled.font = write::FontSpec{};
        (void)nested->xf_of(filled);
        EXPECT_FALSE(nested->finish());
    }
}

TEST(StyleMerge, DateCellsGetADateFormatCopyOncePerSourceFormat) {
    StyleMerge merge = open(kStyles);
    EXPECT_EQ(merge.date_xf(1, {45322}), 1u);  // already shows a date
    EXPECT_EQ(merge.date_xf(0, {45322}), 4u);
    EXPECT_EQ(merge.date_xf(0, {45323}), 4u);
    EXPECT_EQ(merge.date_xf(0, {45322.25}), 5u);  // with a time
    EXPECT_EQ(merge.date_xf(2, {45322}), 6u);     // a custom code that is no date
    EXPECT_EQ(merge.date_xf(3, {45322}), 7u);
    // No such format: it reads as the first one, whose copy shows the date.
    EXPECT_EQ(merge.date_xf(99, {45322}), 4u);
    const std::string out = *merge.finish();
    EXPECT_NE(out.find("<cellXfs count=\"8\">"), std::string::npos);
    EXPECT_NE(out.find("<xf applyNumberFormat=\"1\" numFmtId=\"14\" fontId=\"0\" fillId=\"0\" "
                       "borderId=\"0\" xfId=\"0\"/><xf applyNumberFormat=\"1\" numFmtId=\"22\""),
              std::string::npos);
    // The copy keeps the source's fonts and children, its number format replaced and applied.
    EXPECT_NE(out.find("<xf numFmtId=\"14\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" "
                       "applyNumberFormat=\"1\"><alignment horizontal=\"center\"/></xf></cellXfs>"),
              std::string::npos);
    // A format appended for a style is copied as a record.
    StyleMerge styled = open(kStyles);
    EXPECT_EQ(styled.date_xf(styled.xf_of(bold()), {1.5}), 5u);
    EXPECT_NE((*styled.finish()).find("<xf numFmtId=\"22\" fontId=\"3\""), std::string::npos);
}

TEST(StyleMerge, AStylesPartWithoutCellFormatsGetsTheFirstBeforeADatesCopy) {
    for (const std::string& part :
         {std::string("<styleSheet><fonts count=\"1\"><font/></fonts></styleSheet>"),
          std::string("<styleSheet><cellXfs count=\"0\"/></styleSheet>")}) {
        StyleMerge merge = open(part);
        EXPECT_EQ(merge.date_xf(0, {45322}), 1u) << part;
        EXPECT_EQ(merge.date_xf(5, {45322}), 1u) << part;
        const std::string out = *merge.finish();
        EXPECT_NE(out.find("<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\""),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("<xf numFmtId=\"14\" fontId=\"0\""), std::string::npos) << out;
    }
}

TEST(StyleMerge, WithoutAStylesPartTheWritersPartIsWritten) {
    auto merge = StyleMerge::open(std::nullopt, "xl/styles.xml");
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->xf_of(write::StyleSpec{}), 0u);
    EXPECT_FALSE(merge->changed());
    EXPECT_EQ(merge->xf_of(bold()), 1u);
    EXPECT_EQ(merge->date_xf(0, {2.0}), 2u);
    EXPECT_EQ(merge->date_xf(2, {2.0}), 2u);
    const std::string out = *merge->finish();
    EXPECT_NE(out.find("<fonts count=\"2\">"), std::string::npos);
    EXPECT_NE(out.find("<cellXfs count=\"3\">"), std::string::npos);
}

TEST(StyleMerge, FormatsAddedFollowEveryIndexTheCellsNameWhereThePartHoldsNone) {
    // Cells name formats 1 and 2: both stay copies of the first, showing numbers as they are,
    // and a date in either takes the first's date copy.
    const std::string writers_first =
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" pivotButton=\"0\" "
        "quotePrefix=\"0\" xfId=\"0\" />";
    const std::string seeded_first =
        "<x:xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" pivotButton=\"0\" "
        "quotePrefix=\"0\" xfId=\"0\" />";
    const struct {
        std::optional<std::string> part;
        std::string list;   // the cellXfs start tag the save writes
        std::string first;  // format 0 as written
    } cases[] = {
        {std::nullopt, "<cellXfs count=\"5\">", writers_first},
        {std::string("<x:styleSheet xmlns:x=\"m\"><x:fonts count=\"1\"><x:font/></x:fonts>"
                     "<x:fills count=\"2\"><x:fill/><x:fill/></x:fills><x:borders count=\"1\">"
                     "<x:border/></x:borders><x:cellXfs count=\"0\"/></x:styleSheet>"),
         "<x:cellXfs count=\"5\">", seeded_first},
    };
    for (const auto& c : cases) {
        auto merge = StyleMerge::open(c.part, "xl/styles.xml", 3);
        ASSERT_TRUE(merge);
        EXPECT_EQ(merge->date_xf(1, {2.0}), 3u);
        EXPECT_EQ(merge->date_xf(2, {2.0}), 3u);
        EXPECT_EQ(merge->date_xf(0, {2.0}), 3u);
        EXPECT_EQ(merge->xf_of(bold()), 4u);
        const std::string out = *merge->finish();
        EXPECT_NE(out.find(c.list + c.first + c.first + c.first + "<"), std::string::npos) << out;
    }
    // The copies alone leave the part as it was.
    auto unchanged = StyleMerge::open(std::nullopt, "xl/styles.xml", 3);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->xf_of(write::StyleSpec{}), 0u);
    EXPECT_FALSE(unchanged->changed());
}
