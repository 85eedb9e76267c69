// Row and column shifts of the edited worksheet's own part: rows and cells renumbered or
// dropped, formulas of the sheet following their cells, shared and array formulas, the
// dimension and column widths, and the ranges outside <sheetData>; the refusals.
#include <gtest/gtest.h>

#include <string>

#include "edit/mutate/sheet_shift.hpp"
#include "edit/range_text.hpp"

using namespace belvo;
using edit::AxisEdit;
using edit::DeletePolicy;

namespace {

// The edit at row (or column) `idx` numbered as a user numbers it, from 1.
AxisEdit rows(std::uint32_t idx, std::int64_t delta) {
    return {false, idx - 1, delta};
}
AxisEdit cols(std::uint32_t idx, std::int64_t delta) {
    return {true, idx - 1, delta};
}

std::string sheet(std::string_view data, std::string_view head = "", std::string_view tail = "") {
    return "<worksheet xmlns=\"m\">" + std::string(head) + "<sheetData>" + std::string(data) +
           "</sheetData>" + std::string(tail) + "</worksheet>";
}

// The shifted part, "=" when it is unchanged, or "!" and the refusal.
std::string shifted(const std::string& part, const AxisEdit& edit, std::string_view name = "S") {
    auto out = edit::shift_sheet_part(part, name, edit);
    if (!out) return "!" + out.error().message;
    if (!*out) return "=";
    return **out;
}

// The refusal of an edit that would corrupt the sheet, ending with its one cause.
std::string refusal(std::string_view why) {
    return "refused because it would corrupt the worksheet \xE2\x80\x94 " + std::string(why);
}

}  // namespace

TEST(RangeText, PoliciesOnRowsAndColumns) {
    struct Case {
        std::string_view text;
        AxisEdit edit;
        DeletePolicy policy;
        std::string_view want;  // "" unchanged, "#" deleted
    };
    const Case cases[] = {
        {"A5", rows(3, 2), DeletePolicy::Strict, "A7"},
        {"A2", rows(3, 2), DeletePolicy::Strict, ""},
        {"A2:A5", rows(3, 2), DeletePolicy::Shrink, "A2:A7"},
        {"$B$7", rows(5, -2), DeletePolicy::Shrink, "$B$5"},
        {"B5", rows(5, -2), DeletePolicy::Shrink, "#"},
        {"B5", rows(5, -2), DeletePolicy::Collapse, "B4"},
        {"A5:C10", rows(5, -2), DeletePolicy::Strict, "#"},
        {"A5:C10", rows(5, -2), DeletePolicy::Shrink, "A5:C8"},
        {"C10:A3", rows(5, -2), DeletePolicy::Shrink, "C8:A3"},
        {"B1", rows(1, -3), DeletePolicy::Collapse, ""},
        {"3:7", rows(5, 2), DeletePolicy::Shrink, "3:9"},
        {"A:C", rows(5, 2), DeletePolicy::Shrink, ""},
        {"B:D", cols(2, 1), DeletePolicy::Shrink, "C:E"},
        {"B:D", cols(2, -1), DeletePolicy::Strict, "#"},
        {"b2", rows(1, 1), DeletePolicy::Shrink, "B3"},
        // Each anchor stays where it was written.
        {"$b7:C$9", rows(5, -2), DeletePolicy::Shrink, "$B5:C$7"},
        {"$3:$7", rows(5, 2), DeletePolicy::Shrink, "$3:$9"},
        {"$B:D", cols(2, 1), DeletePolicy::Shrink, "$C:E"},
        // Past the grid: cut at its edge, lost when wholly past (never under Collapse).
        {"A1048570:B1048575", rows(1, 3), DeletePolicy::Shrink, "A1048573:B1048576"},
        {"A1048575", rows(1, 3), DeletePolicy::Shrink, "#"},
        {"A1048575", rows(1, 3), DeletePolicy::Collapse, "A1048576"},
        {"XFA1:XFD2", cols(1, 2), DeletePolicy::Shrink, "XFC1:XFD2"},
        // Over every row (column): a whole column (row) to row (column) edits.
        {"A1:A1048576", rows(5, -2), DeletePolicy::Shrink, ""},
        {"A1:A1048576", rows(1, -1), DeletePolicy::Strict, ""},
        {"A1:A1048576", rows(1, 4), DeletePolicy::Shrink, ""},
        {"A1:A1048576", cols(1, 1), DeletePolicy::Shrink, "B1:B1048576"},
        {"A3:XFD4", cols(2, -5), DeletePolicy::Shrink, ""},
        {"A5:A1048576", rows(1, -2), DeletePolicy::Shrink, "A3:A1048574"},
        {"Sheet1!A1", rows(1, 1), DeletePolicy::Shrink, ""},
        {"A1:B2:C3", rows(1, 1), DeletePolicy::Shrink, ""},
        {"AAAA1", rows(1, 1), DeletePolicy::Shrink, ""},
    };
    for (const Case& c : cases) {
        const edit::RefShift got = edit::shift_ref_text(c.text, c.edit, c.policy);
        const std::string seen = got.fate == edit::RefShift::Fate::Unchanged ? ""
                                 : got.fate == edit::RefShift::Fate::Deleted ? "#"
                                                                             : got.text;
        EXPECT_EQ(seen, c.want) << c.text;
    }
    EXPECT_EQ(edit::shift_ref_list("A1 B5:B6  C8", rows(5, -2), DeletePolicy::Strict, true),
              "A1 C6");
    EXPECT_EQ(edit::shift_ref_list("B5:B6", rows(5, -2), DeletePolicy::Strict, true), "");
    EXPECT_EQ(edit::shift_ref_list("B5:B6 A1", rows(5, -2), DeletePolicy::Strict, false),
              std::nullopt);
    EXPECT_EQ(edit::shift_ref_list("A1  B2", rows(5, 1), DeletePolicy::Strict, true), std::nullopt);
}

