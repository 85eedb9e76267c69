// Table and pivot parts under row and column inserts and deletes: a table's columns follow
// its range, its filter and sort state move, what would corrupt it is refused; pivot caches
// and locations move or refuse; the cells a cache's source given by a name reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit/fixup/pivots.hpp"
#include "edit/fixup/tables.hpp"
#include "package/structural/minimal_open.hpp"
#include "support/axis_edits.hpp"
#include "support/zip_builder.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::delete_rows;
using test::insert_cols;
using test::insert_rows;

constexpr std::string_view kPart = "xl/tables/table1.xml";

// Name, Qty, Price on A1:C4, a filter on Qty, sorted by Price.
std::string table(std::string_view ref = "A1:C4", std::string_view attrs = "",
                  std::string_view columns =
                      "<tableColumn id=\"1\" name=\"Name\"/>"
                      "<tableColumn id=\"2\" name=\"Qty\"/>"
                      "<tableColumn id=\"5\" name=\"Price\"/>",
                  std::string_view filter = "") {
    std::string f = filter.empty()
                        ? "<autoFilter ref=\"" + std::string(ref) +
                              "\"><filterColumn colId=\"1\"><filters><filter val=\"3\"/></filters>"
                              "</filterColumn><filterColumn colId=\"2\"/></autoFilter>"
                        : std::string(filter);
    return "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"" + std::string(ref) +
           "\"" + std::string(attrs) + ">" + f + "<tableColumns count=\"3\">" +
           std::string(columns) + "</tableColumns><tableStyleInfo name=\"S\"/></table>";
}

TableFixup fixed(std::string_view part, AxisEdit edit, std::string_view sheet = "Sheet1") {
    auto out = fix_up_table(part, kPart, FormulaPlace{"Sheet1", edit, sheet});
    EXPECT_TRUE(out.has_value()) << out.error().message;
    return out.value_or(TableFixup{});
}

std::string refused(std::string_view part, AxisEdit edit) {
    auto out = fix_up_table(part, kPart, FormulaPlace{"Sheet1", edit, "Sheet1"});
    EXPECT_FALSE(out.has_value());
    if (out) return "(accepted)";
    EXPECT_EQ(out.error().kind, package::PackageError::Kind::Refused);
    return out.error().message;
}

TEST(TableFixup, ColumnsInsertedInsideATableGetColumnsOfTheirOwn) {
    // Table A1:C4 (Name, Qty, Price), insert_cols(2): A1:D4 with a new column before Qty, its
    // id above the largest, its header cell for the sheet to write; the filters and the sort
    // follow their columns.
    const std::string sorted =
        table("A1:C4", "",
              "<tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" name=\"Qty\"/>"
              "<tableColumn id=\"5\" name=\"Price\"/>",
              "<autoFilter ref=\"A1:C4\"><filterColumn colId=\"1\"/><filterColumn colId=\"2\"/>"
              "<sortState ref=\"A2:C4\"><sortCondition ref=\"C2:C4\"/></sortState></autoFilter>");
    const TableFixup out = fixed(sorted, insert_cols(2));
    EXPECT_EQ(out.part.value_or(""),
              "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:D4\">"
              "<autoFilter ref=\"A1:D4\"><filterColumn colId=\"2\"/><filterColumn colId=\"3\"/>"
              "<sortState ref=\"A2:D4\"><sortCondition ref=\"D2:D4\"/></sortState></autoFilter>"
              "<tableColumns count=\"4\"><tableColumn id=\"1\" name=\"Name\"/>"
              "<tableColumn id=\"6\" name=\"Column1\"/><tableColumn id=\"2\" name=\"Qty\"/>"
              "<tableColumn id=\"5\" name=\"Price\"/></tableColumns>"
              "<tableStyleInfo name=\"S\"/></table>");
    EXPECT_EQ(out.header_cells, (std::vector<HeaderCell>{{0, 1, "Column1"}}));
}

