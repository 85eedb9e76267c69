// The workbook-reader platform over XLSX packages built in the test: opening by path and by
// bytes with the format trial order, sheets and defined names, every cell kind, dates in both
// date systems, header-row settings, tables, grid limits and a sparse corner-to-corner sheet.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reader/workbook.hpp"
#include "reader/number_formats.hpp"
#include "reader/xlsx/sheet_data.hpp"
#include "support/zip_builder.hpp"
#include "package/scan/shared_strings.hpp"

// Fixtures name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace belvo::reader {
namespace {

// Serves two purposes: it is the namespace bound to the r prefix on the workbook element, and the
// stem of relationship types in rel(), which adds the slash itself. A trailing slash here would
// break both.
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One sheet of a fixture. The strings are pasted into the XML as they stand, so text must already
// be escaped: a sheet to be called "Hid & den" is given as "Hid &amp; den".
struct SheetSpec {
    std::string name;
    std::string sheet_data;  // the content of <sheetData>; ignored for chart sheets
    std::string state;       // "" for visible
    std::string after;       // XML after </sheetData> (tableParts)
    // The order here only decides the order in which the parts and relationships are written. The
    // order the reader reports comes from the tablePart elements in `after`, and an id given here
    // is reached only if one of them names it.
    std::vector<std::pair<std::string, std::string>> tables;  // r:id, table part XML
    bool chart = false;
};

// One workbook of a fixture. Optional parts are written only when their fields are filled, so a
// plain spec also exercises a package that has no shared strings and no styles.
struct BookSpec {
    std::vector<SheetSpec> sheets;
    std::string shared_strings;   // <si> items; no part when empty
    std::string num_fmts;         // <numFmt> elements
    // The position in this vector is the style number a cell names in its s attribute. With {0,
    // 14, 46}, a cell with s="2" gets format 46.
    std::vector<int> xf_formats;  // numFmtId of each cellXfs entry
    bool date1904 = false;
    std::string defined_names;  // <definedName> elements
};

// Builds one Relationship element. The target is resolved relative to the folder of the part that
// owns the relationships, which is why callers pass "worksheets/sheet1.xml" from the workbook but
// "../tables/..." from a worksheet.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + type + "\" Target=\"" +
           target + "\"/>";
}

