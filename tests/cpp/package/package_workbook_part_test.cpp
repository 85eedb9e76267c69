// The workbook part: sheets with their states, defined names with scope, flags, built-in
// names and kinds, the pivot-cache list resolved through the relationships, and which parts
// are the worksheets in each order the roads list them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/workbook.hpp"
#include "package/structural/worksheets.hpp"
#include "support/relationships.hpp"

using namespace belvo::package;

namespace {

using belvo::testing::relationship;

// The text under test sits between a workbookPr with date1904="1" and a calcPr, so a list is read
// with other elements on both sides of it. Tests that need a bare, prefixed or cut-off part pass
// their own literal to the reader instead.
std::string workbook(std::string_view inner) {
    return "<?xml version=\"1.0\"?>\n<workbook xmlns=\"http://schemas.openxmlformats.org/"
           "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
           "officeDocument/2006/relationships\"><workbookPr date1904=\"1\"/>" +
           std::string(inner) + "<calcPr calcId=\"191029\"/></workbook>";
}

// A package holding exactly the parts `names`, compared as part names.
HoldsPart holding(std::vector<std::string> names) {
    // The closure takes the names over by move, so it does not refer to the parameter, which ends
    // with this call. With no names, as in holding({}), the answer is false for every part.
    return [names = std::move(names)](std::string_view name) {
        return std::ranges::any_of(names,
                                   [&](const std::string& n) { return same_part_name(n, name); });
    };
}

// Expects exactly one defined name in the text. The check is an EXPECT because gtest's ASSERT
// macros return without a value and so need a void function; the test therefore runs on after a
// failure, and the empty record below keeps the index from reading past an empty vector.
WorkbookDefinedName only_name(std::string_view defined_names) {
    WorkbookPartInfo info = read_workbook_sheets(workbook(defined_names));
    EXPECT_EQ(info.defined_names.size(), 1u);
    return info.defined_names.empty() ? WorkbookDefinedName{} : info.defined_names[0];
}

}  // namespace

TEST(WorkbookSheets, ReadsSheetsInTabOrder) {
    // Each sheet varies one thing: an entity in the name, the two hidden states, a state in the
    // wrong letter case, an entity in r:id, a missing name, a missing r:id, and last a tab, a line
    // feed and single quotes inside the tag.
    WorkbookPartInfo info = read_workbook_sheets(
        workbook("<sheets><sheet name=\"A&amp;B\" sheetId=\"1\" r:id=\"rId1\"/>"
                 "<sheet name=\"Hidden\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"
                 "<sheet name=\"Very\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>"
                 "<sheet name=\"Cased\" state=\"Hidden\" r:id=\"rId&amp;4\"/>"
                 "<sheet sheetId=\"5\" r:id=\"rId5\"/>"
                 "<sheet name=\"NoId\"/>"
                 "<sheet\tname='Tabbed'\nr:id='rId7'/></sheets>"));
    // Seven sheets go in and six come out. The one without a name is dropped, while the one
    // without an r:id stays with an empty relationship id. State "Hidden" with a capital is not
    // the value "hidden", so that sheet counts as visible.
    const std::vector<WorkbookSheet> expected = {
        {"A&B", "rId1", SheetState::Visible},
        {"Hidden", "rId2", SheetState::Hidden},
        {"Very", "rId3", SheetState::VeryHidden},
        {"Cased", "rId&4", SheetState::Visible},  // r:id reads as the relationships read Id
        {"NoId", std::nullopt, SheetState::Visible},
        {"Tabbed", "rId7", SheetState::Visible},
    };
    EXPECT_EQ(info.sheets, expected);
}

TEST(WorkbookSheets, MissingOrEmptyListGivesNoSheets) {
    EXPECT_TRUE(read_workbook_sheets(workbook("")).sheets.empty());
    // A self-closed list ends with its own tag, so the sheet after it belongs to no list.
    EXPECT_TRUE(read_workbook_sheets(workbook("<sheets/><sheet name=\"stray\"/>")).sheets.empty());
    EXPECT_TRUE(read_workbook_sheets("").sheets.empty());
    // Sheets outside the list are not read; a prefixed list is.
    WorkbookPartInfo info = read_workbook_sheets(
        "<x:sheets><x:sheet name=\"In\" r:id=\"rId1\"/></x:sheets><x:sheet name=\"Out\"/>");
    // ASSERT rather than EXPECT, since the index below would read past the end of an empty vector.
    ASSERT_EQ(info.sheets.size(), 1u);
    EXPECT_EQ(info.sheets[0].name, "In");
    // An unclosed list runs to the end of the part.
    EXPECT_EQ(read_workbook_sheets("<sheets><sheet name=\"a\"/><sheet name=\"b\"").sheets.size(),
              2u);
}

