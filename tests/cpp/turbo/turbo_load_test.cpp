// The turbo workbook load from package bytes: the parts it reads, its errors, the features
// that gate its slots, and the workbook and document properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "support/cfb_builder.hpp"
#include "support/declaration_sheet.hpp"
#include "support/zip_builder.hpp"
#include "package/crypto/cfb.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"
#include "turbo/meta/workbook_props.hpp"
#include "turbo/mod/load.hpp"

using namespace belvo;
using namespace belvo::turbo;

namespace {

const std::string kRels =
    "<Relationships>"
    "<Relationship Id=\"rId1\" Type=\"http://x/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://x/relationships/worksheet\" "
    "Target=\"/xl/worksheets/other.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://x/relationships/chartsheet\" "
    "Target=\"chartsheets/sheet1.xml\"/></Relationships>";

const std::string kWorkbook =
    "<workbook><workbookProtection lockStructure=\"1\"/>"
    "<workbookPr codeName=\"ThisWorkbook&amp;Co\" date1904=\"true\"/><calcPr calcId=\"191\" "
    "fullCalcOnLoad=\"1\"/><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
    "<sheet name=\"B\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"
    "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"D\" sheetId=\"4\" "
    "r:id=\"rId9\"/></sheets><definedNames><definedName name=\"N\">A!$A$1</definedName>"
    "</definedNames></workbook>";

std::string package_with(std::vector<std::pair<std::string, std::string>> parts) {
    test::ZipBuilder zip;
    for (auto& [name, data] : parts)
        zip.add_deflated(name, data);
    return zip.build();
}

std::string standard_package(const std::string& sheet1, bool with_sst = true) {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"xl/workbook.xml", kWorkbook},
        {"xl/_rels/workbook.xml.rels", kRels},
        {"xl/worksheets/sheet1.xml", sheet1},
        {"xl/worksheets/other.xml",
         "<worksheet><sheetData><row><c><v>9</v></c></row>"
         "</sheetData></worksheet>"},
        {"docProps/core.xml",
         "<cp:coreProperties><cp:keywords>Spring</cp:keywords><dc:title>Budget &amp; "
         "Plan</dc:title><dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-01T10:15:00Z"
         "</dcterms:created></cp:coreProperties>"},
    };
    if (with_sst) parts.push_back({"xl/sharedStrings.xml", "<sst><si><t>name</t></si></sst>"});
    return package_with(parts);
}

const std::string kSheet1 =
    "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row>"
    "<row r=\"2\"><c t=\"d\"><v>1904-01-03</v></c></row><row r=\"3\"><c t=\"e\"><v>#N/A</v>"
    "</c></row></sheetData></worksheet>";

TEST(TurboLoad, ValuesOnlyLeavesEveryFeatureSlotAbsent) {
    auto wb = load_turbo_workbook_bytes(standard_package(kSheet1), Features{0}, 0);
    ASSERT_TRUE(wb.has_value()) << wb.error().message;
    EXPECT_TRUE(wb->date1904);
    EXPECT_FALSE(wb->defined_names);
    EXPECT_FALSE(wb->workbook_props);
    ASSERT_EQ(wb->sheets.size(), 1u);
    const TurboSheetData& s = wb->sheets[0];
    EXPECT_EQ(s.name, "A");
    EXPECT_EQ(s.nrows, 2u);
    EXPECT_EQ(s.ncols, 1u);
    EXPECT_EQ(s.values.header, std::vector<std::string>{"name"});
    EXPECT_EQ(s.values.columns[0].mixed[0].number, 2.0);  // a 1904 serial
    EXPECT_EQ(s.cell_errors, (std::vector<ErrorCell>{{CellErrorKind::NA, 1, 0}}));
    EXPECT_FALSE(s.style_indices);
    EXPECT_FALSE(s.formulas);
    EXPECT_FALSE(s.row_dimensions);
}

