// The cell overlay spliced into worksheet parts: where new rows and cells go, what of an old
// cell survives, the bytes that must not change, the structures a value may not break, and
// the parts that cannot be spliced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/overlay/cell_splice.hpp"

using namespace belvo;
using edit::CellEdit;
using edit::SheetEdits;
using edit::SpliceRules;
using write::CellInput;

namespace {

// The default dimension A1:C3 already covers small edits, so a case inside it can compare whole
// parts without the dimension moving. A case that writes further out passes its own head, or an
// empty one, because an edit outside the range widens the ref.
std::string sheet(std::string_view data, std::string_view head = "<dimension ref=\"A1:C3\"/>") {
    return "<worksheet xmlns=\"m\">" + std::string(head) + "<sheetData>" + std::string(data) +
           "</sheetData></worksheet>";
}

// The edits of a few cells: a value, or a style (xf), or both. A cell is numbered as the
// part's `r` numbers it (from 1), so that a case reads like its markup.
struct Cell {
    // Both count from 1; a 0 here would wrap around when Edits subtracts 1.
    std::uint32_t row, col;
    // No value leaves the cell's contents alone, while a present but empty CellInput{} clears
    // them. The two look alike in the case tables but give different markup.
    std::optional<CellInput> value;
    std::optional<std::uint32_t> xf;
};

// Turns a list of cells into the SheetEdits that splice_sheet takes. Each edit points into values,
// so this object must outlive the splice, and a copy of it would still point into the original's
// values.
struct Edits {
    std::vector<CellInput> values;  // owns the values the edits point at
    SheetEdits edits;
    explicit Edits(std::vector<Cell> cells) {
        // At most one value is pushed for each cell, so this capacity is enough. Without it a
        // later push_back could move the vector's storage and leave the pointers already stored in
        // edits dangling.
        values.reserve(cells.size());
        for (Cell& c : cells) {
            // Edits are keyed by row and then column from 0, so B5, written {5, 2} in a case,
            // lands in edits[4][1].
            CellEdit& e = edits[c.row - 1][c.col - 1];
            if (c.value) {
                values.push_back(std::move(*c.value));
                e.value = &values.back();
            }
            // Copied even when empty, since an edit without an xf means that the cell keeps the
            // style it has.
            e.xf = c.xf;
        }
    }
};

// Folds the three outcomes of a splice into one string, so that a case needs a single comparison:
// the error's message behind "error: ", "(unchanged)" when the splice succeeds but has nothing to
// write, or the new part. The rules come by value, so filling in the sheet name leaves the
// caller's copy alone.
std::string spliced(const std::string& part, std::vector<Cell> cells, SpliceRules rules = {}) {
    Edits e(std::move(cells));
    if (rules.sheet.empty()) rules.sheet = "S";
    auto out = edit::splice_sheet(part, e.edits, rules);
    if (!out) return "error: " + out.error().message;
    return out->value_or("(unchanged)");
}

// The value is always a double, and the splice writes it with a decimal point: num(7) is expected
// as 7.0. An integer without one in an expected string is therefore old markup that was kept.
CellInput num(double v) {
    return write::cell::Number{v};
}
CellInput text(std::string_view t) {
    return write::cell::Text{t};
}

}  // namespace