// Turns a spec into the bytes of a zip package. Sheet i is numbered i + 1 throughout: in sheetId,
// in its relationship id and in its part name. The workbook XML and its relationships grow as the
// parts are added and are written last, because the shared strings and styles parts still add
// relationships after the sheet loop.
std::string build_xlsx(const BookSpec& spec) {
    test::ZipBuilder zip;
    zip.add_deflated("[Content_Types].xml", "<Types/>");
    zip.add_deflated(
        "_rels/.rels",
        "<Relationships>" + rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>");
    std::string wb = std::string("<?xml version=\"1.0\"?><workbook xmlns:r=\"") + kRelNs + "\">";
    if (spec.date1904) wb += "<workbookPr date1904=\"1\"/>";
    wb += "<sheets>";
    std::string wb_rels = "<Relationships>";
    for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
        const SheetSpec& s = spec.sheets[i];
        const std::string n = std::to_string(i + 1);
        wb += "<sheet name=\"" + s.name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
              (s.state.empty() ? "" : " state=\"" + s.state + "\"") + "/>";
        // A chart sheet takes a number and a place in the sheet list like the others, but the
        // `continue` means that its sheet_data, after and tables fields are not written.
        if (s.chart) {
            wb_rels += rel("rId" + n, "chartsheet", "chartsheets/sheet" + n + ".xml");
            zip.add_deflated("xl/chartsheets/sheet" + n + ".xml",
                             "<chartsheet><drawing/></chartsheet>");
            continue;
        }
        wb_rels += rel("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        // The declared dimension is A1 whatever the sheet holds. Tests with more cells therefore
        // pass only if the range is measured from the cells and not taken from this element.
        zip.add_deflated("xl/worksheets/sheet" + n + ".xml",
                         "<worksheet><dimension ref=\"A1\"/><sheetData>" + s.sheet_data +
                             "</sheetData>" + s.after + "</worksheet>");
        if (!s.tables.empty()) {
            std::string srels = "<Relationships>";
            for (const auto& [id, xml] : s.tables) {
                // Relationship ids are local to a sheet, so two sheets may both use rId1. Putting
                // the sheet name in the part name keeps them apart, as in table_First_rId1.xml and
                // table_Third_rId1.xml. The name becomes part of a path here, so a sheet with
                // tables needs a plain one.
                const std::string part = "table_" + s.name + "_" + id + ".xml";
                srels += rel(id, "table", "../tables/" + part);
                zip.add_deflated("xl/tables/" + part, xml);
            }
            zip.add_deflated("xl/worksheets/_rels/sheet" + n + ".xml.rels",
                             srels + "</Relationships>");
        }
    }
    wb += "</sheets>";
    if (!spec.defined_names.empty())
        wb += "<definedNames>" + spec.defined_names + "</definedNames>";
    wb += "</workbook>";
    if (!spec.shared_strings.empty()) {
        // The ids rIdS and rIdT end in letters and so cannot clash with the numbered ids of the
        // sheets, however many there are.
        wb_rels += rel("rIdS", "sharedStrings", "sharedStrings.xml");
        zip.add_deflated("xl/sharedStrings.xml", "<sst>" + spec.shared_strings + "</sst>");
    }
    if (!spec.xf_formats.empty() || !spec.num_fmts.empty()) {
        wb_rels += rel("rIdT", "styles", "styles.xml");
        // The xf inside cellStyleXfs is a decoy with a date format. A reader that counted it among
        // the cellXfs entries would shift the style numbers by one, and a cell with s="0" would
        // turn into a date.
        std::string styles =
            "<styleSheet><numFmts>" + spec.num_fmts +
            "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
        for (int id : spec.xf_formats) {
            styles += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\"><alignment/></xf>";
        }
        zip.add_deflated("xl/styles.xml", styles + "</cellXfs></styleSheet>");
    }
    zip.add_deflated("xl/workbook.xml", wb);
    zip.add_deflated("xl/_rels/workbook.xml.rels", wb_rels + "</Relationships>");
    return zip.build();
}

// Copies the characters one for one into unsigned bytes. Zip data holds zero bytes and bytes above
// 127, so the copy goes by the string's length and not up to a terminator.
std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Opens a fixture that is expected to be good. A failure is thrown with the reader's own message,
// so a broken fixture fails the test that built it. Tests about opening errors call Workbook
// directly and look at the result.
Workbook open(const BookSpec& spec) {
    auto wb = Workbook::open_bytes(bytes_of(build_xlsx(spec)));
    if (!wb) throw std::runtime_error(wb.error().text());
    return std::move(*wb);
}

// Loads the first sheet with owned text. The workbook is destroyed when this returns, so callers
// read their cells after it has gone; a range that still leaned on the workbook could not be
// handed out like this. The name is taken from the opened workbook, where entities are already
// decoded.
Range sheet_range(const BookSpec& spec, HeaderRowSetting hr = {}) {
    Workbook wb = open(spec);
    auto r = wb.worksheet_range(wb.sheets().at(0).name, hr);
    if (!r) throw std::runtime_error(r.error().text());
    return std::move(*r);
}

// Gives the message of a failed sheet load, or "no error" when the load succeeds, so that a
// comparison with the expected message fails readably instead of throwing. A failure to open the
// workbook itself still throws.
std::string sheet_error(const std::string& sheet_data) {
    Workbook wb = open({.sheets = {{.name = "S", .sheet_data = sheet_data}}});
    auto r = wb.worksheet_range("S");
    return r ? std::string("no error") : r.error().text();
}

// A scratch directory that lives as long as the object. Its name depends only on the process id,
// so two objects alive in one process would share a directory and the first to be destroyed would
// empty it for both. Keep to one at a time.
class TempDir {
  public:
    TempDir() {
        path_ =
            std::filesystem::temp_directory_path() / ("belvo_reader_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& content) const {
        const auto p = path_ / name;
        // Binary mode keeps zip bytes unchanged on disk. The stream is a temporary that is closed
        // at the end of this statement, so the file is complete before its path is returned.
        // Writing to the same name again replaces the old content.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string write_dir(const std::string& name) const {
        const auto p = path_ / name;
        std::filesystem::create_directories(p);
        return p.string();
    }

  private:
    std::filesystem::path path_;
};

// The smallest useful workbook: one sheet with the integer 7 in A1, shared by the tests that care
// about how a file is opened and not about its cells.
const BookSpec kSmallBook = {
    .sheets = {{.name = "Data", .sheet_data = "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"}}};

// --- Opening -------------------------------------------------------------------------------

TEST(ReaderOpen, PathFormatFollowsTheExtension) {
    TempDir dir;
    const std::string book = build_xlsx(kSmallBook);
    struct Case {
        const char* file;
        bool opens;
        const char* error;
    };
    // The same XLSX bytes are written under every name, so only the extension differs between the
    // cases. A recognised extension commits to its reader: the last three fail with that reader's
    // error, even though the trial order would have found a workbook in these bytes.
    const Case cases[] = {
        {"book.xlsx", true, ""},
        {"book.xlsm", true, ""},
        // Not a recognised extension (case matters): the trial order reaches XLSX.
        {"book.XLSX", true, ""},
        {"book", true, ""},
        {"book.ods", false, "Ods error: not an ODS package (no content.xml)"},
        {"book.xls", false, "Xls error: not a compound file (invalid signature)"},
        {"book.xlsb", false, "Xlsb error: not an XLSB package (no xl/workbook.bin)"},
    };
    for (const Case& c : cases) {
        auto wb = Workbook::open_path(dir.write(c.file, book));
        EXPECT_EQ(wb.has_value(), c.opens) << c.file;
        if (wb) {
            EXPECT_TRUE(wb->is_xlsx());
            EXPECT_EQ(wb->sheets().at(0).name, "Data");
        } else {
            EXPECT_EQ(wb.error().text(), c.error) << c.file;
        }
    }
}

TEST(ReaderOpen, UnknownContentCannotBeDetected) {
    TempDir dir;
    test::ZipBuilder not_a_workbook;
    not_a_workbook.add_stored("hello.txt", "hi");
    // Three kinds of unusable content: nothing at all, text that is not a zip, and a sound zip
    // with no workbook inside. The last shows that being a zip is not enough to count as XLSX
    // during detection. The .bin extension leaves the path version to the trial order, so both
    // ways of opening must end in the same failure.
    for (const std::string& content :
         {std::string(), std::string("plain text, no workbook"), not_a_workbook.build()}) {
        auto by_path = Workbook::open_path(dir.write("data.bin", content));
        ASSERT_FALSE(by_path.has_value());
        EXPECT_EQ(by_path.error().text(), "Cannot detect file format");
        auto by_bytes = Workbook::open_bytes(bytes_of(content));
        ASSERT_FALSE(by_bytes.has_value());
        EXPECT_EQ(by_bytes.error().kind, PlatformError::Kind::CannotDetectFormat);
    }
    // With the XLSX extension, the XLSX reader's own error is the result.
    auto wb = Workbook::open_path(dir.write("data.xlsx", not_a_workbook.build()));
    ASSERT_FALSE(wb.has_value());
    EXPECT_EQ(wb.error().text(),
              "Xlsx error: not an XLSX package: no workbook part xl/workbook.xml");
}

TEST(ReaderOpen, MissingPathIsAnIoError) {
    auto wb = Workbook::open_path("/nonexistent/dir/book.xlsx");
    ASSERT_FALSE(wb.has_value());
    EXPECT_EQ(wb.error().kind, PlatformError::Kind::Io);
    EXPECT_EQ(wb.error().text(), "I/O error: No such file or directory (os error 2)");

    TempDir dir;
    const std::string path = dir.write("book.xlsx", build_xlsx(kSmallBook));
    // The explicit length 5 is needed because a plain literal would end at its first NUL. The part
    // before the NUL names a file that exists, so a path handed on as a C string would be cut
    // there and open book.xlsx; the whole name has to be refused first.
    auto with_nul = Workbook::open_path(path + std::string("\0.txt", 5));
    ASSERT_FALSE(with_nul.has_value());
    EXPECT_EQ(with_nul.error().text(), "I/O error: file name contained an unexpected NUL byte");
    // The kind of error for a directory depends on its name. The scratch directory has no known
    // extension, so it goes through the trial order and ends as undetected.
    auto dir_path = Workbook::open_path(std::filesystem::path(path).parent_path().string());
    ASSERT_FALSE(dir_path.has_value());
    EXPECT_EQ(dir_path.error().kind, PlatformError::Kind::CannotDetectFormat);
    // Here the extension selects the XLSX reader without any trial, so the failure to read a
    // directory surfaces as the I/O error it is.
    auto dir_with_known_extension = Workbook::open_path(dir.write_dir("folder.xlsx"));
    ASSERT_FALSE(dir_with_known_extension.has_value());
    EXPECT_EQ(dir_with_known_extension.error().kind, PlatformError::Kind::Io);
}

TEST(ReaderOpen, BytesOpenAsXlsx) {
    auto wb = Workbook::open_bytes(bytes_of(build_xlsx(kSmallBook)));
    ASSERT_TRUE(wb.has_value()) << wb.error().text();
    EXPECT_EQ(wb->format(), WorkbookFormat::Xlsx);
    auto r = wb->worksheet_range("Data");
    ASSERT_TRUE(r.has_value());
    // Positions in a range count from zero and are relative to the range's first cell, which here
    // is A1.
    EXPECT_EQ(r->get(0, 0).get_int(), 7);
}

// --- Workbook-level records ---------------------------------------------------------------

TEST(ReaderWorkbook, SheetsKeepOrderAndVisibilityAndNamesKeepDocumentOrder) {
    // The chart sheet sits between worksheets to show that it keeps its place in the list. The
    // defined names are out of alphabetical order, and one is a built-in name scoped to a sheet,
    // so sorting or filtering them would show.
    Workbook wb = open({
        .sheets = {{.name = "Visible"},
                   {.name = "Chart", .chart = true},
                   {.name = "Hid &amp; den", .state = "hidden"},
                   {.name = "Deep", .state = "veryHidden"}},
        .defined_names = "<definedName name=\"zeta\">Visible!$A$1</definedName>"
                         "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">"
                         "Visible!$A$1:$B$2</definedName>"
                         "<definedName name=\"alpha\">&quot;text&quot;</definedName>",
    });
    const std::vector<SheetInfo> expected = {{"Visible", SheetVisibility::Visible},
                                             {"Chart", SheetVisibility::Visible},
                                             {"Hid & den", SheetVisibility::Hidden},
                                             {"Deep", SheetVisibility::VeryHidden}};
    EXPECT_EQ(wb.sheets(), expected);
    EXPECT_EQ(sheet_visibility_text(SheetVisibility::VeryHidden), "veryhidden");
    // Entities are decoded, so &quot;text&quot; becomes a quoted string. The sheet-scoped name
    // appears like the others, with nothing in the record to tell its scope.
    const std::vector<DefinedName> names = {
        {"zeta", "Visible!$A$1"}, {"_xlnm.Print_Area", "Visible!$A$1:$B$2"}, {"alpha", "\"text\""}};
    EXPECT_EQ(wb.defined_names(), names);

    // A chart sheet has no cells; an unknown sheet is the reader's error.
    auto chart = wb.worksheet_range("Chart");
    ASSERT_TRUE(chart.has_value());
    EXPECT_TRUE(chart->empty());
    // Sheet names are matched by exact case: the workbook has "Visible", and "visible" is not
    // found.
    auto missing = wb.worksheet_range("visible");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Xlsx error: worksheet \"visible\" not found");
}

// --- Cells ---------------------------------------------------------------------------------

TEST(ReaderCells, TextKindsOwnedAndByReference) {
    // A1 points at shared string 1 and D1 at 0, so reading the strings in cell order instead of by
    // index would swap them. The inline string in B1 is split into two runs and followed by a
    // phonetic hint.
    const BookSpec spec = {
        .sheets = {{.name = "S",
                    .sheet_data = "<row r=\"1\">"
                                  "<c r=\"A1\" t=\"s\"><v>1</v></c>"
                                  "<c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>in</t></r>"
                                  "<r><t xml:space=\"preserve\">line &amp; </t></r>"
                                  "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></is></c>"
                                  "<c r=\"C1\" t=\"str\"><f>A1&amp;\"!\"</f><v>b&lt;!</v></c>"
                                  "<c r=\"D1\" t=\"s\"><v>0</v></c>"
                                  "<c r=\"E1\" t=\"d\"><v>2024-03-01T10:00:00</v></c>"
                                  "</row>"}},
        .shared_strings = "<si><t>first</t></si><si><r><t>rich </t></r><r><t>text</t></r></si>",
    };
    Workbook wb = open(spec);
    auto owned = wb.worksheet_range("S");
    ASSERT_TRUE(owned.has_value()) << owned.error().text();
    EXPECT_EQ(owned->get(0, 0), Cell::from_string("rich text"));
    // The runs "in" and "line & " are joined into one text, the trailing space survives, and the
    // phonetic text is left out.
    EXPECT_EQ(owned->get(0, 1), Cell::from_string("inline & "));
    EXPECT_EQ(owned->get(0, 2), Cell::from_string("b<!"));
    EXPECT_EQ(owned->get(0, 3), Cell::from_string("first"));
    // A cell of type d keeps its ISO text and is not converted to a serial number.
    EXPECT_EQ(owned->get(0, 4), Cell::from_iso_datetime("2024-03-01T10:00:00"));
    EXPECT_FALSE(owned->is_by_reference());

    auto by_ref = wb.worksheet_range_ref("S");
    ASSERT_TRUE(by_ref.has_value()) << by_ref.error().text();
    EXPECT_TRUE(by_ref->is_by_reference());
    // Read by reference, the cell carries the index into the shared strings, and get_text resolves
    // it to the same text that the owned load gave.
    EXPECT_EQ(by_ref->get(0, 0).kind(), CellKind::SharedText);
    EXPECT_EQ(by_ref->get(0, 0).shared_index(), 1u);
    EXPECT_EQ(by_ref->get(0, 0).get_text(), "rich text");
    EXPECT_EQ(by_ref->get(0, 3).get_text(), "first");
    // Only shared strings are by reference.
    EXPECT_EQ(by_ref->get(0, 1), Cell::from_string("inline & "));
}

// A worksheet part of tens of megabytes is read in parallel chunks, kept as the range's
// blocks, and its bytes are handed back before the load returns: every cell, text and
// entity-decoded text included, must still read from the range alone.
TEST(ReaderCells, LargeSheetReadsWholeAfterItsPartIsReleased) {
    constexpr int kRows = 250'000;
    std::string data;
    data.reserve(std::size_t{kRows} * 180);
    // A row holds one cell of each of four kinds. The text and the number are derived from the row
    // number, so a row that was lost, doubled or shifted where two chunks meet gives a wrong value
    // or count. Row 3 reads "row 3 & more", 3.5, shared string 1 ("odd") and true.
    for (int r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>row " + n +
                " &amp; more</t></is></c><c r=\"B" + n + "\"><v>" + n + ".5</v></c><c r=\"C" + n +
                "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"D" + n +
                "\" t=\"b\"><v>1</v></c></row>";
    }
    // Guards the fixture itself: a smaller part might not take the chunked path. 40 MiB over
    // 250,000 rows is about 168 bytes a row, and a row takes 192 bytes once its number has six
    // digits. Shortening the markup or lowering kRows can drop below the limit.
    ASSERT_GT(data.size(), std::size_t{40} << 20);
    Workbook wb = open({.sheets = {{.name = "S", .sheet_data = std::move(data)}},
                        .shared_strings = "<si><t>even</t></si><si><t>odd</t></si>"});
    // Both loads use the same workbook, so the second one also shows that the part can be read
    // again after the first load has given its bytes back.
    for (bool by_reference : {false, true}) {
        auto range = by_reference ? wb.worksheet_range_ref("S") : wb.worksheet_range("S");
        ASSERT_TRUE(range.has_value()) << range.error().text();
        ASSERT_EQ(range->height(), std::uint64_t{kRows});
        ASSERT_EQ(range->cell_count(), std::size_t{kRows} * 4);
        for (int r : {1, 2, 77'777, 125'000, 199'999, kRows}) {
            const auto row = static_cast<std::uint64_t>(r - 1);
            EXPECT_EQ(range->get(row, 0),
                      Cell::from_string("row " + std::to_string(r) + " & more"));
            // The cell text is the row number followed by ".5", a value that a double holds
            // exactly, so equality is fair here.
            EXPECT_EQ(range->get(row, 1), Cell::from_float(r + 0.5));
            EXPECT_EQ(range->get(row, 2).get_text(), r % 2 ? "odd" : "even");
            EXPECT_EQ(range->get(row, 3), Cell::from_bool(true));
        }
    }
}

TEST(ReaderCells, IllFormedUtf8ReadsAsReplacementOnEveryRoad) {
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    const BookSpec spec = {
        .sheets = {{.name = "S",
                    .sheet_data = "<row r=\"1\">"
                                  "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                                  "<c r=\"B1\" t=\"inlineStr\"><is><t>a\xC3(\xFF</t></is></c>"
                                  "<c r=\"C1\" t=\"str\"><v>a\xC3(\xFF</v></c>"
                                  "</row>"}},
        .shared_strings = "<si><t>a\xC3(\xFF</t></si>",
    };
    // The byte C3 announces a two-byte character, but "(" cannot continue it, so C3 alone is
    // replaced and the parenthesis is kept. FF can never occur in UTF-8 and is replaced by itself.
    // The four bytes a, C3, (, FF thus read as four characters.
    const std::string text = "a" + r + "(" + r;
    const Cell want = Cell::from_string(text);
    Workbook wb = open(spec);
    auto owned = wb.worksheet_range("S");
    ASSERT_TRUE(owned.has_value()) << owned.error().text();
    // The columns are the three ways a cell can hold text: shared, inline and cached formula
    // string. All must give the same repaired text.
    for (std::uint32_t col = 0; col < 3; ++col)
        EXPECT_EQ(owned->get(0, col), want) << col;
    auto by_ref = wb.worksheet_range_ref("S");
    ASSERT_TRUE(by_ref.has_value()) << by_ref.error().text();
    EXPECT_EQ(by_ref->get(0, 0).get_text(), text);
}

TEST(ReaderCells, NumbersBooleansAndErrors) {
    const Range r = sheet_range(
        {.sheets = {
             {.name = "S",
              .sheet_data =
                  "<row r=\"1\">"
                  "<c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"n\"><v>2.0</v></c><c "
                  "r=\"C1\"><v>2.5</v></c>"
                  "<c r=\"D1\"><v>-0</v></c><c r=\"E1\"><v>1E3</v></c><c "
                  "r=\"F1\"><v>9007199254740992</v></c>"
                  "<c r=\"G1\"><v>18014398509481984</v></c><c r=\"H1\"><v>-9007199254740992</v></c>"
                  "<c r=\"I1\"><v> 42 </v></c><c r=\"J1\"><f>1/0</f></c><c r=\"K1\" s=\"0\"/>"
                  "<c r=\"L1\"><f>1/0</f><v></v></c>"
                  "</row><row r=\"2\">"
                  "<c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c>"
                  "<c r=\"C2\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D2\" t=\"e\"><v>#N/A</v></c>"
                  "<c r=\"E2\" t=\"e\"><v>#NAME?</v></c><c r=\"F2\" "
                  "t=\"e\"><v>#GETTING_DATA</v></c>"
                  "<c r=\"G2\" t=\"e\"><v>#SPILL!</v></c><c r=\"H2\" "
                  "t=\"e\"><f>x</f><v>#REF!</v></c>"
                  "</row>"}}});
    EXPECT_EQ(r.get(0, 0), Cell::from_int(1));
    // A whole value becomes an integer however it is written: 2.0 gives 2, -0 gives 0 and 1E3
    // gives 1000. Only a real fraction such as 2.5 stays a float.
    EXPECT_EQ(r.get(0, 1), Cell::from_int(2));
    EXPECT_EQ(r.get(0, 2), Cell::from_float(2.5));
    EXPECT_EQ(r.get(0, 3), Cell::from_int(0));
    EXPECT_EQ(r.get(0, 4), Cell::from_int(1000));
    // 9007199254740992 is 2^53, up to which a double holds every whole number exactly. It is still
    // an integer, as is its negative in H1, while the next power of two, in G1, comes back as a
    // float.
    EXPECT_EQ(r.get(0, 5), Cell::from_int(9007199254740992));
    EXPECT_EQ(r.get(0, 6), Cell::from_float(18014398509481984.0));
    EXPECT_EQ(r.get(0, 7), Cell::from_int(-9007199254740992));
    // White space around a number is ignored.
    EXPECT_EQ(r.get(0, 8), Cell::from_int(42));
    EXPECT_TRUE(r.get(0, 9).is_empty());   // formula without a cached value
    EXPECT_TRUE(r.get(0, 10).is_empty());  // style only
    EXPECT_TRUE(r.get(0, 11).is_empty());  // empty cached value
    EXPECT_EQ(r.get(1, 0), Cell::from_bool(true));
    EXPECT_EQ(r.get(1, 1), Cell::from_bool(false));
    EXPECT_EQ(r.get(1, 2), Cell::from_error(CellErrorType::Div0));
    EXPECT_EQ(r.get(1, 3), Cell::from_error(CellErrorType::NA));
    EXPECT_EQ(r.get(1, 4), Cell::from_error(CellErrorType::Name));
    EXPECT_EQ(r.get(1, 5), Cell::from_error(CellErrorType::GettingData));
    // #SPILL! is accepted and reported as the general Value error, not refused as unknown text.
    EXPECT_EQ(r.get(1, 6), Cell::from_error(CellErrorType::Value));
    EXPECT_EQ(r.get(1, 7), Cell::from_error(CellErrorType::Ref));
    EXPECT_EQ(r.width(), 9u);  // J1 to L1 hold no value and do not widen the range
}

// Cells with formulas are walked in full; each starts afresh from its own attributes, and
// cached formula text is an escaped string.
TEST(ReaderCells, FormulaCellsTakeOnlyTheirOwnAttributes) {
    // The type of A1 must not carry over to B1, which has no t attribute: if it did, the 2 would
    // be taken for a boolean. The same goes for E1 after the string cells C1 and D1.
    const Range r = sheet_range(
        {.sheets = {{.name = "S",
                     .sheet_data =
                         "<row r=\"1\">"
                         "<c r=\"A1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
                         "<c r=\"B1\"><f>1+1</f><v>2</v></c>"
                         "<c r=\"C1\" t=\"str\"><f>\"a\"&amp;CHAR(13)</f><v>a_x000D_</v></c>"
                         "<c r=\"D1\" t=\"str\"><v xml:space=\"preserve\"> b </v></c>"
                         "<c r=\"E1\"><f>3</f><v>3</v></c>"
                         "</row>"}}});
    EXPECT_EQ(r.get(0, 0), Cell::from_bool(true));
    EXPECT_EQ(r.get(0, 1), Cell::from_int(2));
    // In a cached string _x000D_ is the escape for a carriage return, so the expected text is two
    // characters long.
    EXPECT_EQ(r.get(0, 2), Cell::from_string("a\r"));
    // The value has no formula, but it is a string, so its surrounding spaces are kept, unlike
    // those around a number.
    EXPECT_EQ(r.get(0, 3), Cell::from_string(" b "));
    EXPECT_EQ(r.get(0, 4), Cell::from_int(3));
}

// A cell's start tag is read the same whichever way its attributes are written: the usual
// ` r="C2" t="n"` shape and every other (quotes, spacing, order, other attributes, repeats)
// give one cell, and cells without a reference follow those with one.
// The first of a repeated attribute counts, as on every road.
TEST(ReaderCells, CellHeadsReadAlikeInEveryShape) {
    // All of these must place the cell at C2. The pair r="C2" r="B2" would give column B if the
    // last one won, and s="99" names a style that does not exist in a book without a styles part.
    const char* heads[] = {
        "<c r=\"C2\">",         "<c r=\"C2\" t=\"n\" s=\"0\">", "<c s=\"0\" t=\"n\" r=\"C2\">",
        "<c r='C2'>",            "<c  r=\"C2\">",                "<c r=\"C2\" >",
        "<c r = \"C2\">",        "<c r=\"C2\" cm=\"1\">",        "<c r=\"C2\" r=\"B2\">",
        "<c r=\"C2\" s=\"99\">", "<c\tr=\"C2\">",
    };
    for (const char* head : heads) {
        // After the head under test come a cell without a reference (D2), an empty F2 and another
        // cell without a reference. F2 holds no value but still moves the position on, so the 7
        // lands in G2. That makes C to G, a width of 5, with 3 cells holding values.
        const Range r = sheet_range(
            {.sheets = {{.name = "S",
                         .sheet_data = std::string("<row r=\"2\">") + head +
                                       "<v>5</v></c><c><v>6</v></c><c r=\"F2\"/><c><v>7</v></c>"
                                       "</row>"}}});
        EXPECT_EQ(r.start_row(), 1u) << head;
        EXPECT_EQ(r.start_col(), 2u) << head;
        EXPECT_EQ(r.width(), 5u) << head;
        EXPECT_EQ(r.cell_count(), 3u) << head;
        EXPECT_EQ(r.get(0, 0), Cell::from_int(5)) << head;
        EXPECT_EQ(r.get(0, 1), Cell::from_int(6)) << head;
        EXPECT_EQ(r.get(0, 4), Cell::from_int(7)) << head;
    }
}

TEST(ReaderCells, DateFormattedNumbersInBothDateSystems) {
    // The date system only sets a flag on the result. The serial number is passed through
    // unchanged, so 45000 is expected in both rounds although it means a different day in each.
    for (bool date1904 : {false, true}) {
        const Range r = sheet_range({
            .sheets = {{.name = "S",
                        .sheet_data =
                            "<row r=\"1\">"
                            "<c r=\"A1\" s=\"1\"><v>45000</v></c>"     // built-in 14: date
                            "<c r=\"B1\" s=\"2\"><v>1.5</v></c>"       // built-in 46: elapsed
                            "<c r=\"C1\" s=\"3\"><v>45000.25</v></c>"  // custom date
                            "<c r=\"D1\" s=\"4\"><v>0.75</v></c>"      // custom elapsed
                            "<c r=\"E1\" s=\"5\"><v>3</v></c>"    // custom, quoted letters only
                            "<c r=\"F1\" s=\"0\"><v>4</v></c>"    // General
                            "<c r=\"G1\" s=\"99\"><v>5</v></c>"   // no such style
                            "<c r=\"H1\" s=\"6\"><v>0.5</v></c>"  // built-in 20: time of day
                            "</row>"}},
            .num_fmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd h:mm\"/>"
                        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
                        "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot; days&quot;\"/>",
            .xf_formats = {0, 14, 46, 164, 165, 166, 20},
            .date1904 = date1904,
        });
        // The cell's s picks an entry of xf_formats: s="1" is format 14 and s="3" is the custom
        // format 164. Formats with an elapsed part such as [h] give a TimeDelta, the other date
        // and time formats a DateTime.
        EXPECT_EQ(r.get(0, 0), Cell::from_datetime({45000, DateTimeKind::DateTime, date1904}));
        EXPECT_EQ(r.get(0, 1), Cell::from_datetime({1.5, DateTimeKind::TimeDelta, date1904}));
        EXPECT_EQ(r.get(0, 2), Cell::from_datetime({45000.25, DateTimeKind::DateTime, date1904}));
        EXPECT_EQ(r.get(0, 3), Cell::from_datetime({0.75, DateTimeKind::TimeDelta, date1904}));
        // The format 0.00" days" contains d, y and s only inside quotes, where they are plain
        // text, so the value remains a number.
        EXPECT_EQ(r.get(0, 4), Cell::from_int(3));
        EXPECT_EQ(r.get(0, 5), Cell::from_int(4));
        // Style 99 lies beyond the seven entries. The cell is then read as if it had no format; it
        // is neither refused nor clamped to the last entry.
        EXPECT_EQ(r.get(0, 6), Cell::from_int(5));
        EXPECT_EQ(r.get(0, 7), Cell::from_datetime({0.5, DateTimeKind::DateTime, date1904}));
    }
}

TEST(ReaderCells, PositionsWithoutReferencesFollowThePreviousOnes) {
    // The second row has no number and follows row 2, so it is row 3. Its first cell starts again
    // at column A, and the one after D3 is E3. The last row uses prefixed element names, which
    // must be matched by their local part.
    const Range r = sheet_range(
        {.sheets = {{.name = "S",
                     .sheet_data =
                         "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c><v>2</v></c></row>"
                         "<row><c><v>3</v></c><c r=\"D3\"><v>4</v></c><c><v>5</v></c></row>"
                         "<x:row r=\"5\" spans=\"1:2\"><x:c r=\"A5\" "
                         "t=\"b\"><x:v>1</x:v></x:c></x:row>"}}});
    EXPECT_EQ(r.start_row(), 1u);
    EXPECT_EQ(r.start_col(), 0u);
    EXPECT_EQ(r.get(0, 1).get_int(), 1);
    EXPECT_EQ(r.get(0, 2).get_int(), 2);
    EXPECT_EQ(r.get(1, 0).get_int(), 3);
    EXPECT_EQ(r.get(1, 3).get_int(), 4);
    EXPECT_EQ(r.get(1, 4).get_int(), 5);
    // The range starts at row 2, so its fourth row is sheet row 5. Row 4 is absent from the XML
    // but still counts in the positions.
    EXPECT_EQ(r.get(3, 0), Cell::from_bool(true));
}

TEST(ReaderCells, HeaderRowSettings) {
    const BookSpec spec = {
        .sheets = {{.name = "S",
                    .sheet_data =
                        "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>"  // a styled cell without value
                                                                    // holds nothing
                        "<row r=\"3\"><c r=\"C3\"><v>1</v></c></row>"
                        "<row r=\"6\"><c r=\"B6\"><v>2</v></c></row>"}}};
    // The default starts at the first row with a value. The styled A1 is ignored, so the range is
    // B3:C6: zero-based start row 2, start column 1, and 4 rows. C3 is then at (0, 1).
    const Range first = sheet_range(spec, HeaderRowSetting::first_filled_row());
    EXPECT_EQ(first.start_row(), 2u);
    EXPECT_EQ(first.start_col(), 1u);
    EXPECT_EQ(first.height(), 4u);
    EXPECT_EQ(first.get(0, 1).get_int(), 1);

    // An explicit row pins the start even when that row is empty. The range covers rows 1 to 6,
    // while the columns still begin at B, the leftmost one with a value, so C3 is at (2, 1).
    const Range at0 = sheet_range(spec, HeaderRowSetting::at_row(0));
    EXPECT_EQ(at0.start_row(), 0u);
    EXPECT_EQ(at0.height(), 6u);
    EXPECT_EQ(at0.get(2, 1).get_int(), 1);

    // Cells above the chosen row are dropped. Counting from sheet row 5, only B6 is left, one row
    // further down at (1, 0).
    const Range at4 = sheet_range(spec, HeaderRowSetting::at_row(4));
    EXPECT_EQ(at4.start_row(), 4u);
    EXPECT_EQ(at4.get(1, 0).get_int(), 2);
    EXPECT_EQ(at4.cell_count(), 1u);

    // Zero-based row 6 is sheet row 7, past the last value. The result is an empty range and not
    // an error.
    EXPECT_TRUE(sheet_range(spec, HeaderRowSetting::at_row(6)).empty());
}

TEST(ReaderCells, MalformedCellsAreRefusedNamingTheValue) {
    struct Case {
        const char* sheet_data;
        const char* error;
    };
    // The grid ends at row 1048576 and column XFD, and the first cases step just beyond it. The
    // row number of twenty digits does not fit in 64 bits, yet it must be quoted in full and not
    // wrapped round. A cell without a reference after XFD1 must fail too, since its position is
    // only implied. In the last case build_xlsx still appends the closing sheetData and worksheet
    // tags, so it is the cell that is left open, not the part that is cut.
    const Case cases[] = {
        {"<row r=\"1048577\"><c><v>1</v></c></row>",
         "row number 1048577 is beyond the last row 1048576"},
        {"<row r=\"99999999999999999999\"/>",
         "row number 99999999999999999999 is beyond the last row 1048576"},
        {"<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
         "cell reference \"A1048577\" is beyond the last row 1048576"},
        {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
         "cell reference \"XFE1\" is beyond the last column XFD"},
        {"<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>",
         "a cell after column XFD in row 1 is beyond the last column"},
        {"<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>", "invalid cell reference \"1A\""},
        {"<row r=\"x\"/>", "invalid row number \"x\""},
        {"<row r=\"1\"><c r=\"B1\"><v>12abc</v></c></row>", "invalid number \"12abc\" in cell B1"},
        {"<row r=\"1\"><c r=\"A1\" t=\"b\"><v>yes</v></c></row>",
         "invalid boolean \"yes\" in cell A1"},
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>",
         "shared string index 3 in cell A1 is out of range (0 shared strings)"},
        {"<row r=\"1\"><c r=\"A1\" t=\"q\"><v>3</v></c></row>",
         "unknown cell type \"q\" in cell A1"},
        {"<row r=\"1\"><c r=\"A1\"><v>3</v>", "worksheet XML ends inside a tag"},
    };
    for (const Case& c : cases) {
        // The prefix names the sheet being loaded. The cell reader's own message has no sheet
        // name, as the direct call to read_sheet_data further down shows.
        EXPECT_EQ(sheet_error(c.sheet_data), std::string("Xlsx error: worksheet \"S\": ") + c.error)
            << c.sheet_data;
    }
}

TEST(ReaderCells, CornerToCornerSheetLoadsFastInLittleMemory) {
    // Two values at opposite corners of the grid. Laid out densely, the range would be 1048576 by
    // 16384, about 17 billion cells, so it must be stored by its filled cells alone.
    std::string rows =
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>end</t></is></c></row>";
    Workbook wb = open({.sheets = {{.name = "S", .sheet_data = rows}}});
    // Taken after the workbook is open, so the difference counts what the sheet load leaves
    // allocated and not the cost of opening the package.
    const std::size_t before = mallinfo2().uordblks;
    auto r = wb.worksheet_range("S");
    const std::size_t held = mallinfo2().uordblks - before;
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->height(), 1048576u);
    EXPECT_EQ(r->width(), 16384u);
    EXPECT_EQ(r->get(0, 0).get_int(), 1);
    EXPECT_EQ(r->get(1048575, 16383).get_text(), "end");
    // The limit is 1 MiB, fewer bytes than even one byte per row would need together with the
    // bookkeeping, so a per-row index over the full height would fail as well.
    EXPECT_LT(held, std::size_t{1} << 20);
}