TEST(SheetShift, RowsMoveAndGoWithTheirCells) {
    const std::string part = sheet(
        "<row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\" "
        "s=\"2\"><v>3</v></c><c r=\"B3\" t=\"s\"><v>0</v></c></row>\n<row r=\"5\"/>",
        "<dimension ref=\"A1:B5\"/>");
    EXPECT_EQ(shifted(part, rows(3, 2)),
              sheet("<row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c "
                    "r=\"A5\" s=\"2\"><v>3</v></c><c r=\"B5\" t=\"s\"><v>0</v></c></row>\n<row "
                    "r=\"7\"/>",
                    "<dimension ref=\"A1:B7\"/>"));
    EXPECT_EQ(shifted(part, rows(2, -2)),
              sheet("<row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c></row>\n<row r=\"3\"/>",
                    "<dimension ref=\"A1:B3\"/>"));
    // Nothing at or past the edit: the part is kept as it is.
    EXPECT_EQ(shifted(part, rows(9, 3)), "=");
    // A sheet without rows still takes an insert (only what lies outside its cells moves).
    EXPECT_EQ(shifted(sheet("", "",
                            "<mergeCells count=\"1\"><mergeCell ref=\"A2:B2\"/>"
                            "</mergeCells>"),
                      rows(1, 1)),
              sheet("", "", "<mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells>"));
    EXPECT_EQ(shifted("<worksheet><sheetData/></worksheet>", rows(1, 1)), "=");
}