TEST(TurboLoad, RequestedFeaturesArePresentEvenWhenEmpty) {
    Features all{Features::kAll};
    auto wb = load_turbo_workbook_bytes(standard_package(kSheet1), all, 0);
    ASSERT_TRUE(wb.has_value());
    const TurboSheetData& s = wb->sheets[0];
    ASSERT_TRUE(s.formulas);
    EXPECT_TRUE(s.formulas->records.empty());
    ASSERT_TRUE(s.style_indices);
    EXPECT_EQ(*s.style_indices, (std::vector<std::vector<std::uint32_t>>{{}}));  // all zero
    ASSERT_TRUE(s.row_dimensions);
    ASSERT_TRUE(wb->defined_names);
    EXPECT_EQ(wb->defined_names->size(), 1u);
    ASSERT_TRUE(wb->workbook_props);
    const auto& p = *wb->workbook_props;
    EXPECT_EQ(p.workbook.code_name, "ThisWorkbook&Co");  // not <workbookProtection
    EXPECT_EQ(p.workbook.calc_id, 191u);
    EXPECT_EQ(p.workbook.full_calc_on_load, true);
    EXPECT_EQ(p.core.title, "Budget & Plan");
    EXPECT_EQ(p.core.keywords, "Spring");
    EXPECT_EQ(p.core.created, "2024-03-01T10:15:00Z");
    EXPECT_FALSE(p.core.creator);
    EXPECT_FALSE(p.app.application);  // no docProps/app.xml
}

TEST(TurboLoad, SheetSelectionAndPartPaths) {
    const std::string pkg = standard_package(kSheet1);
    auto b = load_turbo_workbook_bytes(pkg, {}, 1);  // a rooted target
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->sheets[0].state, package::SheetState::Hidden);
    EXPECT_EQ(b->sheets[0].nrows, 0u);
    EXPECT_EQ(b->sheets[0].values.header, std::vector<std::string>{"9"});
    auto c = load_turbo_workbook_bytes(pkg, {}, 2);  // a chartsheet: its part is never read
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->sheets[0].kind, SheetKind::Chartsheet);
    auto d = load_turbo_workbook_bytes(pkg, {}, 3);  // unknown r:id: the sheet has no part
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(),
              package::PackageError::format("worksheet \"D\" has no part in the package"));
    auto out = load_turbo_workbook_bytes(pkg, {}, 4);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), package::PackageError::format("sheet index 4 out of range (4 sheets)"));
}

TEST(TurboLoad, PackagesThatDoNotLoad) {
    auto no_workbook = load_turbo_workbook_bytes(package_with({{"a.xml", "<a/>"}}), {}, 0);
    ASSERT_FALSE(no_workbook.has_value());
    EXPECT_EQ(no_workbook.error(), package::PackageError::missing_part("xl/workbook.xml"));

    auto encrypted = load_turbo_workbook_bytes(test::encrypted_package_cfb().build(), {}, 0);
    ASSERT_FALSE(encrypted.has_value());
    EXPECT_EQ(encrypted.error(),
              package::encrypted_workbook_error(package::CompoundKind::EncryptedPackage));

    auto not_zip = load_turbo_workbook_bytes("plain text", {}, 0);
    ASSERT_FALSE(not_zip.has_value());
    EXPECT_EQ(not_zip.error().kind, package::PackageError::Kind::Format);
}

