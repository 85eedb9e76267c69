// The ODS reader over packages built in the test: package checks, the outline (sheets,
// visibility, defined names), every value type, paragraph text, covered cells, repeats kept
// compact, grid limits and the expansion budget, and damaged content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/ods/address.hpp"
#include "reader/ods/content.hpp"
#include "reader/ods/xml_walk.hpp"
#include "reader/formats.hpp"
#include "reader/workbook.hpp"
#include "support/zip_builder.hpp"

namespace belvo::reader {
namespace {

constexpr const char* kSpreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";

// A package with `body` inside <office:spreadsheet> and `styles` as automatic styles.
std::string ods_package(const std::string& body, const std::string& styles = "",
                        const std::string& mimetype = kSpreadsheetType) {
    test::ZipBuilder zip;
    if (!mimetype.empty()) zip.add_stored("mimetype", mimetype);
    zip.add_deflated(
        "content.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:"
        "1.0\"><office:automatic-styles>" +
            styles + "</office:automatic-styles><office:body><office:spreadsheet>" + body +
            "</office:spreadsheet></office:body></office:document-content>");
    return zip.build();
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

Workbook open_book(const std::string& package) {
    auto wb = Workbook::open_bytes(bytes_of(package));
    if (!wb) throw std::runtime_error(wb.error().text());
    return std::move(*wb);
}

// The first sheet of a one-table package whose rows are `rows`.
PlatformResult<Range> load(const std::string& rows, HeaderRowSetting hr = {}) {
    Workbook wb =
        open_book(ods_package("<table:table table:name=\"S\">" + rows + "</table:table>"));
    return wb.worksheet_range("S", hr);
}

Range range_of(const std::string& rows, HeaderRowSetting hr = {}) {
    auto r = load(rows, hr);
    if (!r) throw std::runtime_error(r.error().text());
    return std::move(*r);
}

std::string error_of(const std::string& rows) {
    auto r = load(rows);
    return r ? std::string("no error") : r.error().text();
}

std::string row(const std::string& cells, const std::string& attrs = "") {
    return "<table:table-row" + attrs + ">" + cells + "</table:table-row>";
}

std::string cell(const std::string& attrs, const std::string& content = "") {
    return "<table:table-cell " + attrs + ">" + content + "</table:table-cell>";
}

// --- The tag walk ----------------------------------------------------------------------

// Tags are found 64 bytes at a time where that many remain: each tag is tried at every
// offset against those windows and near the end of the input, with '>', '/' and the other
// quote inside values, and values and names longer than a window.
TEST(OdsTagWalk, QuotedValuesNeverEndATag) {
    const std::string long_value(70, 'v');
    const std::string long_name = "x:" + std::string(70, 'n');
    struct Case {
        std::string markup;
        ods::TagKind kind;
        std::string name, attrs;
    };
    std::vector<Case> cases = {
        {"<text:p>", ods::TagKind::Open, "text:p", ""},
        {"</table:table-cell>", ods::TagKind::Close, "table:table-cell", ""},
        {"<a x=\"1>2\" y='a\"b>'>", ods::TagKind::Open, "a", " x=\"1>2\" y='a\"b>'"},
        {"<c v=\"a/b\"/>", ods::TagKind::SelfClosing, "c", " v=\"a/b\""},
        {"<p\n\tx='1'\r>", ods::TagKind::Open, "p", "\n\tx='1'\r"},
        {"<c a=\"" + long_value + ">'\" b=\"" + long_value + "\"/>", ods::TagKind::SelfClosing,
         "c", " a=\"" + long_value + ">'\" b=\"" + long_value + "\""},
        {"<" + long_name + " a=\">\">", ods::TagKind::Open, long_name, " a=\">\""},
        {"<" + long_name + "/>", ods::TagKind::SelfClosing, long_name, ""},
    };
    // White space up to a window's edge, then the tag's end or a value.
    for (std::size_t blanks = 60; blanks < 68; ++blanks) {
        const std::string space(blanks, ' ');
        cases.push_back({"<p" + space + ">", ods::TagKind::Open, "p", space});
        cases.push_back({"<p" + space + "a='>'>", ods::TagKind::Open, "p", space + "a='>'"});
    }
    for (const Case& c : cases) {
        for (std::size_t before = 0; before < 70; ++before) {
            for (const std::size_t after : {0, 1, 40, 100}) {
                SCOPED_TRACE(c.markup + " at " + std::to_string(before) + ", " +
                             std::to_string(after) + " after");
                const std::string xml =
                    std::string(before, 't') + c.markup + std::string(after, '>');
                const auto tag = ods::next_tag(xml, 0);
                ASSERT_TRUE(tag && *tag);
                EXPECT_EQ((**tag).kind, c.kind);
                EXPECT_EQ((**tag).name, c.name);
                EXPECT_EQ((**tag).attrs, c.attrs);
                EXPECT_EQ((**tag).begin, before);
                EXPECT_EQ((**tag).end, before + c.markup.size());
            }
        }
    }
    // A value that never closes, however far the input goes on.
    for (const std::size_t after : {0, 10, 200}) {
        const std::string xml = "<a x=\"1>" + std::string(after, '>') + "'";
        EXPECT_FALSE(ods::next_tag(xml, 0)) << after;
    }
}

// --- The package -----------------------------------------------------------------------

TEST(OdsOpen, PackageChecks) {
    const std::string table = "<table:table table:name=\"S\"/>";
    struct Case {
        std::string package;
        std::string error;  // empty: opens as ODS
    };
    test::ZipBuilder no_content;
    no_content.add_stored("mimetype", kSpreadsheetType);
    test::ZipBuilder encrypted;
    encrypted.add_stored("mimetype", kSpreadsheetType);
    encrypted.add_stored("content.xml", "\x8f\x03garbage");
    encrypted.add_deflated("META-INF/manifest.xml",
                           "<manifest:manifest><manifest:file-entry manifest:full-path=\"content."
                           "xml\"><manifest:encryption-data/></manifest:file-entry>"
                           "</manifest:manifest>");
    const std::vector<Case> cases = {
        {ods_package(table), ""},
        {ods_package(table, "", ""), ""},  // the media type is optional
        {ods_package(table, "", std::string(kSpreadsheetType) + "-template\n"), ""},
        {no_content.build(), "Ods error: not an ODS package (no content.xml)"},
        {ods_package(table, "", "application/vnd.oasis.opendocument.text"),
         "Ods error: not an ODS spreadsheet (media type "
         "\"application/vnd.oasis.opendocument.text\")"},
        {encrypted.build(), "Ods error: the workbook is encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto wb = Workbook::open_bytes(bytes_of(c.package));
        if (c.error.empty()) {
            ASSERT_TRUE(wb) << wb.error().text();
            EXPECT_EQ(wb->format(), WorkbookFormat::Ods);
            continue;
        }
        // The trial order drops the readers' own errors; asked for ODS, the reader says why.
        EXPECT_FALSE(wb);
        auto direct = reader::open_ods(
            std::make_shared<const std::vector<std::uint8_t>>(bytes_of(c.package)));
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error().text(), c.error);
    }
}

TEST(OdsOpen, ContentWithoutASpreadsheetOrCutShortIsRefused) {
    test::ZipBuilder text_doc;
    text_doc.add_deflated("content.xml", "<office:document-content><office:body><office:text>"
                                         "<text:p>hi</text:p></office:text></office:body>"
                                         "</office:document-content>");
    auto direct = reader::open_ods(
        std::make_shared<const std::vector<std::uint8_t>>(bytes_of(text_doc.build())));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().text(), "Ods error: content.xml: no spreadsheet body");

    test::ZipBuilder cut;
    cut.add_deflated("content.xml", "<office:document-content><office:body><office:spreadsheet>"
                                    "<table:table table:name=\"S\"><table:table-row>");
    direct =
        reader::open_ods(std::make_shared<const std::vector<std::uint8_t>>(bytes_of(cut.build())));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().text(), "Ods error: content.xml: the XML ends inside the table \"S\"");
}

// --- The outline ---------------------------------------------------------------------------

TEST(OdsOutline, SheetsVisibilityAndDefinedNamesInDocumentOrder) {
    const std::string styles =
        "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties "
        "table:display=\"true\"/></style:style>"
        "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties "
        "table:display=\"false\"/></style:style>"
        // A cell style of the same name hides nothing.
        "<style:style style:name=\"ce1\" style:family=\"table-cell\"><style:table-properties "
        "table:display=\"false\"/></style:style>";
    const std::string body =
        "<table:table table:name=\"Shown\" table:style-name=\"ta1\">" +
        row("<table:table-cell><table:table table:name=\"Inner\"/></table:table-cell>") +
        "<table:named-expressions><table:named-range table:name=\"Local\" "
        "table:cell-range-address=\"$Shown.$A$1\"/></table:named-expressions></table:table>"
        "<table:table table:name=\"By style\" table:style-name=\"ta2\"/>"
        "<table:table table:name=\"By attribute\" table:display=\"false\"/>"
        "<table:table table:name=\"Cell style\" table:style-name=\"ce1\"/>"
        "<table:table table:name=\"R&amp;D\"/>"
        "<table:named-expressions>"
        "<table:named-range table:name=\"Block\" table:base-cell-address=\"$Shown.$A$1\" "
        "table:cell-range-address=\"$Shown.$A$1:.$B$2\"/>"
        "<table:named-expression table:name=\"Twice\" "
        "table:expression=\"of:=SUM([$'By style'.$A$1:.$A$3];[.B1])*2&amp;&quot;;[x]&quot;\"/>"
        "</table:named-expressions>";
    Workbook wb = open_book(ods_package(body, styles));
    const std::vector<SheetInfo> sheets = {{"Shown", SheetVisibility::Visible},
                                           {"By style", SheetVisibility::Hidden},
                                           {"By attribute", SheetVisibility::Hidden},
                                           {"Cell style", SheetVisibility::Visible},
                                           {"R&D", SheetVisibility::Visible}};
    EXPECT_EQ(wb.sheets(), sheets);
    const std::vector<DefinedName> names = {
        {"Local", "Shown!$A$1"},
        {"Block", "Shown!$A$1:$B$2"},
        {"Twice", "SUM('By style'!$A$1:$A$3,B1)*2&\";[x]\""},
    };
    EXPECT_EQ(wb.defined_names(), names);
}

// A large part is outlined in pieces on the worker pool; tables, styles and names that
// straddle the cuts, names inside tables, tables nested in cells and comments holding '<'
// (where a cut may fall) must give the outline of one walk.
TEST(OdsOutline, LargePartsOutlineInPiecesAsAWhole) {
    for (const bool comments : {false, true}) {
        SCOPED_TRACE(comments);
        std::string content =
            "<office:document-content><office:automatic-styles><style:style style:name=\"h\" "
            "style:family=\"table\"><style:table-properties table:display=\"false\"/>"
            "</style:style></office:automatic-styles><office:body><office:spreadsheet>";
        std::vector<std::string> bodies;
        std::vector<DefinedName> names;
        for (int t = 0; t < 5; ++t) {
            std::string body;
            while (body.size() < ods::kChunkBytes * 3 / 4) {
                body += row(cell("office:value-type=\"float\" office:value=\"1\"") +
                            cell("", "<table:table table:name=\"nested\"><table:table-row/>"
                                     "</table:table>"));
                if (comments) body += "<!-- <a> < <<table:table> -->";
                if (t == 2 && body.size() > ods::kChunkBytes / 3 && names.empty()) {
                    body += "<table:named-expressions><table:named-range table:name=\"L\" "
                            "table:cell-range-address=\"$T2.$A$1\"/></table:named-expressions>";
                    names.push_back({"L", "T2!$A$1"});
                }
            }
            content += "<table:table table:name=\"T" + std::to_string(t) + "\"" +
                       (t % 2 ? " table:style-name=\"h\"" : "") + ">";
            bodies.push_back(body);
            content += body + "</table:table>";
        }
        content += "<table:named-expressions><table:named-range table:name=\"G\" "
                   "table:cell-range-address=\"$T4.$B$2\"/></table:named-expressions>"
                   "</office:spreadsheet></office:body></office:document-content>";
        names.push_back({"G", "T4!$B$2"});
        auto outline = ods::read_outline(content);
        ASSERT_TRUE(outline) << outline.error().text();
        ASSERT_EQ(outline->tables.size(), 5u);
        for (std::size_t t = 0; t < 5; ++t) {
            const ods::TableOutline& table = outline->tables[t];
            EXPECT_EQ(table.name, "T" + std::to_string(t));
            EXPECT_EQ(table.hidden, t % 2 == 1);
            EXPECT_EQ(content.substr(table.body_begin, table.body_end - table.body_begin),
                      bodies[t]);
        }
        EXPECT_EQ(outline->names, names);
    }
}

TEST(OdsOutline, AddressesBecomeA1Text) {
    struct Case {
        const char* ods;
        const char* a1;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"$Sheet1.$A$1:.$B$2", "Sheet1!$A$1:$B$2"},
             {"Sheet1.A1", "Sheet1!A1"},
             {".A1:.C3", "A1:C3"},
             {"$Sheet1.A1:$Sheet3.B2", "Sheet1:Sheet3!A1:B2"},
             {"$Sheet1.A1:$Sheet1.B2", "Sheet1!A1:B2"},
             {"$'It''s a.b'.$C$3", "'It''s a.b'!$C$3"},
             {"$S.A1 $S.B2:.C3", "S!A1,S!B2:C3"},
         }) {
        EXPECT_EQ(ods::range_address_to_a1(c.ods), c.a1) << c.ods;
    }
    EXPECT_EQ(ods::formula_to_a1("of:=IF([.A1]>0;\"a;[b]\";[$S.B2])"), "IF(A1>0,\"a;[b]\",S!B2)");
    EXPECT_EQ(ods::formula_to_a1("[$Formulas.$A$2]*2"), "Formulas!$A$2*2");
    EXPECT_EQ(ods::formula_to_a1("of:=$$First*$$Second&\"$$\""), "First*Second&\"$$\"");
    EXPECT_EQ(ods::formula_to_a1("=1+[.A1"), "1+A1");  // an unclosed bracket ends the text
}