// A damaged part may leave a row open: it ends where the next row or </sheetData> begins, so
// its cells move (or go) with it; a close tag with no row open closes nothing.
TEST(SheetShift, RowsLeftOpenEndWhereTheNextBegins) {
    struct Case {
        std::string data;
        AxisEdit edit;
        std::string want;
    };
    const Case cases[] = {
        {"<row r=\"2\"><c r=\"A2\"><v>1</v></c><row r=\"3\"><c r=\"A3\"><v>2</v></c></row>",
         rows(1, 1),
         "<row r=\"3\"><c r=\"A3\"><v>1</v></c><row r=\"4\"><c r=\"A4\"><v>2</v></c></row>"},
        {"<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c>",
         rows(2, 1),
         "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"3\"><c r=\"A3\"><v>1</v></c>"},
        {"<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c><row "
         "r=\"3\"><c r=\"A3\"><v>2</v></c></row>",
         rows(2, -1),
         "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"},
        {"<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c>",
         rows(2, -1), "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>"},
        {"<row r=\"2\"><c r=\"B2\"><v>1</v></c></row></row><row r=\"3\"><c "
         "r=\"C3\"><v>2</v></c></row>",
         cols(1, 1),
         "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row></row><row r=\"3\"><c "
         "r=\"D3\"><v>2</v></c></row>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shifted(sheet(c.data), c.edit), sheet(c.want)) << c.data;
}

// A tag left open before <sheetData> is cut off by its '<': the element is there, as every
// reader finds it.
TEST(SheetShift, ATagCutOffBeforeTheBodySwallowsNothing) {
    EXPECT_EQ(shifted("<worksheet><x <sheetData><row r=\"1\"/></sheetData></worksheet>", rows(1, 1)),
              "<worksheet><x <sheetData><row r=\"2\"/></sheetData></worksheet>");
}

TEST(SheetShift, Refusals) {
    struct Case {
        std::string part;
        AxisEdit edit;
        std::string ending;
    };
    const Case cases[] = {
        // A row or cell without its number at or past the edit.
        {sheet("<row r=\"1\"/><row><c><v>1</v></c></row>"), rows(2, 1),
         refusal("row 2 has no r attribute")},
        {sheet("<row r=\"1\"><c r=\"A1\"/><c><v>1</v></c></row>"), cols(2, 1),
         refusal("cell B1 has no r attribute")},
        // Cells pushed past the grid.
        {sheet("<row r=\"1048576\"><c r=\"A1048576\"/></row>"), rows(5, 1),
         refusal("row 1048576 would move past row 1048576")},
        {sheet("<row r=\"1\"><c r=\"XFD1\"/></row>"), cols(1, 1),
         refusal("cell XFD1 would move past column XFD")},
        {sheet("<row r=\"3\"><c r=\"B3\"><f t=\"array\" ref=\"B3:B1048576\">A1</f></c></row>"),
         rows(2, 1), refusal("the array formula B3:B1048576 would move past row 1048576")},
        // No readable <sheetData>, and why.
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row></worksheet>", rows(1, 1),
         refusal("its <sheetData> is not closed")},
        {"<worksheet/>", rows(1, 1), refusal("it has no <sheetData>")},
        {sheet("<row r=\"0\"><c r=\"A1\"/></row>"), rows(1, 1),
         refusal("row 0 is outside the grid")},
        {sheet("<row r=\"1048577\"/>"), cols(1, 1), refusal("row 1048577 is outside the grid")},
        {sheet("<row r=\"x\"/>"), rows(1, 1), refusal("row r=\"x\" is no row number")},
        {sheet("<row r=\"2\"><c r=\"A3\"/></row>"), rows(1, 1),
         refusal("cell A3 is outside the grid or outside its row")},
        {sheet("<c r=\"A3\"/>"), rows(1, 1), refusal("a cell stands outside any row")},
        // Array formulas move whole or not at all.
        {sheet("<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:B5\">A2:A5</f></c></row>"),
         rows(3, 1),
         "refused because it would corrupt the worksheet \xE2\x80\x94 it would split the array "
         "formula B2:B5"},
        {sheet("<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:B5\">A2:A5</f></c></row>"),
         rows(1, -2),
         "refused because it would corrupt the worksheet \xE2\x80\x94 it would split the array "
         "formula B2:B5"},
        {sheet("<row r=\"2\"><c r=\"B2\"><f t=\"array\" ref=\"B2:C2\">A2:A5</f></c></row>"),
         cols(3, 1),
         "refused because it would corrupt the worksheet \xE2\x80\x94 it would split the array "
         "formula B2:C2"},
        // A formula the lexer cannot read.
        {sheet("<row r=\"1\"><c r=\"A1\"><f>SUM((A2)</f></c></row>"), rows(1, 1),
         "refused because the formula of cell A1 in sheet 'S' cannot be read"},
        // Markup inside <f>: no one formula text to move, and a rewrite would make it text.
        {sheet("<row r=\"3\"><c r=\"C3\"><f>A3*2</fx r=\"D6\"><f>T!A1</f></c></row>"), rows(2, 2),
         "refused because the formula of cell C3 in sheet 'S' cannot be read"},
    };
    for (const Case& c : cases) {
        const std::string got = shifted(c.part, c.edit);
        ASSERT_TRUE(got.starts_with("!cannot ")) << c.part << " -> " << got;
        EXPECT_NE(got.find(c.ending), std::string::npos) << c.part << " -> " << got;
    }
    EXPECT_EQ(
        shifted(sheet("<row r=\"1\"/><row><c><v>1</v></c></row>"), rows(2, 1)),
        "!cannot insert 1 row(s) at row 2 in sheet 'S': " + refusal("row 2 has no r attribute"));
    EXPECT_EQ(shifted(sheet("<row r=\"1\"><c r=\"A1\"/><c><v>1</v></c></row>"), cols(2, -3)),
              "!cannot delete 3 column(s) starting at column 2 in sheet 'S': " +
                  refusal("cell B1 has no r attribute"));
    // A row without its number before the edit is numbered on and kept.
    EXPECT_EQ(shifted(sheet("<row><c r=\"A1\"><v>1</v></c></row><row r=\"5\"/>"), rows(3, 1)),
              sheet("<row><c r=\"A1\"><v>1</v></c></row><row r=\"6\"/>"));
}

TEST(SheetShift, FormulasOfTheSheetFollowTheirCells) {
    struct Case {
        std::string_view formula;
        AxisEdit edit;
        std::string_view want;  // "" unchanged
    };
    const Case cases[] = {
        {"$A$1+A$2", rows(1, 1), "$A$2+A$3"},
        {"SUM(3:5)", rows(1, 1), "SUM(4:6)"},
        {"Sheet2!A5", rows(1, 1), ""},
        {"S!A5+'s'!A5", rows(1, 1), "S!A6+'s'!A6"},
        {"SUM(A1:A5)", rows(1, -2), "SUM(A1:A3)"},
        {"A1+B1", cols(2, 1), "A1+C1"},
        {"b4+D$4", cols(2, 1), "C4+E$4"},
        {"\"A1\"&amp;A1", rows(1, 1), "\"A1\"&amp;A2"},
        {"A3&lt;A9", rows(5, -10), "A3&lt;#REF!"},
    };
    for (const Case& c : cases) {
        const std::string part = sheet("<row r=\"20\"><c r=\"Z20\"><f>" + std::string(c.formula) +
                                       "</f><v>0</v></c></row>");
        const std::string got = shifted(part, c.edit);
        const std::string want(c.want.empty() ? c.formula : c.want);
        EXPECT_NE(got.find("<f>" + want + "</f>"), std::string::npos) << c.formula << " -> " << got;
    }
}

TEST(SheetShift, SharedFormulasStaySharedOnlyWhenMovedWhole) {
    const std::string group = sheet(
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B5\" si=\"0\">A3</f><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
        "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>");
    // Moved by one amount with all it names: still shared, its text and range moved.
    EXPECT_EQ(shifted(group, rows(1, 1)),
              sheet("<row r=\"3\"><c r=\"B3\"><f t=\"shared\" ref=\"B3:B6\" si=\"0\">A4</f><v>1"
                    "</v></c></row><row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/><v>1</v>"
                    "</c></row><row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"0\"/><v>1</v></c>"
                    "</row><row r=\"6\"><c r=\"B6\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"));
    // An insert inside it: every cell gets its own formula, then shifts alone.
    EXPECT_EQ(shifted(group, rows(3, 1)),
              sheet("<row r=\"2\"><c r=\"B2\"><f>A4</f><v>1</v></c></row><row r=\"4\"><c "
                    "r=\"B4\"><f>A5</f><v>1</v></c></row><row r=\"5\"><c r=\"B5\"><f>A6</f><v>1"
                    "</v></c></row><row r=\"6\"><c r=\"B6\"><f>A7</f><v>1</v></c></row>"));
    // A delete of the master's row: the cells left take the master's text at their places.
    const std::string orphan = sheet(
        "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" ref=\"B5:B9\" si=\"3\">A5*2</f></c></row>"
        "<row r=\"6\"><c r=\"B6\"><f t=\"shared\" si=\"3\"/></c></row>"
        "<row r=\"7\"><c r=\"B7\"><f t=\"shared\" si=\"3\"/></c></row>"
        "<row r=\"8\"><c r=\"B8\"><f t=\"shared\" si=\"3\"/></c></row>"
        "<row r=\"9\"><x:c r=\"B9\" xmlns:x=\"m\"><x:f t=\"shared\" si=\"3\" "
        "ca=\"1\"/></x:c></row>");
    EXPECT_EQ(shifted(orphan, rows(5, -2)),
              sheet("<row r=\"5\"><c r=\"B5\"><f>A5*2</f></c></row><row r=\"6\"><c r=\"B6\"><f>"
                    "A6*2</f></c></row><row r=\"7\"><x:c r=\"B7\" xmlns:x=\"m\"><x:f ca=\"1\">"
                    "A7*2</x:f></x:c></row>"));
    // Deleted whole, it leaves nothing behind.
    EXPECT_EQ(shifted(orphan, rows(5, -5)), sheet(""));
    // A column insert between what the cells name splits the group; one before them all
    // moves it whole.
    const std::string across = sheet(
        "<row r=\"1\"><c r=\"C1\"><f t=\"shared\" ref=\"C1:D1\" si=\"0\">A1*2</f></c><c r=\"D1\">"
        "<f t=\"shared\" si=\"0\"/></c></row>");
    EXPECT_EQ(shifted(across, cols(2, 1)),
              sheet("<row r=\"1\"><c r=\"D1\"><f>A1*2</f></c><c r=\"E1\"><f>C1*2</f></c></row>"));
    EXPECT_EQ(shifted(across, cols(1, 1)),
              sheet("<row r=\"1\"><c r=\"D1\"><f t=\"shared\" ref=\"D1:E1\" si=\"0\">B1*2</f>"
                    "</c><c r=\"E1\"><f t=\"shared\" si=\"0\"/></c></row>"));
}

TEST(SheetShift, ArrayFormulasMoveWhole) {
    const std::string part = sheet(
        "<row r=\"4\"><c r=\"A4\"><f t=\"array\" ref=\"A4:B4\">A1:B1*2</f><v>1</v></c><c "
        "r=\"B4\"><v>2</v></c></row>");
    EXPECT_EQ(shifted(part, rows(4, 2)),
              sheet("<row r=\"6\"><c r=\"A6\"><f t=\"array\" ref=\"A6:B6\">A1:B1*2</f><v>1</v></c>"
                    "<c r=\"B6\"><v>2</v></c></row>"));
    EXPECT_EQ(shifted(part, cols(1, 1)),
              sheet("<row r=\"4\"><c r=\"B4\"><f t=\"array\" ref=\"B4:C4\">B1:C1*2</f><v>1</v>"
                    "</c><c r=\"C4\"><v>2</v></c></row>"));
    // Deleted with all its cells.
    EXPECT_EQ(shifted(part, rows(4, -1)), sheet(""));
}

TEST(SheetShift, ColumnsMoveCellsWidthsAndSpans) {
    const std::string part = sheet(
        "<row r=\"1\" spans=\"1:4\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c "
        "r=\"D1\"><f>A1+B1</f></c></row><row r=\"2\" spans=\"1:1\"><c r=\"A2\"/></row>",
        "<dimension ref=\"$A$1:$D$2\"/><cols><col min=\"2\" max=\"3\" width=\"9\"/><col "
        "min=\"5\" max=\"6\" style=\"1\"/></cols>");
    EXPECT_EQ(shifted(part, cols(2, 1)),
              sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>2</v></c><c r=\"E1\">"
                    "<f>A1+C1</f></c></row><row r=\"2\" spans=\"1:1\"><c r=\"A2\"/></row>",
                    "<dimension ref=\"$A$1:$E$2\"/><cols><col min=\"3\" max=\"4\" width=\"9\"/>"
                    "<col min=\"6\" max=\"7\" style=\"1\"/></cols>"));
    EXPECT_EQ(shifted(part, cols(2, -1)),
              sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f>A1+#REF!</f></c></row>"
                    "<row r=\"2\" spans=\"1:1\"><c r=\"A2\"/></row>",
                    "<dimension ref=\"$A$1:$C$2\"/><cols><col min=\"2\" max=\"2\" width=\"9\"/>"
                    "<col min=\"4\" max=\"5\" style=\"1\"/></cols>"));
    // A delete inside a width's span keeps one element and its width.
    EXPECT_EQ(
        shifted(sheet("", "<cols><col min=\"2\" max=\"6\" width=\"20\"/></cols>"), cols(3, -2)),
        sheet("", "<cols><col min=\"2\" max=\"4\" width=\"20\"/></cols>"));
    // Widths wholly deleted go, and the emptied list with them.
    EXPECT_EQ(shifted(sheet("", "<cols><col min=\"3\" max=\"4\"/></cols>"), cols(3, -2)),
              sheet(""));
    // The whole-sheet width is cut at the grid's edge, not refused.
    EXPECT_EQ(
        shifted(sheet("", "<cols><col min=\"1\" max=\"16384\" width=\"5\"/></cols>"), cols(1, 2)),
        sheet("", "<cols><col min=\"3\" max=\"16384\" width=\"5\"/></cols>"));
    EXPECT_EQ(
        shifted(sheet("", "<cols><col min=\"1\" max=\"16384\" width=\"5\"/></cols>"), cols(4, 2)),
        "=");
    // Attributes by whole name: `xmin` is no `min`.
    EXPECT_EQ(shifted(sheet("", "<cols><col xmin=\"9\" min=\"2\" max=\"2\"/></cols>"), cols(1, 1)),
              sheet("", "<cols><col xmin=\"9\" min=\"3\" max=\"3\"/></cols>"));
}