TEST(CellSplice, NewRowsAndCellsGoInAtTheirPlaces) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<Cell> cells;
        std::string want;
    };
    // In the row that is out of order, C1 stands before A1. The new B1 goes in front of the first
    // cell with a higher column, C1; A1 is replaced where it stands, and D1 goes last. The cells
    // are not sorted. In the case without r, the second row follows row 4 and so counts as row 5,
    // which is where the edit of B5 must land. The self-closing row loses its spans but keeps ht.
    const Case cases[] = {
        {"row between rows", "<row r=\"3\"/><row r=\"7\"/>", {{5, 1, num(1), {}}},
         "<row r=\"3\"/><row r=\"5\"><c r=\"A5\"><v>1.0</v></c></row><row r=\"7\"/>"},
        {"row after the last", "<row r=\"3\"/><row r=\"7\"/>", {{9, 2, num(2), {}}},
         "<row r=\"3\"/><row r=\"7\"/><row r=\"9\"><c r=\"B9\"><v>2.0</v></c></row>"},
        {"cells around and between", "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"D2\"/></row>",
         {{2, 1, num(0), {}}, {2, 3, num(3), {}}, {2, 5, num(5), {}}},
         "<row r=\"2\"><c r=\"A2\"><v>0.0</v></c><c r=\"B2\"><v>1</v></c><c r=\"C2\"><v>3.0</v></c>"
         "<c r=\"D2\"/><c r=\"E2\"><v>5.0</v></c></row>"},
        {"rows without r count on", "<row r=\"4\"><c r=\"A4\"/></row><row><c r=\"A5\"/></row>",
         {{5, 2, num(9), {}}},
         "<row r=\"4\"><c r=\"A4\"/></row><row><c r=\"A5\"/><c r=\"B5\"><v>9.0</v></c></row>"},
        {"a self-closing row opens", "<row r=\"2\" spans=\"1:2\" ht=\"20\"/>", {{2, 2, text("x"), {}}},
         "<row r=\"2\" ht=\"20\"><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c></row>"},
        {"cells of a row out of order", "<row r=\"1\"><c r=\"C1\"/><c r=\"A1\"/></row>",
         {{1, 1, num(1), {}}, {1, 2, num(2), {}}, {1, 4, num(4), {}}},
         "<row r=\"1\"><c r=\"B1\"><v>2.0</v></c><c r=\"C1\"/><c r=\"A1\"><v>1.0</v></c>"
         "<c r=\"D1\"><v>4.0</v></c></row>"},
        {"an empty sheetData", "", {{2, 2, num(2), {}}, {1, 1, num(1), {}}},
         "<row r=\"1\"><c r=\"A1\"><v>1.0</v></c></row><row r=\"2\"><c r=\"B2\"><v>2.0</v></c></row>"},
    };
    // Input and expectation go through the same wrapper with an empty head, so a difference can
    // only come from the rows.
    for (const Case& c : cases)
        EXPECT_EQ(spliced(sheet(c.data, ""), c.cells), sheet(c.want, "")) << c.name;
    // A self-closing sheetData has no end tag to insert before, so it has to be opened and closed
    // around the new row.
    EXPECT_EQ(spliced("<worksheet><sheetData/></worksheet>", {{1, 1, num(1), {}}}),
              "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1.0</v></c></row></sheetData>"
              "</worksheet>");
}