TEST(TableFixup, NewColumnNamesAreUniqueInTheTableWithoutRegardToCase) {
    const std::string part =
        table("B3:D6", "",
              "<x:tableColumn id=\"1\" name=\"column1\"/><x:tableColumn id=\"9\" name=\"COLUMN3\"/>"
              "<x:tableColumn id=\"3\" name=\"Price\"/>");
    const TableFixup out = fixed(part, insert_cols(4, 3));
    EXPECT_NE(out.part.value_or("").find(
                  "<x:tableColumn id=\"9\" name=\"COLUMN3\"/><x:tableColumn id=\"10\" "
                  "name=\"Column2\"/><x:tableColumn id=\"11\" name=\"Column4\"/>"
                  "<x:tableColumn id=\"12\" name=\"Column5\"/><x:tableColumn id=\"3\""),
              std::string::npos)
        << out.part.value_or("");
    EXPECT_EQ(out.header_cells,
              (std::vector<HeaderCell>{{2, 3, "Column2"}, {2, 4, "Column4"}, {2, 5, "Column5"}}));
    // Without a header row there is no header cell to write.
    EXPECT_TRUE(
        fixed(table("A1:C4", " headerRowCount=\"0\""), insert_cols(3)).header_cells.empty());
}

TEST(TableFixup, DeletedColumnsTakeTheirColumnsAndFilters) {
    const TableFixup out = fixed(table(), delete_cols(2));
    EXPECT_EQ(out.part.value_or(""),
              "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:B4\">"
              "<autoFilter ref=\"A1:B4\"><filterColumn colId=\"1\"/></autoFilter>"
              "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Name\"/>"
              "<tableColumn id=\"5\" name=\"Price\"/></tableColumns>"
              "<tableStyleInfo name=\"S\"/></table>");
    EXPECT_TRUE(out.header_cells.empty());
    // A sort whose only condition is deleted goes; one keeping a condition moves.
    const std::string sort =
        table("A1:C4", "",
              "<tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" name=\"B\"/>"
              "<tableColumn id=\"3\" name=\"C\"/>",
              "<sortState ref=\"A2:C4\"><sortCondition ref=\"C2:C4\"/></sortState>");
    EXPECT_EQ(fixed(sort, delete_cols(3)).part.value_or("").find("sortState"), std::string::npos);
    const std::string two =
        table("A1:C4", "",
              "<tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" name=\"B\"/>"
              "<tableColumn id=\"3\" name=\"C\"/>",
              "<sortState ref=\"A2:C4\"><sortCondition ref=\"A2:A4\"/><sortCondition "
              "ref=\"C2:C4\"/></sortState>");
    EXPECT_NE(fixed(two, delete_cols(1))
                  .part.value_or("")
                  .find("<sortState ref=\"A2:B4\"><sortCondition ref=\"B2:B4\"/></sortState>"),
              std::string::npos);
}

