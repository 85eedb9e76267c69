// Element text and attribute values written otherwise than plainly (a CDATA section, a
// comment inside the text, a character reference, white space an attribute normalises) move
// under an edit exactly as their plain twins move, and what a twin refuses they refuse: in the
// edited sheet's own part, in another sheet's, in charts, defined names, tables, comments,
// note shapes and drawing anchors, and under a range move.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/tables.hpp"
#include "edit/mutate/move_range.hpp"
#include "edit/mutate/sheet_shift.hpp"
#include "support/axis_edits.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::delete_rows;
using test::insert_cols;
using test::insert_rows;

// A part after an edit: the new bytes, "(unchanged)", or "refused: " and the refusal.
std::string shown(const package::PackageResult<std::optional<std::string>>& out) {
    // The refusal's full message goes into the text, so comparing two strings also proves that a
    // plain part and its twin are refused for the same reason in the same words.
    if (!out) return "refused: " + out.error().message;
    // An empty optional means the edit left the part alone. The marker is no XML, so a unit that
    // rewrites a part to the bytes it already had is still told apart from one that leaves it.
    return out->value_or("(unchanged)");
}

// Overload for the steps whose return type has no room for a refusal. Both overloads spell an
// untouched part alike, so the tests can treat every unit the same way.
std::string shown(const std::optional<std::string>& out) {
    return out.value_or("(unchanged)");
}

using Unit = std::function<std::string(const std::string& part, const AxisEdit& edit)>;

// The edited sheet's own part, another sheet's (T) formulas naming it, and, the edited sheet
// being S, a chart, the workbook's names, a table on S, and the notes and drawings of S.
Unit own_sheet(std::string name) {
    // The name is captured by value because the returned function outlives this call: it is kept
    // in the constants below and in the table of cases.
    return [name](const std::string& part, const AxisEdit& edit) {
        return shown(shift_sheet_part(part, name, edit));
    };
}
Unit other_sheet(std::string name) {
    // The place names two sheets, the edited one first and then T, which holds the formulas. Only
    // references into the edited sheet move: in the sparkline case S!A1:B1 becomes S!A2:B2 while
    // the sparkline's own place on T stays C1.
    return [name](const std::string& part, const AxisEdit& edit) {
        return shown(fix_up_sheet_formulas(part, FormulaPlace{name, edit, "T"}));
    };
}
const Unit kOwnSheet = own_sheet("S");
const Unit kOtherSheet = other_sheet("S");
// The last field stays empty here and for the defined names, as neither part is given a holding
// sheet. The references tested in both therefore carry their own S! prefix.
const Unit kChart = [](const std::string& part, const AxisEdit& edit) {
    return shown(fix_up_chart(part, "xl/charts/chart1.xml", FormulaPlace{"S", edit, {}}));
};
const Unit kNames = [](const std::string& part, const AxisEdit& edit) {
    return shown(fix_up_defined_names(part, FormulaPlace{"S", edit, {}}));
};
// The table step returns a structure with the part inside it, which neither overload of shown
// takes, so the refusal is spelled out here with the same prefix. S stands twice in the place
// because the table sits on the edited sheet. The part's path matters too: the expected refusal
// quotes it.
const Unit kTable = [](const std::string& part, const AxisEdit& edit) {
    auto out = fix_up_table(part, "xl/tables/table1.xml", FormulaPlace{"S", edit, "S"});
    if (!out) return "refused: " + out.error().message;
    return shown(out->part);
};
// Comments are moved through an axis mapping made from the edit, with no sheet name passed, since
// a comment's ref is a bare cell such as B1.
const Unit kComments = [](const std::string& part, const AxisEdit& edit) {
    return shown(fix_up_comments(part, axis_mapping(edit)));
};
// This step takes the mapping and also a pointer to the edit itself. The pointer refers to the
// caller's object, which lives through the call.
const Unit kNoteShapes = [](const std::string& part, const AxisEdit& edit) {
    return shown(fix_up_note_shapes(part, axis_mapping(edit), &edit));
};
// Rows and columns in drawing anchors count from zero, unlike the edit's: a row written 4 is the
// sheet's fifth, and inserting one row at row 1 makes it 5.
const Unit kDrawing = [](const std::string& part, const AxisEdit& edit) {
    return shown(fix_up_drawing_anchors(part, edit));
};