TEST(ReaderCells, NumberFormatCodes) {
    using reader::NumberFormatClass;
    // The cases of the rule live with the shared tokenizer; this is the reader's choice.
    EXPECT_EQ(classify_format_code("[hhh]"), NumberFormatClass::Duration);
    // The date letters stand only in the second section of the code, and the format as a whole
    // still counts as a number.
    EXPECT_EQ(classify_format_code("0;yyyy"), NumberFormatClass::Number);
    // 13 and 23 lie just outside the block of built-in dates that ends at 22, so these checks fix
    // its edges. 46 is a duration although its neighbour 47 is not, so the two cannot be treated
    // as one group.
    EXPECT_EQ(classify_builtin_format(13), NumberFormatClass::Number);
    EXPECT_EQ(classify_builtin_format(22), NumberFormatClass::DateTime);
    EXPECT_EQ(classify_builtin_format(23), NumberFormatClass::Number);
    EXPECT_EQ(classify_builtin_format(46), NumberFormatClass::Duration);
    EXPECT_EQ(classify_builtin_format(47), NumberFormatClass::DateTime);
    EXPECT_EQ(classify_builtin_format(31), NumberFormatClass::DateTime);
}

// Every prefix of a worksheet, and every single-byte corruption of it, reads or fails
// cleanly: no crash, no read past the part.
TEST(ReaderCells, CutAndDamagedWorksheetsNeverCrash) {
    // Small enough to damage at every byte, yet it goes through the main branches: shared, inline
    // and formula strings, a phonetic run, single-quoted attributes, an escaped entity, and a row
    // and cells without references.
    const std::string xml =
        "<worksheet><sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><r><t>a&amp;b</t></r><rPh><t>x</t></rPh></is></c>"
        "<c r=\"C1\" s=\"1\" t=\"str\"><f t='shared' ref=\"C1:C2\" si=\"0\">A1</f>"
        "<v>text</v></c></row><row><c><v>2.5</v></c><c t=\"e\"><v>#N/A</v></c>"
        "<c t=\"b\"><v>1</v></c></row></sheetData></worksheet>";
    const package::SharedStrings sst = package::parse_shared_strings("<sst><si><t>s</t></si></sst>");
    // Indexed by style number. The second entry exists so that s="1" on C1 names a real style.
    const std::vector<NumberFormatClass> formats = {NumberFormatClass::Number,
                                                    NumberFormatClass::DateTime};
    xlsx::SheetDataOptions options;
    // The options hold pointers, so the strings and the format classes must outlive the calls that
    // use them.
    options.shared_strings = &sst;
    options.format_classes = &formats;
    std::size_t full_cells = 0;
    // The count runs from the empty prefix up to and including the whole text. Only the whole text
    // has to succeed; for the shorter ones either outcome is accepted, as the point is that the
    // call returns.
    for (std::size_t n = 0; n <= xml.size(); ++n) {
        // A heap copy of exactly n bytes, so a read past the end is caught by ASan.
        const std::unique_ptr<char[]> prefix(new char[n]);
        std::copy_n(xml.data(), n, prefix.get());
        // Each attempt gets a new builder, because a read that fails part way may already have
        // added cells.
        RangeBuilder b;
        const auto r = xlsx::read_sheet_data(std::string_view(prefix.get(), n), options, b);
        if (n == xml.size()) {
            ASSERT_TRUE(r.has_value()) << r.error().text();
            full_cells = b.size();
        }
    }
    // Three cells in the first row and three in the second. The check also makes sure that the
    // undamaged text is read in full, without which the loops above would prove little.
    EXPECT_EQ(full_cells, 6u);
    RangeBuilder cut;
    const auto unfinished =
        xlsx::read_sheet_data(xml.substr(0, xml.find("</sheetData>")), options, cut);
    ASSERT_FALSE(unfinished.has_value());
    EXPECT_EQ(unfinished.error().text(),
              "Xlsx error: worksheet XML ends before the end of its cells");
    for (std::size_t i = 0; i < xml.size(); ++i) {
        // Characters that open or close markup and quoted values where none belong, plus a NUL and
        // a plain letter. The results are thrown away on purpose, but finish is still called,
        // since a builder must cope with whatever a failed read left in it.
        for (char c : {'<', '>', '"', '/', '\0', 'x'}) {
            std::string damaged = xml;
            damaged[i] = c;
            RangeBuilder b;
            (void)xlsx::read_sheet_data(damaged, options, b);
            (void)std::move(b).finish();
        }
    }
}