// The column list readers read follows the range wherever a branch holds it or one of its
// columns; each other branch follows as a reader taking it reads it, with its own count.
TEST(TableFixup, ColumnListsInBranchesFollowAsReadersReadThem) {
    const auto offered = [](std::string_view requires_ns, std::string_view choice,
                            std::string_view fallback) {
        return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
               "markup-compatibility/2006\"><mc:Choice Requires=\"" +
               std::string(requires_ns) + "\">" + std::string(choice) +
               "</mc:Choice><mc:Fallback>" + std::string(fallback) +
               "</mc:Fallback></mc:AlternateContent>";
    };
    const auto in_table = [](const std::string& columns, std::string_view ref = "A1:C4") {
        return "<table xmlns=\"m\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"" +
               std::string(ref) + "\">" + columns + "</table>";
    };
    const std::string name = "<tableColumn id=\"1\" name=\"Name\"/>";
    const std::string qty = "<tableColumn id=\"2\" name=\"Qty\"/>";
    const std::string dbl = "<tableColumn id=\"3\" name=\"Dbl\"/>";
    const std::string ghost = "<tableColumn id=\"9\" name=\"Ghost\"/>";
    // The whole list in a Choice no reader understands, the real one in the Fallback.
    const std::string whole = in_table(offered(
        "zz", "<tableColumns count=\"4\">" + ghost + qty + dbl + "</tableColumns>",
        "<tableColumns count=\"3\">" + name + qty + dbl + "</tableColumns>"));
    EXPECT_EQ(fixed(whole, delete_cols(2)).part.value_or(""),
              in_table(offered("zz", "<tableColumns count=\"2\">" + ghost + dbl + "</tableColumns>",
                               "<tableColumns count=\"2\">" + name + dbl + "</tableColumns>"),
                       "A1:B4"));
    // One column offered: the Fallback's stands in the place of the Choice's readers take.
    const std::string one = in_table("<tableColumns count=\"3\">" + name + qty +
                                     offered("x14", dbl, ghost) + "</tableColumns>");
    EXPECT_EQ(fixed(one, delete_cols(2)).part.value_or(""),
              in_table("<tableColumns count=\"2\">" + name + offered("x14", dbl, ghost) +
                           "</tableColumns>",
                       "A1:B4"));
    EXPECT_EQ(fixed(one, delete_cols(3)).part.value_or(""),
              in_table("<tableColumns count=\"2\">" + name + qty + offered("x14", "", "") +
                           "</tableColumns>",
                       "A1:B4"));
    // A new column goes where every reader meets it, before the alternative.
    const TableFixup inserted = fixed(one, insert_cols(3));
    EXPECT_NE(inserted.part.value_or("").find(
                  qty + "<tableColumn id=\"4\" name=\"Column1\"/><mc:AlternateContent"),
              std::string::npos);
    EXPECT_EQ(inserted.header_cells, (std::vector<HeaderCell>{{0, 2, "Column1"}}));
    // A branch of another number of columns than the range stays as written and refuses
    // nothing; the list readers read is checked as strictly as ever.
    const std::string odd = in_table(offered(
        "zz", "<tableColumns count=\"1\">" + ghost + "</tableColumns>",
        "<tableColumns count=\"3\">" + name + qty + dbl + "</tableColumns>"));
    EXPECT_NE(fixed(odd, delete_cols(2)).part.value_or("").find(
                  "<tableColumns count=\"1\">" + ghost + "</tableColumns>"),
              std::string::npos);
    EXPECT_NE(refused(in_table("<tableColumns count=\"3\">" + name +
                               offered("zz", qty + dbl, "") + "</tableColumns>"),
                      delete_cols(2))
                  .find("its column list does not match its range"),
              std::string::npos);
}

// A reference attribute is read as XML reads a value of a reference type, white space around
// it ignored: a table, its filter and its sort state spelt so move and shrink as their plain
// twin does, each value written plainly.
TEST(TableFixup, RangesWithWhiteSpaceAroundThemMoveAsTheirPlainTwins) {
    const auto spelt = [](std::string_view ref, std::string_view sort, std::string_view by) {
        return table(ref, "",
                     "<tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" name=\"B\"/>"
                     "<tableColumn id=\"3\" name=\"C\"/>",
                     "<autoFilter ref=\"" + std::string(ref) + "\"/><sortState ref=\"" +
                         std::string(sort) + "\"><sortCondition ref=\"" + std::string(by) +
                         "\"/></sortState>");
    };
    const std::string plain = spelt("A1:C4", "A2:C4", "C2:C4");
    const std::string padded = spelt(" A1:C4 ", "\tA2:C4", "C2:C4\n ");
    for (const AxisEdit edit : {insert_cols(1), insert_rows(2), delete_cols(2), delete_rows(3)}) {
        SCOPED_TRACE(testing::Message() << edit.is_column << ' ' << edit.first << ' ' << edit.delta);
        const auto want = fixed(plain, edit).part;
        ASSERT_TRUE(want);
        EXPECT_EQ(fixed(padded, edit).part, want);
    }
}

