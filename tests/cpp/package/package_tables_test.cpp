// Table-part readers: the r:ids a worksheet lists, and one table part into a TableDef with
// its defaults, columns, formulas and style.
#include <gtest/gtest.h>

#include "package/structural/tables.hpp"

namespace belvo::package {
namespace {

// Feeds short XML strings to two readers and compares what comes back. read_table_parts turns
// worksheet markup into a list of relationship ids, and read_table_part turns a table's markup and
// a sheet index into an optional definition. The cases go from well-formed input through defaults,
// namespaces and encodings to input that breaks off. The tests share no state, so their order does
// not matter. ASSERT guards most dereferences and indexing, since a failed EXPECT would let the
// test run on into an empty value.
TEST(TurboTables, TablePartIdsInDocumentOrder) {
    // Document order is kept, so rId3 comes before rId1. A tag with no r:id, or with a plain id,
    // adds nothing, and neither does one with the x11 prefix, while the x prefix counts. The last
    // tag has no closing bracket, yet its id is still read and decoded to rId&.
    EXPECT_EQ(read_table_parts("<tableParts count=\"3\"><tablePart r:id=\"rId3\"/>"
                               "<tablePart\tr:id='rId1'/><tablePart/><tablePart id=\"x\"/>"
                               "<x11:tablePart r:id=\"rId9\"/><x:tablePart r:id=\"rId7\"/>"
                               "<tablePart r:id=\"rId&amp;\""),
              (std::vector<std::string>{"rId3", "rId1", "rId7", "rId&"}));
    EXPECT_TRUE(read_table_parts("").empty());
    EXPECT_TRUE(read_table_parts("<tableParts count=\"0\"/>").empty());
}

TEST(TurboTables, FullTablePart) {
    const auto def = read_table_part(
        "<?xml version=\"1.0\"?><table xmlns=\"x\" id=\"1\" name=\"Sales\" displayName=\"Sales_D\" "
        "ref=\"B2:D10\" headerRowCount=\"0\" totalsRowCount=\"+2\">"
        "<autoFilter ref=\"B2:D9\"/><tableColumns count=\"3\">"
        "<tableColumn id=\"1\" name=\"Region &amp; Area\" totalsRowLabel=\"Total\"/>"
        "<tableColumn id=\"2\" name=\"Amount\" totalsRowFunction=\"sum\"/>"
        "<tableColumn id=\"3\" name=\"Tax\"><calculatedColumnFormula>Sales[[#This Row],[Amount]]"
        "*0.2&gt;1</calculatedColumnFormula></tableColumn>"
        "</tableColumns><tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" "
        "showLastColumn=\"false\" showRowStripes=\"1\" showColumnStripes=\"true\"/></table>",
        4);
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->name, "Sales");
    EXPECT_EQ(def->display_name, "Sales_D");
    // The range is zero-based, as first row, first column, last row, last column: B2 gives 1, 1
    // and D10 gives 9, 3.
    EXPECT_EQ(def->ref, (CellRange{1, 1, 9, 3}));
    EXPECT_EQ(def->header_row_count, 0u);
    EXPECT_EQ(def->totals_row_count, 2u);
    // The sheet index is the caller's second argument; nothing in the markup supplies it.
    EXPECT_EQ(def->sheet_index, 4u);
    ASSERT_EQ(def->columns.size(), 3u);
    // The fields run name, totals function, totals label, formula, so a label without a function
    // leaves the second one empty.
    EXPECT_EQ(def->columns[0],
              (TableColumnDef{"Region & Area", std::nullopt, "Total", std::nullopt}));
    EXPECT_EQ(def->columns[1], (TableColumnDef{"Amount", "sum", std::nullopt, std::nullopt}));
    EXPECT_EQ(def->columns[2].calculated_column_formula, "Sales[[#This Row],[Amount]]*0.2>1");
    ASSERT_TRUE(def->style.has_value());
    // Both spellings of each boolean are covered: 0 and false read as false, 1 and true as true.
    EXPECT_EQ(*def->style, (TableStyleInfo{"TableStyleMedium2", false, false, true, true}));
}

TEST(TurboTables, DefaultsForMissingOrMalformedAttributes) {
    struct Case {
        const char* attrs;
        std::uint32_t header, totals;
    };
    // A count that does not parse falls back to its own default, 1 for the header and 0 for the
    // totals. 4294967296 is one past the 32-bit maximum and so falls back, while 4294967295 still
    // fits.
    const Case cases[] = {
        {"", 1, 0},
        {" headerRowCount=\"x\" totalsRowCount=\"-1\"", 1, 0},
        {" headerRowCount=\"4294967296\" totalsRowCount=\"1.0\"", 1, 0},
        // A count is read as XML Schema reads an unsigned integer.
        {" headerRowCount=\" +0\" totalsRowCount=\"1 \"", 0, 1},
        {" headerRowCount=\"0\" totalsRowCount=\"4294967295\"", 0, 4294967295u},
    };
    for (const Case& c : cases) {
        // The table element is never closed here; a whole start tag is enough to give a
        // definition.
        const auto def =
            read_table_part(std::string("<table displayName=\"D\"") + c.attrs + ">", 0);
        ASSERT_TRUE(def.has_value()) << c.attrs;
        EXPECT_EQ(def->name, "D") << "the display name stands in for a missing name";
        // Without a ref the range is all zeros, the same value a ref of A1 would have.
        EXPECT_EQ(def->ref, (CellRange{0, 0, 0, 0}));
        EXPECT_EQ(def->header_row_count, c.header) << c.attrs;
        EXPECT_EQ(def->totals_row_count, c.totals) << c.attrs;
        EXPECT_TRUE(def->columns.empty());
        EXPECT_FALSE(def->style.has_value());
    }
    const auto style_only_name = read_table_part(
        "<table name=\"T\"><tableStyleInfo name=\"S\" showRowStripes=\"True\"/></table>", 0);
    // Booleans are case-sensitive, so True reads as false, as do the three attributes left out.
    EXPECT_EQ(*style_only_name->style, (TableStyleInfo{"S", false, false, false, false}));
}

// A column ends where XML ends it, at an end tag with white space before its '>', and one of a
// foreign namespace is none: no column takes another's formula.
TEST(TurboTables, ColumnsEndWhereXmlEndsThem) {
    const auto def = read_table_part(
        "<table name=\"T\"><tableColumns><tableColumn name=\"a\"></tableColumn >"
        "<x11:tableColumn name=\"no\"><calculatedColumnFormula>no</calculatedColumnFormula>"
        "</x11:tableColumn><tableColumn name=\"b\"><calculatedColumnFormula>1+1"
        "</calculatedColumnFormula\n></tableColumn></tableColumns\n><x11:tableColumns>"
        "<tableColumn name=\"no\"/></x11:tableColumns></table>",
        0);
    ASSERT_TRUE(def.has_value());
    // Column a must stay without a formula: 1+1 belongs to b, and would land on a if the spaced
    // end tag were not recognised.
    EXPECT_EQ(def->columns, (std::vector<TableColumnDef>{
                                {"a", std::nullopt, std::nullopt, std::nullopt},
                                {"b", std::nullopt, std::nullopt, "1+1"}}));
}

// Each table reads as its plain twin, the first: counts and names decoded, a formula's
// character data as XML reads it, nothing inside a comment taken for an element.
TEST(TurboTables, ReadAsItsPlainTwin) {
    // The second table uses character references (84 is T, 51 is 3, 48 is 0), CDATA, and a comment
    // holding a formula end tag. The third pads the count with white space and splits the formula
    // with a processing instruction.
    const char* const cases[] = {
        "<table name=\"T\" ref=\"A1:B3\" headerRowCount=\"0\"><tableColumns>"
        "<tableColumn name=\"a&amp;b\"><calculatedColumnFormula>[@x]&lt;1</calculatedColumnFormula>"
        "</tableColumn></tableColumns></table>",
        "<table name=\"&#84;\" ref=\"A1:B&#51;\" headerRowCount=\"&#48;\"><tableColumns>"
        "<tableColumn name=\"a&#38;b\"><calculatedColumnFormula><![CDATA[[@x]<1]]>"
        "<!-- </calculatedColumnFormula> --></calculatedColumnFormula></tableColumn>"
        "<!-- <tableColumn name=\"no\"/> --></tableColumns></table>",
        "<table name=\"T\" ref=\"A1:B3\" headerRowCount=\" 0\t\"><tableColumns>"
        "<tableColumn name=\"a&amp;b\"><calculatedColumnFormula>[@x]<?pi?>&#60;1"
        "</calculatedColumnFormula></tableColumn></tableColumns></table>",
    };
    for (const char* markup : cases) {
        const auto def = read_table_part(markup, 0);
        ASSERT_TRUE(def.has_value()) << markup;
        EXPECT_EQ(def->name, "T") << markup;
        EXPECT_EQ(def->ref, (CellRange{0, 0, 2, 1})) << markup;
        // Zero differs from the default of 1, so a count that failed to decode would show up here.
        EXPECT_EQ(def->header_row_count, 0u) << markup;
        ASSERT_EQ(def->columns.size(), 1u) << markup;
        EXPECT_EQ(def->columns[0].name, "a&b") << markup;
        EXPECT_EQ(def->columns[0].calculated_column_formula, "[@x]<1") << markup;
    }
}

TEST(TurboTables, NoCompleteTableTagGivesNothing) {
    EXPECT_FALSE(read_table_part("", 0).has_value());
    // The element name must match whole; tableColumns merely begins with table.
    EXPECT_FALSE(read_table_part("<tableColumns><tableColumn name=\"a\"/></tableColumns>", 0));
    EXPECT_FALSE(read_table_part("<table name=\"cut", 0).has_value());
    EXPECT_FALSE(read_table_part("<x11:table name=\"T\"/>", 0).has_value());
    EXPECT_EQ(read_table_part("<x:table name=\"T\"/>", 0)->name, "T");
}

TEST(TurboTables, CutOffColumnsKeepWhatWasRead) {
    const auto def = read_table_part(
        "<table name=\"T\"><tableColumns><tableColumn name=\"a\"><calculatedColumnFormula>"
        "1+1</calculatedColumnFormula></tableColumn><tableColumn name=\"b\">"
        "<calculatedColumnFormula>2+",
        0);
    ASSERT_TRUE(def.has_value());
    ASSERT_EQ(def->columns.size(), 2u);
    EXPECT_EQ(def->columns[0].calculated_column_formula, "1+1");
    EXPECT_EQ(def->columns[1].name, "b");
    // The input ends inside the second formula, so neither it nor its column is closed, yet both
    // are kept with the text read so far.
    EXPECT_EQ(def->columns[1].calculated_column_formula, "2+");
}

}  // namespace
}  // namespace belvo::package
