// Formula text outside the edited sheet under row and column inserts and deletes: the cells,
// validations, formats, links and extension lists of other sheets, defined names and chart
// series; and the notes and drawings of the edited sheet following their cells.
#include <gtest/gtest.h>

#include <string>

#include "base/strcat.hpp"
#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "support/axis_edits.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::delete_rows;
using test::insert_cols;
using test::insert_rows;

// Checks that what points into a sheet still names the same cells after rows or columns of that
// sheet are inserted or deleted. Small XML parts are built as strings and passed with an edit to a
// fix-up function, and mostly the whole resulting text is compared, so markup the edit does not
// concern has to come back byte for byte. The formula fix-ups give an error when refused, success
// without text when nothing changes, or the new text. Notes, drawings and plain ranges are then
// checked as 0-based coordinates, while edits count rows and columns from 1. The tests share
// helpers but no state.
std::string sheet(std::string_view data, std::string_view tail = "") {
    return "<worksheet xmlns=\"m\"><sheetData>" + std::string(data) + "</sheetData>" +
           std::string(tail) + "</worksheet>";
}

// Sheet2's part after an edit of Sheet1; "(unchanged)" when none, the message when refused.
std::string other(std::string_view part, AxisEdit edit) {
    // The place gives the edited sheet, the edit and the sheet that holds the formulas. The last
    // is what lets an unqualified A5 be read as Sheet2's own cell and stay, where Sheet1!A5 moves.
    auto out = fix_up_sheet_formulas(part, FormulaPlace{"Sheet1", edit, "Sheet2"});
    if (!out) return "refused: " + out.error().message;
    // A part returned without text becomes a marker of its own, so a test can tell "not rewritten"
    // from "rewritten to the same text".
    return out->value_or("(unchanged)");
}