// --- Cells ---------------------------------------------------------------------------------

Cell date(double serial) {
    return Cell::from_datetime({serial, DateTimeKind::DateTime, false});
}
Cell span(double days) {
    return Cell::from_datetime({days, DateTimeKind::TimeDelta, false});
}

TEST(OdsCells, ValueTypes) {
    struct Case {
        std::string xml;
        Cell expected;
    };
    const std::vector<Case> cases = {
        {cell("office:value-type=\"float\" office:value=\"42\"", "<text:p>42,00</text:p>"),
         Cell::from_int(42)},
        {cell("office:value-type=\"float\" office:value=\"-1.5E+3\""), Cell::from_int(-1500)},
        {cell("office:value-type=\"float\" office:value=\"9007199254740992\""),
         Cell::from_int(9007199254740992)},
        {cell("office:value-type=\"float\" office:value=\"9007199254740994\""),
         Cell::from_float(9007199254740994.0)},
        {cell("office:value-type=\"float\" office:value=\"2.5\""), Cell::from_float(2.5)},
        {cell("office:value-type=\"percentage\" office:value=\"0.25\""), Cell::from_float(0.25)},
        {cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"3\""),
         Cell::from_int(3)},
        // Dates and times as the serials of the 1900 system, whose phantom 29 February
        // shifts the days before 1900-03-01 by one.
        {cell("office:value-type=\"date\" office:date-value=\"2024-03-01\"",
              "<text:p>01.03.24</text:p>"),
         date(45352)},
        {cell("office:value-type=\"date\" office:date-value=\"2024-03-01T10:30:00\""),
         date(45352.4375)},
        {cell("office:value-type=\"date\" office:date-value=\"1900-03-01\""), date(61)},
        {cell("office:value-type=\"date\" office:date-value=\"1900-02-28T12:00:00\""),
         date(59.5)},
        {cell("office:value-type=\"date\" office:date-value=\"1899-12-29\""), date(-2)},
        {cell("office:value-type=\"time\" office:time-value=\"PT36H00M00S\""), span(1.5)},
        {cell("office:value-type=\"time\" office:time-value=\"-PT01H30M00S\""),
         span(-0.0625)},
        {cell("office:value-type=\"time\" office:time-value=\"P2DT0H0M43.2S\""),
         span(2.0005)},
        // Forms a serial cannot hold stay ISO text.
        {cell("office:value-type=\"date\" office:date-value=\"12024-03-01\""),
         Cell::from_iso_datetime("12024-03-01")},
        {cell("office:value-type=\"time\" office:time-value=\"P1Y\""),
         Cell::from_iso_duration("P1Y")},
        {cell("office:value-type=\"boolean\" office:boolean-value=\"true\""),
         Cell::from_bool(true)},
        {cell("office:value-type=\"boolean\" office:boolean-value=\"false\""),
         Cell::from_bool(false)},
        {cell("office:value-type=\"string\"", "<text:p>a &amp; b</text:p>"),
         Cell::from_string("a & b")},
        // The value attribute wins over the displayed paragraphs.
        {cell("office:value-type=\"string\" office:string-value=\"x&lt;y\"", "<text:p>z</text:p>"),
         Cell::from_string("x<y")},
        {cell("office:value-type=\"string\"", "<text:p/>"), Cell::from_string("")},
        // Text without a value type is text; nothing at all is an empty cell.
        {cell("", "<text:p>plain</text:p>"), Cell::from_string("plain")},
        {cell("table:style-name=\"ce1\""), Cell::empty()},
        {cell("office:value-type=\"float\"", "<text:p>no value</text:p>"),
         Cell::from_string("no value")},
        // Error results, marked by LibreOffice's own value type.
        {cell("table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
              "calcext:value-type=\"error\"",
              "<text:p>#DIV/0!</text:p>"),
         Cell::from_error(CellErrorType::Div0)},
        {cell("office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"error\"",
              "<text:p>#N/A</text:p>"),
         Cell::from_error(CellErrorType::NA)},
        {cell("calcext:value-type=\"error\"", "<text:p>Err:502</text:p>"),
         Cell::from_error(CellErrorType::Value)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const Range r = range_of(row(c.xml));
        EXPECT_EQ(r.get(0, 0), c.expected);
        EXPECT_EQ(r.cell_count(), c.expected.is_empty() ? 0u : 1u);
    }
}