// The head goes before the cell data and the tail after it, because a worksheet's children have a
// fixed order: views come first, while validations, formats, links and extensions follow. The cell
// data is empty, so a change in the result comes from the head or the tail.
std::string sheet(std::string_view tail, std::string_view head = "") {
    return "<worksheet xmlns=\"m\">" + std::string(head) + "<sheetData/>" + std::string(tail) +
           "</worksheet>";
}

// A sparkline of S!A1:B1 drawn in C1, `{f}` and `{sqref}` standing for its two texts.
std::string sparklines(std::string_view f, std::string_view sqref) {
    // Both texts are spliced in unescaped, which lets a caller pass a CDATA section, a comment or
    // a character reference as markup. They are separate parameters so that one can be respelt
    // while the other stays plain.
    return sheet(
        "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups>"
        "<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>" +
        std::string(f) + "</xm:f><xm:sqref>" + std::string(sqref) +
        "</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
        "</x14:sparklineGroups></ext></extLst>");
}

// The reference is inserted as raw markup, so a twin differs from its plain chart only between the
// c:f tags.
std::string chart(std::string_view f) {
    return "<c:chartSpace><c:ser><c:val><c:numRef><c:f>" + std::string(f) +
           "</c:f></c:numRef></c:val></c:ser></c:chartSpace>";
}

// The column comes before the row, as in the marker itself. A one-cell anchor has a single marker
// and a fixed size, so there is no second corner for an edit to move.
std::string anchor(std::string_view col, std::string_view row) {
    return "<xdr:wsDr><xdr:oneCellAnchor><xdr:from><xdr:col>" + std::string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::string(row) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"1\" cy=\"1\"/>"
           "</xdr:oneCellAnchor></xdr:wsDr>";
}

// The row counts from zero. The anchor is eight numbers, a column or row each followed by an
// offset: left, top, right, bottom. Inserting a row at the top thus changes the third and seventh,
// turning 1, 0, 0, 0, 3, 0, 4, 0 into 1, 0, 1, 0, 3, 0, 5, 0.
std::string note(std::string_view row, std::string_view anchor) {
    return "<xml><v:shape><x:ClientData ObjectType=\"Note\"><x:Anchor>" + std::string(anchor) +
           "</x:Anchor><x:Row>" + std::string(row) +
           "</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>";
}

// The attributes are appended straight after displayName, so they must begin with a space, and
// they must supply the table's ref. The filter's range is fixed at A1:B4, so that ref has to agree
// with it.
std::string table(std::string_view attrs, std::string_view formula = "S!A1") {
    return "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\"" + std::string(attrs) +
           "><autoFilter ref=\"A1:B4\"/><tableColumns count=\"2\"><tableColumn id=\"1\" "
           "name=\"a\"/><tableColumn id=\"2\" name=\"b\"><calculatedColumnFormula>" +
           std::string(formula) + "</calculatedColumnFormula></tableColumn></tableColumns></table>";
}

// One edit applied by one unit to a plain part and to its respelt twins. The plain outcome only
// has to contain the wanted text, whereas each twin's outcome has to equal the plain one in full.
struct Twins {
    const char* name;
    Unit unit;
    AxisEdit edit;
    std::string plain;
    std::vector<std::string> twins;
    const char* want;  // what the plain twin's outcome holds
};