// The first argument of an edit is the 1-based row or column it starts at, the second the count,
// one when left out.
TEST(SheetFormulaFixup, CellFormulasOfOtherSheetsFollowTheEditedSheet) {
    struct Case {
        const char* name;
        std::string cells;
        AxisEdit edit;
        std::string want;  // "" when unchanged
    };
    // With insert_rows(3, 2), row 5 lies past the insert and Sheet1!A5 becomes Sheet1!A7, while
    // the bare A5 beside it is Sheet2's. Sheet names match without regard to case, and a reference
    // inside a string literal is text and stays. Deleting row 5 shortens A1:A5 to A1:A4, since
    // part of the range survives, but turns the single cell B5 into #REF!. In the case split by
    // markup the reference reads as A15, and the new number 16 is written whole ahead of the
    // element that stood between its digits.
    const Case cases[] = {
        {"qualified", "<row r=\"1\"><c r=\"B1\"><f>Sheet1!A5</f><v>7</v></c></row>", insert_rows(1),
         "<row r=\"1\"><c r=\"B1\"><f>Sheet1!A6</f><v>7</v></c></row>"},
        {"its own references stay", "<row r=\"1\"><c r=\"B1\"><f>A5+Sheet1!A5</f></c></row>",
         insert_rows(3, 2), "<row r=\"1\"><c r=\"B1\"><f>A5+Sheet1!A7</f></c></row>"},
        {"escaped text", "<row><c><f>IF(sheet1!B5&gt;0,\"Sheet1!B5&amp;\",1)</f></c></row>",
         insert_cols(2), "<row><c><f>IF(sheet1!C5&gt;0,\"Sheet1!B5&amp;\",1)</f></c></row>"},
        {"deleted", "<row r=\"2\"><c r=\"A2\"><f>SUM(Sheet1!A1:A5)+Sheet1!B5</f></c></row>",
         delete_rows(5), "<row r=\"2\"><c r=\"A2\"><f>SUM(Sheet1!A1:A4)+#REF!</f></c></row>"},
        {"another sheet named", "<row><c><f>Sheet3!A5</f></c></row>", insert_rows(1), ""},
        // Ignorable foreign markup inside the text stays where it stands.
        {"foreign markup",
         "<row r=\"1\"><c r=\"B1\"><f>Sheet1!A<x11:e/>5<x11:e>zz</x11:e>+1</f></c></row>",
         insert_rows(1),
         "<row r=\"1\"><c r=\"B1\"><f>Sheet1!A<x11:e/>6<x11:e>zz</x11:e>+1</f></c></row>"},
        // Markup inside a number the edit rewrites follows it.
        {"split by markup", "<row r=\"3\"><c r=\"B3\"><f>Sheet1!A1<x11:e/>5</f></c></row>",
         insert_rows(1), "<row r=\"3\"><c r=\"B3\"><f>Sheet1!A16<x11:e/></f></c></row>"},
        // An array formula's cells do not move: its text does.
        {"array",
         "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">Sheet1!B2:B3*2</f></c>"
         "</row>",
         insert_rows(1),
         "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">Sheet1!B3:B4*2</f></c></row>"},
    };
    for (const Case& c : cases) {
        // An empty want asks for no rewriting at all, so a fix-up that returned an identical copy
        // would fail the case.
        const std::string want = c.want.empty() ? "(unchanged)" : sheet(c.want);
        EXPECT_EQ(other(sheet(c.cells), c.edit), want) << c.name;
    }
}

// A shared group keeps one text in its master cell, and the other members read it shifted by their
// distance from the master. One text can serve after an edit only if the members' references all
// move by the same amount; otherwise the group has to be broken up.
TEST(SheetFormulaFixup, ASharedGroupStaysSharedOnlyWhenItsReferencesMoveAlike) {
    // Every member names a row past the insert: the master's text alone changes.
    const std::string alike =
        "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">Sheet1!$A$1+Sheet1!A10"
        "</f><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>2</v></c>"
        "</row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c></row>";
    // B1, B2 and B3 name A10, A11 and A12, which all lie past row 5 and become A11, A12 and A13,
    // still one row apart. The absolute $A$1 lies before the insert for every member, so changing
    // A10 in the master is enough.
    std::string want = alike;
    want.replace(want.find("A10"), 3, "A11");
    EXPECT_EQ(other(sheet(alike), insert_rows(5)), sheet(want));
    // So it does with foreign markup kept where it stands in the master's text.
    std::string marked = alike;
    // The element goes in right after the digits of A10, so the rewritten number has to end where
    // the old one did.
    marked.insert(marked.find("A10") + 3, "<x11:e>zz</x11:e>");
    want = marked;
    want.replace(want.find("A10"), 3, "A11");
    EXPECT_EQ(other(sheet(marked), insert_rows(5)), sheet(want));

    // The insert splits what the members name: each cell takes its own formula.
    const std::string split =
        "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B4\" si=\"3\" ca=\"1\">Sheet1!A1</f>"
        "</c></row><row r=\"2\"><c r=\"B2\"><x:f t=\"shared\" si=\"3\"/></c><c r=\"C2\"><f>"
        "Sheet1!C9</f></c></row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"3\"></f></c></row>"
        "<row r=\"4\"><c r=\"B4\"><f si=\"3\" t=\"shared\"/><v>0</v></c></row>";
    // B1 to B4 name A1 to A4. The insert at row 3 leaves A1 and A2 and moves A3 and A4 to A4 and
    // A5, so no single text fits. The attributes t, ref and si go, since they would still tie the
    // cells to a group, while ca, the x: prefix and the cached value stay. The members are written
    // in three ways, an empty element, an open and close pair, and si before t, and C2 between
    // them is an ordinary formula that moves by itself.
    EXPECT_EQ(other(sheet(split), insert_rows(3)),
              sheet("<row r=\"1\"><c r=\"B1\"><f ca=\"1\">Sheet1!A1</f></c></row><row r=\"2\">"
                    "<c r=\"B2\"><x:f>Sheet1!A2</x:f></c><c r=\"C2\"><f>Sheet1!C10</f></c></row>"
                    "<row r=\"3\"><c r=\"B3\"><f>Sheet1!A4</f></c></row><row r=\"4\"><c r=\"B4\">"
                    "<f>Sheet1!A5</f><v>0</v></c></row>"));

    // A delete that takes one member's cell.
    const std::string deleted =
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:C1\" si=\"0\">Sheet1!A$1</f></c>"
        "<c r=\"B1\"><f t=\"shared\" si=\"0\"/></c><c r=\"C1\"><f t=\"shared\" "
        "si=\"0\"/></c></row>";
    // The column of A$1 is relative, so the members name A$1, B$1 and C$1. Deleting column 2 keeps
    // the first, loses the second and moves the third to B$1. In a cell formula the lost reference
    // becomes a bare #REF! without its sheet name.
    EXPECT_EQ(other(sheet(deleted), delete_cols(2)),
              sheet("<row r=\"1\"><c r=\"A1\"><f>Sheet1!A$1</f></c><c r=\"B1\"><f>#REF!</f></c>"
                    "<c r=\"C1\"><f>Sheet1!B$1</f></c></row>"));
}

// These formulas stand outside the cells, in attributes with either kind of quote and in elements
// of several prefixes. The bare A5 of the second format formula and the sqrefs lie at or past the
// insert at row 2, yet stay because they belong to Sheet2.
TEST(SheetFormulaFixup, ValidationsFormatsLinksAndExtensionListsFollow) {
    const std::string tail =
        "<hyperlinks><hyperlink ref=\"A1\" location=\"Sheet1!A5\" display=\"x\"/>"
        "<hyperlink ref=\"A2\" location='Sheet1!A5'/><hyperlink ref=\"A3\" r:id=\"rId1\"/>"
        "<hyperlink ref=\"A4\" location=\"Sheet1!A5 (\"/></hyperlinks>"
        "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"expression\" priority=\"1\">"
        "<formula>Sheet1!A5&gt;A1</formula><formula>A5</formula></cfRule></conditionalFormatting>"
        "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B5:B6\"><formula1>"
        "Sheet1!$A$1:$A$5</formula1><formula2/></dataValidation></dataValidations>"
        "<extLst><ext uri=\"x\"><x14:dataValidations><x14:dataValidation><x14:formula1><xm:f>"
        "Sheet1!$B$5</xm:f></x14:formula1><xm:sqref>C5</xm:sqref></x14:dataValidation>"
        "</x14:dataValidations><x14:sparklineGroups><x14:sparklineGroup><x14:sparklines>"
        "<x14:sparkline><xm:f>Sheet1!A5:E5</xm:f><xm:sqref>F5</xm:sqref></x14:sparkline>"
        "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>";
    std::string want = tail;
    // Each search text carries enough of its surroundings to hit one place: the closing quote
    // after A5 keeps the first pair off the link whose location ends in an open parenthesis.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"location=\"Sheet1!A5\"", "location=\"Sheet1!A6\""},
             {"location='Sheet1!A5'", "location='Sheet1!A6'"},
             {"Sheet1!A5&gt;A1", "Sheet1!A6&gt;A1"},
             {"Sheet1!$A$1:$A$5", "Sheet1!$A$1:$A$6"},
             {"Sheet1!$B$5", "Sheet1!$B$6"},
             {"Sheet1!A5:E5", "Sheet1!A6:E6"}}) {
        // Replaces the first match. If the text were missing, find would give npos and replace
        // would throw, so a stale pair cannot pass unnoticed.
        want.replace(want.find(from), from.size(), to);
    }
    // The link whose location is no formula stays; the sqrefs name Sheet2's own cells.
    EXPECT_EQ(other(sheet("", tail), insert_rows(2)), sheet("", want));
}