TEST(SheetShift, ViewsDimensionAndSelections) {
    const std::string head =
        "<dimension ref=\"A1:C3\"/><sheetViews><sheetView topLeftCell=\"A5\"><pane ySplit=\"1\" "
        "topLeftCell=\"A5\"/><selection activeCell=\"C4\" sqref=\"C4 A1:B2 A10\"/></sheetView>"
        "</sheetViews>";
    EXPECT_EQ(shifted(sheet("", head), rows(3, 2)),
              sheet("",
                    "<dimension ref=\"A1:C5\"/><sheetViews><sheetView topLeftCell=\"A7\"><pane "
                    "ySplit=\"1\" topLeftCell=\"A7\"/><selection activeCell=\"C6\" sqref=\"C6 "
                    "A1:B2 A12\"/></sheetView></sheetViews>"));
    EXPECT_EQ(shifted(sheet("", head), rows(5, -2)),
              sheet("",
                    "<dimension ref=\"A1:C3\"/><sheetViews><sheetView topLeftCell=\"A4\"><pane "
                    "ySplit=\"1\" topLeftCell=\"A4\"/><selection activeCell=\"C4\" sqref=\"C4 "
                    "A1:B2 A8\"/></sheetView></sheetViews>"));
    // The dimension of a sheet wholly deleted falls back to A1.
    EXPECT_EQ(shifted(sheet("", "<dimension ref=\"A3:D4\"/>"), rows(3, -2)),
              sheet("", "<dimension ref=\"A1\"/>"));
}