// The cases cover moves and refusals alike. Deleting row 1 under a sparkline placed in C1 is
// refused although its data in row 2 would survive, and the twins must give that same message.
TEST(Twins, TextWrittenOtherwiseMovesAsItsPlainTwin) {
    // The CDATA spelling of the range S!A1:B1, shared by the sparkline cases for the edited sheet
    // and for the other one.
    const std::string cdata_f = "<![CDATA[S!A1:B1]]>";
    const Twins cases[] = {
        {"a sparkline's data under an insert",
         kOwnSheet,
         insert_rows(1),
         sparklines("S!A1:B1", "C1"),
         {sparklines(cdata_f, "C1"), sparklines("S!A1<!--x-->:B1", "C1"),
          sparklines("S!A&#49;:B1", "C1")},
         "<xm:f>S!A2:B2</xm:f><xm:sqref>C2</xm:sqref>"},
        {"a sparkline's data under a column insert",
         kOwnSheet,
         insert_cols(1),
         sparklines("S!A1:B1", "C1"),
         {sparklines(cdata_f, "C1"), sparklines("S!A1:B1<?pi x?>", "C1")},
         "<xm:f>S!B1:C1</xm:f><xm:sqref>D1</xm:sqref>"},
        {"a sparkline's place under an insert",
         kOwnSheet,
         insert_rows(1),
         sparklines("S!A1:B1", "C1"),
         {sparklines("S!A1:B1", "C1<!--y-->"), sparklines("S!A1:B1", "C&#49;"),
          sparklines("S!A1:B1", "<![CDATA[C1]]>")},
         "<xm:sqref>C2</xm:sqref>"},
        {"a delete that takes a sparkline's place",
         kOwnSheet,
         delete_rows(1),
         sparklines("S!A2:B2", "C1"),
         {sparklines("S!A2:B2", "C1<!--y-->"), sparklines("S!A2:B2", "C&#49;")},
         "refused: cannot delete 1 row(s) starting at row 1 in sheet 'S': refused because it "
         "would corrupt the worksheet \xE2\x80\x94 it would delete every cell of the extension "
         "range list C1"},
        {"a validation's formula",
         kOwnSheet,
         insert_rows(1),
         sheet("<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1>$B$1"
               "</formula1></dataValidation></dataValidations>"),
         {sheet("<dataValidations count=\"1\"><dataValidation sqref=\"A&#49;\"><formula1>$B$1"
                "<!--x--></formula1></dataValidation></dataValidations>"),
          sheet("<dataValidations count=\"1\"><dataValidation sqref=\" A1\"><formula1><![CDATA["
                "$B$1]]></formula1></dataValidation></dataValidations>")},
         "<dataValidation sqref=\"A2\"><formula1>$B$2</formula1>"},
        // A tab written in a value reads as a space: the sheet 'My S'.
        {"a format's threshold and a link's place",
         own_sheet("My S"),
         insert_rows(1),
         sheet("<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"colorScale\"><colorScale>"
               "<cfvo type=\"formula\" val=\"'My S'!$B$1\"/></colorScale></cfRule>"
               "</conditionalFormatting><hyperlinks><hyperlink ref=\"A1\" location=\"'My "
               "S'!B1\"/></hyperlinks>"),
         {sheet("<conditionalFormatting sqref=\"A1:A&#51;\"><cfRule type=\"colorScale\">"
                "<colorScale><cfvo type=\"formula\" val=\"'My\tS'!$B$&#49;\"/></colorScale>"
                "</cfRule></conditionalFormatting><hyperlinks><hyperlink ref=\"A&#49;\" "
                "location=\"'My\r\nS'!B1\"/></hyperlinks>")},
         "<cfvo type=\"formula\" val=\"'My S'!$B$2\"/></colorScale></cfRule>"
         "</conditionalFormatting><hyperlinks><hyperlink ref=\"A2\" location=\"'My S'!B2\"/>"},
        {"another sheet's validation formula",
         kOtherSheet,
         insert_rows(1),
         sheet("<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1>S!$B$1"
               "</formula1></dataValidation></dataValidations>"),
         {sheet("<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1><![CDATA["
                "S!$B$1]]></formula1></dataValidation></dataValidations>"),
          sheet("<dataValidations count=\"1\"><dataValidation sqref=\"A1\"><formula1>S!$B$1"
                "<!--x--></formula1></dataValidation></dataValidations>")},
         "<formula1>S!$B$2</formula1>"},
        {"another sheet's sparkline",
         kOtherSheet,
         insert_rows(1),
         sparklines("S!A1:B1", "C1"),
         {sparklines(cdata_f, "C1"), sparklines("S!A1:B1<!--x-->", "C1")},
         "<xm:f>S!A2:B2</xm:f><xm:sqref>C1</xm:sqref>"},
        {"another sheet's link",
         other_sheet("My S"),
         insert_rows(1),
         sheet("<hyperlinks><hyperlink ref=\"A1\" location=\"'My S'!B1\"/></hyperlinks>"),
         {sheet("<hyperlinks><hyperlink ref=\"A1\" location=\"'My\nS'!B&#49;\"/></hyperlinks>")},
         "location=\"'My S'!B2\""},
        {"a chart series under a row insert",
         kChart,
         insert_rows(1),
         chart("S!$B$1:$B$3"),
         {chart("<![CDATA[S!$B$1:$B$3]]>"), chart("S!$B$1:$B$3<!--x-->"),
          chart("S!$B$1<!--x-->:$B$3"), chart("S!$B$&#49;:$B$3")},
         "<c:f>S!$B$2:$B$4</c:f>"},
        {"a chart series under a column insert",
         kChart,
         insert_cols(1),
         chart("S!$B$1:$B$3"),
         {chart("<![CDATA[S!$B$1:$B$3]]>"), chart("S!$B$1:$B$3<!--x-->")},
         "<c:f>S!$C$1:$C$3</c:f>"},
        {"a defined name",
         kNames,
         delete_rows(1),
         "<workbook><definedNames><definedName name=\"n\">S!$A$1</definedName></definedNames>"
         "</workbook>",
         {"<workbook><definedNames><definedName name=\"n\"><![CDATA[S!$A$1]]></definedName>"
          "</definedNames></workbook>",
          "<workbook><definedNames><definedName name=\"n\">S!$A$1<!--x--></definedName>"
          "</definedNames></workbook>"},
         "<definedName name=\"n\">S!#REF!</definedName>"},
        {"a table's range and formula",
         kTable,
         insert_rows(1),
         table(" ref=\"A1:B4\""),
         {table(" ref=\"A&#49;:B4\"", "<![CDATA[S!A1]]>"),
          table(" ref=\"A1:B&#52;\"", "S!A1<!--x-->")},
         "ref=\"A2:B5\"><autoFilter ref=\"A2:B5\"/>"},
        {"a table without a header row losing its first row",
         kTable,
         delete_rows(1),
         table(" ref=\"A1:B4\" headerRowCount=\"0\""),
         {table(" ref=\"A1:B4\" headerRowCount=\"&#48;\""),
          table(" ref=\"A1:B4\" headerRowCount=\" 0 \"")},
         "refused: cannot delete 1 row(s) starting at row 1 in sheet 'S': refused because it "
         "would corrupt table part 'xl/tables/table1.xml' \xE2\x80\x94 it would delete the "
         "table's header row or delete every column of the table"},
        {"a comment",
         kComments,
         insert_rows(1),
         "<comments><commentList><comment ref=\"B1\"/></commentList></comments>",
         {"<comments><commentList><comment ref=\"B&#49;\"/></commentList></comments>"},
         "<comment ref=\"B2\"/>"},
        {"a note's row",
         kNoteShapes,
         insert_rows(1),
         note("0", "1, 0, 0, 0, 3, 0, 4, 0"),
         {note("<![CDATA[0]]>", "1, 0, 0, 0, 3, 0, 4, 0"),
          note("0<!--x-->", "1, 0, 0, 0, 3, 0, 4, 0")},
         "<x:Row>1</x:Row>"},
        {"a note's box",
         kNoteShapes,
         insert_rows(1),
         note("9", "1, 0, 0, 0, 3, 0, 4, 0"),
         {note("9", "<![CDATA[1, 0, 0, 0, 3, 0, 4, 0]]>"),
          note("9", "1, 0, 0, 0, 3, 0, 4<!--x-->, 0"), note("9", "1, 0, 0, 0, 3, 0, &#52;, 0")},
         "<x:Anchor>1, 0, 1, 0, 3, 0, 5, 0</x:Anchor>"},
        {"a drawing anchor's row",
         kDrawing,
         insert_rows(1),
         anchor("1", "4"),
         {anchor("1", "<![CDATA[4]]>"), anchor("1", "4<!--x-->"), anchor("1", " &#52;\n")},
         "<xdr:row>5</xdr:row>"},
        {"a drawing anchor's column",
         kDrawing,
         insert_cols(1),
         anchor("1", "4"),
         {anchor("1<!--x-->", "4"), anchor("<![CDATA[1]]>", "4"), anchor(" &#49; ", "4")},
         "<xdr:col>2</xdr:col>"},
    };
    // A text the edit leaves keeps its own spelling and would differ from the plain result. Each
    // respelt text in the table is therefore one that its edit moves or refuses; a new case must
    // keep to this.
    for (const Twins& c : cases) {
        const std::string plain = c.unit(c.plain, c.edit);
        // The plain outcome is checked first, because equality alone would also hold if the unit
        // gave the same wrong result for both spellings.
        EXPECT_NE(plain.find(c.want), std::string::npos) << c.name << ": " << plain;
        for (const std::string& twin : c.twins)
            EXPECT_EQ(c.unit(twin, c.edit), plain) << c.name << ": " << twin;
    }
}