TEST(CellSplice, ReplacedCellsKeepTheirStyleAndNothingElse) {
    // The old cell's t="s" makes its 0 an index into the shared strings. If t outlived a new
    // value, the 7 would be read as string number 7 instead of a number.
    const std::string old = "<row r=\"2\" spans=\"2:2\"><c r=\"B2\" s=\"3\" t=\"s\" cm=\"1\"><v>0</v></c></row>";
    struct Case {
        const char* name;
        Cell cell;
        std::string want;
    };
    // The row's spans go in every case, even when only a style changes; "s alone" is about the
    // cell's own attributes and contents. The case with CellInput{} has a value, an empty one, so
    // t, cm and the old v go and just the style is left.
    const Case cases[] = {
        {"value", {2, 2, num(7), {}}, "<row r=\"2\"><c r=\"B2\" s=\"3\"><v>7.0</v></c></row>"},
        {"value and style", {2, 2, num(7), 9u}, "<row r=\"2\"><c r=\"B2\" s=\"9\"><v>7.0</v></c></row>"},
        {"empty value", {2, 2, CellInput{}, {}}, "<row r=\"2\"><c r=\"B2\" s=\"3\"/></row>"},
        {"style alone changes s alone",
         {2, 2, {}, 12u},
         "<row r=\"2\"><c r=\"B2\" s=\"12\" t=\"s\" cm=\"1\"><v>0</v></c></row>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spliced(sheet(old), {c.cell}), sheet(c.want)) << c.name;
    // A style on a cell without s goes in first; text shaped like s="3 elsewhere stays.
    const std::string inline_text =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>s=\"3</t></is></c><c r=\"B1\" s=\"3\" "
        "t=\"inlineStr\"><is><t>s=\"3</t></is></c></row>";
    EXPECT_EQ(spliced(sheet(inline_text), {{1, 1, {}, 4u}, {1, 2, {}, 5u}}),
              sheet("<row r=\"1\"><c s=\"4\" r=\"A1\" t=\"inlineStr\"><is><t>s=\"3</t></is></c>"
                    "<c r=\"B1\" s=\"5\" t=\"inlineStr\"><is><t>s=\"3</t></is></c></row>"));
    // A style on a cell that does not exist makes an empty one.
    EXPECT_EQ(spliced(sheet("<row r=\"1\"/>"), {{1, 3, {}, 2u}}),
              sheet("<row r=\"1\"><c r=\"C1\" s=\"2\"/></row>"));
}

TEST(CellSplice, AttributesAreReadByWholeNameInEitherQuote) {
    // `r` is not the tail of another name, and a prefixed part keeps its prefix.
    const std::string part =
        "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r='1' xr=\"9\"><x:c xr=\"Z1\" r='A1' "
        "xs=\"1\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    // Taking xr for r would place the first cell at Z1, and taking xs for s would give the
    // replaced cell a style of 1. The row's own tag comes through with its single quotes and its
    // xr, whereas the replaced cell is written anew with double quotes and without its unknown
    // attributes. The new row 3 takes the x: prefix as well.
    EXPECT_EQ(spliced(part, {{1, 1, num(5), {}}, {1, 2, text("t"), {}}, {3, 1, num(1), {}}}),
              "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r='1' xr=\"9\"><x:c r=\"A1\"><x:v>5.0"
              "</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>t</x:t></x:is></x:c></x:row>"
              "<x:row r=\"3\"><x:c r=\"A3\"><x:v>1.0</x:v></x:c></x:row></x:sheetData></x:worksheet>");
}

TEST(CellSplice, DimensionWidensToCoverTheEdits) {
    struct Case {
        std::string head;
        Cell cell;
        std::string want;
    };
    // Each corner moves only as far as needed: A1:C3 with an edit in E9 becomes A1:E9. A ref that
    // already covers the edit keeps its form, so A1 does not turn into A1:A1. Dollar signs and
    // lower case are understood but not written back. A style alone also widens the range, because
    // it creates the cell A1. An unreadable ref is left as it is, and a missing dimension is not
    // added.
    const Case cases[] = {
        {"<dimension ref=\"A1:C3\"/>", {2, 2, num(1), {}}, "<dimension ref=\"A1:C3\"/>"},
        {"<dimension ref=\"A1:C3\"/>", {9, 5, num(1), {}}, "<dimension ref=\"A1:E9\"/>"},
        {"<dimension ref=\"A1\"/>", {1, 1, num(1), {}}, "<dimension ref=\"A1\"/>"},
        {"<dimension ref=\"A1\"/>", {5, 3, num(1), {}}, "<dimension ref=\"A1:C5\"/>"},
        {"<dimension ref=\"$A$1:$c$3\"/>", {4, 1, num(1), {}}, "<dimension ref=\"A1:C4\"/>"},
        {"<dimension ref=\"nonsense\"/>", {4, 1, num(1), {}}, "<dimension ref=\"nonsense\"/>"},
        {"<x:dimension ref='B2:B2'/>", {1, 1, {}, 3u}, "<x:dimension ref='A1:B2'/>"},
        {"", {4, 1, num(1), {}}, ""},
    };
    for (const Case& c : cases) {
        // Only the text before <sheetData> is compared. An error message has no such tag, so find
        // returns npos and the whole message shows up in the failure.
        const std::string out = spliced(sheet("<row r=\"2\"><c r=\"B2\"/></row>", c.head), {c.cell});
        EXPECT_EQ(out.substr(0, out.find("<sheetData>")), "<worksheet xmlns=\"m\">" + c.want)
            << c.head;
    }
}

TEST(CellSplice, StaleResultsOfFormulaCellsGo) {
    // A3 has no formula of its own, but it lies in the array's ref A2:A3, so its 4 is a result and
    // must go. B1 and B3 are plain values outside any formula and must stay. C1 has prefixed
    // elements and D1 an empty v, and both count as results.
    const std::string data =
        "<row r=\"1\"><c r=\"A1\"><f>1+2</f><v>3</v></c><c r=\"B1\"><v>3</v></c>"
        "<c r=\"C1\" t=\"str\"><x:f>\"a\"</x:f><x:v>a</x:v></c><c r=\"D1\"><f>1</f><v/></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"array\" ref=\"A2:A3\">B1:B2</f><v>3</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>4</v></c><c r=\"B3\"><v>5</v></c></row>";
    SpliceRules drop;
    drop.drop_formula_values = true;
    // No cell is edited here; the rule alone causes the changes. Just the v element is cut out,
    // which is why A3 ends up as an open and close pair and C1 keeps its t="str".
    EXPECT_EQ(spliced(sheet(data), {}, drop),
              sheet("<row r=\"1\"><c r=\"A1\"><f>1+2</f></c><c r=\"B1\"><v>3</v></c>"
                    "<c r=\"C1\" t=\"str\"><x:f>\"a\"</x:f></c><c r=\"D1\"><f>1</f></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><f t=\"array\" ref=\"A2:A3\">B1:B2</f></c></row>"
                    "<row r=\"3\"><c r=\"A3\"></c><c r=\"B3\"><v>5</v></c></row>"));
    // With no formula in the part there is no result to drop, so the splice reports no change
    // instead of returning an identical copy.
    EXPECT_EQ(spliced(sheet("<row r=\"1\"><c r=\"B1\"><v>3</v></c></row>"), {}, drop),
              "(unchanged)");
    // A result written with a comment, an instruction or a CDATA section is one result; one
    // whose element holds an element holds more than the result, and stays.
    for (const char* v : {"<v>1<!-- </v> --></v>", "<v><?pi?><![CDATA[1]]></v>",
                          "<v><x11:v>ghost</x11:v></v>"})
        EXPECT_EQ(spliced(sheet(std::string("<row r=\"1\"><c r=\"A1\"><f>1</f>") + v + "</c></row>"),
                          {}, drop),
                  sheet("<row r=\"1\"><c r=\"A1\"><f>1</f></c></row>"))
            << v;
    EXPECT_EQ(spliced(sheet("<row r=\"1\"><c r=\"A1\"><f>1</f><v>1<x/></v></c></row>"), {}, drop),
              "(unchanged)");
    // Tags XML refuses, which every walk read otherwise, are refused whole.
    const std::string head =
        R"(<worksheet><dimension ref="A1:B4"/><sheetData><row r="1" spans="1:2"><c r="A1">)"
        R"(<v>1</v></c><c r="B1"6<f t="shared"$ref="B1:B3" si="0">A1*2</f><v>2</v></c></row>)"
        R"(<row r="2"><c r="B2"><f t="shared" si="0"/>)";
    const std::string tail =
        R"(</c></row><row r="4"><c r="A4"><f t="array" ref:4"BA4=">A1:B1</f><v>1</v?</c>)"
        R"(<c r!"B4"><v>2</v></c></row></sheetData></worksheet>)";
    EXPECT_EQ(spliced(head + "<v>0</v>" + tail, {}, drop),
              "error: cannot save cell edits in sheet 'S': refused because it would corrupt the "
              "worksheet \u2014 its XML is not well-formed: '<' inside tag <c>");
}

TEST(CellSplice, AValueOnASharedMasterGivesTheGroupItsOwnFormulas) {
    const std::string data =
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B5\" "
        "si=\"0\">A2*2</f><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
        "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"
        "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"1\" ref=\"B5\">A5&amp;\"x\"</f></c></row>";
    SpliceRules drop;
    drop.drop_formula_values = true;
    // B3 and B4 hold only si="0" and take their formula from B2, so overwriting B2 would leave
    // them with none. Each gets the master's text moved by its distance from B2: one row down
    // turns A2*2 into A3*2, two rows down into A4*2. B5 is in group 1 and stays shared. The old
    // results 4 and 6 go because of the drop rule.
    EXPECT_EQ(spliced(sheet(data), {{2, 2, num(0), {}}}, drop),
              sheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>0.0</v></c></row>"
                    "<row r=\"3\"><c r=\"B3\"><f>A3*2</f></c></row>"
                    "<row r=\"4\"><c r=\"B4\"><f>A4*2</f></c></row>"
                    "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"1\" ref=\"B5\">A5&amp;\"x\"</f>"
                    "</c></row>"));
    // A value on a member leaves the group shared.
    EXPECT_EQ(spliced(sheet(data), {{3, 2, num(0), {}}}, drop),
              sheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B5\" "
                    "si=\"0\">A2*2</f></c></row><row r=\"3\"><c r=\"B3\"><v>0.0</v></c></row>"
                    "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/></c></row>"
                    "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"1\" ref=\"B5\">A5&amp;\"x\"</f>"
                    "</c></row>"));
}

