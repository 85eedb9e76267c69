// The styles part's index: where its lists stand, their counts and children, the custom
// number formats and each cell format's number format, and what damage it records.
#include <gtest/gtest.h>

#include <string>

#include "base/strcat.hpp"
#include "package/structural/styles_index.hpp"

namespace belvo::package {
namespace {

TEST(StylesIndex, NumberFormatsAndCellFormatsOfAPrefixedPart) {
    const std::string part =
        "<x:styleSheet xmlns:x=\"m\"><x:numFmts count=\"9\">"
        "<x:numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
        "<x:numFmt numFmtId=\"abc\" formatCode=\"yyyy\"/><x:numFmt numFmtId=\"165\"/>"
        "<x:numFmt formatCode='[>=100]&quot;big&quot;' numFmtId=\"+166\"/>"
        "<x:numFmt numFmtId=\"164\" formatCode=\"d-m\"/></x:numFmts>"
        "<x:cellXfs><x:xf numFmtId=\"164\"><x:alignment/></x:xf><x:xf/>"
        "<x:xf numFmtId=\"-1\"/><x:xf numFmtId=\"166\"/></x:cellXfs></x:styleSheet>";
    const StylesIndex index = index_styles(part);
    EXPECT_EQ(index.prefix, "x:");
    ASSERT_TRUE(index.num_fmts && index.cell_xfs);
    EXPECT_EQ(index.num_fmts->prefix, "x:");
    ASSERT_TRUE(index.num_fmts->count);
    EXPECT_EQ(index.num_fmts->count->of(part), "9");
    EXPECT_EQ(index.num_fmts->entries.size(), 5u);
    EXPECT_EQ(part.substr(index.num_fmts->end, 12), "</x:numFmts>");
    EXPECT_TRUE(index.num_fmts->whole() && index.cell_xfs->whole());

    ASSERT_EQ(index.custom_formats.size(), 4u);
    EXPECT_EQ(index.custom_formats[0].id, 164u);
    EXPECT_EQ(index.custom_formats[1].id, 165u);
    EXPECT_FALSE(index.custom_formats[1].code);
    // A '>' inside a quoted value does not end the tag.
    EXPECT_EQ(index.custom_formats[2].id, 166u);
    EXPECT_EQ(index.custom_formats[2].code, "[>=100]\"big\"");
    EXPECT_EQ(index.custom_formats[3].code, "d-m");

    EXPECT_EQ(index.xf_num_fmt_ids, (std::vector<std::uint32_t>{164, 0, 0, 166}));
    const StylesEntry& first = index.cell_xfs->entries[0];
    EXPECT_EQ(first.element.of(part), "<x:xf numFmtId=\"164\"><x:alignment/></x:xf>");
    EXPECT_EQ(first.start_tag(part), "x:xf numFmtId=\"164\"");
    EXPECT_EQ(index.cell_xfs->entries[1].start_tag(part), "x:xf");
}

TEST(StylesIndex, DamageIsRecordedAndWhatIsThereIsRead) {
    struct Case {
        std::string body;
        bool found, closed, whole;
        std::vector<std::uint32_t> ids;
    };
    const Case cases[] = {
        {"", false, false, false, {}},
        {"<cellXfs count=\"0\"/>", true, true, true, {}},
        // Left open: the children run to the end of the part.
        {"<cellXfs><xf numFmtId=\"1\"/><xf numFmtId=\"2\"/>", true, false, false, {1, 2}},
        // The list's own start tag cut off: nothing else is known.
        {"<cellXfs count=\"1", true, false, false, {}},
        // A child cut off ends the walk before it.
        {"<cellXfs><xf numFmtId=\"3\"/><xf numFmtId=\"4</cellXfs>", true, true, false, {3}},
        // A child without its close tag hides the siblings after it.
        {"<cellXfs><xf numFmtId=\"5\"><alignment/><xf numFmtId=\"6\"/></cellXfs>",
         true,
         true,
         false,
         {5}},
        // End tags read as XML writes them; a format of a foreign namespace is none.
        {"<cellXfs><xf numFmtId=\"1\"><alignment/></xf\n><x11:xf numFmtId=\"9\"/>"
         "<xf numFmtId=\"2\"/></cellXfs >",
         true,
         true,
         true,
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string part = "<styleSheet>" + c.body;
        const StylesIndex index = index_styles(part);
        EXPECT_EQ(index.prefix, "");
        ASSERT_EQ(index.cell_xfs.has_value(), c.found);
        EXPECT_EQ(index.xf_num_fmt_ids, c.ids);
        if (!c.found) continue;
        EXPECT_EQ(index.cell_xfs->closed, c.closed);
        EXPECT_EQ(index.cell_xfs->whole(), c.whole);
    }
    // The lists the editor extends are found the same way.
    const std::string fonts = "<styleSheet><fonts count=\"1\"><font><b/></font></fonts>";
    const auto list = find_styles_list(fonts, "fonts", "font");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].element.of(fonts), "<font><b/></font>");
    EXPECT_EQ(fonts.substr(list->end), "</fonts>");
}

TEST(StylesIndex, ANewListGoesWhereTheSchemaPutsIt) {
    const std::string part = "<styleSheet><fonts/><cellXfs/><dxfs/></styleSheet>";
    EXPECT_EQ(new_styles_list_at(part, "numFmts"), part.find("<fonts"));
    EXPECT_EQ(new_styles_list_at(part, "fills"), part.find("<cellXfs"));
    EXPECT_EQ(new_styles_list_at(part, "cellStyles"), part.find("<dxfs"));
    EXPECT_EQ(new_styles_list_at(part, "extLst"), part.find("</styleSheet>"));
    EXPECT_EQ(new_styles_list_at("<fonts/>", "numFmts"), 0u);
    EXPECT_EQ(new_styles_list_at("<x/>", "numFmts"), std::nullopt);
}

// Where Markup Compatibility offers branches, the entries of the branch readers take are the
// list's (the first choice whose requirements they know, else the fallback), so an index names
// the same format on every road; an entry of a foreign element is none.
TEST(StylesIndex, ListsCountTheEntriesOfTheBranchReadersTake) {
    const auto alternative = [](std::string_view requires_ns, std::string_view choice,
                                std::string_view fallback) {
        return cat("<mc:AlternateContent><mc:Choice Requires=\"", requires_ns,
                   "\">", choice, "</mc:Choice><mc:Fallback>", fallback,
                   "</mc:Fallback></mc:AlternateContent>");
    };
    struct Case {
        std::string body;
        std::vector<std::uint32_t> ids;
    };
    const Case cases[] = {
        {cat("<xf numFmtId=\"1\"/>",
             alternative("zz", "<xf numFmtId=\"2\"/>", "<xf numFmtId=\"3\"/>"),
             "<xf numFmtId=\"4\"/>"),
         {1, 3, 4}},
        {cat("<xf numFmtId=\"1\"/>",
             alternative("x14", "<xf numFmtId=\"2\"/>", "<xf numFmtId=\"3\"/>")),
         {1, 2}},
        // A fallback of several entries, or of none.
        {alternative("zz", "<xf numFmtId=\"2\"/>", "<xf numFmtId=\"5\"/><xf numFmtId=\"6\"/>"),
         {5, 6}},
        {cat(alternative("zz", "<xf numFmtId=\"2\"/>", ""), "<xf numFmtId=\"7\"/>"), {7}},
        {"<x11:ext><xf numFmtId=\"8\"/></x11:ext><xf numFmtId=\"9\"/>", {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string part = cat("<styleSheet><cellXfs count=\"9\">", c.body,
                                     "</cellXfs></styleSheet>");
        const StylesIndex index = index_styles(part);
        ASSERT_TRUE(index.cell_xfs);
        EXPECT_EQ(index.xf_num_fmt_ids, c.ids);
        EXPECT_TRUE(index.cell_xfs->whole());
        // The editor appends at the list's own close tag, past every branch.
        EXPECT_EQ(part.substr(index.cell_xfs->end, 10), "</cellXfs>");
    }
    // A list only a branch readers pass over holds is no list to them; one in the branch they
    // take is.
    const std::string lists = cat("<styleSheet>", alternative("zz", "<numFmts/>", ""),
                                  alternative("zz", "<fonts><font/></fonts>",
                                              "<fonts><font/><font/></fonts>"),
                                  "<cellXfs/></styleSheet>");
    EXPECT_FALSE(find_styles_list(lists, kNumFmts));
    const auto fonts = find_styles_list(lists, kFonts);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->entries.size(), 2u);
    // A new list goes before the alternative that holds the list the schema puts after it.
    EXPECT_EQ(new_styles_list_at(lists, "numFmts"), lists.find("<mc:AlternateContent", 30));
}

// The extension list's differential formats (`x14:dxfs`) share the list's local name; their
// entries are none of the index's, whether SpreadsheetML's list stands before them or nowhere.
TEST(StylesIndex, ExtensionListsAreNotSpreadsheetMlsOwn) {
    const std::string ext =
        "<extLst><ext uri=\"{46F421CA-312F-682f-3DD2-61675219B42D}\" xmlns:x14=\"http://"
        "schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:dxfs count=\"2\"><dxf/>"
        "<dxf/></x14:dxfs></ext></extLst>";
    EXPECT_FALSE(find_styles_list(cat("<styleSheet>", ext, "</styleSheet>"), "dxfs", "dxf"));
    const std::string both =
        cat("<styleSheet><dxfs count=\"1\"><dxf/></dxfs>", ext, "</styleSheet>");
    const auto dxfs = find_styles_list(both, "dxfs", "dxf");
    ASSERT_TRUE(dxfs);
    EXPECT_EQ(dxfs->entries.size(), 1u);
    EXPECT_EQ(dxfs->lt, both.find("<dxfs"));
    const std::string prefixed = cat(
        "<x:styleSheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:cellXfs><x14:xf/><x:xf numFmtId=\"3\"/></x:cellXfs></x:styleSheet>");
    EXPECT_EQ(index_styles(prefixed).xf_num_fmt_ids, (std::vector<std::uint32_t>{3}));
}

TEST(StylesIndex, ACellFormatTakesANumberFormatApplied) {
    const std::pair<std::string, std::string> cases[] = {
        {"<xf fontId=\"1\"/>", "<xf numFmtId=\"14\" applyNumberFormat=\"1\" fontId=\"1\"/>"},
        {"<x:xf numFmtId=\"0\" applyNumberFormat=\"0\"><x:alignment/></x:xf>",
         "<x:xf numFmtId=\"14\" applyNumberFormat=\"1\"><x:alignment/></x:xf>"},
        {"<xf applyNumberFormat='1' numFmtId='3'/>",
         "<xf applyNumberFormat='1' numFmtId='14'/>"},
    };
    for (const auto& [xf, want] : cases)
        EXPECT_EQ(xf_with_number_format(xf, 14), want) << xf;
}

TEST(StylesIndex, CellFormatsNamedByAWorksheetsCellsRowsAndColumns) {
    const auto sheet = [](std::string_view cols, std::string_view rows) {
        return cat("<worksheet><cols>", cols, "</cols><sheetData>", rows,
                   "</sheetData><colBreaks><col style=\"90\"/></colBreaks></worksheet>");
    };
    struct Case {
        std::string part;
        std::uint32_t formats;
    };
    const Case cases[] = {
        {sheet("", ""), 0},
        {sheet("", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), 0},
        {sheet("", "<row r=\"1\"><c r=\"A1\" s=\"0\"><v>1</v></c></row>"), 1},
        {sheet("", "<row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c s=\"1\"/></row>"), 3},
        {sheet("", "<row r=\"1\" s=\"7\" customFormat=\"1\"><c r=\"A1\" s=\"2\"/></row>"), 8},
        {sheet("<col min=\"1\" max=\"2\" style=\"5\"/><col min=\"3\" max=\"3\"/>", ""), 6},
        // A column of a branch readers pass over names no format.
        {sheet("<mc:AlternateContent><mc:Choice Requires=\"zz\"><col style=\"8\"/></mc:Choice>"
               "<mc:Fallback><col style=\"2\"/></mc:Fallback></mc:AlternateContent>",
               ""),
         3},
        // The most formats a styles part holds bounds what is named; past it, nothing is.
        {sheet("", "<row><c s=\"65429\"/></row>"), 65430},
        {sheet("", "<row><c s=\"65430\"/><c s=\"4294967295\"/><c s=\"99999999999\"/></row>"), 0},
        {sheet("", "<row><c s=\"x\"/><c s=\"-1\"/><c s=\"3\"/></row>"), 4},
        // A part cut off is read as far as it goes.
        {"<worksheet><sheetData><row><c s=\"4\"><v>1</v></c><c s=\"9\"><v>", 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell_formats_named(c.part), c.formats) << c.part;
}

// A sheet large enough to be walked in pieces names what one walk reads: nothing inside a
// comment that several pieces' cuts fall in, and nothing past markup that never ends.
TEST(StylesIndex, CellFormatsNamedByALargeSheetAsOneWalkReadsThem) {
    const auto rows = [](std::size_t bytes, std::string_view s) {
        const std::string row = cat("<row r=\"1\"><c r=\"A1\" s=\"", s, "\"><v>1</v></c></row>");
        std::string out;
        while (out.size() < bytes)
            out += row;
        return out;
    };
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string head = "<worksheet><sheetData>";
    const std::string ones = rows(6 * kMiB, "1");
    const std::string commented = cat("<!--", rows(12 * kMiB, "60000"), "-->");
    EXPECT_EQ(cell_formats_named(
                  cat(head, ones, commented, ones, rows(1, "42"), "</sheetData></worksheet>")),
              43u);
    EXPECT_EQ(cell_formats_named(cat(head, ones, "<!--", rows(12 * kMiB, "60000"), rows(1, "42"),
                                     "</sheetData></worksheet>")),
              2u);
}

}  // namespace
}  // namespace belvo::package
