// Which values of a cell's `cm` the workbook's cell metadata marks as dynamic-array formulas:
// a block of the cell metadata list (1-based) holding a record of the XLDAPR type whose block
// in that type's store (0-based) has `fDynamic` set.
#include <gtest/gtest.h>

#include <string>

#include "package/structural/cell_metadata.hpp"
#include "package/structural/worksheets.hpp"

namespace belvo::package {
namespace {

TEST(CellMetadata, ACmMarksADynamicArrayThroughItsTypeAndStore) {
    // Types: 1 another, 2 the dynamic arrays'. Store of XLDAPR: block 0 not dynamic, block 1
    // dynamic. Cell blocks: 1 the other type, 2 XLDAPR block 1, 3 XLDAPR block 0, 4 a record
    // past the store, 5 both types' records.
    const std::string part =
        R"(<x:metadata xmlns:x="main" xmlns:xda="da"><x:metadataTypes count="2">)"
        R"(<x:metadataType name="XLRICHVALUE" cellMeta="0"/>)"
        R"(<x:metadataType name='XLDAPR' cellMeta="1"/></x:metadataTypes>)"
        R"(<x:futureMetadata name="XLRICHVALUE" count="1"><x:bk><x:extLst><x:ext>)"
        R"(<xda:dynamicArrayProperties fDynamic="1"/></x:ext></x:extLst></x:bk></x:futureMetadata>)"
        R"(<x:futureMetadata name="XLDAPR" count="2">)"
        R"(<x:bk><x:extLst><x:ext><xda:dynamicArrayProperties fDynamic="0"/></x:ext></x:extLst></x:bk>)"
        R"(<x:bk><x:extLst><x:ext><xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/>)"
        R"(</x:ext></x:extLst></x:bk></x:futureMetadata>)"
        R"(<x:valueMetadata count="1"><x:bk><x:rc t="2" v="1"/></x:bk></x:valueMetadata>)"
        R"(<x:cellMetadata count="5"><x:bk><x:rc t="1" v="0"/></x:bk><x:bk><x:rc t="2" v="1"/></x:bk>)"
        R"(<x:bk><x:rc t="2" v="0"/></x:bk><x:bk><x:rc t="2" v="7"/></x:bk>)"
        R"(<x:bk><x:rc t="1" v="0"/><x:rc t="2" v="1"/></x:bk></x:cellMetadata></x:metadata>)";
    const DynamicArrayCells cells = read_dynamic_array_cells(part);
    const bool expected[] = {false, false, true, false, false, true, false};
    for (std::uint32_t cm = 0; cm < std::size(expected); ++cm)
        EXPECT_EQ(cells.marks_dynamic(cm), expected[cm]) << cm;
    EXPECT_TRUE(cells.marks_dynamic(std::optional(RawText("2"))));
    EXPECT_TRUE(cells.marks_dynamic(std::optional(RawText("&#50;"))));
    EXPECT_FALSE(cells.marks_dynamic(std::optional(RawText("x"))));
    EXPECT_FALSE(cells.marks_dynamic(std::optional<RawText>()));
}

TEST(CellMetadata, APartWithoutTheDynamicArrayTypeMarksNothing) {
    for (const char* part : {
             "",
             "<metadata",
             R"(<metadata><metadataTypes><metadataType name="XLMDX"/></metadataTypes>)"
             R"(<cellMetadata><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>)",
             // The type without its store.
             R"(<metadata><metadataTypes><metadataType name="XLDAPR"/></metadataTypes>)"
             R"(<cellMetadata><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>)",
         }) {
        const DynamicArrayCells cells = read_dynamic_array_cells(part);
        EXPECT_TRUE(cells.empty() || !cells.marks_dynamic(1)) << part;
    }
}

TEST(CellMetadata, ThePartIsTheWorkbooksSheetMetadataRelationship) {
    const std::string rels =
        R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/)"
        R"(officeDocument/2006/relationships/sheetMetadata" Target="meta/cells.xml"/>)"
        R"(</Relationships>)";
    const HoldsPart none = [](std::string_view) { return false; };
    EXPECT_EQ(workbook_parts("xl/workbook.xml", rels, none).cell_metadata, "xl/meta/cells.xml");
    EXPECT_EQ(workbook_parts("xl/workbook.xml", "<Relationships/>", none).cell_metadata,
              std::nullopt);
}

}  // namespace
}  // namespace belvo::package