// A formula that may name the edited sheet but cannot be parsed cannot be moved with certainty, so
// the whole edit is refused and the message says where the formula stands.
TEST(SheetFormulaFixup, UnreadableFormulasNamingAnotherSheetRefuseTheEdit) {
    // The byte is where the text ends with the parenthesis still open: SUM(Sheet1!A1 is 13 bytes
    // long.
    EXPECT_EQ(
        other(sheet("<row r=\"3\"><c r=\"B3\"><f>SUM(Sheet1!A1</f></c></row>"), insert_rows(1)),
        "refused: cannot insert 1 row(s) at row 1 in sheet 'Sheet1': refused because the "
        "formula of cell B3 in sheet 'Sheet2' cannot be read as a formula \xE2\x80\x94 "
        "unclosed '(' at byte 13");
    // The sheet name stands inside a string literal that is never closed, and that is still enough
    // for the formula to be read and refused. A conditional format has no cell of its own, so the
    // message names the kind of formula and the sheet.
    EXPECT_NE(other(sheet("",
                          "<conditionalFormatting sqref=\"A1\"><cfRule><formula>\"Sheet1!"
                          "</formula></cfRule></conditionalFormatting>"),
                    delete_cols(1))
                  .find("because a conditional format formula in sheet 'Sheet2' cannot be read"),
              std::string::npos);
    // Text that names no other sheet cannot name the edited one: it is not read.
    EXPECT_EQ(other(sheet("<row><c><f>SUM(A1</f></c></row>"), insert_rows(1)), "(unchanged)");
    // Cells that cannot be walked cannot follow.
    EXPECT_NE(other(sheet("<row r=\"0\"><c><f>Sheet1!A1</f></c></row>"), insert_rows(1))
                  .find("the cells of sheet 'Sheet2' cannot be read"),
              std::string::npos);
    // Row 0 and the cut-off markup do no harm here: with no formula naming another sheet there is
    // nothing to follow, and the part is left as it is.
    EXPECT_EQ(other("<worksheet><sheetData><row r=\"0\"", insert_rows(1)), "(unchanged)");
}