// --- Tables --------------------------------------------------------------------------------

std::string table_xml(const std::string& name, const std::string& ref,
                      const std::vector<std::string>& columns, const std::string& extra = "") {
    // `extra` is pasted straight after the ref attribute and so must begin with a space, as in "
    // headerRowCount=\"0\"".
    std::string x = "<table id=\"1\" name=\"" + name + "\" displayName=\"" + name + "\" ref=\"" +
                    ref + "\"" + extra + "><tableColumns count=\"" +
                    std::to_string(columns.size()) + "\">";
    // The columns all get the same id, so the tests that expect their names back in order rely on
    // the order in the document and not on the ids.
    for (const auto& c : columns)
        x += "<tableColumn id=\"1\" name=\"" + c + "\"/>";
    return x + "</tableColumns></table>";
}

// The workbook shared by the table tests. On the first sheet, Totals covers B2:C5: a header in row
// 2, data in rows 3 and 4 and a totals row in 5, with A9 outside the table. Empty is a header row
// and nothing else. The second sheet has no table, and NoHeader on the third is a single data row.
BookSpec table_book() {
    // The tablePart elements of the first sheet name rId2 before rId1, the reverse of the
    // relationships, to show which order counts. They also name rId9, which has no relationship;
    // the tests expect it to be passed over without failing the load.
    return {
        .sheets =
            {{.name = "First",
              .sheet_data =
                  "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>id</t></is></c>"
                  "<c r=\"C2\" t=\"inlineStr\"><is><t>name</t></is></c></row>"
                  "<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"C3\" t=\"s\"><v>0</v></c></row>"
                  "<row r=\"4\"><c r=\"B4\"><v>2</v></c></row>"
                  "<row r=\"5\"><c r=\"B5\"><v>3</v></c><c r=\"C5\"><v>99</v></c></row>"
                  "<row r=\"9\"><c r=\"A9\"><v>0</v></c></row>",
              .after = "<tableParts count=\"2\"><tablePart r:id=\"rId2\"/>"
                       "<tablePart r:id=\"rId1\"/><tablePart r:id=\"rId9\"/></tableParts>",
              .tables = {{"rId1",
                          table_xml("Totals", "B2:C5", {"id", "name"}, " totalsRowCount=\"1\"")},
                         {"rId2", table_xml("Empty", "E1:F1", {"x", "y"})}}},
             {.name = "Second", .sheet_data = "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"},
             {.name = "Third",
              .sheet_data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
              .after = "<tableParts><tablePart r:id=\"rId1\"/></tableParts>",
              .tables = {{"rId1",
                          table_xml("NoHeader", "A1:A1", {"only"}, " headerRowCount=\"0\"")}}}},
        .shared_strings = "<si><t>alice</t></si>",
    };
}