TEST(OdsCells, ParagraphText) {
    struct Case {
        std::string content;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"<text:p>one</text:p><text:p>two</text:p><text:p/>", "one\ntwo\n"},
        {"<text:p><text:s text:c=\"3\"/>a<text:s/>b<text:tab/>c<text:line-break/>d</text:p>",
         "   a b\tc\nd"},
        // Spans and links are text; annotations, notes and frames are not.
        {"<office:annotation><text:p>note</text:p></office:annotation><text:p>a<text:span>b"
         "<text:a>c</text:a></text:span><text:note><text:note-citation>1</text:note-citation>"
         "<text:note-body><text:p>foot</text:p></text:note-body></text:note>"
         "<draw:frame><draw:text-box><text:p>box</text:p></draw:text-box></draw:frame></text:p>",
         "abc1"},
        // Character data keeps its white space as written, as LibreOffice reads it back.
        {"<text:p>styles     and multiple spaces:  </text:p>", "styles     and multiple spaces:  "},
        {"<text:p>\n  a \t\n b  </text:p>", "\n  a \t\n b  "},
        {"<text:p>x <text:span> y</text:span></text:p>", "x  y"},
        // The indentation of pretty-printed markup is one blank between texts, nothing at
        // the ends, inside a paragraph as between paragraphs.
        {"<text:p>\n  <text:span>a</text:span>\n  <text:span>b</text:span>\n</text:p>\n  "
         "<text:p>\n\t<text:span>c </text:span>\n\t<text:s/>\n</text:p>",
         "a b\nc  "},
        {"<text:p><![CDATA[<raw> & ]]>z</text:p>", "<raw> & z"},
        // A table inside the cell is not the cell's text, nor are its rows the sheet's.
        {"<text:p>top</text:p><table:table><table:table-row><table:table-cell "
         "office:value-type=\"string\"><text:p>in</text:p></table:table-cell></table:table-row>"
         "</table:table>",
         "top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Range r = range_of(row(cell("office:value-type=\"string\"", c.content)) +
                                 row(cell("office:value-type=\"float\" office:value=\"1\"")));
        EXPECT_EQ(r.get(0, 0), Cell::from_string(c.text));
        EXPECT_EQ(r.get(1, 0), Cell::from_int(1));
        EXPECT_EQ(r.height(), 2u);
    }
}