// A defined name belongs to no sheet for this purpose, so the place is given without one and an
// unqualified $A$1 stays.
TEST(DefinedNameFixup, EveryQualifierNamingTheEditedSheetMoves) {
    const auto names = [](std::string_view list) {
        return "<workbook><sheets/><definedNames>" + std::string(list) +
               "</definedNames><calcPr/></workbook>";
    };
    struct Case {
        const char* text;
        const char* sheet;  // the edited one
        AxisEdit edit;
        const char* want;  // the text itself when it stays
    };
    // Qualifiers are compared by the name they stand for: R&amp;D matches R&D, a doubled quote
    // matches a single one, and case does not count. A leading [1] points to another workbook, so
    // that Sheet1 is not the edited one. Deleting rows 2 and 3 removes $A$2:$A$3 and moves $A$9 to
    // $A$7. Unlike in cell formulas, the lost reference keeps its qualifier, as in Sheet1!#REF!,
    // and one that was already lost stays as it is.
    const Case cases[] = {
        {"Sheet1!$A$1:$A$5", "Sheet1", insert_rows(3, 2), "Sheet1!$A$1:$A$7"},
        {"Sheet1!$1:$1", "Sheet1", insert_rows(1, 2), "Sheet1!$3:$3"},
        {"Sheet2!$A$5,Sheet1!$A$5", "Sheet1", insert_rows(1), "Sheet2!$A$5,Sheet1!$A$6"},
        {"'my sheet'!$B$2", "My Sheet", insert_cols(1), "'my sheet'!$C$2"},
        {"'R&amp;D'!A1", "R&D", insert_rows(1), "'R&amp;D'!A2"},
        {"'Year''s end'!A1", "Year's end", insert_rows(1), "'Year''s end'!A2"},
        {"SUM(Sheet1!$A$1:$A$10)", "Sheet1", delete_rows(1, 10), "SUM(Sheet1!#REF!)"},
        {"Sheet1!$A$2:$A$3", "Sheet1", delete_rows(2, 2), "Sheet1!#REF!"},
        {"'my sheet'!$A$2,Sheet1!$B$2", "My Sheet", delete_rows(2), "'my sheet'!#REF!,Sheet1!$B$2"},
        {"Sheet1!$A$2:$A$3,Sheet1!$A$9", "Sheet1", delete_rows(2, 2), "Sheet1!#REF!,Sheet1!$A$7"},
        {"'R&amp;D'!$B:$B", "R&D", delete_cols(2), "'R&amp;D'!#REF!"},
        {"Sheet1!#REF!+Sheet1!$A$5", "Sheet1", delete_rows(1), "Sheet1!#REF!+Sheet1!$A$4"},
        {"OFFSET(Sheet1!$A$1,0,0,COUNTA(Sheet1!$A:$A),1)", "Sheet1", insert_cols(1),
         "OFFSET(Sheet1!$B$1,0,0,COUNTA(Sheet1!$B:$B),1)"},
        {"Sheet1!$A$1:$A$10", "Sheet2", insert_rows(1), "Sheet1!$A$1:$A$10"},
        {"[1]Sheet1!A1", "Sheet1", insert_rows(1), "[1]Sheet1!A1"},
        {"0.5", "Sheet1", insert_rows(1), "0.5"},
        {"$A$1", "Sheet1", insert_rows(1), "$A$1"},
        {"Sheet1!$A$5<x11:e>zz</x11:e>:$A$6", "Sheet1", insert_rows(1),
         "Sheet1!$A$6<x11:e>zz</x11:e>:$A$7"},
    };
    for (const Case& c : cases) {
        const std::string part =
            names("<definedName name=\"N\">" + std::string(c.text) + "</definedName>");
        auto out = fix_up_defined_names(part, FormulaPlace{c.sheet, c.edit, std::nullopt});
        ASSERT_TRUE(out) << c.text << ": " << out.error().message;
        // The view makes this a comparison of characters; two plain char pointers would be
        // compared by address. A text that stays must come back as no text, not as a copy.
        if (std::string_view(c.want) == c.text) {
            EXPECT_FALSE(*out) << c.text;
        } else {
            // With no text returned, the empty string fails the comparison with a readable
            // message, where dereferencing the empty optional would be undefined.
            EXPECT_EQ(out->value_or(""),
                      names("<definedName name=\"N\">" + std::string(c.want) + "</definedName>"))
                << c.text;
        }
    }
    // The message gives the name as a reader sees it, Bad&, not in its escaped form.
    auto bad =
        fix_up_defined_names(names("<definedName name=\"Bad&amp;\">Sheet1!A1+(</definedName>"),
                             FormulaPlace{"Sheet1", insert_rows(1), std::nullopt});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("because the defined name 'Bad&' cannot be read"),
              std::string::npos)
        << bad.error().message;
}

