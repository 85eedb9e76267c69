// The structural steps of a turbo load: which parts the sheet's relationships lead to,
// where those relationships are found, what a missing or damaged part does, and the
// workbook-level persons, VBA project and pivot caches.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/zip_builder.hpp"
#include "turbo/arrow/sparse_batches.hpp"
#include "turbo/mod/load.hpp"
#include "support/relationships.hpp"

using namespace belvo;
using namespace belvo::turbo;

namespace {

using belvo::testing::relationship;

using Parts = std::vector<std::pair<std::string, std::string>>;

// Joins the items in the order given, which is the document order that the persons and pivot tests
// depend on. Each item must already be a complete relationship element, since nothing is escaped
// or checked here. An empty list gives a valid relationships part with no entries.
std::string rels(std::vector<std::string> items) {
    std::string out = "<Relationships>";
    for (const auto& r : items)
        out += r;
    return out + "</Relationships>";
}

// A workbook whose first sheet is `sheet_path`; `damaged` names a part stored with a
// compression method no reader knows.
std::string package_of(Parts parts, const std::string& damaged = "") {
    // The entry's method is changed through the reference before build() runs, so the damage ends
    // up in the finished package. The default empty name matches none of the parts, which leaves
    // the package whole. A misspelled name does the same without any error, so a test that expects
    // a failed load would then see a successful one.
    test::ZipBuilder zip;
    for (auto& [name, data] : parts) {
        auto& entry = zip.add_stored(name, data);
        if (name == damaged) entry.method = 99;
    }
    return zip.build();
}

// Builds the parts of a two-sheet workbook. `sheet_target` is relative to xl/ and serves both as
// the relationship target and, prefixed, as the part name: "sheets/data.xml" is stored as
// "xl/sheets/data.xml". `sheet_rels_path`, by contrast, is a full part name, and an empty one
// means the sheet gets no relationships part. `workbook_tail` is placed after the sheet list,
// where the pivot test puts its cache list.
Parts workbook_parts(std::string sheet_target, std::string sheet_xml, std::string sheet_rels_path,
                     std::string sheet_rels, std::vector<std::string> extra_workbook_rels = {},
                     std::string workbook_tail = "") {
    // The chartsheet is declared and related, but no part is stored for it. Sheet index 1
    // therefore exists in the workbook, and the chartsheet test needs it to load even so.
    std::vector<std::string> wb_rels = {relationship("rId1", "worksheet", sheet_target),
                                        relationship("rId2", "chartsheet", "chartsheets/sheet1.xml")};
    // Extra relationships follow the two sheets in the caller's order; reordering them would
    // change which person relationship comes first.
    wb_rels.insert(wb_rels.end(), extra_workbook_rels.begin(), extra_workbook_rels.end());
    Parts parts = {
        {"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet name=\"C\" sheetId=\"2\" r:id=\"rId2\"/></sheets>" +
             workbook_tail + "</workbook>"},
        {"xl/_rels/workbook.xml.rels", rels(wb_rels)},
        {"xl/" + sheet_target, std::move(sheet_xml)},
    };
    if (!sheet_rels_path.empty()) parts.push_back({sheet_rels_path, std::move(sheet_rels)});
    return parts;
}

// One inline-string cell, A1 with the text "h", so no shared strings part is needed. Its presence
// matters more than its content: the steps that read the markup behind the cells depend on this
// element being there.
const std::string kSheetData =
    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t>"
    "</is></c></row></sheetData>";

// Loads one sheet with the given feature bits and hands back its structure. The returned reference
// points into `keep`, so the caller's workbook must outlive it and must not be assigned again
// while it is in use.
const SheetStructureSlots& load_slots(const std::string& pkg, std::uint32_t bits,
                                      TurboWorkbook& keep, std::uint64_t sheet = 0) {
    auto wb = load_turbo_workbook_bytes(pkg, Features{bits}, sheet);
    EXPECT_TRUE(wb.has_value()) << (wb ? "" : wb.error().message);
    // A gtest ASSERT needs a function returning void, so a failed load is recorded by the EXPECT
    // above and then ends the test by throwing. Going on would dereference an empty result.
    if (!wb) throw std::runtime_error("load failed");
    // The move must come before the reference is taken; a reference into the local result would
    // dangle on return.
    keep = std::move(*wb);
    // The index is 0 whichever sheet was asked for, because the loaded sheet comes first in the
    // result: the chartsheet test passes 1 and still reads sheets[0].
    return keep.sheets[0].structure;
}

TEST(TurboStructure, MergesComeFromTheTailOnly) {
    struct Case {
        const char* sheet;
        std::vector<CellRange> want;
    };
    // Ranges are zero-based with both corners included, so A1:B2 becomes 0,0,1,1 and the single
    // cell C3 becomes 2,2,2,2. The first case hides two decoys in the cell text, an escaped Z9 and
    // a literal Y8 element, and neither may appear in the result.
    const Case cases[] = {
        // Merge markup inside an inline string of <sheetData> is cell text.
        {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;mergeCell "
         "ref=\"Z9\"/&gt; <mergeCell ref=\"Y8\"/></t></is></c></row></sheetData>"
         "<mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>",
         {{0, 0, 1, 1}}},
        {"<worksheet><sheetData/><mergeCells><mergeCell ref=\"C3\"/></mergeCells></worksheet>",
         {{2, 2, 2, 2}}},
        // Without <sheetData> no feature step runs, though the part lists merges.
        {"<worksheet><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>", {}},
    };
    for (const Case& c : cases) {
        TurboWorkbook wb;
        const auto& slots =
            load_slots(package_of(workbook_parts("worksheets/sheet1.xml", c.sheet, "", "")),
                       Features::kMerges | Features::kHyperlinks, wb);
        // A requested feature fills its slot even when the sheet has nothing of that kind: no case
        // here contains hyperlinks, and the slot is still set. Slots of features not requested
        // stay unset, as the tables and comments checks below show, so unset means "not asked for"
        // and not "none found".
        ASSERT_TRUE(slots.merges && slots.hyperlinks) << c.sheet;
        EXPECT_EQ(*slots.merges, c.want) << c.sheet;
        EXPECT_FALSE(slots.tables);
        EXPECT_FALSE(slots.comments);
    }
}

TEST(TurboStructure, RelationshipsBesideTheSheetPart) {
    // A sheet outside the usual folder has its relationships beside it, and its targets
    // resolve against its own folder.
    const std::string sheet =
        "<worksheet>" + kSheetData +
        "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rIdH\"/><hyperlink ref=\"B1\" "
        "location=\"S!A1\"/></hyperlinks><tableParts><tablePart r:id=\"rIdT\"/>"
        "<tablePart r:id=\"rIdT\"/><tablePart r:id=\"rIdMissing\"/>"
        "<tablePart r:id=\"rIdNoPart\"/></tableParts></worksheet>";
    // The table entries cover three paths: rIdT resolves from xl/sheets/ to xl/tables/table1.xml,
    // rIdNoPart resolves to a part that is not stored, and rIdMissing has no relationship at all.
    // Only the first can yield a table.
    Parts parts = workbook_parts("sheets/data.xml", sheet, "xl/sheets/_rels/data.xml.rels",
                                 rels({relationship("rIdH", "hyperlink", "../../docs/a.html"),
                                       relationship("rIdT", "table", "../tables/table1.xml"),
                                       relationship("rIdNoPart", "table", "../tables/table9.xml")}));
    parts.push_back({"xl/tables/table1.xml",
                     "<table name=\"T\" displayName=\"T\" ref=\"A1:B3\"><tableColumns>"
                     "<tableColumn id=\"1\" name=\"h\"/></tableColumns></table>"});
    // Where the usual folder would lead: must not be read.
    parts.push_back(
        {"xl/worksheets/_rels/data.xml.rels", rels({relationship("rIdH", "hyperlink", "wrong")})});
    TurboWorkbook wb;
    const auto& slots =
        load_slots(package_of(parts), Features::kHyperlinks | Features::kTables, wb);
    ASSERT_EQ(slots.hyperlinks->links.size(), 2u);
    // A hyperlink target is kept exactly as written, unlike the table target, which is resolved to
    // a part name. Had the decoy relationships under xl/worksheets/ been used, this would read
    // "wrong".
    EXPECT_EQ(slots.hyperlinks->targets, std::vector<std::string>{"../../docs/a.html"});
    // A link stores an index into `targets`, not the text itself. The second link has only a
    // location inside the workbook, so it has no index and adds nothing to the list.
    EXPECT_EQ(slots.hyperlinks->links[0].target, 0u);
    EXPECT_FALSE(slots.hyperlinks->links[1].target);
    // The table part named twice is read once; missing ones are skipped.
    ASSERT_EQ(slots.tables->size(), 1u);
    EXPECT_EQ((*slots.tables)[0].name, "T");
}

TEST(TurboStructure, CommentsPersonsAndMirrorFlag) {
    // The order is deliberate: the first threaded relationship leads to no part, so the reader has
    // to carry on to the later ones, and comments1 stands before comments2, so document order
    // decides which legacy part counts.
    const std::string sheet_rels = rels({
        relationship("rId3", "threadedComment", "../threadedComments/missing.xml"),
        relationship("rId1", "comments", "../comments1.xml"),
        relationship("rId2", "comments", "../comments2.xml"),
        relationship("rId4", "threadedComment", "../threadedComments/threadedComment1.xml"),
        relationship("rId5", "threadedComment", "../threadedComments/threadedComment1.xml"),
    });
    Parts parts = workbook_parts(
        "worksheets/sheet1.xml", "<worksheet>" + kSheetData + "</worksheet>",
        "xl/worksheets/_rels/sheet1.xml.rels", sheet_rels,
        {relationship("rIdP2", "person", "persons/other.xml"), relationship("rIdP", "person", "persons/person.xml")});
    parts.push_back({"xl/comments1.xml",
                     "<comments><authors><author>tc={A}</author></authors><commentList>"
                     "<comment ref=\"B2\" authorId=\"0\"><text><t>legacy</t></text></comment>"
                     "</commentList></comments>"});
    // The second legacy part is cut off before its root closes and names a different author. The
    // author and comment checks below show that nothing from it reaches the result.
    parts.push_back({"xl/comments2.xml", "<comments><authors><author>no</author></authors>"});
    // The two entries differ in whether their person is known: {P} is in the persons part, while
    // {Q} is in neither persons part. The reply {B} must still be kept, just without a person.
    parts.push_back({"xl/threadedComments/threadedComment1.xml",
                     "<ThreadedComments><threadedComment ref=\"B2\" id=\"{A}\" personId=\"{P}\">"
                     "<text>hi</text></threadedComment><threadedComment ref=\"B2\" id=\"{B}\" "
                     "personId=\"{Q}\" parentId=\"{A}\"><text>re</text></threadedComment>"
                     "</ThreadedComments>"});
    parts.push_back({"xl/persons/other.xml",
                     "<personList><person displayName=\"First\" id=\"{P}\"/></personList>"});
    parts.push_back({"xl/persons/person.xml",
                     "<personList><person displayName=\"Second\" id=\"{P}\"/></personList>"});
    TurboWorkbook wb;
    const auto& slots = load_slots(package_of(parts), Features::kComments, wb);
    // There are two levels here: the outer one says whether persons were requested and the inner
    // one leads to the list, hence the double dereference below.
    ASSERT_TRUE(wb.structure.persons);
    // The first person relationship in document order names the persons part.
    ASSERT_EQ((*wb.structure.persons)->size(), 1u);
    EXPECT_EQ((**wb.structure.persons)[0].display_name, "First");
    ASSERT_TRUE(slots.comments);
    // The legacy author "tc={A}" carries the id of the threaded comment {A} on the same cell, B2,
    // which marks the legacy comment as a copy of the thread. The flag only reports this; the
    // legacy comment is still returned, as the next checks show.
    EXPECT_TRUE(slots.comments->legacy_is_mirror);
    EXPECT_EQ(slots.comments->authors, std::vector<std::string>{"tc={A}"});
    ASSERT_EQ(slots.comments->comments.size(), 1u);
    EXPECT_EQ(slots.comments->comments[0].text, "legacy");
    // The threaded part named twice is read once; the missing one is skipped.
    ASSERT_TRUE(slots.threaded_comments);
    const auto& entries = slots.threaded_comments->entries;
    ASSERT_EQ(entries.size(), 2u);
    // The person is an optional index into the list reached through the same slot, so an entry can
    // be resolved without going back to the workbook.
    EXPECT_EQ(entries[0].person, 0u);
    EXPECT_EQ((*slots.threaded_comments->persons)[*entries[0].person].display_name, "First");
    EXPECT_FALSE(entries[1].person);
}

TEST(TurboStructure, DamagedCommentParts) {
    const std::string sheet = "<worksheet>" + kSheetData + "</worksheet>";
    const std::string sheet_rels = rels(
        {relationship("rId1", "comments", "../comments1.xml"), relationship("rId2", "threadedComment", "../tc.xml")});
    Parts parts = workbook_parts("worksheets/sheet1.xml", sheet,
                                 "xl/worksheets/_rels/sheet1.xml.rels", sheet_rels);
    parts.push_back({"xl/comments1.xml", "<comments><commentList><comment ref=\"A1\"/>"});
    // The entry stands alone, with no enclosing root element, id or person, and must still count
    // as one entry when the part can be read.
    parts.push_back({"xl/tc.xml", "<threadedComment ref=\"A1\"/>"});
    // A damaged legacy part reads as no comments; a damaged threaded part fails the load.
    TurboWorkbook wb;
    // Only the legacy part is unreadable in this package, so the single threaded entry proves that
    // its failure does not stop the threaded step.
    const auto& slots = load_slots(package_of(parts, "xl/comments1.xml"), Features::kComments, wb);
    EXPECT_TRUE(slots.comments->comments.empty());
    EXPECT_EQ(slots.threaded_comments->entries.size(), 1u);
    EXPECT_FALSE(
        load_turbo_workbook_bytes(package_of(parts, "xl/tc.xml"), Features{Features::kComments}, 0)
            .has_value());
}

TEST(TurboStructure, VbaProject) {
    const std::string sheet = "<worksheet>" + kSheetData + "</worksheet>";
    struct Case {
        std::vector<std::string> wb_rels;
        Parts extra;
        bool present;
        std::optional<std::string> part, data;
    };
    // The cases set the order of lookup. A relationship decides the part name even when it leads
    // nowhere, and the part at the usual name, "not this", is then not used instead. With no
    // relationship, xl/vbaProject.bin is picked up by its name. With neither, the project is
    // absent. The binary data has a zero byte, so the strings are built with an explicit length of
    // 4; without it they would stop after two bytes.
    const Case cases[] = {
        {{relationship("rIdV", "vbaProject", "vbaProject.bin")},
         {{"xl/vbaProject.bin", std::string("\xD0\xCF\0x", 4)}},
         true,
         "xl/vbaProject.bin",
         std::string("\xD0\xCF\0x", 4)},
        // A relationship to a missing part: present, without data.
        {{relationship("rIdV", "vbaProject", "macros/missing.bin")},
         {{"xl/vbaProject.bin", "not this"}},
         true,
         "xl/macros/missing.bin",
         std::nullopt},
        {{}, {{"xl/vbaProject.bin", "fixed"}}, true, "xl/vbaProject.bin", "fixed"},
        {{}, {}, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Parts parts = workbook_parts("worksheets/sheet1.xml", sheet, "", "", c.wb_rels);
        parts.insert(parts.end(), c.extra.begin(), c.extra.end());
        TurboWorkbook wb;
        load_slots(package_of(parts), Features::kVba, wb);
        // The slot is set in the absent case too, since the feature was requested; `present` is
        // what tells whether there is a project.
        ASSERT_TRUE(wb.structure.vba);
        EXPECT_EQ(wb.structure.vba->present, c.present);
        EXPECT_EQ(wb.structure.vba->part_name, c.part);
        EXPECT_EQ(wb.structure.vba->data, c.data);
    }
    TurboWorkbook wb;
    // With no feature bits the workbook-level slots stay unset, which differs from a set slot
    // whose `present` is false.
    load_slots(package_of(workbook_parts("worksheets/sheet1.xml", sheet, "", "")), 0, wb);
    EXPECT_FALSE(wb.structure.vba);
    EXPECT_FALSE(wb.structure.persons);
}

TEST(TurboStructure, PivotCachesFromWorkbookOrOwnRelationships) {
    const std::string sheet = "<worksheet>" + kSheetData + "</worksheet>";
    // Results follow this order after the part not in the package and the repeated pivotTable1
    // drop out, so tables 1, 2, 3 and 4 land at indexes 0, 1, 2 and 3.
    const std::string sheet_rels =
        rels({relationship("rId1", "pivotTable", "../pivotTables/pivotTable1.xml"),
              relationship("rId2", "pivotTable", "../pivotTables/pivotTable2.xml"),
              relationship("rId3", "pivotTable", "../pivotTables/pivotTable3.xml"),
              relationship("rId4", "pivotTable", "../pivotTables/missing.xml"),
              relationship("rId5", "pivotTable", "../pivotTables/pivotTable1.xml"),
              relationship("rId6", "pivotTable", "../pivotTables/pivotTable4.xml")});
    // The workbook maps cache id 5 to rIdC, and that relationship leads to
    // pivotCacheDefinition1.xml. P1 has no relationships of its own, so this is its one way to a
    // cache.
    Parts parts = workbook_parts(
        "worksheets/sheet1.xml", sheet, "xl/worksheets/_rels/sheet1.xml.rels", sheet_rels,
        {relationship("rIdC", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")},
        "<pivotCaches><pivotCache cacheId=\"5\" r:id=\"rIdC\"/></pivotCaches>");
    parts.push_back({"xl/pivotCache/pivotCacheDefinition1.xml",
                     "<pivotCacheDefinition><cacheSource type=\"worksheet\"><worksheetSource "
                     "ref=\"A1:B9\" sheet=\"S\"/></cacheSource><cacheFields><cacheField "
                     "name=\"Region\"/><cacheField name=\"Amount\"/></cacheFields>"
                     "</pivotCacheDefinition>"});
    parts.push_back({"xl/pivotTables/pivotTable1.xml",
                     "<pivotTableDefinition name=\"P1\" cacheId=\"5\"><location ref=\"D1:E4\"/>"
                     "<rowFields><field x=\"0\"/></rowFields></pivotTableDefinition>"});
    // Cache id 6 is not listed: the cache comes through the table's own relationships.
    parts.push_back(
        {"xl/pivotTables/pivotTable2.xml", "<pivotTableDefinition name=\"P2\" cacheId=\"6\"/>"});
    parts.push_back({"xl/pivotTables/_rels/pivotTable2.xml.rels",
                     rels({relationship("r1", "pivotCacheDefinition", "../pivotCache/own.xml")})});
    parts.push_back({"xl/pivotCache/own.xml",
                     "<pivotCacheDefinition><cacheFields><cacheField name=\"X\"/></cacheFields>"
                     "</pivotCacheDefinition>"});
    // P4 has the same cache id as P2 and its own relationship to the same own.xml, so the two must
    // end up with one cache between them.
    parts.push_back(
        {"xl/pivotTables/pivotTable4.xml", "<pivotTableDefinition name=\"P4\" cacheId=\"6\"/>"});
    parts.push_back({"xl/pivotTables/_rels/pivotTable4.xml.rels",
                     rels({relationship("r1", "pivotCacheDefinition", "../pivotCache/own.xml")})});
    // Neither listed nor related: still listed, with an empty cache.
    parts.push_back(
        {"xl/pivotTables/pivotTable3.xml", "<pivotTableDefinition name=\"P3\" cacheId=\"77\"/>"});
    TurboWorkbook wb;
    const auto& slots = load_slots(package_of(parts), Features::kPivots, wb);
    ASSERT_TRUE(slots.pivots);
    const auto& pivots = *slots.pivots;
    // The part two relationships name is read once; two tables of one cache share it.
    ASSERT_EQ(pivots.size(), 4u);
    EXPECT_EQ(pivots[3].name, "P4");
    // The cache handles are compared here without dereferencing, so this checks sharing; the last
    // check in this test dereferences and compares contents.
    EXPECT_EQ(pivots[3].cache, pivots[1].cache);
    EXPECT_EQ(pivots[0].name, "P1");
    EXPECT_EQ(pivots[0].cache->cache_part, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(pivots[0].cache->sheet, "S");
    // A row field is stored as an index into the cache's field names: x="0" in P1 selects the
    // first of Region and Amount.
    EXPECT_EQ(package::field_name(*pivots[0].cache, pivots[0].row_fields.at(0)), "Region");
    EXPECT_EQ(pivots[1].cache->cache_part, "xl/pivotCache/own.xml");
    EXPECT_EQ(pivots[1].cache->cache_field_names, std::vector<std::string>{"X"});
    EXPECT_EQ(pivots[2].cache_id, 77u);
    // Dereferencing is valid because a table with an unresolved cache id still gets a cache
    // object, with default contents. Callers can rely on that in place of a null check.
    EXPECT_EQ(*pivots[2].cache, package::PivotCacheInfo{});
}

TEST(TurboStructure, ChartsheetHasOnlyDrawingSteps) {
    const std::string sheet = "<worksheet>" + kSheetData + "</worksheet>";
    Parts parts = workbook_parts("worksheets/sheet1.xml", sheet, "", "");
    TurboWorkbook wb;
    // The last argument selects the second sheet, the chartsheet. Merges and comments do not apply
    // to it, yet their slots must be set and empty, so a caller can treat both kinds of sheet
    // alike. Images were not requested and stay unset.
    const auto& slots = load_slots(
        package_of(parts), Features::kMerges | Features::kCharts | Features::kComments, wb, 1);
    EXPECT_EQ(wb.sheets[0].kind, SheetKind::Chartsheet);
    ASSERT_TRUE(slots.merges && slots.charts && slots.comments);
    EXPECT_TRUE(slots.merges->empty());
    EXPECT_TRUE(slots.charts->empty());
    EXPECT_TRUE(slots.comments->authors.empty());
    EXPECT_FALSE(slots.images);
}

TEST(TurboStructure, DamagedPartsFailTheLoad) {
    const std::string sheet = "<worksheet>" + kSheetData +
                              "<tableParts><tablePart r:id=\"rIdT\"/></tableParts></worksheet>";
    Parts parts =
        workbook_parts("worksheets/sheet1.xml", sheet, "xl/worksheets/_rels/sheet1.xml.rels",
                       rels({relationship("rIdT", "table", "../tables/table1.xml"),
                             relationship("rIdP", "pivotTable", "../pivotTables/p.xml")}),
                       {relationship("rIdV", "vbaProject", "vbaProject.bin")});
    parts.push_back({"xl/tables/table1.xml", "<table name=\"T\" ref=\"A1\"/>"});
    parts.push_back({"xl/pivotTables/p.xml", "<pivotTableDefinition name=\"P\"/>"});
    parts.push_back({"xl/vbaProject.bin", "vba"});
    struct Case {
        const char* damaged;
        std::uint32_t bits;
    };
    // Each case pairs a part with the feature that has to read it. The last one is the least
    // obvious: the sheet contains no hyperlink elements, but asking for hyperlinks still reads the
    // sheet's relationships, so damage there fails the load.
    const Case cases[] = {
        {"xl/tables/table1.xml", Features::kTables},
        {"xl/pivotTables/p.xml", Features::kPivots},
        {"xl/vbaProject.bin", Features::kVba},
        {"xl/worksheets/_rels/sheet1.xml.rels", Features::kHyperlinks},
    };
    for (const Case& c : cases) {
        // The undamaged package is loaded with the same bits first, so the failure that follows
        // can only come from the damaged part.
        EXPECT_TRUE(load_turbo_workbook_bytes(package_of(parts), Features{c.bits}, 0).has_value());
        EXPECT_FALSE(load_turbo_workbook_bytes(package_of(parts, c.damaged), Features{c.bits}, 0)
                         .has_value())
            << c.damaged;
        // Not requested, the damaged part is never read.
        EXPECT_TRUE(
            load_turbo_workbook_bytes(package_of(parts, c.damaged), Features{Features::kMerges}, 0)
                .has_value())
            << c.damaged;
    }
}

// The accepted forms include a prefixed root, single quotes, a leading plus, spaces around the
// equals sign, and character references: " &#49;2" with a trailing tab decodes and trims to 12. An
// unquoted value is passed over in favour of the later quoted one, giving 6. An id in a comment or
// on another element does not count. A negative number, an unclosed quote and 4294967296, one more
// than 32 bits can hold, give no id.
TEST(TurboStructure, PivotCacheIdScan) {
    struct Case {
        const char* part;
        std::optional<std::uint32_t> want;
    };
    // The root's attribute, read as every other value is.
    const Case cases[] = {
        {"<pivotTableDefinition name=\"a\" cacheId=\"12\">", 12u},
        {"<x:pivotTableDefinition cacheId='+3'>", 3u},
        {"<pivotTableDefinition cacheId = \" &#49;2\t\">", 12u},
        {"<pivotTableDefinition cacheId=5 cacheId=\"6\"/>", 6u},
        {"<!-- cacheId=\"1\" --><pivotTableDefinition cacheId=\"2\"/>", 2u},
        {"<p cacheId=\"1\"/><pivotTableDefinition name=\"a\"/>", std::nullopt},
        {"<pivotTableDefinition cacheId=\"-1\"/>", std::nullopt},
        {"<pivotTableDefinition cacheId=\"7", std::nullopt},
        {"<pivotTableDefinition cacheId=\"4294967296\"/>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_pivot_cache_id(c.part), c.want) << c.part;
}

TEST(TurboStructure, CommentsBatchAuthorsByDistinctName) {
    package::LegacyComments comments;
    comments.authors = {"Ann", "", "Ann", "Bo"};
    // Each comment is built from one number as text, row, column and author index, so a result can
    // be traced back to its source. The numbers are out of order to show that rows keep the input
    // order, and 9 lies past the four authors.
    for (std::uint32_t id : {2u, 0u, 1u, 9u, 3u})
        comments.comments.push_back({"t" + std::to_string(id), id, id + 1, id});
    auto batch = comments_batch(comments);
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->num_rows(), 5);
    const auto& refs = *batch->column(0);
    EXPECT_EQ(refs.string_value(0), "D3");  // row 2, column 3, both 0-based
    // One key per distinct name in order of first occurrence; an empty name and an index
    // past the list share the key of "".
    const auto& author = *batch->column(1);
    // Input author indexes 2, 0, 1, 9, 3 mean Ann, Ann, "", out of range and Bo. Both Ann entries
    // collapse to key 0, the next two to key 1, and Bo gets 2.
    std::vector<std::int64_t> keys;
    for (std::int64_t i = 0; i < author.length(); ++i)
        keys.push_back(author.integer_value(i));
    EXPECT_EQ(keys, (std::vector<std::int64_t>{0, 0, 1, 1, 2}));
    const auto& names = *author.dictionary();
    // Three names remain from four list entries because the keys number distinct names; they must
    // not be used as indexes into the original author list.
    ASSERT_EQ(names.length(), 3);
    EXPECT_EQ(names.string_value(0), "Ann");
    EXPECT_EQ(names.string_value(1), "");
    EXPECT_EQ(names.string_value(2), "Bo");
    EXPECT_EQ(batch->column(2)->string_value(4), "t3");

    // No comments still gives a batch with all three columns, reference, author and text, so a
    // consumer finds the same schema whether or not there are rows.
    auto empty = comments_batch({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->num_rows(), 0);
    EXPECT_EQ(empty->schema().fields.size(), 3u);
}

}  // namespace