// Packages laid out otherwise than the usual producers lay them out still load: a workbook
// part found through the root relationships, with its parts beside it, and prefixed markup.
TEST(TurboLoad, PackagesLaidOutOtherwise) {
    const std::string root_rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/relationships/"
        "officeDocument\" Target=\"book/main.xml\"/></Relationships>";
    const std::string book_rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/relationships/worksheet\" "
        "Target=\"ws/one.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://x/relationships/sharedStrings\" Target=\"strings.xml\"/>"
        "</Relationships>";
    auto moved = load_turbo_workbook_bytes(
        package_with({{"_rels/.rels", root_rels},
                      {"book/main.xml",
                       "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/>"
                       "</sheets></workbook>"},
                      {"book/_rels/main.xml.rels", book_rels},
                      {"book/strings.xml", "<sst><si><t>head</t></si></sst>"},
                      {"book/vbaProject.bin", "macros"},
                      {"book/ws/one.xml",
                       "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c>"
                       "</row><row><c><v>7</v></c></row></sheetData>"
                       "</worksheet>"}}),
        {}, 0);
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_EQ(moved->sheets[0].name, "S");
    EXPECT_EQ(moved->sheets[0].values.header, std::vector<std::string>{"head"});
    EXPECT_EQ(moved->sheets[0].nrows, 1u);

    // The root relationship names a part the package lacks: that part is missing.
    auto dangling = load_turbo_workbook_bytes(package_with({{"_rels/.rels", root_rels}}), {}, 0);
    ASSERT_FALSE(dangling.has_value());
    EXPECT_EQ(dangling.error(), package::PackageError::missing_part("book/main.xml"));

    auto prefixed = load_turbo_workbook_bytes(
        standard_package("<x:worksheet><x:sheetData><x:row r=\"1\"><x:c t=\"s\"><x:v>0</x:v>"
                         "</x:c></x:row><x:row r=\"2\"><x:c><x:v>5</x:v></x:c></x:row>"
                         "</x:sheetData></x:worksheet>"),
        {}, 0);
    ASSERT_TRUE(prefixed.has_value()) << prefixed.error().message;
    EXPECT_EQ(prefixed->sheets[0].values.header, std::vector<std::string>{"name"});
    EXPECT_EQ(prefixed->sheets[0].nrows, 1u);
    EXPECT_EQ(prefixed->sheets[0].values.columns.at(0).numbers.at(0), 5.0);
}

// The shared strings are read beside the other steps; a failure of theirs still comes first,
// as the first step of the load.
TEST(TurboLoad, ErrorsComeInTheOrderOfTheSteps) {
    const auto damaged = [](bool sst_ok, bool with_workbook) {
        test::ZipBuilder zip;
        if (with_workbook) zip.add_deflated("xl/workbook.xml", kWorkbook);
        zip.add_deflated("xl/_rels/workbook.xml.rels", kRels);
        zip.add_deflated("xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>").payload =
            sst_ok ? test::deflate_raw("<sst/>") : std::string("\xff\xff\xff\xff");
        zip.add_deflated("xl/worksheets/sheet1.xml", kSheet1).payload = "\xff\xff\xff\xff";
        return zip.build();
    };
    using Kind = package::PackageError::Kind;
    const struct {
        bool sst_ok, with_workbook;
        Kind kind;
    } cases[] = {
        {false, false, Kind::Inflate},     // the shared strings before the workbook part
        {true, false, Kind::MissingPart},  // the workbook part before the sheet part
        {true, true, Kind::Inflate},       // the sheet part last
    };
    for (const auto& c : cases) {
        auto out = load_turbo_workbook_bytes(damaged(c.sst_ok, c.with_workbook), {}, 0);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind, c.kind) << c.sst_ok << c.with_workbook;
    }
}

TEST(TurboLoad, SheetsWithoutSheetDataOrSharedStrings) {
    auto bare =
        load_turbo_workbook_bytes(standard_package("<worksheet/>"), Features{Features::kAll}, 0);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->sheets[0].ncols, 0u);
    EXPECT_FALSE(bare->sheets[0].formulas);  // the scan never ran
    auto no_sst = load_turbo_workbook_bytes(standard_package(kSheet1, false), {}, 0);
    ASSERT_TRUE(no_sst.has_value());
    EXPECT_EQ(no_sst->sheets[0].values.header, std::vector<std::string>{""});
}

TEST(TurboLoad, FileErrorsAndSheetNames) {
    auto missing = load_turbo_workbook("/nonexistent/book.xlsx", {}, 0);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, package::PackageError::Kind::Io);
    auto directory = load_turbo_workbook(::testing::TempDir(), {}, 0);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().kind, package::PackageError::Kind::Io);
    const std::string path = ::testing::TempDir() + "turbo_names.xlsx";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const std::string pkg = standard_package(kSheet1);
        std::fwrite(pkg.data(), 1, pkg.size(), f);
        std::fclose(f);
    }
    auto names = read_turbo_sheet_names(path);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"A", "B", "C", "D"}));
    std::remove(path.c_str());
}