// Every list of names moves, in each branch an alternative offers: the branch readers take
// then reads moved, and the one they pass over still names what it named.
TEST(DefinedNameFixup, TheNamesOfEveryBranchMove) {
    // Name N stands once in each branch of the alternative and name M in a plain list after it, so
    // a walk that stopped at the first list would leave the others behind.
    const auto workbook = [](std::string_view choice, std::string_view fallback) {
        return cat("<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\">"
                   "<definedNames><definedName name=\"N\">",
                   choice,
                   "</definedName></definedNames></mc:Choice><mc:Fallback><definedNames>"
                   "<definedName name=\"N\">",
                   fallback,
                   "</definedName></definedNames></mc:Fallback></mc:AlternateContent>"
                   "<definedNames><definedName name=\"M\">Sheet1!$C$3</definedName>"
                   "</definedNames></workbook>");
    };
    // The branches hold ranges of different length, $B$9 and $B$3, so the result shows that each
    // was moved from its own text and neither copied from the other.
    auto out = fix_up_defined_names(workbook("Sheet1!$B$1:$B$9", "Sheet1!$B$1:$B$3"),
                                    FormulaPlace{"Sheet1", insert_rows(1), std::nullopt});
    ASSERT_TRUE(out && *out);
    std::string want = workbook("Sheet1!$B$2:$B$10", "Sheet1!$B$2:$B$4");
    // M is built into the helper, so the expected text needs its $C$3 moved by hand.
    want.replace(want.find("$C$3"), 4, "$C$4");
    EXPECT_EQ(**out, want);
}