TEST(CellSplice, AnUnsharedCellKeepsEveryAttributeButTheGroups) {
    // Members carrying `ca`, one left open inside its cell (its text running to the next tag),
    // and a later cell with a `ref` and text of its own, a member like the others: a group's
    // master is the first of its cells with both.
    const std::string data =
        "<row r=\"2\"><c r=\"B2\"><x:f t=\"shared\" ref=\"B2:B6\" ca=\"1\" si=\"0\">Z1+RAND()"
        "</x:f><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><x:f t=\"shared\" ca=\"1\" si=\"0\"/><v>4</v></c></row>"
        "<row r=\"4\"><c r=\"B4\"><f aca=\"0\" t=\"shared\" si=\"0\" ca=\"1\"></f></c></row>"
        "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"0\">B4</c></row>"
        "<row r=\"6\"><c r=\"B6\"><f t=\"shared\" ref=\"B2:B6\" si=\"0\">A6+RAND()</f></c></row>";
    // The text of every member comes from the master, moved by rows: Z1 in B2 becomes Z2 in B3 and
    // Z5 in B6. The text that B5 and B6 carry themselves is replaced, not kept. Only t, ref and si
    // are removed, and the element left open in B5 gets its end tag. B3 keeps its 4 because
    // results are not dropped here.
    EXPECT_EQ(spliced(sheet(data), {{2, 2, num(0), {}}}),
              sheet("<row r=\"2\"><c r=\"B2\"><v>0.0</v></c></row>"
                    "<row r=\"3\"><c r=\"B3\"><x:f ca=\"1\">Z2+RAND()</x:f><v>4</v></c></row>"
                    "<row r=\"4\"><c r=\"B4\"><f aca=\"0\" ca=\"1\">Z3+RAND()</f></c></row>"
                    "<row r=\"5\"><c r=\"B5\"><f>Z4+RAND()</f></c></row>"
                    "<row r=\"6\"><c r=\"B6\"><f>Z5+RAND()</f></c></row>"));
    // A value in another cell leaves the group shared, the later `ref` cell's included.
    const std::string later_set = spliced(sheet(data), {{6, 2, num(0), {}}});
    // B6 lies outside the default A1:C3, so this edit widens the dimension too; the checks look
    // for the two cells and do not compare the whole part.
    EXPECT_NE(later_set.find("<row r=\"2\"><c r=\"B2\"><x:f t=\"shared\" ref=\"B2:B6\" ca=\"1\" "
                             "si=\"0\">Z1+RAND()</x:f>"),
              std::string::npos)
        << later_set;
    EXPECT_NE(later_set.find("<row r=\"6\"><c r=\"B6\"><v>0.0</v></c></row>"), std::string::npos)
        << later_set;
}

