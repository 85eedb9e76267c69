// The scanning steps of validation and the repair operations on part bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "validate/repair.hpp"
#include "validate/scan.hpp"

namespace belvo::validate {
namespace {

// References read past the grid: a cell beyond it is still a cell, so that the checks can
// report where it lies; only what fits no 32-bit row or column is unreadable.
TEST(ValidateScan, CellReferences) {
    // The coordinates are written row first and then column, so B7 is {6, 1}.
    struct Case {
        const char* text;
        std::optional<CellCoord> want;  // 0-based
    };
    // Columns count in base 26 without a zero digit: AAA is 676 + 26 + 1 = 703, or 702 counted
    // from 0. The large rows sit on the 32-bit edge: row 4294967295 and column MWLQKWU are the
    // last that fit, and one more row or letter gives nullopt. Dollar signs, blanks and lower case
    // do not matter, while row 0, a missing row or letters after the digits make the text
    // unreadable.
    const Case cases[] = {
        {"B7", CellCoord{6, 1}},
        {"$B$7", CellCoord{6, 1}},
        {"b7", CellCoord{6, 1}},
        {"B 7", CellCoord{6, 1}},
        {"AAA1", CellCoord{0, 702}},
        {"XFD1048577", CellCoord{1048576, 16383}},
        {"AAAA1", CellCoord{0, 18278}},
        {"B4294967295", CellCoord{4294967294u, 1}},
        {"MWLQKWU1", CellCoord{0, 4294967294u}},
        {"7B", std::nullopt},
        {"B0", std::nullopt},
        {"B-1", std::nullopt},
        {"B", std::nullopt},
        {"$", std::nullopt},
        {"B+", std::nullopt},
        {"B4294967296", std::nullopt},
        {"MWLQKWV1", std::nullopt},
        // Either side of the usual shape's fast reading.
        {"A1", CellCoord{0, 0}},
        {"ZZZ9999999", CellCoord{9999998, 18277}},
        {"A12345678", CellCoord{12345677, 0}},
        {"A123456789", CellCoord{123456788, 0}},
        {"A1234567890", CellCoord{1234567889, 0}},
        {"ab1", CellCoord{0, 27}},
        {"A01", CellCoord{0, 0}},
        {"A1 ", CellCoord{0, 0}},
        {"A1B", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reference_cell(c.text), c.want) << c.text;
    // A single cell becomes a range whose two corners are equal, in the order first row, first
    // column, last row, last column.
    EXPECT_EQ(reference_range("C3"), (CellRange{2, 2, 2, 2}));
    // The corners may come in any order; the result is sorted so that the first is the top left
    // one.
    EXPECT_EQ(reference_range("$C$5:A1"), (CellRange{0, 0, 4, 2}));
    // A colon promises two corners, so a missing one makes the whole text unreadable and is not
    // taken for a single cell.
    EXPECT_EQ(reference_range("A1:"), std::nullopt);
    EXPECT_EQ(reference_range(":A1"), std::nullopt);
    // Writing goes the other way, and a range of one cell gets no colon.
    EXPECT_EQ(package::a1_range_text({0, 702, 0, 702}), "AAA1");
    EXPECT_EQ(package::a1_range_text({0, 0, 4, 2}), "A1:C5");
    // White space around the number and a plus sign are accepted; a negative number and
    // 4294967296, which is 2 to the power of 32, are not.
    EXPECT_EQ(package::read_xml_u32(package::RawText(" +12\n")), 12u);
    EXPECT_EQ(package::read_xml_u32(package::RawText("-1")), std::nullopt);
    EXPECT_EQ(package::read_xml_u32(package::RawText("4294967296")), std::nullopt);
}

TEST(ValidateScan, TagsEndOutsideQuotes) {
    // The result is the index of the closing ">" itself. The two at 7 and 14 stand inside double
    // and single quotes and are passed over, which leaves 16.
    EXPECT_EQ(package::tag_end(R"(<a t="x>y" u='>'>)", 0), 16u);
    // The quote is never closed, so the ">" belongs to the value and the tag has no end.
    EXPECT_EQ(package::tag_end(R"(<a t="x>)", 0), std::string::npos);
}

// One row of the table: an operation on a single part and what must come of it. The operation is
// written as kind, element name, attribute name, value and, where needed, the exact bytes of the
// element.
struct OpCase {
    const char* name;
    RepairOp op;
    const char* part;
    const char* want_part;
    // The text that the action reports as taken out or replaced; empty when nothing was edited.
    const char* want_before;
    const char* suffix;  // after the description when the edit was not made
};

// One item applied alone, as a plan of one.
RepairAction apply_one(const RepairPlanItem& item, PartMap& parts) {
    // The caller gets no list of changed parts from here. The plan holds a pointer to the item,
    // which outlives the call, and a plan of one item gives one action, so front() has something
    // to return.
    std::vector<std::string> changed;
    return std::move(apply_repair_plan({&item}, parts, changed).front());
}

class RepairOps : public testing::TestWithParam<OpCase> {};

TEST_P(RepairOps, EditOnlyTheirElement) {
    const OpCase& c = GetParam();
    PartMap parts;
    parts.insert_or_assign("p.xml", c.part);
    // Severity and code are the same for every row because the checks below do not look at them.
    const RepairPlanItem item{c.op, "p.xml", "did it", Severity::Warning,
                              FindingCode::DuplicateCell};
    const RepairAction action = apply_one(item, parts);
    // The whole part is compared byte for byte, so white space around the edited element that
    // should have stayed is covered too.
    EXPECT_EQ(*parts.find("p.xml"), c.want_part);
    EXPECT_EQ(action.before, c.want_before);
    EXPECT_EQ(action.description, std::string("did it") + c.suffix);
}

using K = RepairOpKind;
// Some rows rest on rules that their data shows: of three duplicates the last one goes, since one
// item removes one element. A blank removal takes all blank elements in one step, joins their
// texts with "; " and lowers the container's count from 3 to 1. Removing the last child takes the
// emptied container along, although the reported text names just the child. Element names match
// without their prefix, so "c" finds "x:c".
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairOps,
    testing::Values(
        OpCase{"remove",
               {K::RemoveElement, "Relationship", "Id", "rId2", {}},
               "<R>\n<Relationship Id=\"rId1\"/>\n<Relationship Id=\"rId2\"/>\n"
               "<Relationship Id=\"rId3\"/>\n</R>",
               "<R>\n<Relationship Id=\"rId1\"/>\n\n<Relationship Id=\"rId3\"/>\n</R>",
               "<Relationship Id=\"rId2\"/>",
               ""},
        OpCase{"remove-prefixed",
               {K::RemoveElement, "c", "r", "A1", {}},
               "<x:row><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>",
               "<x:row></x:row>",
               "<x:c r=\"A1\"><x:v>1</x:v></x:c>",
               ""},
        OpCase{"remove-by-bytes",
               {K::RemoveElement, "definedName", "name", "N",
                "<definedName name=\"N\">#REF!</definedName>"},
               "<d><definedName name=\"N\" localSheetId=\"0\">A1</definedName>"
               "<definedName name=\"N\">#REF!</definedName></d>",
               "<d><definedName name=\"N\" localSheetId=\"0\">A1</definedName></d>",
               "<definedName name=\"N\">#REF!</definedName>",
               ""},
        OpCase{"duplicate-keeps-first",
               {K::RemoveDuplicate, "c", "r", "B2", {}},
               "<row><c r=\"B2\">1</c><c r=\"B2\">2</c><c r=\"B2\">3</c></row>",
               "<row><c r=\"B2\">1</c><c r=\"B2\">2</c></row>",
               "<c r=\"B2\">3</c>",
               ""},
        OpCase{"blank-adjacent",
               {K::RemoveBlank, "dataValidation", "sqref", "", {}},
               "<dataValidations count=\"3\"><dataValidation/><dataValidation sqref=\"\"/>"
               "<dataValidation sqref=\"A1\"/></dataValidations>",
               "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"/></dataValidations>",
               "<dataValidation/>; <dataValidation sqref=\"\"/>",
               ""},
        OpCase{"empties-container",
               {K::RemoveElement, "col", "min", "5", {}},
               "<w><cols><col min=\"5\" max=\"3\"/></cols><sheetData/></w>",
               "<w><sheetData/></w>",
               "<col min=\"5\" max=\"3\"/>",
               ""},
        OpCase{"set-attribute",
               {K::SetAttribute, "dimension", "ref", "A1:C5", {}},
               "<w><dimension ref=\"A1:B2\"/></w>",
               "<w><dimension ref=\"A1:C5\"/></w>",
               "A1:B2",
               ""},
        // An element holding one of its own name ends at the close tag that matches it.
        OpCase{"nested-same-name-is-taken-whole",
               {K::RemoveElement, "c", "r", "A1", {}},
               "<row><c r=\"A1\"><c r=\"B1\"></c></c></row>",
               "<row></row>",
               "<c r=\"A1\"><c r=\"B1\"></c></c>",
               ""},
        // A part that ends inside an element is not edited at all.
        OpCase{"unclosed",
               {K::RemoveElement, "c", "r", "A1", {}},
               "<row><c r=\"A1\">",
               "<row><c r=\"A1\">",
               "",
               " (part is not well-formed; left unchanged)"},
        OpCase{"absent",
               {K::RemoveElement, "c", "r", "Z9", {}},
               "<c r=\"A1\"/>",
               "<c r=\"A1\"/>",
               "",
               " (target element not found)"},
        OpCase{"remove-attribute",
               {K::RemoveAttribute, "pageSetup", "r:id", "rId1", {}},
               "<w><pageSetup orientation=\"landscape\"\n r:id=\"rId1\"/></w>",
               "<w><pageSetup orientation=\"landscape\"/></w>",
               "\n r:id=\"rId1\"",
               ""},
        // An element named by its bytes alone: the second of two anchors.
        OpCase{"remove-by-bytes-alone",
               {K::RemoveElement, "twoCellAnchor", "", "", "<x:twoCellAnchor>b</x:twoCellAnchor>"},
               "<x:wsDr><x:twoCellAnchor>a</x:twoCellAnchor><x:twoCellAnchor>b</x:twoCellAnchor>"
               "</x:wsDr>",
               "<x:wsDr><x:twoCellAnchor>a</x:twoCellAnchor></x:wsDr>",
               "<x:twoCellAnchor>b</x:twoCellAnchor>",
               ""},
        // A validation in the extension form keeps its range in a child; an emptied container,
        // extension and extension list go with the last one removed.
        OpCase{"blank-extension-form",
               {K::RemoveBlank, "dataValidation", "sqref", "", {}},
               "<w><extLst><ext><x:dataValidations count=\"2\"><x:dataValidation>"
               "<xm:sqref>A1</xm:sqref></x:dataValidation><x:dataValidation><xm:sqref> </xm:sqref>"
               "</x:dataValidation></x:dataValidations></ext></extLst></w>",
               "<w><extLst><ext><x:dataValidations count=\"1\"><x:dataValidation>"
               "<xm:sqref>A1</xm:sqref></x:dataValidation></x:dataValidations></ext></extLst></w>",
               "<x:dataValidation><xm:sqref> </xm:sqref></x:dataValidation>",
               ""},
        OpCase{"blank-empties-extension",
               {K::RemoveBlank, "dataValidation", "sqref", "", {}},
               "<w><sheetData/>\n<extLst> <ext uri=\"a\"><x:dataValidations count=\"1\">"
               "<x:dataValidation/></x:dataValidations></ext> </extLst>\n</w>",
               "<w><sheetData/>\n\n</w>",
               "<x:dataValidation/>",
               ""}),
    [](const testing::TestParamInfo<OpCase>& info) {
        // GoogleTest allows only letters, digits and underscores in the name of a parameterized
        // test, so the dashes are replaced. The names must also stay unique after that.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// Items of one plan see each other's edits; the edits of an item are made all or none.
TEST(RepairPlan, ItemsShareTheirPartsAndKeepTheirEditsTogether) {
    PartMap parts;
    parts.insert_or_assign("s.xml",
                           "<row><c r=\"A1\">1</c><c r=\"A1\">2</c><c r=\"A1\">3</c>"
                           "<c r=\"A1\">4</c></row>");
    parts.insert_or_assign("r.xml",
                           "<R><Relationship Id=\"rId1\"/><Relationship Id=\"rId2\"/></R>");
    // This one item is listed three times in the plan below, and each time it removes the last
    // cell that still repeats A1.
    const RepairPlanItem duplicate{{K::RemoveDuplicate, "c", "r", "A1", {}},
                                   "s.xml",
                                   "dup",
                                   Severity::Error,
                                   FindingCode::DuplicateCell};
    RepairPlanItem linked{{K::RemoveElement, "Relationship", "Id", "rId1", {}},
                          "r.xml",
                          "rel",
                          Severity::Warning,
                          FindingCode::DanglingRel};
    // The edit in the second part cannot be made, so the relationship rId1 must stay as well, even
    // though it is there.
    linked.with.push_back({"s.xml", {K::RemoveElement, "c", "r", "B9", {}}});  // not there
    // The copy keeps part, description and severity; the value is changed, and the linked edits
    // are replaced by one whose target exists.
    RepairPlanItem kept = linked;
    kept.op.value = "rId2";
    kept.with = {{"s.xml", {K::RemoveElement, "c", "r", "A1", {}}}};
    std::vector<std::string> changed;
    // The items run in this order on the same bytes. The first two duplicates remove cells 4 and
    // 3, the linked item changes nothing, the third duplicate removes cell 2, and the last item
    // takes rId2 together with cell 1.
    const auto actions =
        apply_repair_plan({&duplicate, &duplicate, &linked, &duplicate, &kept}, parts, changed);
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[2].description, "rel (target element not found)");
    EXPECT_EQ(actions[3].before, "<c r=\"A1\">2</c>");
    EXPECT_EQ(actions[4].before, "<Relationship Id=\"rId2\"/>");
    // Three duplicates went from the back; the last item took the first cell left.
    EXPECT_EQ(*parts.find("s.xml"), "<row></row>");
    EXPECT_EQ(*parts.find("r.xml"), "<R><Relationship Id=\"rId1\"/></R>");
    // The sheet part was edited four times but is listed once, beside the relationships part.
    EXPECT_EQ(changed.size(), 2u);
}

TEST(RepairPlan, ASheetGoesWithWhatNamesItByPosition) {
    // Sheets are named by position here: B is 1 and C is 2. The removal of B therefore has to move
    // the view's indexes and the localSheetId values, or they would point at the wrong sheet.
    const std::string workbook =
        "<workbook><bookViews><workbookView firstSheet=\"2\" activeTab=\"1\"/></bookViews>"
        "<sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId2\"/>"
        "<sheet name=\"C\" r:id=\"rId3\"/></sheets><definedNames>"
        "<definedName name=\"x\" localSheetId=\"1\">B!A1</definedName>"
        "<definedName name=\"y\" localSheetId=\"2\">C!A1</definedName>"
        "<definedName name=\"z\">A!A1</definedName></definedNames></workbook>";
    PartMap parts;
    parts.insert_or_assign("xl/workbook.xml", workbook);
    const RepairPlanItem b{{K::RemoveSheet, "sheet", "r:id", "rId2", {}},
                           "xl/workbook.xml",
                           "b",
                           Severity::Error,
                           FindingCode::DanglingRel};
    EXPECT_EQ(apply_one(b, parts).before, "<sheet name=\"B\" r:id=\"rId2\"/>");
    // The name scoped to B goes with it, and the one scoped to C moves from 2 to 1. firstSheet
    // drops from 2 to 1, activeTab stays at 1, which is now C, and the name without a scope is
    // left alone.
    EXPECT_EQ(*parts.find("xl/workbook.xml"),
              "<workbook><bookViews><workbookView firstSheet=\"1\" activeTab=\"1\"/></bookViews>"
              "<sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"C\" r:id=\"rId3\"/>"
              "</sheets><definedNames><definedName name=\"y\" localSheetId=\"1\">C!A1"
              "</definedName><definedName name=\"z\">A!A1</definedName></definedNames></workbook>");
    // Never the last sheet: of two items that would take both, the second is refused.
    RepairPlanItem a = b;
    a.op.value = "rId1";
    RepairPlanItem c = b;
    c.op.value = "rId3";
    std::vector<std::string> changed;
    const auto actions = apply_repair_plan({&a, &c}, parts, changed);
    EXPECT_EQ(actions[1].description, "b (target element not found)");
    // With A gone, C has position 0, and both view indexes and the remaining localSheetId go from
    // 1 to 0. The second item changed nothing.
    EXPECT_EQ(*parts.find("xl/workbook.xml"),
              "<workbook><bookViews><workbookView firstSheet=\"0\" activeTab=\"0\"/></bookViews>"
              "<sheets><sheet name=\"C\" r:id=\"rId3\"/></sheets><definedNames>"
              "<definedName name=\"y\" localSheetId=\"0\">C!A1</definedName>"
              "<definedName name=\"z\">A!A1</definedName></definedNames></workbook>");
}

TEST(RepairOps, MissingPartAndClippedTexts) {
    PartMap parts;
    const RepairPlanItem item{{K::RemoveElement, "c", "r", "A1", {}},
                              "nope.xml",
                              "d",
                              Severity::Error,
                              FindingCode::DuplicateCell};
    // A part that is not in the map is reported the same way as an element that is not in its
    // part.
    EXPECT_EQ(apply_one(item, parts).description, "d (target element not found)");
    // Exactly 80 characters pass unchanged; the 81st causes a cut to 80 with an ellipsis added
    // after them.
    EXPECT_EQ(clip_action_text(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(clip_action_text(std::string(81, 'x')), std::string(80, 'x') + "\u2026");
    // The limit counts characters and not bytes: each of these takes two bytes in UTF-8, so 80 of
    // them are 160 bytes. A cut at 80 bytes would keep just 40.
    std::string wide;
    for (int i = 0; i < 81; ++i)
        wide += "\u00e9";
    EXPECT_EQ(clip_action_text(wide), wide.substr(0, 160) + "\u2026");
}

// A part is looked up as the readers look it up: the entry of that exact name, else the first
// whose name is the same part name; each spelling keeps its own bytes.
TEST(PartMapLookup, ExactNameElseTheFirstSpelling) {
    PartMap parts;
    // Two spellings of one part name are stored side by side, while the third insert repeats an
    // exact name and replaces its bytes. That leaves two entries.
    parts.insert_or_assign("xl/worksheets/SHEET1.xml", "first");
    parts.insert_or_assign("xl/worksheets/sheet1.xml", "second");
    parts.insert_or_assign("xl/worksheets/sheet1.xml", "second, later record");
    ASSERT_EQ(parts.parts().size(), 2u);
    const struct {
        const char* asked;
        const char* bytes;
        const char* stored;
    } cases[] = {
        {"xl/worksheets/SHEET1.xml", "first", "xl/worksheets/SHEET1.xml"},
        {"xl/worksheets/sheet1.xml", "second, later record", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/Sheet1.XML", "first", "xl/worksheets/SHEET1.xml"},
    };
    for (const auto& c : cases) {
        // An ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(parts.find(c.asked)) << c.asked;
        EXPECT_EQ(*parts.find(c.asked), c.bytes) << c.asked;
        EXPECT_EQ(parts.stored_name(c.asked), c.stored) << c.asked;
    }
    // Erasing takes away one spelling and leaves the other, which from then on answers for the
    // inexact name as well.
    parts.erase("xl/worksheets/SHEET1.xml");
    EXPECT_EQ(*parts.find("xl/worksheets/Sheet1.XML"), "second, later record");
    // An unknown name comes back as it was asked, so a returned name does not prove that the part
    // exists; contains does tell.
    EXPECT_EQ(parts.stored_name("nope.xml"), "nope.xml");
    EXPECT_FALSE(parts.contains("nope.xml"));
}

}  // namespace
}  // namespace belvo::validate
