// The package parts around the sheets: exact texts of the workbook part, its relationships,
// the root relationships, content types and document properties; the shared-string table,
// its string modes and its part read back through the package layer's reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/scan/shared_strings.hpp"
#include "package/structural/workbook.hpp"
#include "write/structural/content_types.hpp"
#include "write/structural/doc_props.hpp"
#include "write/structural/shared_strings.hpp"
#include "write/structural/workbook_part.hpp"

namespace belvo::write {
namespace {

// Has no line break at the end because the parts differ: the workbook part, its relationships, the
// shared strings, the content types and app.xml put a newline after the declaration, while the
// root relationships, core.xml and custom.xml do not. Each expected text adds its own "\n" where
// one belongs.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// Ends in a slash so that rel() can append the short type name. The core-properties relationship
// lives under a different namespace, so the root test spells that one out in full.
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The texts are compared byte for byte, so the attribute order Type, Target, Id matters here.
// Nothing is escaped: pass only arguments that need no XML escaping.
std::string rel(const std::string& type, const std::string& target, const std::string& id) {
    return "<Relationship Type=\"" + std::string(kRelType) + type + "\" Target=\"" + target +
           "\" Id=\"" + id + "\"/>";
}

// Relies on the default spec already holding a sheet, which it renames, and appends the second one
// behind it. Sheet "One" therefore has index 0 and "Two" index 1, the numbers that localSheetId
// shows in the defined-name test.
WorkbookSpec two_sheets() {
    WorkbookSpec spec = default_workbook_spec();
    spec.sheets[0].name = "One";
    spec.sheets.push_back(new_sheet_spec("Two"));
    return spec;
}

// The workbook writer takes the worksheet list as an argument beside the spec. Building it from
// the same spec keeps names, visibility and order in step.
std::vector<WorksheetEntry> entries_of(const WorkbookSpec& spec) {
    std::vector<WorksheetEntry> out;
    for (const SheetSpec& s : spec.sheets)
        out.push_back({s.name, s.visibility});
    return out;
}

// The arguments give two worksheets, one chartsheet, no external links and a shared-string part.
// One rId counter runs through them: worksheets 1 and 2, chartsheet 3, styles 4, theme 5, shared
// strings 6. The chartsheet's file number starts again at 1 because it has a folder of its own.
TEST(WriteWorkbookPart, ChartsheetsShiftStylesAndTheme) {
    const std::string rels = write_workbook_rels_xml(2, 1, 0, true, {}, {});
    EXPECT_EQ(rels, std::string(kDecl) +
                        "\n<Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                        rel("worksheet", "worksheets/sheet1.xml", "rId1") +
                        rel("worksheet", "worksheets/sheet2.xml", "rId2") +
                        rel("chartsheet", "chartsheets/sheet1.xml", "rId3") +
                        rel("styles", "styles.xml", "rId4") +
                        rel("theme", "theme/theme1.xml", "rId5") +
                        rel("sharedStrings", "sharedStrings.xml", "rId6") + "</Relationships>");

    WorkbookSpec spec = two_sheets();
    // Only a sheet that is not visible gets a state attribute, so "One" is expected without any.
    spec.sheets[1].visibility = package::SheetState::VeryHidden;
    const std::vector<std::string> charts = {"Chart"};
    // The chartsheet goes on with the same sheetId and rId counters after the worksheets. Its rId3
    // has to be the id that the relationships above gave to chartsheets/sheet1.xml, or the
    // workbook would point at another part.
    EXPECT_EQ(write_workbook_xml(spec, entries_of(spec), charts, {}, {}),
              std::string(kDecl) +
                  "\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                  "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "<sheet name=\"Two\" sheetId=\"2\" state=\"veryHidden\" r:id=\"rId2\"/>"
                  "<sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/></sheets>"
                  "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>");
}

TEST(WriteWorkbookPart, ExternalLinksAndPivotCachesContinueTheCounter) {
    // Cache ids count from 0 while the definition parts count from 1: the pair with 0 goes with
    // pivotCacheDefinition1.xml, the pair with 1 with pivotCacheDefinition2.xml.
    const PivotCacheBinding bindings[] = {{0, 0}, {1, 1}};
    // These ids are handed in, so they must match where the counter stands: one worksheet takes
    // rId1, two external links rId2 and rId3, styles rId4 and theme rId5, which leaves rId6 for
    // the first cache.
    const std::vector<std::string> rids = {"rId6", "rId7"};
    const std::string rels = write_workbook_rels_xml(1, 0, 2, false, bindings, rids);
    EXPECT_NE(rels.find(rel("externalLink", "externalLinks/externalLink2.xml", "rId3")),
              std::string::npos);
    // Theme and caches are matched as one string to show that nothing comes between them when the
    // shared-string part is absent, and that the caches close the list.
    EXPECT_NE(
        rels.find(rel("theme", "theme/theme1.xml", "rId5") +
                  rel("pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml", "rId6") +
                  rel("pivotCacheDefinition", "pivotCache/pivotCacheDefinition2.xml", "rId7") +
                  "</Relationships>"),
        std::string::npos);

    WorkbookSpec spec = default_workbook_spec();
    // The workbook part counts its external references from this list, whereas the relationships
    // got the plain number 2. Both must agree: after one worksheet the links are rId2 and rId3 on
    // either side.
    spec.external_links = {"a.xlsx", "b.xlsx"};
    spec.date1904 = true;
    spec.lock_structure = true;
    // The index is written as given, although this spec has no third sheet.
    spec.active_tab = 2;
    const std::string xml = write_workbook_xml(spec, entries_of(spec), {}, bindings, rids);
    // The child order of the workbook element is fixed by the SpreadsheetML schema: properties,
    // protection, then views. The searches below pin further stretches of it, with external
    // references between the sheets and calcPr, and pivot caches at the very end.
    EXPECT_NE(xml.find("<workbookPr date1904=\"1\"/><workbookProtection lockStructure=\"1\"/>"
                       "<bookViews><workbookView activeTab=\"2\"/></bookViews>"),
              std::string::npos);
    EXPECT_NE(xml.find("</sheets><externalReferences><externalReference r:id=\"rId2\"/>"
                       "<externalReference r:id=\"rId3\"/></externalReferences><calcPr"),
              std::string::npos);
    EXPECT_NE(xml.find("<pivotCaches><pivotCache cacheId=\"0\" r:id=\"rId6\"/><pivotCache "
                       "cacheId=\"1\" r:id=\"rId7\"/></pivotCaches></workbook>"),
              std::string::npos);
}

// Cuts out the element with both of its tags; 15 is the length of "</definedNames>". A part
// without the element yields an empty string, which lets a test assert its absence with a plain
// comparison.
std::string defined_names_of(const std::string& xml) {
    const auto open = xml.find("<definedNames>");
    const auto close = xml.find("</definedNames>");
    if (open == std::string::npos || close == std::string::npos) return "";
    return xml.substr(open, close + 15 - open);
}

TEST(WriteWorkbookPart, DefinedNames) {
    WorkbookSpec spec = two_sheets();
    // The apostrophe must come out doubled inside the quoted sheet name, as 'O''Brien', since a
    // single one would end the quotes in a formula reference.
    spec.sheets[0].name = "O'Brien";
    // The range is zero-based and inclusive, as first row, first column, last row, last column.
    // Rows 0 to 9 and columns 0 to 2 become $A$1:$C$10 in the hidden _FilterDatabase name.
    spec.sheets[0].auto_filter = package::AutoFilter{.ref = {0, 0, 9, 2}};
    // Titles are written through as they stand. The print area on the next line is given bare and
    // in lower case, and comes out upper-cased, absolute and qualified with its sheet: "a1:c5"
    // becomes 'Two'!$A$1:$C$5.
    spec.sheets[1].print_titles = "'Two'!$1:$1";
    spec.sheets[1].print_area = "a1:c5";
    // The scoped "Print_Area" gains the _xlnm. prefix, while the lower-case, unscoped "print_area"
    // stays an ordinary name. The quotes test both escapes: a quote turns into &quot; in the name
    // attribute but stays bare in the element text, where only < and & change.
    spec.defined_names = {{.name = "Print_Area", .value = "Sheet!$A$1", .scope = 0},
                          {.name = "print_area", .value = "x<y & \"z\""},
                          {.name = "Rate\"s", .value = "0.5", .hidden = true}};
    // Names given in the spec come first in their own order. Those derived from sheet settings
    // follow sheet by sheet: the filter of sheet 0, then titles before area for sheet 1.
    EXPECT_EQ(defined_names_of(write_workbook_xml(spec, entries_of(spec), {}, {}, {})),
              "<definedNames>"
              "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet!$A$1</definedName>"
              "<definedName name=\"print_area\">x&lt;y &amp; \"z\"</definedName>"
              "<definedName name=\"Rate&quot;s\" hidden=\"1\">0.5</definedName>"
              "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
              "'O''Brien'!$A$1:$C$10</definedName>"
              "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">'Two'!$1:$1"
              "</definedName>"
              "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">'Two'!$A$1:$C$5"
              "</definedName></definedNames>");
    // With no names, filters or print settings the whole element is left out rather than written
    // empty.
    EXPECT_EQ(defined_names_of(write_workbook_xml(two_sheets(), {}, {}, {}, {})), "");
}

// A name as the workbook reader gives it back already carries its prefix: written once.
TEST(WriteWorkbookPart, ReadNamesWriteBackUnchanged) {
    const std::string part =
        "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets><definedNames>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S!$A$1:$B$2</definedName>"
        "<definedName name=\"Rate\" hidden=\"1\">0.5</definedName></definedNames></workbook>";
    WorkbookSpec spec = default_workbook_spec();
    // Only the names are taken over, not the sheets. Scope 0 then refers to the default spec's own
    // first sheet, and both the scope and the hidden flag have to survive the trip.
    spec.defined_names = package::read_workbook_sheets(part).defined_names;
    EXPECT_EQ(defined_names_of(write_workbook_xml(spec, entries_of(spec), {}, {}, {})),
              "<definedNames>"
              "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S!$A$1:$B$2</definedName>"
              "<definedName name=\"Rate\" hidden=\"1\">0.5</definedName></definedNames>");
}

TEST(WriteWorkbookPart, SheetNamesAreAttributeEscaped) {
    WorkbookSpec spec = default_workbook_spec();
    spec.sheets[0].name = "a\"b&c<";
    const std::string xml = write_workbook_xml(spec, entries_of(spec), {}, {}, {});
    EXPECT_NE(xml.find("<sheet name=\"a&quot;b&amp;c&lt;\" sheetId=\"1\" r:id=\"rId1\"/>"),
              std::string::npos);
}

TEST(WriteWorkbookPart, RootRelationships) {
    // Left without its closing tag so that both cases below can extend it: one closes it directly,
    // the other first adds the custom properties as rId4. The first three ids do not depend on the
    // flag.
    const std::string three =
        std::string(kDecl) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
        rel("officeDocument", "xl/workbook.xml", "rId1") +
        "<Relationship Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
        "metadata/core-properties\" Target=\"docProps/core.xml\" Id=\"rId2\"/>" +
        rel("extended-properties", "docProps/app.xml", "rId3");
    EXPECT_EQ(write_root_rels_xml(false), three + "</Relationships>");
    EXPECT_EQ(write_root_rels_xml(true),
              three + rel("custom-properties", "docProps/custom.xml", "rId4") + "</Relationships>");
}

// Puts the texts into row 1, followed by a number and an error cell. Those two are present in
// every case so that the choice of mode is seen to rest on text cells alone.
WorkbookSpec with_texts(std::vector<std::string> texts, StringMode mode) {
    WorkbookSpec spec = default_workbook_spec();
    spec.string_mode = mode;
    RowSpec row;
    row.row = 1;
    std::uint32_t col = 0;
    for (std::string& t : texts)
        row.cells.push_back({cell::Text{std::move(t)}, {}, {}, ++col});
    row.cells.push_back({cell::Number{1.0}, {}, {}, ++col});
    row.cells.push_back({cell::Error{CellErrorKind::NA}, {}, {}, ++col});
    spec.sheets[0].rows.push_back(std::move(row));
    return spec;
}

// Auto turns to shared strings only once texts repeat enough. Two distinct among four stays
// inline, two among five becomes shared, and a sheet without texts stays inline. A mode set
// explicitly holds whatever the texts are, as the last two cases show.
TEST(WriteSharedStrings, ResolvedMode) {
    const struct {
        std::vector<std::string> texts;
        StringMode given;
        StringMode resolved;
    } cases[] = {
        {{"a", "a", "a", "b"}, StringMode::Auto, StringMode::Inline},
        {{"a", "a", "b"}, StringMode::Auto, StringMode::Inline},
        {{"a", "a", "a", "a", "b"}, StringMode::Auto, StringMode::Shared},
        {{}, StringMode::Auto, StringMode::Inline},
        {{"a", "b"}, StringMode::Shared, StringMode::Shared},
        {{"a", "a", "a", "a", "b"}, StringMode::Inline, StringMode::Inline},
    };
    for (const auto& c : cases) {
        // The message gives only the number of texts; the two cases with five texts are told apart
        // by the modes gtest prints.
        EXPECT_EQ(resolve_string_mode(with_texts(c.texts, c.given)), c.resolved)
            << c.texts.size() << " texts";
    }
}

// The two numbers differ in meaning: count is how often strings were interned, uniqueCount how
// many distinct entries the table holds.
std::string sst_head(std::uint32_t count, std::size_t unique) {
    return std::string(kDecl) +
           "\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
           std::to_string(count) + "\" uniqueCount=\"" + std::to_string(unique) + "\">";
}

TEST(WriteSharedStrings, CountsAndPart) {
    SharedStringTable table;
    EXPECT_EQ(write_shared_strings_xml(table), sst_head(0, 0) + "</sst>");
    EXPECT_EQ(intern_shared_string(table, "same"), 0u);
    // Interning a known string returns its old index but still raises the use count, hence 2 uses
    // and 1 entry in the next check.
    EXPECT_EQ(intern_shared_string(table, "same"), 0u);
    EXPECT_EQ(write_shared_strings_xml(table), sst_head(2, 1) + "<si><t>same</t></si></sst>");
    // These strings probe when xml:space="preserve" is written: for whitespace at either end, tab
    // included, but not for the inner blank of "mid dle". The empty string is an entry like any
    // other and takes index 4.
    EXPECT_EQ(intern_shared_string(table, " lead"), 1u);
    EXPECT_EQ(intern_shared_string(table, "trail\t"), 2u);
    EXPECT_EQ(intern_shared_string(table, "mid dle"), 3u);
    EXPECT_EQ(intern_shared_string(table, ""), 4u);
    EXPECT_EQ(intern_shared_string(table, "a<b\x01"), 5u);
    // A lookup does not count as a use. The total expected below is 7, made of two for "same" and
    // one for each of the five others, with 6 distinct entries.
    EXPECT_EQ(shared_string_index(table, "mid dle"), 3u);
    EXPECT_EQ(write_shared_strings_xml(table),
              sst_head(7, 6) +
                  "<si><t>same</t></si><si><t xml:space=\"preserve\"> lead</t></si>"
                  "<si><t xml:space=\"preserve\">trail\t</t></si><si><t>mid dle</t></si>"
                  "<si><t></t></si><si><t>a&lt;b_x0001_</t></si></sst>");
}

TEST(WriteSharedStrings, ReadBackByThePackageReader) {
    // Each text stresses one thing. A raw carriage return would fall to XML line-end
    // normalization, and control characters have no plain XML form. "_x0041_" looks like an escape
    // itself, so it must be protected or it would read back as "A". The explicit length 6 covers
    // "ctl" and three control bytes.
    const std::vector<std::string> texts = {
        "plain",   "  spaced  ", "line\r\nend", std::string("ctl\x01\x1F\x0B", 6),
        "_x0041_", "a&b<c>\"d'", "caf\xC3\xA9", std::string(40000, 'z')};
    SharedStringTable table;
    for (const std::string& t : texts)
        intern_shared_string(table, t);
    // The texts are all distinct, so a text's position in the list is also its index in the table,
    // and the sizes can be compared directly.
    const package::SharedStrings back =
        package::parse_shared_strings(write_shared_strings_xml(table));
    ASSERT_EQ(back.size(), texts.size());
    // Stops one short of the end, because the last text does not come back whole: its 40000
    // characters are cut to 32767, Excel's limit for the text of a cell.
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
        EXPECT_EQ(*back.get(i), texts[i]) << i;
    EXPECT_EQ(*back.get(texts.size() - 1), std::string(32767, 'z'));
}

TEST(WriteSharedStrings, MissingLookupIsAnInternalError) {
    SharedStringTable table;
    intern_shared_string(table, "a");
    // The lookup does not add what it fails to find, so strings must be interned before the
    // indexes are asked for. The check accepts any exception type.
    EXPECT_ANY_THROW((void)shared_string_index(table, "b"));
}

// These four follow the workbook's override in both tests below, whatever the counts and flags
// are.
constexpr const char* kFixedOverrides =
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/theme/theme1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";

// With one worksheet and the three flags off there is no entry for chartsheets, shared strings,
// VML or macros. Defaults by extension come before the overrides by part name.
TEST(WriteContentTypes, OneSheetPackage) {
    EXPECT_EQ(write_content_types_xml(1, 0, false, false, false, {}, {}),
              std::string(kDecl) +
                  "\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>" +
                  kFixedOverrides +
                  "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
}

TEST(WriteContentTypes, CountsFlagsAndLists) {
    // The list mixes three cases: a chartsheet that the count argument already covers, a drawing
    // listed twice, and a part known only from this list.
    const PartOverride overrides[] = {
        {"/xl/chartsheets/sheet1.xml", "chartsheet"},
        {"/xl/drawings/drawing1.xml", "drawing"},
        {"/xl/drawings/drawing1.xml", "drawing"},
        {"/docProps/custom.xml", "custom"},
    };
    const ExtensionDefault defaults[] = {{"png", "image/png"}, {"jpeg", "image/jpeg"}};
    const std::string xml = write_content_types_xml(10, 2, true, true, true, overrides, defaults);
    // Extension defaults from the list come after the built-in ones and keep their order. With the
    // flags on, a vml default appears and the workbook gets the macro-enabled content type.
    EXPECT_NE(xml.find("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Default Extension=\"vml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.vmlDrawing\"/>"
                       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                       "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" "
                       "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>" +
                       std::string(kFixedOverrides)),
              std::string::npos);
    // Sheets run in numeric order, so 10 follows 9; sorted as text it would come right after 1.
    EXPECT_NE(xml.find("sheet9.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                       "<Override PartName=\"/xl/worksheets/sheet10.xml\""),
              std::string::npos);
    // Pins the tail of the part: last counted chartsheet, shared strings, then the list in its
    // given order. The repeated drawing is written twice, so a caller that wants one entry must
    // pass one.
    EXPECT_NE(xml.find("<Override PartName=\"/xl/chartsheets/sheet2.xml\" "
                       "ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml\"/>"
                       "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                       "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"drawing\"/>"
                       "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"drawing\"/>"
                       "<Override PartName=\"/docProps/custom.xml\" ContentType=\"custom\"/>"
                       "</Types>"),
              std::string::npos);
    // The listed chartsheet entry is dropped in favour of the counted one; otherwise the part
    // would have two overrides.
    EXPECT_EQ(xml.find("ContentType=\"chartsheet\""), std::string::npos);
}

constexpr const char* kCoreHead =
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
// Both stamps are constants when the properties carry no times, so the output does not depend on
// the clock. The closing tag is included because the stamps come last.
constexpr const char* kFixedStamps =
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-01T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2020-01-01T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";

TEST(WriteDocProps, Core) {
    // The second argument is the creator to fall back on when the properties name none. Further
    // down it is passed as "ignored" and must not show up, since "Ann" is set.
    EXPECT_EQ(write_core_xml(package::DocumentProperties{}, "belvo"),
              std::string(kDecl) + kCoreHead + "<dc:creator>belvo</dc:creator>" + kFixedStamps);
    package::DocumentProperties props;
    props.core.creator = "Ann";
    // The control character is dropped here, unlike in shared strings, where it turns into
    // _x0001_.
    props.core.title = "a<&\x01";
    props.core.description = "d";
    props.core.subject = "s";
    props.core.last_modified_by = "Bob";
    EXPECT_EQ(write_core_xml(props, "ignored"),
              std::string(kDecl) + kCoreHead +
                  "<dc:creator>Ann</dc:creator><dc:title>a&lt;&amp;</dc:title>"
                  "<dc:description>d</dc:description><dc:subject>s</dc:subject>"
                  "<cp:lastModifiedBy>Bob</cp:lastModifiedBy>" +
                  kFixedStamps);
}

TEST(WriteDocProps, AppCountsChartsheetTitles) {
    package::DocumentProperties props;
    props.app.company = "Co & Co";
    // The chartsheet title is counted along with the worksheets: the "Worksheets" heading says 3.
    // The vector size of 2 before it counts the label and the number, not the titles.
    const std::string_view titles[] = {"One", "Two", "Chart"};
    EXPECT_EQ(
        write_app_xml(props, titles),
        std::string(kDecl) +
            "\n<Properties "
            "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
            "<Application>belvo</Application><AppVersion>0.20</AppVersion>"
            "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant>"
            "<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>3</vt:i4>"
            "</vt:variant></vt:vector></HeadingPairs><TitlesOfParts>"
            "<vt:vector size=\"3\" baseType=\"lpstr\"><vt:lpstr>One</vt:lpstr>"
            "<vt:lpstr>Two</vt:lpstr><vt:lpstr>Chart</vt:lpstr></vt:vector></TitlesOfParts>"
            "<Company>Co &amp; Co</Company></Properties>");
    EXPECT_EQ(write_app_xml(package::DocumentProperties{}, titles).find("<Company>"),
              std::string::npos);
}

TEST(WriteDocProps, CustomProperties) {
    // Names are escaped as attributes and values as text, so the quote changes only in the name. A
    // raw tab in an attribute would be read back as a space, hence &#9;. The pid counts up from 2
    // in list order, and "2" is still written as a string value.
    const package::CustomProperty custom[] = {{"a\"b", "x\"y"}, {"tab\there", "2"}, {"c", "z<"}};
    EXPECT_EQ(write_custom_props_xml(custom),
              std::string(kDecl) +
                  "<Properties "
                  "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "docPropsVTypes\" xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "custom-properties\">"
                  "<property name=\"a&quot;b\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" "
                  "pid=\"2\"><vt:lpwstr>x\"y</vt:lpwstr></property>"
                  "<property name=\"tab&#9;here\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" "
                  "pid=\"3\"><vt:lpwstr>2</vt:lpwstr></property>"
                  "<property name=\"c\" fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" "
                  "pid=\"4\"><vt:lpwstr>z&lt;</vt:lpwstr></property></Properties>");
}

}  // namespace
}  // namespace belvo::write