TEST(CellSplice, RefusesWhatWouldCorruptTheWorksheet) {
    // Row 2 has no B2 element, so the refusal of that cell must come from the array's ref A1:B2,
    // not from anything found in the cell.
    const std::string array = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">C1:D2</f><v>1</v></c><c r=\"B1\">"
        "<v>2</v></c></row><row r=\"2\"><c r=\"A2\"><v>3</v></c></row>");
    // The range counts from 0, first row and column and then last, so it is D1:E5, with "Key" the
    // header in D1 and "5" the one in E1.
    std::vector<edit::TableHeader> tables{{"xl/tables/table1.xml", CellRange{0, 3, 4, 4}, 1, {"Key", "5"}}};
    SpliceRules with_table;
    with_table.tables = tables;
    struct Case {
        std::string part;
        Cell cell;
        SpliceRules rules;
        std::string want;
    };
    const std::string dash = "\xE2\x80\x94";
    // The header case runs on an empty sheetData, so the table's range alone decides. A missing
    // sheetData and one that is never closed give the same message, since neither offers a place
    // to insert rows.
    const Case cases[] = {
        {array,
         {2, 2, num(0), {}},
         {},
         "error: cannot set cell B2 in sheet 'S': refused because it would corrupt the worksheet " +
             dash + " it lies inside the array formula A1:B2"},
        {sheet(""),
         {1, 5, text("Other"), {}},
         with_table,
         "error: cannot set cell E1 in sheet 'S': refused because it would corrupt table part "
         "'xl/tables/table1.xml' " +
             dash + " a table's header cells hold its column names"},
        {"<worksheet><sheetViews/></worksheet>",
         {1, 1, num(1), {}},
         {},
         "error: cannot save cell edits in sheet 'S': refused because it would corrupt the "
         "worksheet " +
             dash + " its part has no readable <sheetData>"},
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"/></row></worksheet>",
         {1, 1, num(1), {}},
         {},
         "error: cannot save cell edits in sheet 'S': refused because it would corrupt the "
         "worksheet " +
             dash + " its part has no readable <sheetData>"},
        // A row or cell the walk cannot number is named, as every edit names it.
        {"<worksheet><sheetData><row r=\"0\"/></sheetData></worksheet>",
         {1, 1, num(1), {}},
         {},
         "error: cannot save cell edits in sheet 'S': refused because it would corrupt the "
         "worksheet " +
             dash + " row 0 is outside the grid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spliced(c.part, {c.cell}, c.rules), c.want) << c.part;
    // A tag left open before <sheetData> is cut off by its '<', as every reader reads it.
    EXPECT_EQ(spliced("<worksheet><dimension ref=\"A1\"/d<sheetData></sheetData></worksheet>",
                      {{1, 1, num(1), {}}}),
              "<worksheet><dimension ref=\"A1\"/d<sheetData><row r=\"1\"><c r=\"A1\">"
              "<v>1.0</v></c></row></sheetData></worksheet>");
    // Allowed: the array's anchor, a style inside the array, a header keeping its text, and
    // cells of a table's body.
    EXPECT_NE(spliced(array, {{1, 1, num(0), {}}}).rfind("error", 0), 0u);
    // rfind with position 0 can match only at the start, so any result but 0 means that the edit
    // was not refused. These checks say nothing about the markup written.
    EXPECT_NE(spliced(array, {{2, 2, {}, 1u}}).rfind("error", 0), 0u);
    // The number 5 is accepted in E1 because it matches the column name "5", although a number is
    // written to the part as 5.0.
    EXPECT_NE(spliced(sheet(""), {{1, 4, text("Key"), {}}, {1, 5, num(5), {}}, {2, 5, text("x"), {}}},
                      with_table)
                  .rfind("error", 0),
              0u);
}

