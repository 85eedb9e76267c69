// The roles of a package's parts, and which parts the relationships typed as the calculation
// chain name as one: a part a road reads or another relationship names is none whatever its
// declared type, the package's own structure is none, its own override decides the rest, and
// a part nothing else gives a role is one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/structural/calc_chain.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/part_roles.hpp"
#include "package/structural/workbook_opener.hpp"
#include "support/zip_builder.hpp"

using namespace belvo::package;

namespace {

constexpr std::string_view kType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kChainType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml";

std::string rels(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    std::string out = "<Relationships>";
    int n = 0;
    for (const auto& [type, target] : items)
        out += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + std::string(kType) +
               std::string(type) + "\" Target=\"" + std::string(target) + "\"/>";
    return out + "</Relationships>";
}

const std::string kWorkbook =
    "<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const std::string kWorkbookRels =
    rels({{"worksheet", "tabs/one.xml"}, {"calcChain", "calcChain.xml"}});
const std::string kTypes =
    "<Types><Override PartName=\"/xl/styles.xml\" ContentType=\"" + std::string(kChainType) +
    "\"/><Override PartName=\"/xl/calcChain.xml\" ContentType=\"" + std::string(kChainType) +
    "\"/><Override PartName=\"/xl/other.xml\" ContentType=\"text/plain\"/>"
    "<Override PartName=\"/xl/binary.bin\" ContentType=\"application/vnd.ms-excel.calcChain\"/>"
    "<Override PartName=\"/xl/_rels/x.rels\" ContentType=\"" + std::string(kChainType) +
    "\"/></Types>";
const std::vector<std::string> kEntries = {
    "[Content_Types].xml", "xl/workbook.xml",     "xl/_rels/workbook.xml.rels", "xl/tabs/one.xml",
    "xl/worksheets/sheet7.xml", "xl/styles.xml",  "xl/calcChain.xml",           "xl/other.xml",
    "xl/binary.bin",       "xl/_rels/x.rels",     "xl/chain.rels",              "xl/named.xml",
    "xl/loose.xml",        "xl/tabs/_rels/one.xml.rels"};

const std::string kSheetRels = rels({{"customXml", "../named.xml"}, {"calcChain", "../loose.xml"}});

// The package of kEntries opened as a save opens it, kTypes its content types.
MinWorkbook open_package() {
    belvo::test::ZipBuilder zip;
    for (const std::string& name : kEntries) {
        const std::string bytes = name == "[Content_Types].xml"          ? kTypes
                                  : name == "xl/workbook.xml"            ? kWorkbook
                                  : name == "xl/_rels/workbook.xml.rels" ? kWorkbookRels
                                  : name == "xl/tabs/_rels/one.xml.rels" ? kSheetRels
                                  : name == "xl/chain.rels" ? rels({{"image", "other.xml"}})
                                                            : "<x/>";
        zip.add_stored(name, bytes);
    }
    zip.add_stored("_rels/.rels", rels({{"officeDocument", "xl/workbook.xml"}}));
    auto book = open_workbook_min(std::make_shared<const std::string>(zip.build()));
    EXPECT_TRUE(book);
    return std::move(*book);
}

// Where the package's workbook relationships put the parts the workbook relates to.
WorkbookParts roads_of(const MinWorkbook& book) {
    WorkbookOpener opener(archive_parts(*book.package));
    auto parts = opener.parts();
    EXPECT_TRUE(parts);
    return **parts;
}

}  // namespace