// The workbook's lists are walked as XML reads them: what a comment, CDATA section or
// instruction holds is no element, white space may stand around '=', and a tag that another
// '<' cuts off is none.
TEST(WorkbookSheets, AreTheElementsAsXmlReadsThem) {
    // The commented list in front must not be taken for the real one, and the commented end tag of
    // sheets must not close the list early, or sheet B would be lost.
    const WorkbookPartInfo info = read_workbook_sheets(
        workbook("<!-- <sheets><sheet name=\"Early\"/></sheets> --><sheets>"
                 "<sheet name = \"A\" r:id\n=\t'rId1'/><!-- <sheet name=\"Ghost\"/> </sheets> -->"
                 "<![CDATA[<sheet name=\"Data\"/>]]><?pi <sheet name=\"Pi\"/>?>"
                 "<sheet name=\"Cut\" r:id=\"rId2\"<sheet name=\"B\" r:id=\"rId3\"/></sheets>"
                 "<definedNames><!-- <definedName name=\"c\">1</definedName> -->"
                 "<definedName name=\"n\">Sheet1!$A$1</definedName></definedNames>"
                 "<pivotCaches><!-- <pivotCache cacheId=\"1\" r:id=\"rId1\"/> --></pivotCaches>"));
    // "Cut" is dropped because a '<' comes before its '>', and reading goes on at that '<', so B
    // is still found. This differs from a tag cut off by the end of the part, which is kept, as
    // sheet "b" in the test above shows.
    const std::vector<WorkbookSheet> expected = {{"A", "rId1", SheetState::Visible},
                                                 {"B", "rId3", SheetState::Visible}};
    EXPECT_EQ(info.sheets, expected);
    ASSERT_EQ(info.defined_names.size(), 1u);
    EXPECT_EQ(info.defined_names[0].value, "Sheet1!$A$1");
    RelationshipMap rels;
    // rId1 exists and has the right kind, so the empty result below can only come from the comment
    // around the pivotCache. Without this entry the check would pass for the wrong reason.
    rels.insert_or_assign("rId1", {"cache.xml", RelationshipKind::PivotCacheDefinition, false});
    EXPECT_TRUE(read_pivot_caches(workbook("<pivotCaches><!-- <pivotCache cacheId=\"1\" "
                                           "r:id=\"rId1\"/> --></pivotCaches>"),
                                  rels, "xl/", holding({}))
                    .empty());
    // The flag in the comment does not count, and the real workbookPr carries none, which reads as
    // false.
    EXPECT_FALSE(read_date1904("<workbook><!-- <workbookPr date1904=\"1\"/> --><workbookPr/>"));
}

