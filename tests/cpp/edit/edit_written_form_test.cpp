// The formulas a save writes: the one the application would read otherwise than the engine
// computes it is written as a dynamic-array formula over its own cell, the workbook's defined
// names read as wide as they are defined, and its `cm` names a dynamic-array block of the
// workbook's cell metadata, added to the part it holds or written with the part anew.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/strcat.hpp"
#include "edit/overlay/model.hpp"
#include "edit/save/metadata_part.hpp"
#include "edit/save/save.hpp"
#include "package/structural/cell_metadata.hpp"
#include "package/vocab/content_types.hpp"
#include "package/zipmin.hpp"
#include "support/zip_builder.hpp"
#include "write/structural/cell_metadata.hpp"

using namespace belvo;

namespace {

TEST(MetadataBlock, AddedAfterTheBlocksAPartHolds) {
    struct Case {
        std::string part;
        std::uint32_t cm;
    };
    const Case cases[] = {
        // Rich values only: the cell list goes before the value list.
        {"<metadata><metadataTypes count=\"1\"><metadataType name=\"XLRICHVALUE\"/>"
         "</metadataTypes><futureMetadata name=\"XLRICHVALUE\" count=\"1\"><bk/></futureMetadata>"
         "<valueMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></valueMetadata></metadata>",
         1},
        // A cube block holds the first cm.
        {"<metadata><metadataTypes count=\"1\"><metadataType name=\"XLMDX\"/></metadataTypes>"
         "<mdxMetadata count=\"1\"><mdx n=\"0\" f=\"v\"/></mdxMetadata><cellMetadata count=\"1\">"
         "<bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>",
         2},
        // The type is there, its only block not dynamic: the type is taken, a block added.
        {"<metadata><metadataTypes count=\"1\"><metadataType name=\"XLDAPR\"/></metadataTypes>"
         "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext><xda:dynamicArrayProperties "
         "fDynamic=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk>"
         "<rc t=\"1\" v=\"0\"/></bk></cellMetadata><extLst/></metadata>",
         2},
        // Lists that close themselves, and none at all.
        {"<metadata><metadataTypes/><cellMetadata count=\"0\"/></metadata>", 1},
        {"<metadata></metadata>", 1},
    };
    for (const Case& c : cases) {
        const auto added = edit::with_dynamic_array_block(c.part);
        ASSERT_TRUE(added) << c.part;
        EXPECT_EQ(added->cm, c.cm) << c.part;
        const auto marks = package::read_dynamic_array_cells(added->part);
        for (std::uint32_t cm = 1; cm <= c.cm; ++cm)
            EXPECT_EQ(marks.marks_dynamic(cm), cm == c.cm) << cm << ' ' << added->part;
        EXPECT_EQ(marks.first_dynamic(), c.cm);
    }
    // Each list's count follows it, in the part's own prefix.
    const auto prefixed = edit::with_dynamic_array_block(
        "<x:metadata xmlns:x=\"m\"><x:metadataTypes count=\"1\"><x:metadataType name=\"XLMDX\"/>"
        "</x:metadataTypes><x:cellMetadata count=\"1\"><x:bk><x:rc t=\"1\" v=\"0\"/></x:bk>"
        "</x:cellMetadata></x:metadata>");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->part,
              "<x:metadata xmlns:x=\"m\"><x:metadataTypes count=\"2\"><x:metadataType "
              "name=\"XLMDX\"/>" +
                  write::dynamic_array_type_xml("x:") +
                  "</x:metadataTypes><x:futureMetadata name=\"XLDAPR\" count=\"1\">" +
                  write::dynamic_array_block_xml("x:", true) +
                  "</x:futureMetadata><x:cellMetadata count=\"2\"><x:bk><x:rc t=\"1\" v=\"0\"/>"
                  "</x:bk><x:bk><x:rc t=\"2\" v=\"0\"/></x:bk></x:cellMetadata></x:metadata>");
    // No metadata element to add to.
    EXPECT_FALSE(edit::with_dynamic_array_block("<worksheet/>"));
    EXPECT_FALSE(edit::with_dynamic_array_block("<metadata><cellMetadata>"));
}

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
constexpr std::string_view kMetadataRelationship =
    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sheetMetadata\" Target=\"metadata.xml\"/>";

