// Structured references to table columns a column delete removes, in formula text and in the
// table fix-up; and drawings that move without sizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/fixup/notes.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/fixup/structured_refs.hpp"
#include "edit/fixup/tables.hpp"
#include "support/axis_edits.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::delete_rows;
using test::insert_cols;
using test::insert_rows;

const std::vector<DeletedColumns> kQtyGone{{{"Table1", "Table1"}, {"Qty"}},
                                           {{"Other", ""}, {"a]b"}}};

// Through the stored-formula shift, as a part holds the text, the references moved already.
std::optional<std::string> dropped(std::string_view formula,
                                   const std::vector<DeletedColumns>& deleted,
                                   std::string_view own) {
    std::string stored;
    for (char ch : formula)
        stored += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    FormulaPlace place{"Sheet1", delete_cols(1), "Sheet1", &deleted, own};
    place.shift = false;
    auto out = shift_stored_formula(stored, place);
    EXPECT_TRUE(out) << formula << ": " << out.error().message;
    return out.value_or(std::nullopt);
}

TEST(StructuredRefs, ReferencesToADeletedColumnBecomeRefErrors) {
    struct Case {
        const char* formula;
        const char* own;   // the table whose formula it is
        const char* want;  // "" when it stays
    };
    const Case cases[] = {
        {"SUM(Table1[Qty])", "", "SUM(#REF!)"},
        {"Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]", "",
         "#REF!*Table1[[#This Row],[Price]]"},
        {"table1[ [#Totals] , [qty] ]", "", "#REF!"},
        {"SUM(Table1[[Qty]:[Price]])", "", "SUM(#REF!)"},
        {"SUM(Table1[[Name]:[Price]])", "", ""},
        {"Table1[@Qty]+Table1[@[Qty]]", "", "#REF!+#REF!"},
        {"Table1[#All]", "", ""},
        {"Table1[Price]&\"Table1[Qty]\"", "", ""},
        {"'Table1[Qty]'!A1", "", ""},
        {"[1]!Table1[Qty]", "", ""},
        {"[Book.xlsx]Sheet1!A1+Table2[Qty]", "", ""},
        {"Other[a']b]+Other[a]", "", "#REF!+Other[a]"},
        // Unqualified references mean the table of the formula.
        {"[@Qty]*[@Price]", "Table1", "#REF!*[@Price]"},
        {"[[#This Row],[Qty]]", "Table1", "#REF!"},
        {"[@Qty]", "", ""},
        {"[@Qty]", "Table3", ""},
    };
    for (const Case& c : cases) {
        const auto out = dropped(c.formula, kQtyGone, c.own);
        if (*c.want == '\0') {
            EXPECT_EQ(out, std::nullopt) << c.formula;
        } else {
            EXPECT_EQ(out.value_or("(unchanged)"), c.want) << c.formula;
        }
    }
    EXPECT_EQ(dropped("Table1[Qty]", {}, ""), std::nullopt);
}

// A column name matches as the table part stores it, spaces included, without regard to case.
TEST(StructuredRefs, ColumnNamesKeepTheirOuterSpaces) {
    const std::vector<DeletedColumns> gone{{{"Table1", ""}, {"Qty ", " Lead"}}};
    const std::pair<const char*, const char*> cases[] = {
        {"SUM(Table1[Qty ])", "SUM(#REF!)"},
        {"Table1[[#This Row],[Qty ]]", "#REF!"},
        {"Table1[[#This Row],[QTY ]]*2", "#REF!*2"},
        {"Table1[ [#This Row], [Qty ] ]", "#REF!"},
        {"Table1[@[Qty ]]+Table1[[Qty ]:[ Lead]]", "#REF!+#REF!"},
        {"SUM(Table1[ Lead])", "SUM(#REF!)"},
        // Columns of other names: "Qty" and "Lead" stay.
        {"SUM(Table1[Qty])+Table1[[#This Row],[Qty]]+Table1[@Qty]", ""},
        {"SUM(Table1[Lead])+Table1[[#This Row],[Lead]]+Table1[[#This Row],[Lead ]]", ""},
    };
    for (const auto& [formula, want] : cases) {
        const auto out = dropped(formula, gone, "");
        if (*want == '\0') {
            EXPECT_EQ(out, std::nullopt) << formula;
        } else {
            EXPECT_EQ(out.value_or("(unchanged)"), want) << formula;
        }
    }
}