TEST(SheetShift, MergesLinksFiltersAndBreaks) {
    const std::string tail =
        "<autoFilter ref=\"A1:D20\"><filterColumn colId=\"1\"/><filterColumn colId=\"3\"/>"
        "</autoFilter><mergeCells count=\"4\"><mergeCell ref=\"A5:B5\"/><mergeCell ref=\"A4:A6\"/>"
        "<mergeCell ref=\"A5:A6\"/><mergeCell ref=\"C5:D7\"/></mergeCells><hyperlinks><hyperlink "
        "ref=\"A5:A8\" r:id=\"rId1\"/><hyperlink ref=\"A5\"/><hyperlink ref=\"B9\" "
        "location=\"S!A5\"/></hyperlinks>"
        "<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"5\" max=\"16383\" man=\"1\"/>"
        "<brk id=\"12\" max=\"16383\" man=\"1\"/></rowBreaks>";
    EXPECT_EQ(shifted(sheet("", "", tail), rows(5, -1)),
              sheet("", "",
                    "<autoFilter ref=\"A1:D19\"><filterColumn colId=\"1\"/><filterColumn "
                    "colId=\"3\"/></autoFilter><mergeCells count=\"2\"><mergeCell ref=\"A4:A5\"/>"
                    "<mergeCell ref=\"C5:D6\"/></mergeCells><hyperlinks><hyperlink ref=\"A5:A7\" "
                    "r:id=\"rId1\"/><hyperlink ref=\"B8\" "
                    "location=\"#REF!\"/></hyperlinks><rowBreaks count=\"1\" "
                    "manualBreakCount=\"1\"><brk id=\"11\" max=\"16383\" man=\"1\"/></rowBreaks>"));
    // A column edit renumbers the filtered columns and drops a deleted one's filter.
    EXPECT_NE(shifted(sheet("", "", tail), cols(2, -1))
                  .find("<autoFilter ref=\"A1:C20\"><filterColumn colId=\"2\"/></autoFilter>"),
              std::string::npos);
    // The filter whose header row goes goes with it; so do emptied lists.
    EXPECT_EQ(shifted(sheet("", "",
                            "<autoFilter ref=\"A1:D20\"/><mergeCells count=\"1\">"
                            "<mergeCell ref=\"A1:B1\"/></mergeCells>"),
                      rows(1, -1)),
              sheet(""));
}