// References stand in c:f elements and in the extension's c15:sqref. With two rows inserted at row
// 3, $B$1 lies before the insert and the category range belongs to Sheet2, so both stay. The
// cached point count stays 5 although the series now spans more rows: the fix-up moves references
// and does not recompute caches.
TEST(ChartFixup, SeriesReferencesFollow) {
    const std::string chart =
        "<c:chartSpace><c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f></c:strRef></c:tx><c:cat>"
        "<c:numRef><c:f>Sheet2!$A$1:$A$5</c:f></c:numRef></c:cat><c:val><c:numRef><c:extLst>"
        "<c:ext><c15:fullRef><c15:sqref>Sheet1!$A$1:$A$9</c15:sqref></c15:fullRef></c:ext>"
        "</c:extLst><c:f>(Sheet1!$A$1:$A$5,Sheet1!$A$9)</c:f><c:numCache><c:ptCount val=\"5\"/>"
        "</c:numCache></c:numRef></c:val></c:ser></c:chartSpace>";
    auto out = fix_up_chart(chart, "xl/charts/chart1.xml",
                            FormulaPlace{"Sheet1", insert_rows(3, 2), std::nullopt});
    ASSERT_TRUE(out && *out);
    std::string want = chart;
    // The extension's range is the first place this text occurs. $A$9 lies past the insert and
    // becomes $A$11, while $A$1 stays, so the range grows.
    want.replace(want.find("Sheet1!$A$1:$A$9"), 16, "Sheet1!$A$1:$A$11");
    // The list in parentheses is one formula with two references, each moved separately: $A$5 to
    // $A$7 and $A$9 to $A$11. The length 30 covers both parentheses.
    want.replace(want.find("(Sheet1!$A$1:$A$5,Sheet1!$A$9)"), 30,
                 "(Sheet1!$A$1:$A$7,Sheet1!$A$11)");
    EXPECT_EQ(**out, want);
    // An edit of a sheet the chart never names is a success without new text, not an error.
    auto none = fix_up_chart(chart, "xl/charts/chart1.xml",
                             FormulaPlace{"Sheet3", insert_rows(1), std::nullopt});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // $A$1 lies left of the deleted column 3 and would not move, but an unreadable reference that
    // names the edited sheet is refused all the same. The part path is passed in so that the
    // message can name the chart.
    auto bad = fix_up_chart("<c:f>(Sheet1!$A$1</c:f>", "xl/charts/chart2.xml",
                            FormulaPlace{"Sheet1", delete_cols(3), std::nullopt});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "cannot delete 1 column(s) starting at column 3 in sheet 'Sheet1': refused because "
              "a series reference of chart part 'xl/charts/chart2.xml' cannot be read as a "
              "formula \xE2\x80\x94 unclosed '(' at byte 12");
}

// --- Notes and drawings ---------------------------------------------------------------------

std::string vml_note(int row, int col, std::string_view anchor = "1, 15, 3, 10, 3, 15, 7, 4",
                     std::string_view type = "Note") {
    // Row and Column are 0-based, so B5 is written as 4 and 1. The anchor holds two corners of the
    // box, each as column, offset, row, offset: in the default the top is row 3 with offset 10 and
    // the bottom row 7 with offset 4.
    return "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\"><v:textbox/><x:ClientData "
           "ObjectType=\"" +
           std::string(type) + "\"><x:MoveWithCells/><x:Anchor>" + std::string(anchor) +
           "</x:Anchor><x:Row>" + std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) +
           "</x:Column></x:ClientData></v:shape>";
}