TEST(OdsCells, CoveredAndSpannedCellsKeepTheirPlaces) {
    const Range r = range_of(
        row(cell("table:number-columns-spanned=\"2\" table:number-rows-spanned=\"2\" "
                 "office:value-type=\"string\"",
                 "<text:p>merged</text:p>") +
            "<table:covered-table-cell/>" +
            cell("office:value-type=\"float\" office:value=\"3\"")) +
        row("<table:covered-table-cell table:number-columns-repeated=\"2\"/>"
            "<table:covered-table-cell office:value-type=\"float\" office:value=\"4\"/>"));
    EXPECT_EQ(r.get(0, 0), Cell::from_string("merged"));
    EXPECT_EQ(r.get(0, 1), Cell::empty());
    EXPECT_EQ(r.get(0, 2), Cell::from_int(3));
    EXPECT_EQ(r.get(1, 2), Cell::from_int(4));
}

TEST(OdsCells, RepeatsAndHeaderRowSettings) {
    const std::string rows =
        row("<table:table-cell table:number-columns-repeated=\"5\"/>", 
            " table:number-rows-repeated=\"2\"") +
        "<table:table-row-group><table:table-header-rows>" +
        row("<table:table-cell/>" +
            cell("office:value-type=\"float\" office:value=\"7\" "
                 "table:number-columns-repeated=\"3\"") +
            cell("office:value-type=\"string\"", "<text:p>t</text:p>"),
            " table:number-rows-repeated=\"2\"") +
        "</table:table-header-rows></table:table-row-group>" +
        "<table:table-row table:number-rows-repeated=\"3\"/>" +
        row(cell("office:value-type=\"boolean\" office:boolean-value=\"true\""));
    const Range first = range_of(rows);
    EXPECT_EQ(first.start_row(), 2u);
    EXPECT_EQ(first.start_col(), 0u);
    EXPECT_EQ(first.end_row(), 7u);
    EXPECT_EQ(first.end_col(), 4u);
    EXPECT_EQ(first.cell_count(), 9u);
    for (std::uint64_t r = 0; r < 2; ++r) {
        for (std::uint64_t c = 1; c < 4; ++c)
            EXPECT_EQ(first.get(r, c), Cell::from_int(7));
        EXPECT_EQ(first.get(r, 4), Cell::from_string("t"));
    }
    EXPECT_EQ(first.get(5, 0), Cell::from_bool(true));

    const Range fixed = range_of(rows, HeaderRowSetting::at_row(0));
    EXPECT_EQ(fixed.start_row(), 0u);
    EXPECT_EQ(fixed.get(2, 1), Cell::from_int(7));
    EXPECT_EQ(range_of(rows, HeaderRowSetting::at_row(3)).cell_count(), 5u);
}