// Two sheets; `Rng` is five cells, but Sheet2's own `Rng` is one. `metadata`, when given, is
// the workbook's cell metadata part.
std::string workbook(std::optional<std::string> metadata) {
    test::ZipBuilder zip;
    zip.add_stored("[Content_Types].xml", kContentTypes);
    zip.add_stored("_rels/.rels",
                   "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats."
                   "org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"xl/workbook.xml\"/></Relationships>");
    zip.add_stored("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Sheet2\" "
                   "r:id=\"rId2\"/></sheets><definedNames><definedName name=\"Rng\">"
                   "Sheet1!$A$1:$A$5</definedName><definedName name=\"Rng\" localSheetId=\"1\">"
                   "Sheet1!$A$3</definedName></definedNames></workbook>");
    std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/>";
    if (metadata) rels += kMetadataRelationship;
    zip.add_stored("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
        zip.add_stored(sheet, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                              "</sheetData></worksheet>");
    if (metadata) zip.add_stored("xl/metadata.xml", *metadata);
    return zip.build();
}

write::CellInput formula(std::string text) {
    return write::cell::BoxedFormula(write::cell::Formula{std::move(text), {}, {}});
}

// The parts of `bytes` saved with formulas queued in G8 of both sheets and G9 of Sheet1.
struct Saved {
    std::string sheet1, sheet2, metadata, rels, types;
};
Saved save_formulas(std::string bytes) {
    auto model = edit::open_edit_model(std::make_shared<const std::string>(std::move(bytes)));
    EXPECT_TRUE(model);
    edit::set_overlay_cell(*model, "Sheet1", {7, 6}, formula("=SUM(Rng*Rng)"));
    edit::set_overlay_cell(*model, "Sheet1", {8, 6}, formula("=SUM(Rng)"));
    edit::set_overlay_cell(*model, "Sheet2", {7, 6}, formula("=SUM(Rng*Rng)"));
    auto saved = edit::save_to_bytes(*model);
    EXPECT_TRUE(saved) << saved.error().message;
    const auto part = [&](std::string_view name) {
        auto read = package::read_entry(*saved, name);
        return read && *read ? **read : std::string("(missing)");
    };
    return {part("xl/worksheets/sheet1.xml"), part("xl/worksheets/sheet2.xml"),
            part("xl/metadata.xml"), part("xl/_rels/workbook.xml.rels"),
            part("[Content_Types].xml")};
}

TEST(EditWrittenForm, AFormulaThroughAWideNameIsADynamicArrayFormula) {
    const Saved saved = save_formulas(workbook(std::nullopt));
    EXPECT_NE(saved.sheet1.find("<c r=\"G8\" cm=\"1\"><f t=\"array\" ref=\"G8\">SUM(Rng*Rng)</f>"
                                "</c>"),
              std::string::npos)
        << saved.sheet1;
    EXPECT_NE(saved.sheet1.find("<c r=\"G9\"><f>SUM(Rng)</f></c>"), std::string::npos);
    // Sheet2's own Rng is one cell.
    EXPECT_NE(saved.sheet2.find("<c r=\"G8\"><f>SUM(Rng*Rng)</f></c>"), std::string::npos)
        << saved.sheet2;
    // The writer's part, related and declared.
    EXPECT_EQ(saved.metadata, write::write_cell_metadata_xml());
    EXPECT_NE(saved.rels.find("relationships/sheetMetadata\" Target=\"metadata.xml\""),
              std::string::npos)
        << saved.rels;
    EXPECT_NE(saved.types.find(cat("<Override PartName=\"/xl/metadata.xml\" ContentType=\"",
                                   package::content_type::kSheetMetadata, '"')),
              std::string::npos)
        << saved.types;
}

// A formula the editor writes is checked as the writer checks one: an index that may be 0
// gives a whole column, a return area of two columns a row; a LET name hides the wide name.
TEST(EditWrittenForm, TheEditorsFormulasAreCheckedAsTheWritersAre) {
    auto model =
        edit::open_edit_model(std::make_shared<const std::string>(workbook(std::nullopt)));
    ASSERT_TRUE(model);
    struct Case {
        const char* text;
        const char* stored;
        bool dynamic;
    };
    const Case cases[] = {
        {"SUM(INDEX(A1:A5,D1)*2)", "SUM(INDEX(A1:A5,D1)*2)", true},
        {"SUM(INDEX(A1:A5,MATCH(3,A1:A5,0))*2)", "SUM(INDEX(A1:A5,MATCH(3,A1:A5,0))*2)", false},
        {"SUM(XLOOKUP(3,A1:A5,A1:B5)*2)", "SUM(_xlfn.XLOOKUP(3,A1:A5,A1:B5)*2)", true},
        {"LET(Rng,A1,SUM(Rng*2))", "_xlfn.LET(_xlpm.Rng,A1,SUM(_xlpm.Rng*2))", false},
        {"LET(x,Rng,SUM(x*2))", "_xlfn.LET(_xlpm.x,Rng,SUM(_xlpm.x*2))", true},
    };
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        edit::set_overlay_cell(*model, "Sheet1", {i, 7}, formula(cat('=', cases[i].text)));
    const auto saved = edit::save_to_bytes(*model);
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string sheet = **package::read_entry(*saved, "xl/worksheets/sheet1.xml");
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const std::string cell = cat("H", i + 1);
        const std::string head = cases[i].dynamic
                                     ? cat("<c r=\"", cell, "\" cm=\"1\"><f t=\"array\" ref=\"",
                                           cell, "\">")
                                     : cat("<c r=\"", cell, "\"><f>");
        EXPECT_NE(sheet.find(head + cases[i].stored + "</f>"), std::string::npos)
            << cases[i].text << '\n'
            << sheet;
    }
}

TEST(EditWrittenForm, TheWorkbooksCellMetadataServesOrIsAddedTo) {
    const std::string cube =
        "<metadata><metadataTypes count=\"1\"><metadataType name=\"XLMDX\"/></metadataTypes>"
        "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";
    // A dynamic-array block already there, second: it serves, and no part changes.
    const std::string dynamic = edit::with_dynamic_array_block(cube)->part;
    for (const std::string& metadata : {cube, dynamic}) {
        const Saved saved = save_formulas(workbook(metadata));
        EXPECT_NE(saved.sheet1.find("<c r=\"G8\" cm=\"2\"><f t=\"array\" ref=\"G8\">"),
                  std::string::npos)
            << saved.sheet1;
        EXPECT_EQ(saved.metadata, dynamic);
        EXPECT_EQ(saved.rels.find("sheetMetadata"), saved.rels.rfind("sheetMetadata"));
        EXPECT_EQ(saved.types.find("metadata.xml"), std::string::npos);
    }
    // A part related as the cell metadata that holds none is refused, not overwritten.
    auto model = edit::open_edit_model(
        std::make_shared<const std::string>(workbook(std::string("<notes/>"))));
    ASSERT_TRUE(model);
    edit::set_overlay_cell(*model, "Sheet1", {7, 6}, formula("=SUM(Rng*Rng)"));
    auto refused = edit::save_to_bytes(*model);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "cannot write a dynamic-array formula: the workbook's cell metadata part "
              "xl/metadata.xml holds no readable <metadata> element");
}

}  // namespace