// One note is spread over three parts that name its cell separately: the comment and the thread by
// reference, the shape by 0-based numbers. They have to agree after the edit, so the same mapping
// is given to all three.
TEST(NoteFixup, CommentsTheirShapesAndThreadsFollowTheirCells) {
    const std::string comments =
        "<comments><authors><author>a</author></authors><commentList><comment ref=\"B5\" "
        "authorId=\"0\"><text><t>five</t></text></comment><comment ref=\"A2\" authorId=\"0\">"
        "<text><t>two</t></text></comment></commentList></comments>";
    // The shapes of B5 and A2, in the same order as the comments.
    const std::string vml = "<xml>" + vml_note(4, 1) + vml_note(1, 0) + "</xml>";
    const std::string threads =
        "<ThreadedComments><threadedComment ref=\"B5\" id=\"{1}\"><text>t</text></threadedComment>"
        "<threadedComment ref=\"B5\" id=\"{2}\" parentId=\"{1}\"><text>r</text>"
        "</threadedComment></ThreadedComments>";
    const CellMapping insert = axis_mapping(insert_rows(3));
    // Comment on B5, insert_rows(3): on B6, x:Row 5.
    EXPECT_EQ(fix_up_comments(comments, insert).value_or(""),
              "<comments><authors><author>a</author></authors><commentList><comment ref=\"B6\" "
              "authorId=\"0\"><text><t>five</t></text></comment><comment ref=\"A2\" "
              "authorId=\"0\"><text><t>two</t></text></comment></commentList></comments>");
    // With a null edit the shape's cell is mapped but its box is not: the expected anchor is the
    // old one, although its rows 3 and 7 lie past the insert.
    EXPECT_EQ(fix_up_note_shapes(vml, insert, nullptr).value_or(""),
              "<xml>" + vml_note(5, 1) + vml_note(1, 0) + "</xml>");
    EXPECT_EQ(fix_up_threaded_comments(threads, insert).value_or(""),
              "<ThreadedComments><threadedComment ref=\"B6\" id=\"{1}\"><text>t</text>"
              "</threadedComment><threadedComment ref=\"B6\" id=\"{2}\" parentId=\"{1}\"><text>r"
              "</text></threadedComment></ThreadedComments>");

    // A deleted cell's comment goes with its shape and its whole thread.
    const CellMapping del = axis_mapping(delete_rows(5));
    // Only B5's comment goes. The author list is untouched, so the authorId of the comment that
    // remains still points at the right entry.
    EXPECT_EQ(fix_up_comments(comments, del).value_or(""),
              "<comments><authors><author>a</author></authors><commentList><comment ref=\"A2\" "
              "authorId=\"0\"><text><t>two</t></text></comment></commentList></comments>");
    EXPECT_EQ(fix_up_note_shapes(vml, del, nullptr).value_or(""),
              "<xml>" + vml_note(1, 0) + "</xml>");
    // The reply names the deleted cell too and goes with its parent; the emptied root element
    // stays.
    EXPECT_EQ(fix_up_threaded_comments(threads, del).value_or(""),
              "<ThreadedComments></ThreadedComments>");

    // Nothing at or after the edit: nothing changes; shapes of other kinds are not notes.
    EXPECT_FALSE(fix_up_comments(comments, axis_mapping(insert_rows(6))));
    // The button stands on the deleted row, where a note would be removed, and is left alone
    // because of its ObjectType.
    EXPECT_FALSE(
        fix_up_note_shapes("<xml>" + vml_note(4, 1, "", "Button") + "</xml>", del, nullptr));
}

TEST(NoteFixup, NoteBoxesFollowTheEditLikeDrawingMarkers) {
    const AxisEdit edit = delete_rows(3, 2);  // rows 3 and 4: 0-based 2 and 3
    // The edit goes in twice, as a mapping for the note's cell and as itself for the box. Row 9
    // becomes 7. The corners follow the rule for drawing markers, and the column numbers stay
    // because this is a row edit.
    const std::string out =
        fix_up_note_shapes(vml_note(9, 1, "1, 15, 3, 10, 3, 15, 7, 4"), axis_mapping(edit), &edit)
            .value_or("");
    // Top row 3 lies in the band: the band's start, offset 0; bottom row 7 moves back by 2.
    EXPECT_EQ(out, vml_note(7, 1, "1, 15, 2, 0, 3, 15, 5, 4"));
}