TEST(TableFixup, RangesMoveAsOne) {
    struct Case {
        const char* name;
        AxisEdit edit;
        const char* ref;  // the table's and its filter's; "" when the part stays
    };
    const Case cases[] = {
        {"rows above", insert_rows(1, 2), "A3:C6"},
        {"a row inside grows it", insert_rows(3), "A1:C5"},
        {"a row after it", insert_rows(5), ""},
        {"delete inside", delete_rows(2, 2), "A1:C2"},
        {"delete through its end", delete_rows(3, 5), "A1:C2"},
        {"delete after it", delete_rows(6), ""},
        {"a column before it moves it whole", insert_cols(1), "B1:D4"},
        {"a column after it", insert_cols(4), ""},
    };
    for (const Case& c : cases) {
        const TableFixup out = fixed(table(), c.edit);
        if (*c.ref == '\0') {
            EXPECT_FALSE(out.part) << c.name << ": " << out.part.value_or("");
            continue;
        }
        const std::string want = std::string("ref=\"") + c.ref + "\"";
        const std::string got = out.part.value_or("");
        EXPECT_NE(got.find("displayName=\"T\" " + want), std::string::npos)
            << c.name << ": " << got;
        EXPECT_NE(got.find("<autoFilter " + want), std::string::npos) << c.name << ": " << got;
        // Rows never change the column list.
        if (!c.edit.is_column) {
            EXPECT_NE(got.find("<tableColumns count=\"3\">"), std::string::npos) << c.name;
        }
    }
}

TEST(TableFixup, ATotalsRowTheEditDeletesIsGivenUp) {
    const std::string part = table("A1:C5", " totalsRowCount=\"1\"");
    const std::string out = fixed(part, delete_rows(5)).part.value_or("");
    EXPECT_NE(out.find("ref=\"A1:C4\" totalsRowCount=\"0\""), std::string::npos) << out;
    EXPECT_NE(
        fixed(part, delete_rows(3)).part.value_or("").find("ref=\"A1:C4\" totalsRowCount=\"1\""),
        std::string::npos);
}

TEST(TableFixup, EditsThatWouldCorruptTheTableAreRefused) {
    const std::string header =
        "cannot delete 1 row(s) starting at row 1 in sheet 'Sheet1': refused because it would "
        "corrupt table part 'xl/tables/table1.xml' \xE2\x80\x94 it would delete the table's "
        "header row or delete every column of the table";
    EXPECT_EQ(refused(table(), delete_rows(1)), header);
    EXPECT_EQ(refused(table("B2:D5"), delete_rows(1, 3)).substr(0, 50),
              "cannot delete 3 row(s) starting at row 1 in sheet ");
    EXPECT_NE(refused(table(), delete_cols(1, 3)).find("delete every column of the table"),
              std::string::npos);
    EXPECT_NE(refused(table(), delete_rows(2, 3)).find("without a data row"), std::string::npos);
    EXPECT_NE(refused(table("A1:C5", " totalsRowCount=\"1\""), delete_rows(2, 3))
                  .find("without a data row"),
              std::string::npos);
    // A column list that does not match the range cannot follow a column edit.
    EXPECT_NE(refused(table("A1:D4"), insert_cols(2)).find("does not match its range"),
              std::string::npos);
    EXPECT_TRUE(fixed(table("A1:D4"), insert_rows(2)).part);
    EXPECT_NE(refused("<table ref=\"nonsense\"/>", insert_rows(1)).find("cannot be read"),
              std::string::npos);
    EXPECT_NE(refused(table("XFD1:XFD4", "", "<tableColumn id=\"1\" name=\"A\"/>"), insert_cols(1))
                  .find("past the edge of the grid"),
              std::string::npos);
}

TEST(TableFixup, ATablePushedPartlyPastTheGridIsCutAtItsEdge) {
    const std::string part =
        table("XFB1:XFD4", "",
              "<tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" name=\"B\"/>"
              "<tableColumn id=\"3\" name=\"C\"/>",
              "<autoFilter ref=\"XFB1:XFD4\"/>");
    const std::string out = fixed(part, insert_cols(16382)).part.value_or("");
    EXPECT_NE(out.find("ref=\"XFC1:XFD4\"><autoFilter ref=\"XFC1:XFD4\"/><tableColumns "
                       "count=\"2\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" "
                       "name=\"B\"/></tableColumns>"),
              std::string::npos)
        << out;
}