TEST(TurboMeta, AttributePrimitives) {
    const std::string tag =
        "<pageSetup\torientation='landscape' ss=\"9\" s=\"+150\" big=\"4294967296\""
        " lvl=\"256\" m=\"7e-1\" nan=\"NaN\" f=\"TRUE\" y=\"yes\" e=\"\""
        " name=\"A&amp;B\" x:state=\"frozen\"";
    // A tab before it, and single quotes.
    EXPECT_EQ(package::find_attr_value(tag, "orientation")->bytes, "landscape");
    EXPECT_EQ(package::attr_u32(tag, "s"), 150u);                    // not `ss`
    EXPECT_FALSE(package::attr_u32(tag, "big"));
    EXPECT_FALSE(package::attr_int<std::uint8_t>(tag, "lvl"));
    EXPECT_EQ(package::attr_double(tag, "m"), 0.7);
    EXPECT_TRUE(std::isnan(*package::attr_double(tag, "nan")));
    EXPECT_EQ(package::attr_bool(tag, "f"), false);  // booleans have one letter case
    EXPECT_EQ(package::attr_bool(tag, "y"), false);
    EXPECT_EQ(package::attr_bool(tag, "e"), false);
    EXPECT_FALSE(package::attr_bool(tag, "absent"));
    EXPECT_EQ(package::attr_text(tag, "name"), "A&B");
    EXPECT_EQ(package::find_attr_value(tag, "name")->bytes, "A&amp;B");
    EXPECT_FALSE(package::find_attr_value(tag, "state"));
    for (const char* bad : {"1 2", "-1", "1.5", "", "+", " "})
        EXPECT_FALSE(package::attr_u32(std::string("<a v=\"") + bad + "\"", "v")) << bad;
    // Read as XML Schema reads an unsigned integer: white space around it and a '+' allowed.
    EXPECT_EQ(package::attr_u32("<a v=\"\t+7 \"", "v"), 7u);
    EXPECT_EQ(package::attr_int<std::uint8_t>("<a v=\" 255\" w=\"256\"", "v"), 255u);
    EXPECT_FALSE(package::attr_int<std::uint8_t>("<a v=\" 255\" w=\"256\"", "w"));

    EXPECT_EQ(package::element_text("<oddHeader/>", "oddHeader"), "");
    EXPECT_FALSE(package::element_text("<oddHeader>x", "oddHeader"));
    EXPECT_EQ(package::element_text("<oddHeaderX>a</oddHeaderX><oddHeader>b</oddHeader>",
                                    "oddHeader"),
              "b");
    EXPECT_EQ(package::element_text("<oddHeader>&amp;CPage &amp;P</oddHeader>", "oddHeader"),
              "&CPage &P");
}