TEST(DrawingFixup, CellAnchorsFollowTheirCells) {
    struct Case {
        const char* name;
        Marker marker;
        AxisEdit edit;
        Marker want;
    };
    // A marker is a 0-based index and an offset into that row or column. Deleting rows 4 to 6
    // takes indexes 3 to 5, so 4 falls to the start of the band at 3 and loses its offset, while 9
    // becomes 6 and keeps it. An insert that pushes a marker off the sheet pins it to the last
    // row, 1048575, with offset 0. The last case uses a count to which not even 1 can be added
    // without overflowing a signed 64-bit integer.
    const Case cases[] = {
        {"before an insert", {3, 5}, insert_rows(5), {3, 5}},
        {"at an insert", {4, 5}, insert_rows(5, 2), {6, 5}},
        {"in a deleted band", {4, 5}, delete_rows(4, 3), {3, 0}},
        {"past a deleted band", {9, 5}, delete_rows(4, 3), {6, 5}},
        {"pushed past the grid", {1048570, 5}, insert_rows(1, 100), {1048575, 0}},
        {"a huge insert", {0, 5}, insert_rows(1, INT64_MAX), {1048575, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shift_marker(c.marker, c.edit), c.want) << c.name;

    const auto marker = [](std::string_view name, int col, int col_off, int row, int row_off) {
        return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) +
               "</xdr:col><xdr:colOff>" + std::to_string(col_off) + "</xdr:colOff><xdr:row>" +
               std::to_string(row) + "</xdr:row><xdr:rowOff>" + std::to_string(row_off) +
               "</xdr:rowOff></xdr:" + std::string(name) + ">";
    };
    // The parameters are the rows a test expects to differ. The second anchor is fixed at rows 4
    // and 9 because editAs="absolute" keeps it from following cells, and the last anchor has no
    // cell at all.
    const auto drawing = [&](int from_row, int to_row, int one_row) {
        return "<xdr:wsDr><xdr:twoCellAnchor>" + marker("from", 1, 10, from_row, 20) +
               marker("to", 4, 30, to_row, 40) +
               "<xdr:graphicFrame/></xdr:twoCellAnchor><xdr:twoCellAnchor editAs=\"absolute\">" +
               marker("from", 1, 10, 4, 20) + marker("to", 4, 30, 9, 40) +
               "</xdr:twoCellAnchor><xdr:oneCellAnchor>" + marker("from", 0, 0, one_row, 7) +
               "<xdr:ext cx=\"1\" cy=\"1\"/></xdr:oneCellAnchor><xdr:absoluteAnchor><xdr:pos "
               "x=\"0\" y=\"0\"/></xdr:absoluteAnchor></xdr:wsDr>";
    };
    // Rows 3 to 6 deleted (0-based 2 to 5).
    const std::string out =
        fix_up_drawing_anchors(drawing(4, 9, 1), delete_rows(3, 4)).value_or("");
    // In the first anchor, from row 4 lies in the deleted band and becomes 2, and to row 9 becomes
    // 5. The single-cell anchor at row 1 lies before the band and stays.
    std::string want = drawing(2, 5, 1);
    // The first match is the from marker of the first anchor. The absolute anchor holds the same
    // offset of 20 further on and must keep it.
    want.replace(want.find("<xdr:rowOff>20</xdr:rowOff>"), 27, "<xdr:rowOff>0</xdr:rowOff>");
    EXPECT_EQ(out, want);
    // Column 6 has index 5, and the rightmost marker stands at 4, so nothing moves and no text is
    // returned.
    EXPECT_EQ(fix_up_drawing_anchors(drawing(4, 9, 1), insert_cols(6)), std::nullopt);
}

// Coordinates are 0-based with the row first, and a range gives its first row and column, then its
// last, both inclusive. So {4, 1} is B5.
TEST(RangeShift, CellsAndRangesMoveAsOne) {
    EXPECT_EQ(shift_cell({4, 1}, delete_rows(5)).cell, std::nullopt);
    EXPECT_EQ(shift_cell({4, 1}, insert_cols(1)).cell, (CellCoord{4, 2}));
    EXPECT_FALSE(shift_cell({4, 1}, insert_cols(3)).moved);
    // A cell pushed past the last row is gone, unlike a drawing marker, which is pinned there.
    EXPECT_EQ(shift_cell({1048575, 0}, insert_rows(3)).cell, std::nullopt);
    // Three rows inserted would put the range at 1048573 to 1048578. It is cut off at the last
    // row, 1048575, and still counts as moved because part of it is left.
    const RangeShift cut = shift_range({1048570, 0, 1048575, 2}, insert_rows(1, 3));
    EXPECT_EQ(cut.fate, RangeShift::Fate::Moved);
    EXPECT_EQ(cut.range, (CellRange{1048573, 0, 1048575, 2}));
    // Rows 3 to 6 are indexes 2 to 5. The range loses 4 and 5, and what is left, 6 to 9, moves up
    // by four to 2 to 5.
    EXPECT_EQ(shift_range({4, 0, 9, 2}, delete_rows(3, 4)).range, (CellRange{2, 0, 5, 2}));
    // The deleted rows are indexes 4 and 5, exactly the range, so nothing of it remains.
    EXPECT_EQ(shift_range({4, 0, 5, 2}, delete_rows(5, 2)).fate, RangeShift::Fate::Deleted);
}

}  // namespace
}  // namespace belvo::edit