TEST(StructuredRefs, TheColumnsADeleteRemoves) {
    const std::string table =
        "<table id=\"1\" name=\"T_1\" displayName=\"Table1\" ref=\"B1:D4\"><tableColumns "
        "count=\"3\"><tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" "
        "name=\"Q&amp;ty\"/><tableColumn id=\"3\" name=\"Price\"/></tableColumns></table>";
    const auto read = read_sheet_table("xl/tables/table1.xml", table);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->range, (CellRange{0, 1, 3, 3}));
    const auto gone = deleted_columns(*read, 2, 2);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->table_names, (std::vector<std::string>{"Table1", "T_1"}));
    EXPECT_EQ(gone->columns, (std::vector<std::string>{"Q&ty", "Price"}));
    EXPECT_EQ(deleted_columns(*read, 4, 3), std::nullopt);
    EXPECT_EQ(deleted_columns(*read, 0, 1), std::nullopt);
}

TEST(StructuredRefs, EveryFormulaOfATableAndASheetIsReached) {
    const std::string table =
        "<table displayName=\"Table1\" ref=\"A1:C3\"><tableColumns count=\"3\"><tableColumn "
        "id=\"1\" name=\"Qty\"/><tableColumn id=\"2\" name=\"Price\" totalsRowFunction=\"custom\">"
        "<totalsRowFormula>SUM(Table1[Qty])</totalsRowFormula></tableColumn><tableColumn id=\"3\" "
        "name=\"Total\"><calculatedColumnFormula>Table1[[#This Row],[Qty]]*[@Price]"
        "</calculatedColumnFormula></tableColumn></tableColumns></table>";
    // A table on another sheet, whose formulas read Table1.
    FormulaPlace place{"Sheet1", delete_cols(1), "Sheet2", &kQtyGone, "Table1"};
    auto out = fix_up_table(table, "xl/tables/table2.xml", place);
    ASSERT_TRUE(out) << out.error().message;
    std::string want = table;
    want.replace(want.find("SUM(Table1[Qty])"), 16, "SUM(#REF!)");
    want.replace(want.find("Table1[[#This Row],[Qty]]"), 25, "#REF!");
    EXPECT_EQ(out->part.value_or("(unchanged)"), want);

    const std::string sheet =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>SUM(Table1[Qty])</f><v>3</v></c>"
        "<c r=\"B1\"><f>SUM(Table1[Price])</f></c></row></sheetData><dataValidations>"
        "<dataValidation sqref=\"C1\"><formula1>Table1[Qty]</formula1></dataValidation>"
        "</dataValidations>"
        "</worksheet>";
    FormulaPlace own{"Sheet1", delete_cols(1), "Sheet1", &kQtyGone};
    own.shift = false;
    auto cells = fix_up_sheet_formulas(sheet, own);
    ASSERT_TRUE(cells) << cells.error().message;
    std::string cells_want = sheet;
    cells_want.replace(cells_want.find("SUM(Table1[Qty])"), 16, "SUM(#REF!)");
    cells_want.replace(cells_want.find("Table1[Qty]</formula1>"), 11, "#REF!");
    EXPECT_EQ(cells->value_or("(unchanged)"), cells_want);
    // Nothing deleted: structured references stay.
    auto kept = fix_up_sheet_formulas(sheet, FormulaPlace{"Sheet1", delete_cols(1), "Sheet2"});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::nullopt);
}