TEST(CellSplice, DatesTakeTheWorkbooksSystemAndAFormatThatShowsThem) {
    const std::string data = "<row r=\"1\"><c r=\"A1\" s=\"2\"/></row>";
    SpliceRules rules;
    rules.date1904 = true;
    std::vector<std::pair<std::uint32_t, double>> asked;
    // Stands in for the lookup of a date format: it records what it was asked and returns a style
    // that is easy to recognise, 2 becoming 12. It holds asked by reference, so asked must live as
    // long as the rules are used.
    rules.date_xf = [&](std::uint32_t xf, const write::cell::DateSerial& date) {
        asked.emplace_back(xf, date.serial);
        return xf + 10;
    };
    // 2024-01-31 is 45322 in the 1900 system and 43860 in the 1904 system.
    EXPECT_EQ(spliced(sheet(data), {{1, 1, CellInput{write::cell::DateSerial{45322}}, {}},
                                    {1, 2, CellInput{write::cell::DateSerial{45322.5}}, 4u}},
                      rules),
              sheet("<row r=\"1\"><c r=\"A1\" s=\"12\"><v>43860.0</v></c><c r=\"B1\" s=\"14\">"
                    "<v>43860.5</v></c></row>"));
    // The callback gets the serial as given, in the 1900 system, before the 1462 days between the
    // systems are taken off for the markup. It is asked once for each date, with the cell's own
    // style 2 where the edit names none and with the edit's 4 where it does.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, double>>{{2, 45322}, {4, 45322.5}}));
}