TEST(TableFixup, ColumnFormulasFollowOnEverySheet) {
    const std::string part =
        table("A1:C4", "",
              "<tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" name=\"Qty\">"
              "<calculatedColumnFormula>Sheet1!$A$9*C2&amp;\"A9\"</calculatedColumnFormula>"
              "</tableColumn><tableColumn id=\"5\" name=\"Price\" totalsRowFunction=\"custom\">"
              "<totalsRowFormula>SUM(Sheet1!B9:B10)</totalsRowFormula></tableColumn>");
    // On the edited sheet every reference to it moves, qualified or not.
    std::string out = fixed(part, insert_rows(3)).part.value_or("");
    EXPECT_NE(out.find(">Sheet1!$A$10*C2&amp;\"A9\"<"), std::string::npos) << out;
    EXPECT_NE(out.find(">SUM(Sheet1!B10:B11)<"), std::string::npos) << out;
    EXPECT_NE(out.find("ref=\"A1:C5\""), std::string::npos);
    // On another sheet only what names the edited sheet, and the table itself stays.
    out = fixed(part, insert_rows(1), "Sheet2").part.value_or("");
    EXPECT_NE(out.find(">Sheet1!$A$10*C2&amp;\"A9\"<"), std::string::npos) << out;
    EXPECT_NE(out.find("ref=\"A1:C4\""), std::string::npos);
    // A deleted column's formula goes with it.
    EXPECT_EQ(fixed(part, delete_cols(2)).part.value_or("").find("calculatedColumnFormula"),
              std::string::npos);
    auto bad = fix_up_table(
        table("A1:C4", "",
              "<tableColumn id=\"1\" name=\"A\"><calculatedColumnFormula>SUM(Sheet1!A1"
              "</calculatedColumnFormula></tableColumn><tableColumn id=\"2\" name=\"B\"/>"
              "<tableColumn id=\"3\" name=\"C\"/>"),
        kPart, FormulaPlace{"Sheet1", insert_rows(1), "Sheet2"});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("a column formula of table part 'xl/tables/table1.xml' "
                                       "cannot be read as a formula"),
              std::string::npos)
        << bad.error().message;
}

// --- Pivots --------------------------------------------------------------------------------

std::string cache(std::string_view source, std::string_view head = "") {
    return "<pivotCacheDefinition xmlns=\"m\" r:id=\"rId1\"" + std::string(head) +
           "><cacheSource type=\"worksheet\">" + std::string(source) +
           "</cacheSource><cacheFields count=\"0\"/></pivotCacheDefinition>";
}