TEST(WorkbookDefinedNames, ScopeHiddenAndBuiltInNames) {
    // Six names, each with its own mix of scope, hidden flag and spelling. None is dropped for a
    // bad attribute: only the field that attribute feeds is left at its default.
    WorkbookPartInfo info = read_workbook_sheets(workbook(
        "<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets><definedNames>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!$A$1:$D$20</definedName>"
        "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"x\" "
        "hidden=\"1\">S!$A$1:$B$2</definedName>"
        "<definedName name=\"_xlnm.print_area\" hidden=\"true\">S!$A$1</definedName>"
        "<definedName name=\"_xlnm.Print_Area_1\" hidden=\"TRUE\">S!$A$1</definedName>"
        "<definedName name=\"Tax&amp;Rate\" localSheetId=\"+7\">0.2</definedName>"
        "<definedName localSheetId=\"-1\">1</definedName>"
        "</definedNames>"));
    ASSERT_EQ(info.defined_names.size(), 6u);
    const auto& d = info.defined_names;
    EXPECT_EQ(d[0].name, "_xlnm.Print_Area");
    // The reserved name is what follows "_xlnm."; the name field keeps the full spelling.
    EXPECT_EQ(d[0].reserved, "Print_Area");
    // Scope 0 is the first sheet index and a real scope. A name without a usable localSheetId has
    // no value here, so callers must test for presence and not for zero.
    EXPECT_EQ(d[0].scope, 0u);
    EXPECT_EQ(d[0].value, "Sheet1!$A$1:$D$20");
    EXPECT_EQ(d[0].kind, DefinedNameKind::Range);
    EXPECT_FALSE(d[0].hidden);
    EXPECT_EQ(d[1].reserved, "_FilterDatabase");
    // The localSheetId "x" is no number, which leaves the name without a scope rather than with
    // scope 0.
    EXPECT_EQ(d[1].scope, std::nullopt);
    EXPECT_TRUE(d[1].hidden);
    // Built-in names match in their exact letter case: "print_area" is an ordinary name.
    EXPECT_EQ(d[2].reserved, std::nullopt);
    EXPECT_TRUE(d[2].hidden);
    // The match takes the whole name, so the suffix in "Print_Area_1" makes it an ordinary name
    // too.
    EXPECT_EQ(d[3].reserved, std::nullopt);
    // "TRUE" does not set the flag, while "true" did for the entry before.
    EXPECT_FALSE(d[3].hidden);
    EXPECT_EQ(d[4].name, "Tax&Rate");
    // A leading '+' is accepted, so "+7" gives 7. No sheet has that index in this part, and the
    // reader does not check it against the list.
    EXPECT_EQ(d[4].scope, 7u);
    EXPECT_EQ(d[4].kind, DefinedNameKind::Constant);
    // A defined name without a name attribute is kept with an empty name, unlike a sheet without
    // one, which is dropped.
    EXPECT_EQ(d[5].name, "");
    EXPECT_EQ(d[5].scope, std::nullopt);
}

TEST(WorkbookDefinedNames, ValuesAndExternalReferences) {
    WorkbookDefinedName ext = only_name(
        "<definedNames><definedName name=\"E\">[1]Sheet1!$A$1</definedName></definedNames>");
    EXPECT_TRUE(ext.external);
    // Being external does not change the kind: the reference behind "[1]" is still a range.
    EXPECT_EQ(ext.kind, DefinedNameKind::Range);
    // The external mark is looked for at the very first character of the value as stored, so one
    // leading space is enough to miss it.
    EXPECT_FALSE(only_name("<definedNames><definedName name=\"E\"> [1]Sheet1!$A$1</definedName>"
                           "</definedNames>")
                     .external);
    // The brackets must hold a number; "[a]" is no external reference.
    EXPECT_FALSE(only_name("<definedNames><definedName name=\"E\">[a]S!A1</definedName>"
                           "</definedNames>")
                     .external);
    // A self-closed element has an empty value, and an empty value counts as a formula. Its
    // attributes are read as usual.
    WorkbookDefinedName empty =
        only_name("<definedNames><definedName name=\"E\" hidden=\"1\"/></definedNames>");
    EXPECT_EQ(empty.value, "");
    EXPECT_EQ(empty.kind, DefinedNameKind::Formula);
    EXPECT_TRUE(empty.hidden);
    WorkbookDefinedName decoded = only_name(
        "<definedNames><definedName "
        "name=\"F\">IF(A1&lt;&gt;\"\",1,0)</definedName></definedNames>");
    // The value is stored decoded: "&lt;&gt;" in the part becomes "<>" here.
    EXPECT_EQ(decoded.value, "IF(A1<>\"\",1,0)");
    EXPECT_EQ(decoded.kind, DefinedNameKind::Formula);
    // Not trimmed in the record, trimmed for the kind.
    WorkbookDefinedName padded =
        only_name("<definedNames><definedName name=\"P\">  S!$A$1\n</definedName></definedNames>");
    EXPECT_EQ(padded.value, "  S!$A$1\n");
    EXPECT_EQ(padded.kind, DefinedNameKind::Range);
}