// A note's box whose text reads a reference once decoded is no number: text decoded once
// reads as it says, never again.
TEST(Twins, TextIsDecodedOnce) {
    const AxisEdit edit = insert_rows(1);
    // One decoding turns the last row number into the characters &#52;, which is no number, so the
    // box keeps its bytes; a second decoding would read 4 and move it to 5. The note's row still
    // goes from 9 to 10, so an unreadable box does not hold it back.
    EXPECT_EQ(kNoteShapes(note("9", "1, 0, 0, 0, 3, 0, &amp;#52;, 0"), edit),
              note("10", "1, 0, 0, 0, 3, 0, &amp;#52;, 0"));
    // The same text as an anchor's row: decoded once it is not a number, so the whole part is left
    // alone. Decoded twice it would read 4 and come out as 5.
    EXPECT_EQ(kDrawing(anchor("1", "&amp;#52;"), edit), "(unchanged)");
    // The marker reads (1, 4): its row moves, and its column, which the edit leaves, keeps
    // its bytes.
    EXPECT_EQ(kDrawing(anchor("1<!--x-->", "<![CDATA[4]]>"), edit), anchor("1<!--x-->", "5"));
}

TEST(Twins, ARangeMoveCarriesASparklinesPlaceAsItsPlainTwin) {
    // The range is row, column, row, column counted from zero, so 0, 2 is C1 at both corners. The
    // two numbers after it are the shift: two rows, no columns.
    const RangeMove move{{0, 2, 0, 2}, 2, 0};  // C1 two rows down
    const auto moved = [&](const std::string& part) {
        return shown(move_sheet_part(part, "S", move, false));
    };
    // The data range A1:B1 lies outside the moved cell, so only the place changes, from C1 to C3.
    // That is why the twins below respell the place and leave the formula plain.
    const std::string plain = moved(sparklines("S!A1:B1", "C1"));
    EXPECT_NE(plain.find("<xm:f>S!A1:B1</xm:f><xm:sqref>C3</xm:sqref>"), std::string::npos)
        << plain;
    for (const std::string& twin :
         {sparklines("S!A1:B1", "C1<!--y-->"), sparklines("S!A1:B1", "C&#49;"),
          sparklines("S!A1:B1", "<![CDATA[C1]]>")})
        EXPECT_EQ(moved(twin), plain) << twin;
}

// Text read decoded and written back is escaped again: a range list that keeps a piece it
// cannot read keeps it as it reads.
TEST(Twins, TextReadDecodedIsWrittenEscaped) {
    // The selection is passed as the head, since a worksheet's views stand before its cell data;
    // the tail stays empty.
    const auto views = [](std::string_view selection) {
        return sheet(
            "", "<sheetViews><sheetView>" + std::string(selection) + "</sheetView></sheetViews>");
    };
    // The tab reads as a space and so parts the list into A1 and a&b. The first piece moves to A2,
    // the second is no range and is kept, and the two are joined by a plain space. The ampersand
    // has to be escaped again on writing, or the attribute would no longer be well-formed XML.
    EXPECT_EQ(
        kOwnSheet(views("<selection activeCell=\"A1\" sqref=\"A1\ta&amp;b\"/>"), insert_rows(1)),
        views("<selection activeCell=\"A2\" sqref=\"A2 a&amp;b\"/>"));
}

}  // namespace
}  // namespace belvo::edit