TEST(ReaderTables, NamesByWorkbookAndBySheetInLoadOrder) {
    Workbook wb = open(table_book());
    // Opening a workbook does not read its tables. The first call that needs them loads them,
    // which is why the flag changes across table_names.
    EXPECT_FALSE(wb.tables_loaded());
    auto all = wb.table_names();
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_TRUE(wb.tables_loaded());
    // Sheets come in workbook order, and within a sheet the tables follow its tablePart elements,
    // so Empty (rId2) is ahead of Totals (rId1).
    EXPECT_EQ(*all, (std::vector<std::string>{"Empty", "Totals", "NoHeader"}));
    EXPECT_EQ(*wb.table_names("First"), (std::vector<std::string>{"Empty", "Totals"}));
    EXPECT_EQ(*wb.table_names("Third"), (std::vector<std::string>{"NoHeader"}));
    EXPECT_TRUE(wb.table_names("Second")->empty());
    // An unknown sheet gives an empty list just like a sheet without tables, unlike
    // worksheet_range, which reports an error for it.
    EXPECT_TRUE(wb.table_names("nothing")->empty());
    // Loading again when the tables are already there must succeed.
    EXPECT_TRUE(wb.load_tables().has_value());
}

TEST(ReaderTables, DataRangeLeavesOutHeaderAndTotalsRows) {
    Workbook wb = open(table_book());
    // No load call is needed first; the lookup reads the tables itself.
    auto t = wb.table_by_name("Totals");
    ASSERT_TRUE(t.has_value()) << t.error().text();
    EXPECT_EQ(t->name, "Totals");
    EXPECT_EQ(t->sheet_name, "First");
    EXPECT_EQ(t->columns, (std::vector<std::string>{"id", "name"}));
    // Positions are those of the sheet, counted from zero: the data starts at B3, which is row 2,
    // column 1. The 99 in the totals row and the cell in A9 must not appear.
    EXPECT_EQ(t->data.start_row(), 2u);
    EXPECT_EQ(t->data.start_col(), 1u);
    EXPECT_EQ(t->data.height(), 2u);  // rows 3 and 4; row 5 is the totals row
    EXPECT_EQ(t->data.width(), 2u);
    EXPECT_EQ(t->data.get(0, 0).get_int(), 1);
    EXPECT_EQ(t->data.get(0, 1), Cell::from_string("alice"));
    // C4 is not in the XML at all. It lies inside the table and reads as empty, and the width
    // stays at 2.
    EXPECT_TRUE(t->data.get(1, 1).is_empty());
    EXPECT_FALSE(t->data.is_by_reference());

    auto no_header = wb.table_by_name("NoHeader");
    ASSERT_TRUE(no_header.has_value());
    // With a header row count of 0 nothing is taken off the top, so the single row A1:A1 is data.
    EXPECT_EQ(no_header->data.height(), 1u);
    EXPECT_EQ(no_header->data.get(0, 0).get_int(), 1);

    auto empty = wb.table_by_name("Empty");
    ASSERT_TRUE(empty.has_value());
    // The header takes up the whole of E1:F1, so there are no data rows left. That is an empty
    // range with its column names intact, not an error.
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(empty->columns, (std::vector<std::string>{"x", "y"}));

    // Table names are matched by exact case, like sheet names.
    auto missing = wb.table_by_name("totals");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Xlsx error: table \"totals\" not found");
}