// Rows repeated thousands of times are stored copy by copy, the builder grown for a group's
// copies at once: every copy holds its row's cells, text included, and no other row's (the
// rows of odd groups start one column later).
TEST(OdsCells, RowsRepeatedThousandsOfTimesHoldEveryCopy) {
    const auto valued = [](int i, int repeat) {
        return row(std::string(i % 2 == 1 ? "<table:table-cell/>" : "") +
                       cell("office:value-type=\"float\" office:value=\"" + std::to_string(i) +
                            "\" table:number-columns-repeated=\"2\"") +
                       cell("office:value-type=\"string\"", "<text:p>t" + std::to_string(i) +
                                                                 "</text:p>"),
                   " table:number-rows-repeated=\"" + std::to_string(repeat) + "\"");
    };
    const int repeats[] = {3000, 1, 5000, 2500, 7};
    std::string rows;
    for (int i = 0; i < 5; ++i) rows += valued(i, repeats[i]);
    const Range r = range_of(rows);
    std::uint64_t first = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::uint64_t col = i % 2;
        for (const std::uint64_t at : {first, first + repeats[i] - 1}) {
            EXPECT_EQ(r.get(at, col + 1), Cell::from_int(i));
            EXPECT_EQ(r.get(at, col + 2), Cell::from_string("t" + std::to_string(i)));
        }
        first += repeats[i];
    }
    EXPECT_EQ(r.height(), first);
    EXPECT_EQ(r.cell_count(), 3 * first);
}

