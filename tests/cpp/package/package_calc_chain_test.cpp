// Which parts the relationships typed as the calculation chain name as one: a part a road
// reads or another relationship names is none whatever its declared type, the package's own
// structure is none, its own override decides the rest, and a part nothing else gives a role
// is one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "package/structural/calc_chain.hpp"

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

}  // namespace

TEST(CalcChainParts, AnotherRoleOutranksTheDeclaredType) {
    CalcChainParts parts({"xl/workbook.xml", kWorkbook, kWorkbookRels, &kTypes, kEntries});
    parts.read_relationships_part("xl/_rels/workbook.xml.rels", kWorkbookRels);
    parts.read_relationships_part(
        "xl/tabs/_rels/one.xml.rels",
        rels({{"customXml", "../named.xml"}, {"calcChain", "../loose.xml"}}));
    // Not a relationships part by its name: its relationships give nothing a role.
    parts.read_relationships_part("xl/chain.rels", rels({{"image", "other.xml"}}));
    const std::pair<std::string_view, bool> cases[] = {
        {"xl/calcChain.xml", true},        // declared a chain, nothing else names it
        {"xl/binary.bin", true},           // the binary workbook's chain type
        {"xl/loose.xml", true},            // no override, no other role
        {"xl/chain.rels", true},           // a ".rels" outside a relationships folder
        {"xl/missing.xml", true},          // nothing to keep
        {"xl/styles.xml", false},          // the styles by their usual name, declared a chain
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
    CalcChainParts parts({"xl/workbook.xml", "", "", nullptr, {}});
    parts.read_relationships_part("_rels/.rels", external);
    ASSERT_EQ(parts.relationships().size(), 1u);
    EXPECT_TRUE(parts.relationships()[0].external);
    EXPECT_TRUE(parts.names_calc_chain(parts.relationships()[0]));
    // The styles by their usual name have a role though no relationship names them.
    EXPECT_FALSE(parts.is_calc_chain("xl/styles.xml"));
}