TEST(ReaderTables, TableBeyondTheGridIsRefused) {
    BookSpec spec = table_book();
    // The second sheet has no table of its own in the shared book. Its relationships are separate
    // from those of the first sheet, so rId1 is free to use here.
    spec.sheets[1].after = "<tableParts><tablePart r:id=\"rId1\"/></tableParts>";
    // The range ends one row past the last row of the grid. It must be refused by name and not
    // quietly cut down to fit.
    spec.sheets[1].tables = {{"rId1", table_xml("Huge", "A1:B1048577", {"a", "b"})}};
    Workbook wb = open(spec);
    auto t = wb.table_by_name("Huge");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().text(),
              "Xlsx error: table \"Huge\" has the range A1:B1048577 beyond the last row or column");
}

// A table's cells are read through the same scan as a sheet's, and a failure there names the
// table's worksheet as a sheet load would.
TEST(ReaderTables, AMalformedCellUnderATableNamesItsWorksheet) {
    BookSpec spec = table_book();
    // A1 is the header, so the bad number in A2 is in the table's data. It is found only when the
    // table's cells are read, since the table definition itself is sound.
    spec.sheets[1].sheet_data =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>x</v></c></row>";
    spec.sheets[1].after = "<tableParts><tablePart r:id=\"rId1\"/></tableParts>";
    spec.sheets[1].tables = {{"rId1", table_xml("Bad", "A1:A2", {"a"})}};
    Workbook wb = open(spec);
    auto t = wb.table_by_name("Bad");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, PlatformError::Kind::Xlsx);
    EXPECT_EQ(t.error().text(),
              "Xlsx error: worksheet \"Second\": invalid number \"x\" in cell A2");
    // The whole error is compared, not just its text, so both ways of reaching the cell must fail
    // identically.
    EXPECT_EQ(wb.worksheet_range("Second").error(), t.error());
}

}  // namespace
}  // namespace belvo::reader