TEST(OdsCells, GridPaddingLoadsFastAndSparse) {
    // As producers pad a sheet: every row holds an empty cell repeated across the grid.
    const std::string padding = row("<table:table-cell table:number-columns-repeated=\"16384\"/>",
                                    " table:number-rows-repeated=\"1048575\"");
    // A reader that walked the repeated cells one by one would run for hours, past the test
    // runner's limit; no clock is read.
    const Range r =
        range_of(row(cell("office:value-type=\"float\" office:value=\"1\"")) + padding);
    EXPECT_EQ(r.cell_count(), 1u);
    EXPECT_EQ(r.height(), 1u);

    // A value in the last cell of the grid is still on it.
    const Range corner = range_of(
        "<table:table-row table:number-rows-repeated=\"1048575\"/>" +
        row("<table:table-cell table:number-columns-repeated=\"16383\"/>" +
            cell("office:value-type=\"float\" office:value=\"2\"")));
    EXPECT_EQ(corner.start_row(), 1048575u);
    EXPECT_EQ(corner.start_col(), 16383u);
    EXPECT_EQ(corner.cell_count(), 1u);
}

TEST(OdsCells, ValuesBeyondTheGridOrBudgetAreRefused) {
    const std::string one = cell("office:value-type=\"float\" office:value=\"1\"");
    struct Case {
        std::string rows;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"<table:table-row table:number-rows-repeated=\"1048576\"/>" + row(one),
         "Ods error: worksheet \"S\": row 1048577 lies beyond row 1048576"},
        {row(one, " table:number-rows-repeated=\"1048577\""),
         "Ods error: worksheet \"S\": row 1 and its repeats lie beyond row 1048576"},
        {row("<table:table-cell table:number-columns-repeated=\"16384\"/>" + one),
         "Ods error: worksheet \"S\": cell at row 1, column 16385 lies beyond column XFD"},
        {row(cell("office:value-type=\"float\" office:value=\"1\" "
                  "table:number-columns-repeated=\"16385\"")),
         "Ods error: worksheet \"S\": cell A1 and its repeats lie beyond column XFD"},
        {row(cell("office:value-type=\"float\" office:value=\"x1\"")),
         "Ods error: worksheet \"S\": invalid number \"x1\" in cell A1"},
        {row("<table:table-cell/>" +
             cell("office:value-type=\"boolean\" office:boolean-value=\"yes\"")),
         "Ods error: worksheet \"S\": invalid boolean \"yes\" in cell B1"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.rows), c.error);

    // A few hundred bytes that ask for every cell of the grid, or for gigabytes of blanks.
    const std::string all = row(cell("office:value-type=\"float\" office:value=\"1\" "
                                     "table:number-columns-repeated=\"16384\""),
                                " table:number-rows-repeated=\"1048576\"");
    EXPECT_NE(error_of(all).find("repeated cells and spaces take more than"), std::string::npos);
    std::string blanks;
    for (int i = 0; i < 40; ++i) blanks += "<text:s text:c=\"4000000000\"/>";
    EXPECT_NE(error_of(row(cell("", "<text:p>" + blanks + "</text:p>"))).find("take more than"),
              std::string::npos);
}