TEST(PivotFixup, ACacheOnTheEditedSheetMovesAndRefreshesOnLoad) {
    struct Case {
        const char* name;
        std::string part;
        AxisEdit edit;
        std::string want;  // "" when the part stays
    };
    const std::string source = "<worksheetSource ref=\"A1:D10\" sheet=\"Sheet1\"/>";
    const Case cases[] = {
        // A cache on Sheet1 A1:D10, insert_rows(5, 2) on Sheet1.
        {"insert", cache(source), insert_rows(5, 2),
         cache("<worksheetSource ref=\"A1:D12\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"already marked", cache(source, " refreshOnLoad=\"1\""), delete_cols(2),
         cache("<worksheetSource ref=\"A1:C10\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"marked 0", cache(source, " refreshOnLoad=\"0\""), insert_rows(1),
         cache("<worksheetSource ref=\"A2:D11\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        // Values as XML reads them: the range moves as its plain twin ("delete"), the mark is
        // read as set and kept as written.
        {"range spelt with a reference",
         cache("<worksheetSource ref=\"&#65;1:D10\" sheet=\"Sheet1\"/>"), delete_cols(2),
         cache("<worksheetSource ref=\"A1:C10\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"range with white space around it",
         cache("<worksheetSource ref=\" A1:D10\t\" sheet=\"Sheet1\"/>"), delete_cols(2),
         cache("<worksheetSource ref=\"A1:C10\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"range with white space around it, rows", cache("<worksheetSource ref=\" A1:D10 \" "
                                                         "sheet=\"Sheet1\"/>"),
         insert_rows(1),
         cache("<worksheetSource ref=\"A2:D11\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"delete", cache(source), delete_cols(2),
         cache("<worksheetSource ref=\"A1:C10\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"1\"")},
        {"marked true", cache(source, " refreshOnLoad=\" true\""), insert_rows(1),
         cache("<worksheetSource ref=\"A2:D11\" sheet=\"Sheet1\"/>", " refreshOnLoad=\" true\"")},
        {"marked with a reference", cache(source, " refreshOnLoad=\"&#49;\""), insert_rows(1),
         cache("<worksheetSource ref=\"A2:D11\" sheet=\"Sheet1\"/>", " refreshOnLoad=\"&#49;\"")},
        {"quoted sheet, other case", cache("<worksheetSource ref=\"A1:D10\" sheet=\"'sheet1'\"/>"),
         insert_rows(1),
         cache("<worksheetSource ref=\"A2:D11\" sheet=\"'sheet1'\"/>", " refreshOnLoad=\"1\"")},
        {"after the source", cache(source), insert_rows(11), ""},
        {"another sheet", cache("<worksheetSource ref=\"A1:D10\" sheet=\"Sheet2\"/>"),
         insert_rows(1), ""},
        {"a named source", cache("<worksheetSource name=\"Sales\"/>"), insert_rows(1), ""},
        {"another workbook",
         cache("<worksheetSource ref=\"A1:D10\" sheet=\"Sheet1\" r:id=\"rId1\"/>"), insert_rows(1),
         ""},
    };
    for (const Case& c : cases) {
        auto out = fix_up_pivot_cache(c.part, "xl/pivotCache/pivotCacheDefinition1.xml",
                                      FormulaPlace{"Sheet1", c.edit, std::nullopt});
        ASSERT_TRUE(out) << c.name << ": " << out.error().message;
        EXPECT_EQ(out->value_or(""), c.want) << c.name;
    }
    // A self-closing start tag takes the attribute before its "/>".
    EXPECT_EQ(mark_refresh_on_load("<pivotCacheDefinition a=\"1\"/>").value_or(""),
              "<pivotCacheDefinition a=\"1\" refreshOnLoad=\"1\"/>");
}

// Sheets Data and Other, the defined names `names` (definedName elements), and one pivot cache,
// kPivotCache, whose source is `source`.
constexpr std::string_view kPivotCache = "xl/pivotCache/pivotCacheDefinition1.xml";
package::MinWorkbook named_workbook(std::string_view names, std::string_view source) {
    constexpr std::string_view kRels =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"Data\" r:id=\"rId1\"/><sheet name=\"Other\" "
                   "r:id=\"rId2\"/></sheets><definedNames>" +
                       std::string(names) +
                       "</definedNames><pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId3\"/>"
                       "</pivotCaches></workbook>");
    const auto rel = [&](std::string_view id, std::string_view type, std::string_view target) {
        return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kRels) +
               std::string(type) + "\" Target=\"" + std::string(target) + "\"/>";
    };
    zip.add_stored("xl/_rels/workbook.xml.rels",
                   "<Relationships>" + rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                       rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                       rel("rId3", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml") +
                       "</Relationships>");
    zip.add_stored("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>");
    zip.add_stored("xl/worksheets/sheet2.xml", "<worksheet><sheetData/></worksheet>");
    zip.add_stored(std::string(kPivotCache), cache(source));
    auto book = package::open_workbook_min(std::make_shared<const std::string>(zip.build()));
    EXPECT_TRUE(book) << book.error().message;
    return std::move(*book);
}

// The ranges the save asks about when it looks for the caches whose source holds changed cells:
// each range of the source on its sheet, one on no sheet on each, and every cell of each sheet
// where the source may read anything.
TEST(PivotSource, ANamesFormulaIsBoundedByWhatItReadsAndWhereItLands) {
    using Asked = std::pair<std::size_t, CellRange>;
    constexpr std::uint32_t kEnd = kMaxRows - 1;
    constexpr CellRange kWholeSheet{0, 0, kMaxRows - 1, kMaxCols - 1};
    struct Case {
        const char* names;
        std::vector<Asked> asked;
    };
    const Case cases[] = {
        {"<definedName name=\"Src\">Data!$A$1:$C$9</definedName>", {{0, {0, 0, 8, 2}}}},
        // The base and the counted column are read; the result spans every row of A:C.
        {"<definedName name=\"Src\">OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),3)</definedName>",
         {{0, {0, 0, 0, 0}}, {0, {0, 0, kEnd, 0}}, {0, {0, 0, kEnd, 2}}}},
        // A negative size counts back from the moved corner.
        {"<definedName name=\"Src\">OFFSET(Data!$B$3,-1,1,-2)</definedName>",
         {{0, {0, 2, 1, 2}}, {0, {2, 1, 2, 1}}}},
        {"<definedName name=\"Src\">Data!$B$2:INDEX(Data!$D:$D,9)</definedName>",
         {{0, {0, 1, kEnd, 3}}, {0, {0, 3, kEnd, 3}}, {0, {1, 1, 1, 1}}}},
        {"<definedName name=\"Src\">INDIRECT(\"Other!B2\")</definedName>", {{1, {1, 1, 1, 1}}}},
        // A source name of an area on no sheet names no cells. Read through another name, a
        // bare area of a workbook-level name is on whichever sheet reads it; one of a sheet's
        // own name, on that sheet, which a bare name of no workbook-level one may be.
        {"<definedName name=\"Src\">$A$1:$B$2</definedName>", {}},
        {"<definedName name=\"Src\">Inner</definedName><definedName name=\"Inner\">$A$1:$B$2"
         "</definedName>",
         {{0, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}}},
        {"<definedName name=\"Src\">Own</definedName><definedName name=\"Own\" "
         "localSheetId=\"1\">$A$1</definedName>",
         {{1, {0, 0, 0, 0}}}},
        {"<definedName name=\"Src\">Other!Own+Own</definedName><definedName name=\"Own\">"
         "Data!$A$1</definedName><definedName name=\"Own\" localSheetId=\"1\">$B$2</definedName>",
         {{0, {0, 0, 0, 0}}, {1, {1, 1, 1, 1}}}},
        // Names are one name under Unicode case folding; of one defined twice in a scope, the
        // first counts.
        {"<definedName name=\"Src\">ärger</definedName><definedName name=\"ÄRGER\">"
         "Data!$A$1</definedName>",
         {{0, {0, 0, 0, 0}}}},
        {"<definedName name=\"Src\">Data!$A$1</definedName><definedName name=\"SRC\">"
         "Other!$B$2</definedName>",
         {{0, {0, 0, 0, 0}}}},
        // Other!Own is Other's own name only: with none, it may be anything.
        {"<definedName name=\"Src\">Other!Own</definedName><definedName name=\"Own\">"
         "Data!$A$1</definedName>",
         {{0, kWholeSheet}, {1, kWholeSheet}}},
        {"<definedName name=\"Src\">[1]Data!$A$1</definedName>", {}},
        {"<definedName name=\"Src\">INDIRECT(Other!$A$1)</definedName>",
         {{0, kWholeSheet}, {1, kWholeSheet}}},
        // A LET name reads what it is bound to; a lambda's parameter, anything.
        {"<definedName name=\"Src\">LET(x,Data!$A$1,x)</definedName>", {{0, {0, 0, 0, 0}}}},
        {"<definedName name=\"Src\">LET(f,LAMBDA(x,x),f(Data!$A$1))</definedName>",
         {{0, kWholeSheet}, {1, kWholeSheet}}},
        {"<definedName name=\"Src\">Nope[Col]</definedName>", {{0, kWholeSheet}, {1, kWholeSheet}}},
        {"<definedName name=\"Src\">UNKNOWNFN(Data!$A$1)</definedName>",
         {{0, kWholeSheet}, {1, kWholeSheet}}},
    };
    for (const Case& c : cases) {
        const package::MinWorkbook book =
            named_workbook(c.names, "<worksheetSource name=\"Src\"/>");
        PartStore store(book);
        std::vector<Asked> asked;
        auto none = caches_reading(store, [&](std::size_t sheet, const CellRange& cells) {
            asked.emplace_back(sheet, cells);
            return false;
        });
        ASSERT_TRUE(none) << c.names;
        EXPECT_TRUE(none->empty()) << c.names;
        EXPECT_EQ(asked, c.asked) << c.names;
        auto all = caches_reading(store, [](std::size_t, const CellRange&) { return true; });
        ASSERT_TRUE(all) << c.names;
        EXPECT_EQ(*all, c.asked.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{std::string(kPivotCache)})
            << c.names;
    }
}

TEST(PivotFixup, CuttingThroughALocationOrDeletingAWholeSourceIsRefused) {
    const std::string table =
        "<pivotTableDefinition xmlns=\"m\" cacheId=\"1\"><location "
        "ref=\"A3:C20\" firstHeaderRow=\"1\"/></pivotTableDefinition>";
    const auto location = [&](AxisEdit edit) {
        return fix_up_pivot_location(table, "xl/pivotTables/pivotTable1.xml",
                                     FormulaPlace{"Sheet2", edit, "Sheet2"});
    };
    auto moved = location(insert_rows(1, 2));
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->value_or("").find("<location ref=\"A5:C22\" firstHeaderRow=\"1\"/>"),
              std::string::npos);
    // A location spelt with a reference or with white space around it moves, and cuts, as
    // its plain twin.
    for (const std::string_view spelling : {"&#65;3:C20", " A3:C20\n"}) {
        std::string spelt = table;
        spelt.replace(spelt.find("A3:C20"), 6, spelling);
        moved = fix_up_pivot_location(spelt, "xl/pivotTables/pivotTable1.xml",
                                      FormulaPlace{"Sheet2", insert_rows(1, 2), "Sheet2"});
        ASSERT_TRUE(moved) << spelling;
        EXPECT_NE(moved->value_or("").find("<location ref=\"A5:C22\" firstHeaderRow=\"1\"/>"),
                  std::string::npos)
            << spelling;
        EXPECT_FALSE(fix_up_pivot_location(spelt, "xl/pivotTables/pivotTable1.xml",
                                           FormulaPlace{"Sheet2", insert_rows(4), "Sheet2"}));
    }
    moved = location(delete_cols(5));
    ASSERT_TRUE(moved);
    EXPECT_FALSE(*moved);
    for (const AxisEdit edit : {insert_rows(4), insert_cols(3), delete_rows(20), delete_rows(1, 3),
                                delete_cols(1, 10), insert_rows(1, 1048560)}) {
        auto out = location(edit);
        ASSERT_FALSE(out) << edit.first;
        EXPECT_NE(
            out.error().message.find(
                "refused because it would corrupt pivot part 'xl/pivotTables/pivotTable1.xml' "
                "\xE2\x80\x94 it would cut through its location or delete its whole source"),
            std::string::npos)
            << out.error().message;
    }
    auto gone = fix_up_pivot_cache(cache("<worksheetSource ref=\"A2:D10\" sheet=\"Sheet1\"/>"),
                                   "xl/pivotCache/pivotCacheDefinition1.xml",
                                   FormulaPlace{"Sheet1", delete_rows(1, 12), std::nullopt});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message,
              "cannot delete 12 row(s) starting at row 1 in sheet 'Sheet1': refused because it "
              "would corrupt pivot part 'xl/pivotCache/pivotCacheDefinition1.xml' \xE2\x80\x94 it "
              "would cut through its location or delete its whole source");
}

}  // namespace
}  // namespace belvo::edit