// A list offered in an alternative: readers read the Fallback's when no reader understands the
// Choice. Each branch moves as the list it holds, with its own true counts; a branch whose move
// would be refused (a formula that does not read) stays as written and refuses nothing.
TEST(SheetShift, ListsInBranchesMoveEachAsTheListItHolds) {
    const auto offered = [](std::string_view choice, std::string_view fallback) {
        return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
               "markup-compatibility/2006\"><mc:Choice Requires=\"zz\">" +
               std::string(choice) + "</mc:Choice><mc:Fallback>" + std::string(fallback) +
               "</mc:Fallback></mc:AlternateContent>";
    };
    struct Case {
        std::string head, tail;
        AxisEdit edit;
        std::string want_head, want_tail;
    };
    const Case cases[] = {
        {"",
         offered("<mergeCells count=\"2\"><mergeCell ref=\"E2:F3\"/></mergeCells>",
                 "<mergeCells count=\"1\"><mergeCell ref=\"E1:F2\"/></mergeCells>"),
         rows(2, 1), "",
         offered("<mergeCells count=\"1\"><mergeCell ref=\"E3:F4\"/></mergeCells>",
                 "<mergeCells count=\"1\"><mergeCell ref=\"E1:F3\"/></mergeCells>")},
        {offered("<cols><col min=\"2\" max=\"2\" width=\"31\"/></cols>",
                 "<cols><col min=\"1\" max=\"1\" width=\"30\"/></cols>"),
         "", cols(1, 1),
         offered("<cols><col min=\"3\" max=\"3\" width=\"31\"/></cols>",
                 "<cols><col min=\"2\" max=\"2\" width=\"30\"/></cols>"),
         ""},
        // Each branch's break count is its own list's.
        {"",
         offered("<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"3\" man=\"1\"/>"
                 "</rowBreaks>",
                 "<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"2\" man=\"1\"/>"
                 "<brk id=\"5\" man=\"1\"/></rowBreaks>"),
         rows(2, -1), "",
         offered("<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"2\" man=\"1\"/>"
                 "</rowBreaks>",
                 "<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"4\" man=\"1\"/>"
                 "</rowBreaks>")},
        // An item offered alone moves as an item of its list; the count is the list's readers
        // read.
        {"",
         "<mergeCells count=\"2\"><mergeCell ref=\"A1:B1\"/>" +
             offered("<mergeCell ref=\"A3:B3\"/>", "<mergeCell ref=\"A4:B4\"/>") +
             "</mergeCells>",
         rows(2, 1), "",
         "<mergeCells count=\"2\"><mergeCell ref=\"A1:B1\"/>" +
             offered("<mergeCell ref=\"A4:B4\"/>", "<mergeCell ref=\"A5:B5\"/>") +
             "</mergeCells>"},
        {"",
         offered("<dataValidations count=\"1\"><dataValidation sqref=\"D1:D4\"><formula1>"
                 "S!A1&amp;\"open</formula1></dataValidation></dataValidations>",
                 "<dataValidations count=\"1\"><dataValidation sqref=\"D1:D4\"><formula1>S!A1"
                 "</formula1></dataValidation></dataValidations>"),
         rows(1, 1), "",
         offered("<dataValidations count=\"1\"><dataValidation sqref=\"D1:D4\"><formula1>"
                 "S!A1&amp;\"open</formula1></dataValidation></dataValidations>",
                 "<dataValidations count=\"1\"><dataValidation sqref=\"D2:D5\"><formula1>S!A2"
                 "</formula1></dataValidation></dataValidations>")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shifted(sheet("", c.head, c.tail), c.edit), sheet("", c.want_head, c.want_tail))
            << c.head << c.tail;
    }
}