// Bodies of several chunks are read in parallel; each chunk must begin at the row the rows
// before it end at, repeats and row groups included, and a cut that falls inside a cell's
// nested table must not be taken for a row.
TEST(OdsCells, LargeBodiesReadInChunksAsAWhole) {
    const std::string padding(200, ' ');
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        std::string body;
        std::uint64_t next_row = 0;
        std::vector<std::pair<std::uint64_t, std::int64_t>> expected;  // row of each value
        for (int i = 0; body.size() < 3 * ods::kChunkBytes; ++i) {
            const bool group = i % 50 == 0;
            if (group) body += "<table:table-row-group>";
            const int repeat = i % 7 == 0 ? 3 : 1;
            std::string cells = cell("office:value-type=\"float\" office:value=\"" +
                                     std::to_string(i) + "\"");
            if (nested) {
                // Each cell holds a table whose rows are not the sheet's.
                cells += cell("", "<table:table><table:table-row><table:table-cell "
                                  "office:value-type=\"float\" office:value=\"-1\"/>"
                                  "</table:table-row>" + padding + "</table:table>");
            }
            body += row(cells, " table:number-rows-repeated=\"" + std::to_string(repeat) + "\"");
            for (int k = 0; k < repeat; ++k) expected.push_back({next_row++, i});
            body += "<table:table-row table:number-rows-repeated=\"2\"/>" + padding;
            next_row += 2;
            if (group) body += "</table:table-row-group>";
        }
        RangeBuilder builder;
        ASSERT_TRUE(ods::read_table(body, builder));
        const Range r = std::move(builder).finish(HeaderRowSetting::at_row(0));
        ASSERT_EQ(r.cell_count(), expected.size());
        for (const auto& [at, value] : expected)
            ASSERT_EQ(r.get(at, 0), Cell::from_int(value)) << at;
        EXPECT_EQ(r.get(1, 1), Cell::empty());
    }
}

