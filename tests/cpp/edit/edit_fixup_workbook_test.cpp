// The workbook fix-ups of one structural edit over a whole package: the part store the save
// reads and writes through, every part a row insert reaches, and a refused edit that leaves
// the store as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "edit/fixup/workbook_fixups.hpp"
#include "package/structural/minimal_open.hpp"
#include "support/zip_builder.hpp"
#include "support/relationships.hpp"

namespace belvo::edit {
namespace {

using belvo::testing::relationship;

// Wraps ready-made relationship elements in the root element of a .rels part. An empty body gives
// a valid part with no relationships, which a later test puts in place of a sheet's own to take
// its table away.
std::string rels(std::string_view body) {
    return "<Relationships>" + std::string(body) + "</Relationships>";
}

// The acceptance workbook's structures: Sheet1 A1:A5 with a table F1:G6, a comment on A5 and
// a chart of A1:A5; Sheet2 reading Sheet1!A5, linking to it, holding a pivot table whose
// cache sources Sheet1!H1:I5; Sheet3 values; the name MyRange on Sheet1!$A$1:$A$5.
std::string workbook() {
    // The parts point at one another by relationship id, so an id changed in a sheet or in the
    // workbook part must be changed in the matching .rels part too. Sheet1 and Sheet2 are deflated
    // and the other parts stored, so both ways of reading an entry are exercised.
    test::ZipBuilder zip;
    // MyRange must follow an edit of Sheet1, while Other points at Sheet3 and is there to show
    // that a name on another sheet is left alone. The cache id 7 is what ties the pivot table part
    // on Sheet2 to this pivotCache entry.
    zip.add_stored("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Sheet2\" "
                   "r:id=\"rId2\"/><sheet name=\"Sheet3\" r:id=\"rId3\"/></sheets><definedNames>"
                   "<definedName name=\"MyRange\">Sheet1!$A$1:$A$5</definedName><definedName "
                   "name=\"Other\">Sheet3!$A$1</definedName></definedNames><pivotCaches>"
                   "<pivotCache cacheId=\"7\" r:id=\"rId4\"/></pivotCaches></workbook>");
    zip.add_stored(
        "xl/_rels/workbook.xml.rels",
        rels(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
             relationship("rId2", "worksheet", "worksheets/sheet2.xml") +
             relationship("rId3", "worksheet", "worksheets/sheet3.xml") +
             relationship("rId4", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")));
    zip.add_deflated(
        "xl/worksheets/sheet1.xml",
        "<worksheet><sheetData><row r=\"5\"><c r=\"A5\"><v>5</v></c></row></sheetData>"
        "<drawing r:id=\"rId3\"/><legacyDrawing r:id=\"rId2\"/><tableParts count=\"1\">"
        "<tablePart r:id=\"rId1\"/></tableParts></worksheet>");
    // The comments part is named here but by no element of the sheet's XML, so it can be reached
    // only through these relationships.
    zip.add_stored("xl/worksheets/_rels/sheet1.xml.rels",
                   rels(relationship("rId1", "table", "../tables/table1.xml") +
                        relationship("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                        relationship("rId3", "drawing", "../drawings/drawing1.xml") +
                        relationship("rId4", "comments", "../comments1.xml")));
    zip.add_stored("xl/tables/table1.xml",
                   "<table id=\"1\" name=\"T\" displayName=\"T\" ref=\"F1:G6\"><autoFilter "
                   "ref=\"F1:G6\"/><tableColumns count=\"2\"><tableColumn id=\"1\" name=\"a\"/>"
                   "<tableColumn id=\"2\" name=\"b\"/></tableColumns></table>");
    zip.add_stored("xl/comments1.xml",
                   "<comments><commentList><comment ref=\"A5\" authorId=\"0\"><text><t>n</t>"
                   "</text></comment></commentList></comments>");
    // The note's anchor counts from zero: row 4 and column 0 are cell A5, the same cell the
    // comments part names as A5. The two have to move together or the note's box parts from its
    // comment.
    zip.add_stored("xl/drawings/vmlDrawing1.vml",
                   "<xml><v:shape><x:ClientData ObjectType=\"Note\"><x:Row>4</x:Row><x:Column>0"
                   "</x:Column></x:ClientData></v:shape></xml>");
    // Anchor rows and columns count from zero too. The frame runs from row index 1 to 15 and from
    // column index 3 to 9, so an edit between the two corners moves the lower right one and leaves
    // the upper left one.
    zip.add_stored("xl/drawings/drawing1.xml",
                   "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0"
                   "</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>"
                   "<xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>"
                   "0</xdr:rowOff></xdr:to><xdr:graphicFrame/></xdr:twoCellAnchor></xdr:wsDr>");
    zip.add_stored("xl/drawings/_rels/drawing1.xml.rels",
                   rels(relationship("rId1", "chart", "../charts/chart1.xml")));
    zip.add_stored("xl/charts/chart1.xml",
                   "<c:chartSpace><c:val><c:numRef><c:f>Sheet1!$A$1:$A$5</c:f></c:numRef></c:val>"
                   "</c:chartSpace>");
    zip.add_deflated("xl/worksheets/sheet2.xml",
                     "<worksheet><sheetData><row r=\"1\"><c r=\"B1\"><f>Sheet1!A5</f><v>5</v></c>"
                     "</row><row r=\"5\"><c r=\"A5\"><v>7</v></c></row></sheetData><hyperlinks>"
                     "<hyperlink ref=\"C1\" location=\"Sheet1!A5\"/></hyperlinks></worksheet>");
    zip.add_stored("xl/worksheets/_rels/sheet2.xml.rels",
                   rels(relationship("rId1", "pivotTable", "../pivotTables/pivotTable1.xml")));
    // E3:F8 covers row indexes 2 to 7 of Sheet2. Edits of Sheet1 leave this range alone, and a row
    // inserted on Sheet2 at index 3 falls inside it and is refused.
    zip.add_stored("xl/pivotTables/pivotTable1.xml",
                   "<pivotTableDefinition cacheId=\"7\"><location ref=\"E3:F8\"/>"
                   "</pivotTableDefinition>");
    zip.add_stored("xl/pivotCache/pivotCacheDefinition1.xml",
                   "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\">"
                   "<worksheetSource ref=\"H1:I5\" sheet=\"Sheet1\"/></cacheSource>"
                   "</pivotCacheDefinition>");
    zip.add_stored("xl/worksheets/sheet3.xml",
                   "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>"
                   "</worksheet>");
    return zip.build();
}

package::MinWorkbook open(std::string bytes) {
    // The package bytes are handed over in shared ownership, so the caller's string need not
    // outlive this call. The error text is read only when the check fails, since a result that
    // holds a workbook has no error to show.
    auto book = package::open_workbook_min(std::make_shared<const std::string>(std::move(bytes)));
    EXPECT_TRUE(book) << book.error().message;
    return std::move(*book);
}

// Returns a copy of the part as the store now has it, put bytes included. A lookup has two ways to
// come back without bytes, a failed result and a null pointer for an absent part, and both become
// "(missing)" so that a comparison fails instead of dereferencing nothing. The copy matters
// because a later put changes the bytes behind a pointer the store gave out.
std::string current(PartStore& store, std::string_view name) {
    auto bytes = store.get(name);
    EXPECT_TRUE(bytes);
    return bytes && *bytes ? **bytes : "(missing)";
}

TEST(WorkbookFixups, ARowInsertReachesEveryPartThatNamesTheCells) {
    // The workbook stays const throughout: edits gather in the store, and a second store on the
    // same workbook starts again from the package's bytes.
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // Sheets are addressed by zero-based position in workbook order, so Sheet2 is found at 1 and
    // the edits below pass 0 for Sheet1.
    ASSERT_EQ(store.sheets().size(), 3u);
    EXPECT_EQ(store.find_sheet("Sheet2"), 1u);
    const std::string sheet3 = current(store, "xl/worksheets/sheet3.xml");

    // insert_rows(3, 2) on Sheet1.
    auto fixed = fix_up_workbook(store, 0, AxisEdit{false, 2, 2});
    // The edit's start counts from zero and its count is positive for an insert: {false, 2, 2}
    // puts two rows before row 3. A reference to row 3 or below moves down by two, and a range
    // that spans the point grows, so A1:A5 becomes A1:A7.
    ASSERT_TRUE(fixed) << fixed.error().message;
    // Header cells are reported for columns inserted in a table, and a row insert has none to
    // name.
    EXPECT_TRUE(fixed->header_cells.empty());
    // The comparison is of whole vectors, so the order is part of what is checked: tables, pivot
    // caches, the workbook's names, other sheets, charts, comments, drawings and then VML. A
    // change to the order of the passes shows up here.
    EXPECT_EQ(fixed->parts,
              (std::vector<std::string>{
                  "xl/tables/table1.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                  "xl/workbook.xml", "xl/worksheets/sheet2.xml", "xl/charts/chart1.xml",
                  "xl/comments1.xml", "xl/drawings/drawing1.xml", "xl/drawings/vmlDrawing1.vml"}));
    EXPECT_EQ(store.rewritten_parts(), fixed->parts);

    // The table's range and its autoFilter's range are matched in one string, since the two must
    // stay equal: both go from F1:G6 to F1:G8.
    EXPECT_NE(
        current(store, "xl/tables/table1.xml").find("ref=\"F1:G8\"><autoFilter ref=\"F1:G8\""),
        std::string::npos);
    EXPECT_NE(current(store, "xl/workbook.xml")
                  .find(">Sheet1!$A$1:$A$7</definedName><definedName name=\"Other\">Sheet3!$A$1<"),
              std::string::npos);
    // Besides growing from I5 to I7, the source gains refreshOnLoad on the cache definition, which
    // tells the spreadsheet program to rebuild the cached records when it opens the file.
    EXPECT_NE(current(store, "xl/pivotCache/pivotCacheDefinition1.xml")
                  .find("<pivotCacheDefinition r:id=\"rId1\" refreshOnLoad=\"1\"><cacheSource "
                        "type=\"worksheet\"><worksheetSource ref=\"H1:I7\""),
              std::string::npos);
    EXPECT_NE(current(store, "xl/worksheets/sheet2.xml").find("<f>Sheet1!A7</f>"),
              std::string::npos);
    EXPECT_NE(current(store, "xl/worksheets/sheet2.xml").find("location=\"Sheet1!A7\""),
              std::string::npos);
    EXPECT_NE(current(store, "xl/charts/chart1.xml").find("<c:f>Sheet1!$A$1:$A$7</c:f>"),
              std::string::npos);
    EXPECT_NE(current(store, "xl/comments1.xml").find("<comment ref=\"A7\""), std::string::npos);
    // Row index 4 plus two is 6, which is row 7 and agrees with the A7 of the comments part.
    EXPECT_NE(current(store, "xl/drawings/vmlDrawing1.vml").find("<x:Row>6</x:Row>"),
              std::string::npos);
    // The lower corner goes from 15 to 17. The upper corner at index 1 lies before the insert at 2
    // and is not moved.
    EXPECT_NE(current(store, "xl/drawings/drawing1.xml").find("<xdr:row>17</xdr:row>"),
              std::string::npos);
    // The pivot table sits on Sheet2, the edited sheet's own part is the caller's, and a
    // sheet that names nothing of Sheet1 keeps its bytes.
    EXPECT_FALSE(store.rewritten("xl/pivotTables/pivotTable1.xml"));
    EXPECT_FALSE(store.rewritten("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(current(store, "xl/worksheets/sheet3.xml"), sheet3);

    // The next edit sees what this one produced.
    ASSERT_TRUE(fix_up_workbook(store, 0, AxisEdit{false, 0, 1}));
    // One row is inserted before row 1 this time, so the A7 left by the first edit becomes A8. Had
    // the pass read the package again, the result would have been A6.
    EXPECT_NE(current(store, "xl/worksheets/sheet2.xml").find("<f>Sheet1!A8</f>"),
              std::string::npos);
    // An insert at the table's first row pushes the whole table down instead of growing it: F1:G8
    // becomes F2:G9.
    EXPECT_NE(current(store, "xl/tables/table1.xml").find("ref=\"F2:G9\""), std::string::npos);
    // The count is still eight because a part written by both edits is listed once.
    EXPECT_EQ(store.rewritten_parts().size(), 8u);
}

TEST(WorkbookFixups, ARefusedEditLeavesTheStoreAsItWas) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // The table's refusal comes first, before the other passes stage anything.
    auto refused = fix_up_workbook(store, 0, AxisEdit{false, 0, -1});
    // A negative count deletes, so {false, 0, -1} removes row 1, which holds the table's header
    // F1:G1. The message counts rows from one, unlike the edit itself.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "cannot delete 1 row(s) starting at row 1 in sheet 'Sheet1': refused because it "
              "would corrupt table part 'xl/tables/table1.xml' \xE2\x80\x94 it would delete the "
              "table's header row or delete every column of the table");
    EXPECT_TRUE(store.rewritten_parts().empty());
    // A refusal met late (the pivot table on Sheet2 cut through) stages nothing either.
    refused = fix_up_workbook(store, 1, AxisEdit{false, 3, 1});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("pivot part 'xl/pivotTables/pivotTable1.xml'"),
              std::string::npos);
    EXPECT_TRUE(store.rewritten_parts().empty());
}

TEST(WorkbookFixups, ColumnsInsertedInATableAreNamedForTheSheet) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // Column index 6 is G, so two columns go in between F and G. The table grows from F1:G6 to
    // F1:I6, the pivot source moves from H1:I5 to J1:K5, and the drawing's right edge goes from
    // column index 9 to 11.
    auto fixed = fix_up_workbook(store, 0, AxisEdit{true, 6, 2});
    ASSERT_TRUE(fixed) << fixed.error().message;
    // Each entry gives a zero-based row and column and the text for that cell: G1 and H1 get the
    // names of the new table columns. A table's header cells must hold the same text as its column
    // names, so the caller has to write these into the sheet.
    EXPECT_EQ(fixed->header_cells, (std::vector<HeaderCell>{{0, 6, "Column1"}, {0, 7, "Column2"}}));
    EXPECT_NE(current(store, "xl/tables/table1.xml").find("ref=\"F1:I6\""), std::string::npos);
    // Nothing else names columns at or after G.
    EXPECT_EQ(fixed->parts, (std::vector<std::string>{"xl/tables/table1.xml",
                                                      "xl/pivotCache/pivotCacheDefinition1.xml",
                                                      "xl/drawings/drawing1.xml"}));
}

TEST(WorkbookFixups, EveryChartOfTheWorkbookFollowsWhereverItsDrawingHangs) {
    constexpr std::string_view kChart =
        "<c:chartSpace><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx><c:val><c:numRef>"
        "<c:f>Data!$A$1:$A$5</c:f></c:numRef></c:val></c:chartSpace>";
    test::ZipBuilder zip;
    // Of the three charts below, chart3 is the one declared here. That declaration is its sole
    // route to being found, as no relationship leads to it.
    zip.add_stored("[Content_Types].xml",
                   "<Types><Override PartName=\"/xl/charts/chart3.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.drawingml.chart+xml\"/></Types>");
    zip.add_stored("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"Data\" r:id=\"rId1\"/><sheet name=\"Plot\" "
                   "r:id=\"rId2\"/></sheets></workbook>");
    // Both sheet parts are called sheet1.xml and differ only in their folder, so a relationship
    // target has to be resolved to its full path before it is looked up.
    zip.add_stored("xl/_rels/workbook.xml.rels",
                   rels(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                        relationship("rId2", "chartsheet", "chartsheets/sheet1.xml")));
    zip.add_stored("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>");
    zip.add_stored("xl/chartsheets/sheet1.xml",
                   "<chartsheet><drawing r:id=\"rId1\"/></chartsheet>");
    zip.add_stored("xl/chartsheets/_rels/sheet1.xml.rels",
                   rels(relationship("rId1", "drawing", "../drawings/drawing1.xml")));
    // The drawing's XML is empty on purpose of the test's layout: chart2 is reached through the
    // drawing's relationships and not through a graphic frame.
    zip.add_stored("xl/drawings/drawing1.xml", "<xdr:wsDr/>");
    zip.add_stored("xl/drawings/_rels/drawing1.xml.rels",
                   rels(relationship("rId1", "chart", "../charts/chart2.xml")));
    // chart2 on the chartsheet, chart3 declared but drawn nowhere, chart4 neither.
    for (const char* name :
         {"xl/charts/chart2.xml", "xl/charts/chart3.xml", "xl/charts/chart4.xml"})
        zip.add_stored(name, std::string(kChart));
    const package::MinWorkbook book = open(zip.build());
    PartStore store(book);
    // The workbook lists two sheets but the store counts one: the chartsheet is not among the
    // sheets an edit can address, yet its chart must still follow.
    ASSERT_EQ(store.sheets().size(), 1u);
    auto fixed = fix_up_workbook(store, 0, AxisEdit{false, 0, 1});
    ASSERT_TRUE(fixed) << fixed.error().message;
    // chart2, found through a drawing, comes before chart3, found by its content type. chart4
    // holds the same formulas but has neither a relationship nor a declaration, so it is not
    // rewritten.
    EXPECT_EQ(fixed->parts,
              (std::vector<std::string>{"xl/charts/chart2.xml", "xl/charts/chart3.xml"}));
    // A row inserted before row 1 moves every reference down by one without growing it: B1 becomes
    // B2 and A1:A5 becomes A2:A6. The series title has to move as well as the values.
    for (const char* name : {"xl/charts/chart2.xml", "xl/charts/chart3.xml"}) {
        EXPECT_EQ(current(store, name),
                  "<c:chartSpace><c:tx><c:strRef><c:f>Data!$B$2</c:f></c:strRef></c:tx><c:val>"
                  "<c:numRef><c:f>Data!$A$2:$A$6</c:f></c:numRef></c:val></c:chartSpace>")
            << name;
    }
}

TEST(WorkbookFixups, AColumnDeleteNamesTheTableColumnsItRemoves) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // Column G holds the table's column "b"; the edited sheet's formulas are the caller's.
    auto fixed = fix_up_workbook(store, 0, AxisEdit{true, 6, -1});
    ASSERT_TRUE(fixed) << fixed.error().message;
    ASSERT_EQ(fixed->deleted_columns.size(), 1u);
    // The fixture's table has T as both its name and its displayName, and the list holds T twice:
    // equal names are not merged.
    EXPECT_EQ(fixed->deleted_columns[0].table_names, (std::vector<std::string>{"T", "T"}));
    EXPECT_EQ(fixed->deleted_columns[0].columns, (std::vector<std::string>{"b"}));
    // This edit runs on the result of the last one, where the table is down to column F. Deleting
    // column A slides it left and removes none of its columns, so the report must be empty and
    // must not repeat "b" from the earlier edit.
    auto none = fix_up_workbook(store, 0, AxisEdit{true, 0, -1});
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->deleted_columns.empty());
}

// The edited sheet's own part, handed over as its shift left it, is put with the other parts
// in one commit, last, after `finish` has written in what the units found for it.
TEST(WorkbookFixups, TheEditedSheetsOwnPartIsPutWithTheRest) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // The callback captures this by reference and fills it during the fix-up, so it must outlive
    // the call and is checked only after it.
    std::vector<HeaderCell> seen;
    EditedPart own;
    own.bytes = "<worksheet>shifted</worksheet>";
    own.finish = [&](std::string_view part, const std::vector<DeletedColumns>& deleted,
                     const std::vector<HeaderCell>& header_cells)
        -> package::PackageResult<std::optional<std::string>> {
        EXPECT_EQ(part, "<worksheet>shifted</worksheet>");
        EXPECT_TRUE(deleted.empty());
        seen = header_cells;
        return std::string(part) + "<!-- headers -->";
    };
    auto fixed = fix_up_workbook(store, 0, AxisEdit{true, 6, 2}, std::move(own));
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_EQ(seen, (std::vector<HeaderCell>{{0, 6, "Column1"}, {0, 7, "Column2"}}));
    // The drawing and the pivot source are here for their column moves, as in the test without an
    // own part, and the edited sheet is added after them.
    EXPECT_EQ(fixed->parts, (std::vector<std::string>{
                                "xl/tables/table1.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                                "xl/drawings/drawing1.xml", "xl/worksheets/sheet1.xml"}));
    EXPECT_EQ(store.rewritten_parts(), fixed->parts);
    EXPECT_EQ(current(store, "xl/worksheets/sheet1.xml"),
              "<worksheet>shifted</worksheet><!-- headers -->");

    // A finish that changes nothing puts the shifted bytes; a shift that changed nothing and a
    // finish with nothing to write put nothing.
    PartStore plain(book);
    auto kept = fix_up_workbook(plain, 0, AxisEdit{false, 9, 1},
                                EditedPart{"<worksheet>moved</worksheet>", {}});
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(current(plain, "xl/worksheets/sheet1.xml"), "<worksheet>moved</worksheet>");
    // A fresh store is needed here, because a part already put in an earlier case would make the
    // check below meaningless.
    PartStore untouched(book);
    const auto nothing =
        [](std::string_view, const std::vector<DeletedColumns>&,
           const std::vector<HeaderCell>&) -> package::PackageResult<std::optional<std::string>> {
        return std::nullopt;
    };
    ASSERT_TRUE(fix_up_workbook(untouched, 2, AxisEdit{false, 9, 1}, EditedPart{{}, nothing}));
    EXPECT_FALSE(untouched.rewritten("xl/worksheets/sheet3.xml"));

    // A refused edit puts the own part no more than any other.
    PartStore refused_store(book);
    auto refused = fix_up_workbook(refused_store, 0, AxisEdit{false, 0, -1},
                                   EditedPart{"<worksheet>shifted</worksheet>", {}});
    // The header row's deletion is refused just as it is without an own part, and the shifted
    // bytes handed over are not put.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused_store.rewritten_parts().empty());
}

TEST(PartStore, ASheetsTablesAreReadOnceUntilTheirPartsArePut) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    // The lookup is keyed by the sheet's part name and returns the tables found through its
    // relationships, each with its part path, its definition and its range as numbers.
    auto first = store.tables("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)->size(), 1u);
    EXPECT_EQ((*first)->front().part, "xl/tables/table1.xml");
    EXPECT_EQ((*first)->front().def.name, "T");
    // The range is first row, first column, last row, last column, all from zero: F1:G6 is rows 0
    // to 5 and columns 5 to 6.
    EXPECT_EQ((*first)->front().range, (CellRange{0, 5, 5, 6}));
    auto none = store.tables("xl/worksheets/sheet2.xml");
    // A sheet without tables gives an empty list and not an error, so callers can loop over the
    // result without a special case.
    ASSERT_TRUE(none);
    EXPECT_TRUE((*none)->empty());
    // Another part put keeps the lookup; the table's part put, or the sheet's relationships,
    // reads it again.
    store.put("xl/worksheets/sheet1.xml", "<worksheet/>");
    EXPECT_EQ(*store.tables("xl/worksheets/sheet1.xml"), *first);
    // The corners are given in reverse on purpose of the check below: G9:F2 has to come out
    // ordered as F2:G9, rows 1 to 8 and columns 5 to 6.
    store.put("xl/tables/table1.xml", "<table name=\"T\" ref=\"G9:F2\"/>");
    auto moved = store.tables("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(moved);
    // The table is still found although the sheet was put as an empty worksheet with no
    // tableParts, so the lookup goes by the relationships alone.
    ASSERT_EQ((*moved)->size(), 1u);
    EXPECT_EQ((*moved)->front().range, (CellRange{1, 5, 8, 6}));
    // The table part stays in the store, but with no relationship to it the sheet no longer has a
    // table.
    store.put("xl/worksheets/_rels/sheet1.xml.rels", rels(""));
    auto gone = store.tables("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(gone);
    EXPECT_TRUE((*gone)->empty());
}

TEST(PartStore, ReadsThePackageOnceAndKeepsWhatIsPut) {
    const package::MinWorkbook book = open(workbook());
    PartStore store(book);
    auto first = store.get("xl/worksheets/sheet2.xml");
    ASSERT_TRUE(first && *first);
    // Reading a part is charged to the store's budget. The second read must return the same
    // pointer and leave the total as it was, so asking again costs nothing.
    const std::uint64_t used = store.budget().used();
    EXPECT_GT(used, 0u);
    auto again = store.get("xl/worksheets/sheet2.xml");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(store.budget().used(), used);
    auto missing = store.get("xl/nothing.xml");
    // An absent part is a success holding a null pointer, not an error, so a caller must check
    // both the result and the pointer.
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, nullptr);
    store.put("xl/nothing.xml", "new");
    store.put("xl/worksheets/sheet2.xml", "changed");
    store.put("xl/nothing.xml", "newer");
    // The pointer taken before the put now reads the new bytes. Code that needs the old text after
    // a put must copy it first.
    EXPECT_EQ(**first, "changed");
    EXPECT_EQ(current(store, "xl/nothing.xml"), "newer");
    // Parts are listed in the order they were first put. Putting xl/nothing.xml a second time
    // replaces its bytes but neither moves it nor lists it again.
    EXPECT_EQ(store.rewritten_parts(),
              (std::vector<std::string>{"xl/nothing.xml", "xl/worksheets/sheet2.xml"}));
    // A part read and let go is inflated again, charged once; one put is never let go.
    ASSERT_TRUE(store.get("xl/worksheets/sheet3.xml"));
    const std::uint64_t before = store.budget().used();
    store.forget("xl/worksheets/sheet3.xml");
    // Forgetting a part that has been put must do nothing, as its bytes exist nowhere but in the
    // store and the edit would be lost.
    store.forget("xl/worksheets/sheet2.xml");
    EXPECT_EQ(current(store, "xl/worksheets/sheet2.xml"), "changed");
    EXPECT_NE(current(store, "xl/worksheets/sheet3.xml").find("<v>3</v>"), std::string::npos);
    EXPECT_EQ(store.budget().used(), before);
    // The argument is the part itself, and the store works out the path of its .rels part. Sheet2
    // has one relationship, to its pivot table.
    auto r = store.relationships("xl/worksheets/sheet2.xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 1u);
    // The text turns the zero-based start into the number a user sees, so index 2 is column 3, and
    // the sign of the count into the verb, with the count shown as positive.
    EXPECT_EQ(axis_edit_text(AxisEdit{true, 2, -2}), "delete 2 column(s) starting at column 3");
    EXPECT_EQ(axis_edit_text(AxisEdit{false, 6, 1}), "insert 1 row(s) at row 7");
}

}  // namespace
}  // namespace belvo::edit