// A reference attribute is read as XML reads a value of a reference or list type, white space
// around it ignored: ranges spelt so shift, and go, as their plain twins, written plainly.
TEST(SheetShift, RangesWithWhiteSpaceAroundThemShiftAsTheirPlainTwins) {
    const auto tail = [](std::string_view pad) {
        const std::string p(pad);
        return "<autoFilter ref=\"" + p + "A1:D20" + p + "\"/><mergeCells count=\"2\"><mergeCell ref=\"" +
               p + "A5:B5" + p + "\"/><mergeCell ref=\"" + p + "C5:D7" + p +
               "\"/></mergeCells><hyperlinks><hyperlink ref=\"" + p + "B9" + p +
               "\" location=\"S!A5\"/></hyperlinks>";
    };
    const std::string head = "<sheetViews><sheetView><selection activeCell=\" D9\" sqref=\" D9 "
                             "\"/></sheetView></sheetViews>";
    const std::string plain_head = "<sheetViews><sheetView><selection activeCell=\"D9\" "
                                   "sqref=\"D9\"/></sheetView></sheetViews>";
    for (const AxisEdit& edit : {rows(5, -1), rows(2, 3), cols(1, 2), cols(2, -1)}) {
        SCOPED_TRACE(testing::Message() << edit.is_column << ' ' << edit.first << ' ' << edit.delta);
        const std::string want = shifted(sheet("", plain_head, tail("")), edit);
        ASSERT_NE(want, "=");
        EXPECT_EQ(shifted(sheet("", head, tail(" ")), edit), want);
    }
}