// A chunk counts its rows from 0 and is moved to its true rows afterwards: its errors must
// still name the cell where it lies in the sheet, and rows that pass the grid only once moved
// must still be refused.
TEST(OdsCells, ChunksReportErrorsAtTheirTrueRows) {
    const std::string one = cell("office:value-type=\"float\" office:value=\"1\"");
    const std::string bad = cell("office:value-type=\"float\" office:value=\"x1\"");
    const std::string gap(2 * ods::kChunkBytes + 1000, ' ');
    const auto sheet = [&](const std::string& empty_rows, const std::string& tail) {
        return row(one) + "<table:table-row table:number-rows-repeated=\"" + empty_rows +
               "\"/>" + gap + tail;
    };
    std::string beyond;
    for (int i = 0; i < 10; ++i) beyond += row(one);
    struct Case {
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {sheet("1048570", beyond), "row 1048577 lies beyond row 1048576"},
        {sheet("1000", row(one) + row(one) + row(bad)), "invalid number \"x1\" in cell A1004"},
    };
    for (const Case& c : cases) {
        RangeBuilder builder;
        const auto read = ods::read_table(c.body, builder);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, PlatformError::Kind::Ods);
        EXPECT_EQ(read.error().message, c.error);
    }
    RangeBuilder builder;
    ASSERT_TRUE(ods::read_table(sheet("1000", row(one) + row(one)), builder));
    const Range r = std::move(builder).finish(HeaderRowSetting::at_row(0));
    EXPECT_EQ(r.cell_count(), 3u);
    EXPECT_EQ(r.get(1002, 0), Cell::from_int(1));
}

// A cell's attributes read as every walk of a tag reads them: a value without quotes refuses
// the cell, naming it, where a walk of its own would stop and drop the values after it.
TEST(OdsCells, AnUnquotedValueRefusesItsCell) {
    const auto read = load(row(cell("office:value-type=float office:value=\"1\"")));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message,
              "worksheet \"S\": unquoted value of attribute office:value-type in tag <table-cell> "
              "in cell A1");
    EXPECT_EQ(range_of(row(cell("office:value-type = 'float' office:value=\"1\""))).get(0, 0),
              Cell::from_int(1));
}

// The part inflated at open serves the first load; every later load inflates it again.
TEST(OdsCells, RepeatedLoadsReadTheSame) {
    const std::string one = cell("office:value-type=\"float\" office:value=\"1\"");
    Workbook wb = open_book(ods_package(
        "<table:table table:name=\"A\">" + row(one) +
        "</table:table><table:table table:name=\"B\">" +
        row(cell("office:value-type=\"string\"", "<text:p>b</text:p>")) + "</table:table>"));
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, Cell>>{{"A", Cell::from_int(1)},
                                                       {"B", Cell::from_string("b")}}) {
            auto r = wb.worksheet_range(name);
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->get(0, 0), value) << name << round;
        }
    }
}

TEST(OdsCells, DamagedContentNeverCrashes) {
    // Every cut of a sheet with each kind of markup: refused or read, never more.
    const std::string body =
        "<table:table table:name=\"S\"><!-- c --><table:table-column/>" +
        row(cell("office:value-type=\"string\"", "<text:p>a<text:s text:c=\"2\"/>b</text:p>") +
                cell("office:value-type=\"float\" office:value=\"1\" "
                     "table:number-columns-repeated=\"2\"") +
                "<table:covered-table-cell/>",
            " table:number-rows-repeated=\"2\"") +
        "<table:named-expressions><table:named-range table:name=\"N\" "
        "table:cell-range-address=\"$S.A1\"/></table:named-expressions></table:table>";
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        test::ZipBuilder zip;
        zip.add_deflated("content.xml", "<office:document-content><office:body>"
                                        "<office:spreadsheet>" +
                                            body.substr(0, cut));
        auto wb = Workbook::open_bytes(bytes_of(zip.build()));
        if (!wb) continue;
        for (const auto& sheet : wb->sheets()) (void)wb->worksheet_range(sheet.name);
    }
}

}  // namespace
}  // namespace belvo::reader