TEST(PartRoles, EachPartTakesTheRolesOfWhatReadsAndNamesIt) {
    const MinWorkbook book = open_package();
    PartRoles roles(book, roads_of(book));
    roles.read_relationships_part("xl/_rels/workbook.xml.rels", relationship_tags(kWorkbookRels));
    roles.read_relationships_part(
        "xl/tabs/_rels/one.xml.rels",
        relationship_tags(rels({{"styles", "../styles.xml"}, {"customXml", "../named.xml"},
                                {"calcChain", "../named.xml"}})));
    using R = PartRoles;
    const std::pair<std::string_view, PartRoles::Roles> cases[] = {
        {"xl/workbook.xml", R::kRead},
        {"xl/tabs/one.xml", R::kRead | R::kOtherNamed},  // the sheet, named as a worksheet
        {"xl/worksheets/sheet7.xml", R::kRead},
        {"xl/sharedStrings.xml", R::kRead},
        // Named as styles by a sheet, not by the workbook: no reader takes it as the styles.
        {"xl/styles.xml", R::kStylesNamed},
        {"xl/named.xml", R::kOtherNamed | R::kChainNamed},
        {"xl/calcChain.xml", R::kChainNamed},
        {"xl/_rels/x.rels", R::kStructure},
        {"[content_types].xml", R::kStructure},
        {"xl/_rels/absent.xml.rels", 0},  // structure only when held
        {"xl/loose.xml", 0},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(roles.roles_of(name), expected) << name;
}

TEST(CalcChainParts, AnotherRoleOutranksTheDeclaredType) {
    const MinWorkbook book = open_package();
    PartRoles roles(book, roads_of(book));
    roles.read_relationships_part("xl/_rels/workbook.xml.rels", relationship_tags(kWorkbookRels));
    roles.read_relationships_part("xl/tabs/_rels/one.xml.rels", relationship_tags(kSheetRels));
    // Not a relationships part by its name: its relationships give nothing a role.
    roles.read_relationships_part("xl/chain.rels",
                                  relationship_tags(rels({{"image", "other.xml"}})));
    const ContentTypesRead declared(kTypes);
    const CalcChainParts parts(roles, &declared.declared);
    const std::pair<std::string_view, bool> cases[] = {
        {"xl/calcChain.xml", true},        // declared a chain, nothing else names it
        {"xl/binary.bin", true},           // the binary workbook's chain type
        {"xl/loose.xml", true},            // no override, no other role
        {"xl/chain.rels", true},           // a ".rels" outside a relationships folder
        {"xl/missing.xml", true},          // nothing to keep
        {"xl/styles.xml", true},           // declared a chain; its usual name alone is no role
        {"xl/sharedStrings.xml", false},   // read by its usual name even though absent
        {"xl/workbook.xml", false},
        {"xl/TABS/one.xml", false},        // the workbook's sheet, in any case
        {"xl/worksheets/sheet7.xml", false},  // a worksheet by its usual name alone
        {"xl/named.xml", false},           // another relationship names it
        {"xl/other.xml", false},           // its override gives another type
        {"xl/_rels/x.rels", false},        // a relationships part, declared a chain
        {"[Content_Types].xml", false},
    };
    for (const auto& [name, chain] : cases)
        EXPECT_EQ(parts.is_calc_chain(name), chain) << name;

    std::vector<std::string> seen;
    for (const ChainRelationship& rel : parts.relationships())
        seen.push_back(rel.rels + " " + rel.id + " " + rel.target);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "xl/_rels/workbook.xml.rels rId2 xl/calcChain.xml",
                        "xl/tabs/_rels/one.xml.rels rId2 xl/loose.xml"}));
}

TEST(CalcChainParts, AnExternalRelationshipNamesNoPart) {
    const std::string external =
        "<Relationships><Relationship Id=\"e\" Type=\"x/calcChain\" Target=\"xl/styles.xml\" "
        "TargetMode=\"External\"/></Relationships>";
    // What validation knows of an empty package.
    const HoldsPart none = [](std::string_view) { return false; };
    PartRoles roles({workbook_parts("xl/workbook.xml", "", none), none, none});
    roles.read_relationships_part("_rels/.rels", relationship_tags(external));
    const CalcChainParts parts(roles, nullptr);
    ASSERT_EQ(parts.relationships().size(), 1u);
    EXPECT_TRUE(parts.relationships()[0].external);
    EXPECT_TRUE(parts.names_calc_chain(parts.relationships()[0]));
    // Without the workbook's styles relationship, the styles' usual name is no role.
    EXPECT_TRUE(parts.is_calc_chain("xl/styles.xml"));
}