// A property is the text of the first element of its local name, whatever its prefix, as XML
// reads it: each case reads as its plain twin does.
TEST(TurboMeta, DocumentPropertyElements) {
    const struct {
        const char* part;
        std::optional<std::string> title;
    } cases[] = {
        {"<dc:title/>", ""},
        {"<cp:core></cp:core>", std::nullopt},
        {"<dc:titleX>no</dc:titleX><dc:title>T</dc:title>", "T"},
        {"<a:title>x</b:title>", "x"},
        {"<dc:title>Budget &amp; Plan</dc:title>", "Budget & Plan"},
        {"<dc:title><![CDATA[a<b]]> c<!--x-->d</dc:title>", "a<b cd"},
        {"<dc:title>a&lt;b c&#100;</dc:title>", "a<b cd"},
        {"<dc:title>B<?pi x?>udget</dc:title>", "Budget"},
        // Nothing inside a comment or a CDATA section is an element.
        {"<!-- <dc:title>no</dc:title> --><dc:title>T</dc:title>", "T"},
        {"<x><![CDATA[<dc:title>no</dc:title>]]></x><dc:title>T</dc:title>", "T"},
        // An element that holds one of its own, or is cut off, has no text.
        {"<dc:title>open<dc:title>later</dc:title>", std::nullopt},
        {"<dc:title>open", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_core_props(c.part).title, c.title) << c.part;
    const auto core = parse_core_props(
        "<cp:keywords>Spring</cp:keywords><dc:title>T</dc:title>"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-01T10:15:00Z</dcterms:created>");
    EXPECT_EQ(core.keywords, "Spring");
    EXPECT_EQ(core.title, "T");
    EXPECT_EQ(core.created, "2024-03-01T10:15:00Z");
    const auto app = parse_app_props(
        "<Properties><Application>Calc <![CDATA[Suite]]></Application>"
        "<AppVersion>16.0300<!-- x --></AppVersion></Properties>");
    EXPECT_EQ(app.application, "Calc Suite");
    EXPECT_EQ(app.app_version, "16.0300");
    EXPECT_FALSE(parse_workbook_pr("<workbookProtection date1904=\"1\"/>").date1904);
    // A flag as XML Schema and LibreOffice read it: white space around it, one letter case.
    for (const char* flag : {"1", "true", " &#49;\t", "&#116;rue"})
        EXPECT_TRUE(
            parse_workbook_pr(std::string("<workbookPr date1904=\"") + flag + "\"/>").date1904)
            << flag;
    for (const char* flag : {"TRUE", "0", "yes", ""})
        EXPECT_FALSE(
            parse_workbook_pr(std::string("<workbookPr date1904=\"") + flag + "\"/>").date1904)
            << flag;
    EXPECT_FALSE(parse_workbook_pr("<workbookPr date1904=\"0\"/><calcPr calcId=\"-1\"/>").calc_id);
}

}  // namespace

namespace {

// The values of a loaded sheet, present cells only, as comparable text.
std::string loaded_values(const TurboSheetData& s) {
    std::string out = std::to_string(s.nrows) + "x" + std::to_string(s.ncols);
    for (std::size_t c = 0; c < s.values.columns.size(); ++c)
        s.values.columns[c].for_each_present(s.nrows, [&](std::size_t r, const MixedCell& v) {
            out += " " + std::to_string(c) + "," + std::to_string(r) + "=" +
                   (v.tag == MixedCell::kString ? std::string(s.values.strings.get(v.id))
                                                : std::to_string(v.number));
        });
    return out;
}

}  // namespace

// A worksheet is read with its names left as written and settled only where a declaration
// binds otherwise: before, inside or after its <sheetData>, the load reads it as its plain
// twin, values and merges alike.
TEST(TurboLoad, AWorksheetDeclaringNamesOtherwiseReadsAsItsSettledText) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::vector<test::DeclarationSheet> sheets = test::declaration_sheets(40);
    const std::string plain = sheets.front().plain;
    const auto around = [&](const std::string& from, const std::string& to) {
        std::string part = plain;
        part.replace(part.find(from), from.size(), to);
        return part;
    };
    std::string prefixed = around("<sheetData>", "<q:sheetData xmlns:q=\"" + main + "\">");
    prefixed.replace(prefixed.find("</sheetData>"), 12, "</q:sheetData>");
    sheets.push_back({"on <sheetData>", prefixed, plain});
    sheets.push_back({"after the body",
                      around("<mergeCells count=\"1\">",
                             "<mergeCells xmlns=\"urn:x12\"><mergeCell ref=\"C7:D9\"/></mergeCells>"
                             "<mergeCells count=\"1\">"),
                      plain});
    const auto load = [](const std::string& sheet) {
        return load_turbo_workbook_bytes(standard_package(sheet), Features{Features::kMerges}, 0);
    };
    for (const test::DeclarationSheet& s : sheets) {
        const auto want = load(s.plain);
        const auto got = load(s.crafted);
        ASSERT_TRUE(want.has_value() && got.has_value()) << s.label;
        const TurboSheetData &a = want->sheets[0], &b = got->sheets[0];
        EXPECT_EQ(loaded_values(b), loaded_values(a)) << s.label;
        ASSERT_TRUE(a.structure.merges && b.structure.merges) << s.label;
        EXPECT_EQ(*b.structure.merges, *a.structure.merges) << s.label;
    }
}