TEST(WorkbookDefinedNames, DamagedListsDoNotStopTheReader) {
    // Unclosed value: runs to the end of the list.
    WorkbookPartInfo info = read_workbook_sheets(
        "<definedNames><definedName name=\"a\">S!$A$1</definedNames><definedName "
        "name=\"out\">x</definedName>");
    // The name behind the closing tag of the list is not read, so "out" adds no second entry.
    ASSERT_EQ(info.defined_names.size(), 1u);
    EXPECT_EQ(info.defined_names[0].value, "S!$A$1");
    // A start tag cut off by the end of the part.
    info = read_workbook_sheets("<definedNames><definedName name=\"a\"");
    // A tag that the input ends inside still gives a record, made of the attributes read so far
    // and an empty value.
    ASSERT_EQ(info.defined_names.size(), 1u);
    EXPECT_EQ(info.defined_names[0].name, "a");
    EXPECT_EQ(info.defined_names[0].value, "");
}

TEST(WorkbookDefinedNames, KindOfValue) {
    // Numbers, quoted text and booleans are constants. A range needs a digit and no operator,
    // parenthesis or other foreign character: "$1:$3" passes, "$A:$C" has no digit and falls to
    // formula, and "Sheet1!$A:$C" passes only through the 1 in the sheet name. The test looks at
    // characters and not at grammar, hence "1e" as a range and the sheet name with a non-ASCII
    // letter as a formula.
    const std::pair<std::string_view, DefinedNameKind> cases[] = {
        {"Sheet1!$A$1:$B$9", DefinedNameKind::Range},
        {"'My Sheet'!$A$1", DefinedNameKind::Range},
        {"$1:$3", DefinedNameKind::Range},
        {"Sheet1!$A$1,Sheet1!$C$3", DefinedNameKind::Range},
        {"Sheet1!$A:$C", DefinedNameKind::Range},  // the sheet name holds a digit
        {"$A:$C", DefinedNameKind::Formula},
        {"#REF!", DefinedNameKind::Formula},
        {"OFFSET(A1,0,0)", DefinedNameKind::Formula},
        {"Sheet1!A1+1", DefinedNameKind::Formula},
        {"Sheet1!A1*2", DefinedNameKind::Formula},
        {"S\xC3\xA9!$A$1", DefinedNameKind::Formula},
        {"", DefinedNameKind::Formula},
        {" \t\n", DefinedNameKind::Formula},
        {"\xE3\x80\x80"
         "1.5\xC2\xA0",
         DefinedNameKind::Constant},  // Unicode spaces trimmed
        {"1.5", DefinedNameKind::Constant},
        {"-2e10", DefinedNameKind::Constant},
        {".5", DefinedNameKind::Constant},
        {"5.", DefinedNameKind::Constant},
        {"+inf", DefinedNameKind::Constant},
        {"NaN", DefinedNameKind::Constant},
        {"Infinity", DefinedNameKind::Constant},
        {"\"text\"", DefinedNameKind::Constant},
        {"true", DefinedNameKind::Constant},
        {"FALSE", DefinedNameKind::Constant},
        {"1e", DefinedNameKind::Range},  // not a number, but digits and letters only
        {"-", DefinedNameKind::Formula},
        {"abc", DefinedNameKind::Formula},
    };
    // The value is printed on failure because all rows share this one assertion.
    for (auto [value, kind] : cases)
        EXPECT_EQ(classify_defined_name(value), kind) << value;
}