TEST(StructuredRefs, TheStoredTextKeepsEveryByteOutsideWhatChanged) {
    struct Case {
        const char* name;
        const char* stored;  // as the part holds it
        FormulaPlace place;
        const char* want;
    };
    FormulaPlace name{"Sheet1", delete_cols(2), std::nullopt, &kQtyGone};
    name.keep_qualifier = true;
    FormulaPlace unmoved{"Sheet1", delete_cols(2), "Sheet1", &kQtyGone};
    unmoved.shift = false;
    const Case cases[] = {
        {"a cell formula", "Table1[Qty]&amp;\"a&#13;b&#x41;\"&amp;D1",
         FormulaPlace{"Sheet1", delete_cols(2), "Sheet1", &kQtyGone},
         "#REF!&amp;\"a&#13;b&#x41;\"&amp;C1"},
        {"an escaped bracket", "Table1&#91;Qty]&amp;\"&#13;\"",
         FormulaPlace{"Sheet1", delete_cols(9), "Sheet2", &kQtyGone}, "#REF!&amp;\"&#13;\""},
        {"references moved already", "[@Qty]&#13;&#10;+Table1[Qty]&amp;D1",
         FormulaPlace{unmoved.edited_sheet, unmoved.edit, unmoved.sheet, unmoved.deleted,
                      "Table1", false},
         "#REF!&#13;&#10;+#REF!&amp;D1"},
        {"a defined name", "'Sheet1'!$B$1&amp;\"&#x41;\"&amp;Sheet1!$D$1", name,
         "'Sheet1'!#REF!&amp;\"&#x41;\"&amp;Sheet1!$C$1"},
    };
    for (const Case& c : cases) {
        const auto out = shift_stored_formula(c.stored, c.place);
        ASSERT_TRUE(out) << c.name << ": " << out.error().message;
        EXPECT_EQ(out->value_or("(unchanged)"), c.want) << c.name;
    }
}

TEST(DrawingFixup, AnAnchorThatMovesWithoutSizingMovesWhole) {
    // A two-cell anchor over columns 2 to 4 (0-based 1 to 3), rows 3 to 6 (0-based 2 to 5).
    const auto drawing = [](std::string_view edit_as, int c1, int c2, int r1, int r2, int off) {
        const auto marker = [](std::string_view name, int col, int row, int offset) {
            return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) +
                   "</xdr:col><xdr:colOff>" + std::to_string(offset) +
                   "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
                   std::to_string(offset) + "</xdr:rowOff></xdr:" + std::string(name) + ">";
        };
        const std::string attr =
            edit_as.empty() ? "" : " editAs=\"" + std::string(edit_as) + "\"";
        return "<xdr:wsDr><xdr:twoCellAnchor" + attr + ">" + marker("from", c1, r1, off) +
               marker("to", c2, r2, 9) + "<xdr:pic/></xdr:twoCellAnchor></xdr:wsDr>";
    };
    struct Case {
        const char* name;
        const char* edit_as;
        AxisEdit edit;
        int c1, c2, r1, r2, off;  // after the edit
    };
    const Case cases[] = {
        {"oneCell, insert inside", "oneCell", insert_cols(3, 2), 1, 3, 2, 5, 7},
        {"oneCell, insert at its start", "oneCell", insert_cols(2, 2), 3, 5, 2, 5, 7},
        {"oneCell, insert before", "oneCell", insert_rows(1), 1, 3, 3, 6, 7},
        {"oneCell, insert after", "oneCell", insert_rows(8), 1, 3, 2, 5, 7},
        {"oneCell, delete before", "oneCell", delete_cols(1), 0, 2, 2, 5, 7},
        {"oneCell, delete over its start", "oneCell", delete_rows(2, 2), 1, 3, 1, 4, 7},
        {"oneCell, delete inside", "oneCell", delete_rows(4, 2), 1, 3, 2, 5, 7},
        {"oneCell, pushed to the grid's edge", "oneCell", insert_cols(1, 16381), 16381, 16383, 2,
         5, 7},
        {"twoCell, insert inside", "twoCell", insert_cols(3, 2), 1, 5, 2, 5, 7},
        {"default, insert inside", "", insert_cols(3, 2), 1, 5, 2, 5, 7},
        {"twoCell, delete inside", "", delete_rows(4, 2), 1, 3, 2, 3, 7},
        {"absolute, insert before", "absolute", insert_cols(1), 1, 3, 2, 5, 7},
    };
    for (const Case& c : cases) {
        const std::string before = drawing(c.edit_as, 1, 3, 2, 5, 7);
        const std::string want = drawing(c.edit_as, c.c1, c.c2, c.r1, c.r2, c.off);
        EXPECT_EQ(fix_up_drawing_anchors(before, c.edit).value_or(before), want) << c.name;
    }
}

}  // namespace
}  // namespace belvo::edit