TEST(SheetShift, ValidationsFormatsAndExtensionLists) {
    const std::string tail =
        "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"expression\"><formula>A1&gt;"
        "$B$5</formula><formula/></cfRule></conditionalFormatting><conditionalFormatting "
        "sqref=\"B5:B6\"><cfRule type=\"cellIs\"><formula>1</formula></cfRule>"
        "</conditionalFormatting><dataValidations count=\"9\"><dataValidation sqref=\"A1 B5:B6\">"
        "<formula1>$B$6</formula1><formula2>S!B7</formula2></dataValidation><dataValidation "
        "sqref=\"B5:B6\"/></dataValidations><extLst><ext><x14:conditionalFormattings><x14:"
        "conditionalFormatting><x14:cfRule><xm:f>B7</xm:f></x14:cfRule><xm:sqref>A1:A9 B5"
        "</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>";
    EXPECT_EQ(shifted(sheet("", "", tail), rows(5, -2)),
              sheet("", "",
                    "<conditionalFormatting sqref=\"A1:A8\"><cfRule type=\"expression\"><formula>"
                    "A1&gt;#REF!</formula><formula/></cfRule></conditionalFormatting>"
                    "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1>#REF!"
                    "</formula1><formula2>S!B5</formula2></dataValidation></dataValidations>"
                    "<extLst><ext><x14:conditionalFormattings><x14:conditionalFormatting><x14:"
                    "cfRule><xm:f>B5</xm:f></x14:cfRule><xm:sqref>A1:A7</xm:sqref></x14:"
                    "conditionalFormatting></x14:conditionalFormattings></ext></extLst>"));
    // The only validation deleted: no list left.
    EXPECT_EQ(shifted(sheet("", "",
                            "<dataValidations count=\"1\"><dataValidation "
                            "sqref=\"B5:B6\"/></dataValidations>"),
                      rows(5, -2)),
              sheet(""));
    // An extension's range list a delete would empty refuses the edit.
    const std::string got = shifted(
        sheet("", "",
              "<extLst><ext><x14:sparklineGroups><x14:sparklineGroup><x14:sparklines>"
              "<x14:sparkline><xm:f>S!A5:E5</xm:f><xm:sqref>F5</xm:sqref></x14:sparkline>"
              "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>"),
        rows(5, -1));
    EXPECT_EQ(got,
              "!cannot delete 1 row(s) starting at row 5 in sheet 'S': refused because it "
              "would corrupt the worksheet \xE2\x80\x94 it would delete every cell of the "
              "extension range list F5");
}