TEST(WorkbookPivotCaches, ResolvesCachesThroughRelationships) {
    RelationshipMap rels;
    rels.insert_or_assign("rId5", {"pivotCache/pivotCacheDefinition1.xml",
                                   RelationshipKind::PivotCacheDefinition, false});
    // This relationship has a kind other than a pivot cache and a target from the package root.
    // Both are accepted, as the place of cache 9 in the expected list shows.
    rels.insert_or_assign(
        "rId6", {"/xl/pivotCache/pivotCacheDefinition2.xml", RelationshipKind::Other, false});
    rels.insert_or_assign("rId7", {"pivotCache/pivotCacheDefinition3.xml",
                                   RelationshipKind::PivotCacheDefinition, false});
    // Five entries are skipped, each without stopping the rest: ids "-1" and "x", an unknown
    // relationship, a missing cacheId and a missing r:id. Id 9 appears twice, first through rId6
    // and at the end through rId7.
    std::string part = workbook(
        "<pivotCaches><pivotCache cacheId=\"9\" r:id=\"rId6\"/>"
        "<pivotCache cacheId=\"3\" r:id=\"rId5\"/>"
        "<pivotCache cacheId=\"-1\" r:id=\"rId5\"/>"
        "<pivotCache cacheId=\"4\" r:id=\"rId404\"/>"
        "<pivotCache cacheId=\"x\" r:id=\"rId5\"/>"
        "<pivotCache r:id=\"rId5\"/>"
        "<pivotCache cacheId=\"5\"/>"
        "<pivotCache cacheId=\"9\" r:id=\"rId7\"/></pivotCaches>");
    // The package is said to hold no part at all, so the paths come from joining the targets to
    // "xl/" alone. Nothing here depends on the cache parts being present.
    PivotCacheMap caches = read_pivot_caches(part, rels, "xl/", holding({}));
    // Copied into a vector so that the order of the map is compared along with its content.
    std::vector<std::pair<std::uint32_t, std::string>> got(caches.begin(), caches.end());
    // Cache 9 stands first although its path comes from the last entry: a repeated id replaces the
    // path but keeps the place of the first.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {9, "xl/pivotCache/pivotCacheDefinition3.xml"},
        {3, "xl/pivotCache/pivotCacheDefinition1.xml"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(read_pivot_caches(part, RelationshipMap{}, "xl/", holding({})).empty());
    EXPECT_TRUE(read_pivot_caches("", rels, "xl/", holding({})).empty());
}

TEST(WorkbookDateSystem, ReadsTheFirstWorkbookPrOnly) {
    struct Case {
        std::string_view part;
        bool date1904;
    };
    // The second row combines a prefix, a line feed after the element name, single quotes, and a
    // value that is "1" only once the reference is decoded and the white space trimmed. The row
    // with codeName "a>b" has a '>' inside quotes, which must not end the tag. workbookProtection
    // only begins with the same letters. With two workbookPr elements the first decides, even when
    // it has no flag.
    const Case cases[] = {
        {"<workbook><workbookPr date1904=\"1\"/></workbook>", true},
        {"<workbook><x:workbookPr\ndate1904=' &#49;\t'/></workbook>", true},
        // A flag has one letter case, as XML Schema and LibreOffice read it.
        {"<workbook><workbookPr date1904=\"TRUE\"/></workbook>", false},
        {"<workbook><workbookPr date1904=\"true\" codeName=\"a>b\"/></workbook>", true},
        {"<workbook><workbookPr date1904=\"0\"/></workbook>", false},
        {"<workbook><workbookPr/></workbook>", false},
        {"<workbook><workbookProtection date1904=\"1\"/></workbook>", false},
        {"<workbook><workbookPr codeName=\"x\"/><workbookPr date1904=\"1\"/></workbook>", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(belvo::package::read_date1904(c.part), c.date1904) << c.part;
}

namespace {

// Callers join relationship() strings as the inner text, or write the element out by hand where it
// needs a TargetMode.
std::string rels(std::string_view inner) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           std::string(inner) + "</Relationships>";
}

// Each part as "path=name", or "path" alone when the workbook does not name it.
std::string listed(const std::vector<WorksheetPart>& parts) {
    // Every part is followed by a space, so expected strings end in one and an empty list gives an
    // empty string.
    std::string out;
    for (const WorksheetPart& p : parts)
        out += p.path + (p.name ? "=" + *p.name : "") + " ";
    return out;
}

}  // namespace

TEST(WorksheetParts, FromTheWorkbookThenByConventionalName) {
    // Tab order differs from both the sheetId order and the part numbers, so the three orders
    // below give three different lists. "Again" repeats the relationship of an earlier sheet, and
    // "Lost" names one that does not exist.
    const std::string book = workbook(
        "<sheets><sheet name=\"Later\" sheetId=\"2\" r:id=\"rId2\"/>"
        "<sheet name=\"Data &amp; more\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"Chart\" r:id=\"rId3\"/><sheet name=\"Again\" r:id=\"rId1\"/>"
        "<sheet name=\"Lost\" r:id=\"rId9\"/><sheet name=\"Odd\" r:id=\"rId4\"/>"
        "<sheet name=\"Rooted\" r:id=\"rId5\"/></sheets>");
    // The targets come in three forms: relative to the workbook's folder, rooted with a slash, and
    // for rId5 a full path without the slash. Joined to the folder, the last would give
    // xl/xl/worksheets/sheet5.xml; it is read from the root because the package holds that part.
    const std::string relationships = rels(relationship("rId1", "worksheet", "worksheets/data.xml") +
                                           relationship("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
                                           relationship("rId3", "chartsheet", "chartsheets/sheet1.xml") +
                                           relationship("rId4", "unknownType", "worksheets/sheet7.xml") +
                                           relationship("rId5", "worksheet", "xl/worksheets/sheet5.xml"));
    // The entries include what must be left out: a part in a subfolder, a sheet without a number,
    // a relationships part and a second copy of sheet10.xml. The parts data.xml and sheet7.xml are
    // absent, yet they are listed, since the workbook names them.
    const std::vector<std::string> entries = {
        "xl/worksheets/sheet10.xml",           "xl/worksheets/sheet2.xml",
        "xl/worksheets/sub/sheet3.xml",        "xl/worksheets/sheet.xml",
        "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/sheet1.xml",
        "xl/worksheets/sheet10.xml",           "xl/worksheets/sheet5.xml"};
    const HoldsPart holds = holding(entries);
    // Tab order, each part once under the first sheet naming it; a chartsheet is no
    // worksheet, a conventional name makes one whatever its relationship says; the parts the
    // workbook does not name follow in entry order.
    EXPECT_EQ(listed(list_worksheet_parts(book, relationships, entries, holds)),
              "xl/worksheets/sheet2.xml=Later xl/worksheets/data.xml=Data & more "
              "xl/worksheets/sheet7.xml=Odd xl/worksheets/sheet5.xml=Rooted "
              "xl/worksheets/sheet10.xml xl/worksheets/sheet1.xml ");
    // By number the order is 1, 2, 5, 7, 10, and data.xml comes last because it has no number.
    EXPECT_EQ(listed(list_worksheet_parts(book, relationships, entries, holds,
                                          WorksheetOrder::PartNumber)),
              "xl/worksheets/sheet1.xml xl/worksheets/sheet2.xml=Later "
              "xl/worksheets/sheet5.xml=Rooted xl/worksheets/sheet7.xml=Odd "
              "xl/worksheets/sheet10.xml xl/worksheets/data.xml=Data & more ");
    // By path the comparison goes character by character: sheet1.xml comes before sheet10.xml
    // because '.' sorts before '0', and sheet10.xml before sheet2.xml because '1' sorts before
    // '2'.
    EXPECT_EQ(
        listed(list_worksheet_parts(book, relationships, entries, holds, WorksheetOrder::PartPath)),
        "xl/worksheets/data.xml=Data & more xl/worksheets/sheet1.xml "
        "xl/worksheets/sheet10.xml xl/worksheets/sheet2.xml=Later "
        "xl/worksheets/sheet5.xml=Rooted xl/worksheets/sheet7.xml=Odd ");
    // Without a workbook part or its relationships, the names alone.
    EXPECT_EQ(listed(list_worksheet_parts("", relationships, entries, holds)),
              "xl/worksheets/sheet10.xml xl/worksheets/sheet2.xml xl/worksheets/sheet1.xml "
              "xl/worksheets/sheet5.xml ");
    // With no relationships no sheet leads to a part, and with no entries there is no conventional
    // name to fall back on, whatever the predicate answers.
    EXPECT_EQ(listed(list_worksheet_parts(book, "", {}, holds)), "");
}

// The one list of the workbook's sheets every road reads: each sheet in tab order with the
// part its relationship names, none for a sheet without one (or with an external one).
TEST(WorksheetParts, EverySheetWithThePartItsRelationshipNames) {
    const std::string book = workbook(
        "<sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"Lost\" r:id=\"rId9\"/>"
        "<sheet name=\"None\"/><sheet name=\"C\" state=\"hidden\" r:id=\"rId3\"/>"
        "<sheet name=\"Far\" r:id=\"rId4\"/><sheet name=\"Rooted\" r:id=\"rId5\"/></sheets>");
    // rId3 climbs out of the workbook's folder, so "../c.xml" from "wb/" becomes "c.xml". rId4 is
    // external and must give no path.
    const RelationshipMap map = read_relationships(
        rels(relationship("rId1", "worksheet", "sheets/a.xml") + relationship("rId3", "chartsheet", "../c.xml") +
             "<Relationship Id=\"rId4\" Type=\"x/worksheet\" Target=\"http://x/a.xml\" "
             "TargetMode=\"External\"/>" +
             relationship("rId5", "worksheet", "wb/sheets/r.xml")));
    // Only r.xml is held, which makes its target count from the root rather than as
    // wb/wb/sheets/r.xml. The part a.xml is not held and is still resolved, so a path in the
    // result does not prove that the part exists.
    const std::vector<WorkbookSheetPart> sheets =
        workbook_sheet_parts(book, map, "wb/", holding({"wb/sheets/r.xml"}));
    // Chartsheets stay in this list, unlike in list_worksheet_parts, so a caller that wants
    // worksheets must look at the kind. A sheet whose relationship is missing gets kind Other,
    // while "Far" keeps the worksheet kind and lacks only the path.
    const std::vector<WorkbookSheetPart> expected = {
        {"A", SheetState::Visible, RelationshipKind::Worksheet, "wb/sheets/a.xml"},
        {"Lost", SheetState::Visible, RelationshipKind::Other, std::nullopt},
        {"None", SheetState::Visible, RelationshipKind::Other, std::nullopt},
        {"C", SheetState::Hidden, RelationshipKind::Chartsheet, "c.xml"},
        {"Far", SheetState::Visible, RelationshipKind::Worksheet, std::nullopt},
        {"Rooted", SheetState::Visible, RelationshipKind::Worksheet, "wb/sheets/r.xml"},
    };
    EXPECT_EQ(sheets, expected);
    EXPECT_EQ(sheet_without_part_message("Lost"), "worksheet \"Lost\" has no part in the package");

    // The workbook part is the one the package's relationships name.
    EXPECT_EQ(workbook_part_path(rels(relationship("rId1", "officeDocument", "wb/book.xml"))),
              "wb/book.xml");
    // The leading slash is dropped, so both spellings give the same part name.
    EXPECT_EQ(workbook_part_path(rels(relationship("rId1", "officeDocument", "/wb/book.xml"))),
              "wb/book.xml");
    // With no relationships to read, the default path is used; the second argument, where given,
    // replaces that default.
    EXPECT_EQ(workbook_part_path(""), "xl/workbook.xml");
    EXPECT_EQ(workbook_part_path("", "xl/workbook.bin"), "xl/workbook.bin");
    const std::string part = workbook("");
    // No value means no fault. The part is passed by pointer so that a null can say the package
    // has no such part.
    EXPECT_EQ(workbook_part_fault("wb/book.xml", &part), std::nullopt);
    EXPECT_EQ(workbook_part_fault("xl/workbook.xml", nullptr),
              "not an XLSX package: no workbook part xl/workbook.xml");
    const std::string other = "<worksheet/>";
    // A part whose root is not a workbook gets the same message as a missing one.
    EXPECT_EQ(workbook_part_fault("xl/workbook.xml", &other),
              "not an XLSX package: no workbook part xl/workbook.xml");
    // Here the path alone is the fault: the same text was accepted under an .xml name, and the
    // message names the part that was found.
    EXPECT_EQ(workbook_part_fault("xl/workbook.bin", &part),
              "not an XLSX package: the workbook part is xl/workbook.bin");
}

TEST(WorksheetParts, NumbersAndFallbackNames) {
    // UINT32_MAX stands for "no number". It is given for a '-', a space, missing digits and a
    // number past 32 bits, and 4294967295 itself cannot be told apart from it. A repeated prefix
    // or suffix is stripped as often as it occurs, so "sheet7.xml.xml" still gives 7.
    const struct {
        std::string_view name;
        std::uint32_t number;
    } numbers[] = {
        {"xl/worksheets/sheet10.xml", 10},
        {"xl/worksheets/sheet+3.xml", 3},
        {"xl/worksheets/sheet-3.xml", UINT32_MAX},
        {"xl/worksheets/sheet4294967296.xml", UINT32_MAX},
        {"xl/worksheets/sheet4294967295.xml", UINT32_MAX},
        {"xl/worksheets/sheet7.xml.xml", 7},
        {"xl/worksheets/sheetxl/worksheets/sheet007.xml", 7},
        {"xl/worksheets/sheet.xml", UINT32_MAX},
        {"xl/worksheets/sheet+.xml", UINT32_MAX},
        {"xl/worksheets/sheet 1.xml", UINT32_MAX},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(worksheet_part_number(c.name), c.number) << c.name;

    // Sheet 2 before sheet 10; equal numbers and the unnumbered keep their places.
    std::vector<WorksheetPart> parts;
    // sheetB stands before sheetA, and sheet1 before sheet01, so a sort that broke ties by path
    // would give a different result.
    for (const char* path :
         {"xl/worksheets/sheet10.xml", "xl/worksheets/sheetB.xml", "xl/worksheets/sheet2.xml",
          "xl/worksheets/sheetA.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet01.xml"})
        parts.push_back({path, std::nullopt});
    // Sorts in place and must be stable. Parts without a number carry UINT32_MAX and so end up
    // behind the numbered ones.
    sort_worksheet_parts(parts, WorksheetOrder::PartNumber);
    EXPECT_EQ(listed(parts),
              "xl/worksheets/sheet1.xml xl/worksheets/sheet01.xml xl/worksheets/sheet2.xml "
              "xl/worksheets/sheet10.xml xl/worksheets/sheetB.xml xl/worksheets/sheetA.xml ");

    EXPECT_EQ(worksheet_fallback_name("xl/worksheets/sheet3.xml"), "Sheet3");
    // The fallback name needs no digits: whatever stands between the usual prefix and ".xml" is
    // put after "Sheet". A path outside that pattern is returned whole.
    EXPECT_EQ(worksheet_fallback_name("xl/worksheets/sheetData.xml"), "SheetData");
    EXPECT_EQ(worksheet_fallback_name("xl/worksheets/data.xml"), "xl/worksheets/data.xml");
}

// The styles part is the one an internal styles relationship of the workbook names; without
// one the workbook has none, whatever the package holds under the usual name. The shared
// strings keep their usual name.
TEST(WorkbookParts, TheStylesPartIsOnlyTheOneARelationshipNames) {
    // Both styles parts are in the package, so a case that expects none fails if the reader ever
    // falls back on the usual name.
    const HoldsPart holds =
        holding({"xl/workbook.xml", "xl/styles.xml", "xl/look/styles.xml", "xl/sharedStrings.xml"});
    const std::string styles = relationship("rId3", "styles", "styles.xml");
    const std::string external =
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats."
        "org/officeDocument/2006/relationships/styles\" Target=\"http://"
        "example.com/styles.xml\" TargetMode=\"External\"/>";
    // In the second case the external relationship comes first, to show that it is passed over and
    // does not end the search. The commented one has the same text as the first case, so only the
    // comment makes the difference.
    const struct {
        const char* why;
        std::string rels;
        std::optional<std::string> styles;
    } cases[] = {
        {"related", rels(styles), "xl/styles.xml"},
        {"related elsewhere, after an external one",
         rels(external + relationship("rId3", "styles", "look/styles.xml")), "xl/look/styles.xml"},
        {"no relationships part", "", std::nullopt},
        {"no styles relationship", rels(relationship("rId1", "worksheet", "worksheets/sheet1.xml")),
         std::nullopt},
        {"only inside a comment", rels("<!-- " + styles + " -->"), std::nullopt},
        {"only an external one", rels(external), std::nullopt},
    };
    for (const auto& c : cases) {
        // Targets are resolved against the folder of the workbook path given here, so
        // "look/styles.xml" becomes "xl/look/styles.xml".
        const WorkbookParts parts = workbook_parts("xl/workbook.xml", c.rels, holds);
        EXPECT_EQ(parts.styles, c.styles) << c.why;
        // No case has a relationship for the shared strings, and they are found every time, even
        // with no relationships at all.
        EXPECT_EQ(parts.shared_strings, "xl/sharedStrings.xml") << c.why;
    }
}
