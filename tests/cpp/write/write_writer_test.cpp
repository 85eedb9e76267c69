// The whole-workbook writers, checked on the packages they produce: the parts and their
// order read back through the package layer's own ZIP reader and Python's zipfile, the
// streamed and in-memory packages compared part by part, the batching under the write
// budget, and the file output that never damages an existing target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "package/zipmin.hpp"
#include "write/sheet/cell_xml.hpp"
#include "write/writer/workbook_writer.hpp"

namespace belvo::write {
namespace {

namespace fs = std::filesystem;
using package::display_package_error;

// Equality is defaulted over name, data and method, so comparing two vectors of parts checks the
// order of the entries, their uncompressed bytes and how they were stored, but no other ZIP field.
struct Part {
    std::string name;
    std::string data;
    std::uint16_t method = 0;
    bool operator==(const Part&) const = default;
};

// Failures are recorded with EXPECT, so the caller goes on: an archive that cannot be indexed
// gives an empty vector, and an entry that cannot be read gives a part with empty data.
std::vector<Part> parts_of(const std::string& archive) {
    std::vector<Part> parts;
    auto index = package::index_entries(archive);
    EXPECT_TRUE(index) << display_package_error(index.error());
    if (!index) return parts;
    // Indexing can succeed and still report problems, so success alone is not enough here.
    EXPECT_TRUE(index->problems.empty());
    for (const package::ZipEntry& e : index->entries) {
        auto data = package::read_indexed_entry(archive, e);
        EXPECT_TRUE(data) << e.name;
        // The checksum is computed again over the data read back and compared with the one the
        // archive records, which ties the content to its entry before a test looks at it.
        EXPECT_EQ(package::zip_crc32(data.value_or("")), e.crc32) << e.name;
        parts.push_back({e.name, data.value_or(""), e.method});
    }
    return parts;
}

std::vector<std::string> names_of(const std::vector<Part>& parts) {
    std::vector<std::string> names;
    for (const Part& p : parts)
        names.push_back(p.name);
    return names;
}

// The pointer leads into the vector passed in, so that vector must outlive it and stay unchanged.
// Null means no such part, which some tests expect.
const Part* find_part(const std::vector<Part>& parts, std::string_view name) {
    for (const Part& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Columns count from 1, so at(1, ...) in row 3 becomes cell A3.
SheetCell at(std::uint32_t col, CellInput value) {
    SheetCell c;
    c.col = col;
    c.value = std::move(value);
    return c;
}

// The number is stored as given, without a check, which lets tests build specs with repeated or
// descending row numbers.
RowSpec row_of(std::uint32_t number, std::vector<SheetCell> cells) {
    RowSpec r;
    r.row = number;
    r.cells = std::move(cells);
    return r;
}

// The texts go to column 1 of rows 1, 2, 3 and so on, so the third text of a sheet ends up in A3.
SheetSpec text_sheet(std::string name, std::vector<std::string> texts) {
    SheetSpec s = new_sheet_spec(name);
    std::uint32_t r = 0;
    for (std::string& t : texts)
        s.rows.push_back(
            row_of(++r, {at(1, cell::Text{std::move(t)}), at(2, cell::Number{double(r)})}));
    return s;
}

// `cells` number cells in one column, so the sheet's budget estimate is known.
SheetSpec number_sheet(std::string name, std::uint32_t cells) {
    SheetSpec s = new_sheet_spec(name);
    // The values are half the row number (0.5, 1, 1.5 and so on), so a sheet holds both whole
    // numbers and fractions and no text at all.
    for (std::uint32_t r = 1; r <= cells; ++r)
        s.rows.push_back(row_of(r, {at(1, cell::Number{r * 0.5})}));
    return s;
}

// Sets or removes an environment variable for the length of a scope and puts the former state back
// in the destructor. The environment belongs to the whole process, so two guards on one variable
// must end in the reverse order of their creation.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since the storage getenv points to may not
        // survive setenv. An empty optional records that the variable was unset, which differs
        // from set to an empty text.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value asks for the variable to be removed for the scope.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // guard; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test a directory of its own and the helpers that write a spec through either writer
// and hand back the archive's bytes.
class WorkbookWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        // The process id keeps test processes running at the same time apart, and the static
        // counter does the same for tests within one process.
        dir_ = fs::temp_directory_path() /
               ("belvo_wbook_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty
    // string, not as an error.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A failed write is recorded and returns an empty string, so the test continues and later
    // checks on the archive fail as well.
    std::string in_memory(const WorkbookSpec& spec) {
        auto bytes = write_workbook_to_bytes(spec);
        EXPECT_TRUE(bytes);
        return bytes.value_or("");
    }

    std::string streamed(const WorkbookSpec& spec) {
        // The name is the same on each call, so a later call replaces the earlier file; the
        // returned bytes are a copy and stay valid. The file remains in the directory, so a test
        // that checks the directory listing must not use this helper.
        const fs::path p = dir_ / "streamed.xlsx";
        auto r = stream_workbook_file(p, spec);
        EXPECT_TRUE(r) << (r ? "" : display_package_error(r.error()));
        return slurp(p);
    }

    // A second opinion from a reader that shares no code with the package layer: testzip reads the
    // members and checks their CRCs, returning None when it finds no bad one. It needs python3 on
    // the path.
    void expect_python_testzip(const std::string& bytes) {
        const fs::path p = dir_ / "check.zip";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        const std::string cmd =
            "python3 -c 'import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1]) as z:\n"
            "    sys.exit(0 if z.testzip() is None else 1)\n' '" +
            p.string() + "' >&2";
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code, so a normal exit has to be
        // established before the code is read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // No file beside the target but the ones named.
    void expect_directory_holds(const std::vector<std::string>& names) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_))
            found.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted first, and the caller
        // must pass its list sorted too. Subdirectories are listed by name as well, but not
        // entered.
        std::ranges::sort(found);
        EXPECT_EQ(found, names);
    }

    fs::path dir_;
};

// The order is part of the expectation: the sheets come before the workbook part that refers to
// them, and the content types come last.
TEST_F(WorkbookWriterTest, OnePlainSheetPartsInOrder) {
    const WorkbookSpec spec = default_workbook_spec();
    const std::vector<std::string> expected = {"docProps/core.xml",          "docProps/app.xml",
                                               "xl/theme/theme1.xml",        "xl/styles.xml",
                                               "xl/worksheets/sheet1.xml",   "xl/workbook.xml",
                                               "xl/_rels/workbook.xml.rels", "_rels/.rels",
                                               "[Content_Types].xml"};
    EXPECT_EQ(names_of(parts_of(in_memory(spec))), expected);
    EXPECT_EQ(names_of(parts_of(streamed(spec))), expected);
}

// Workbooks that take every road of the writers: one sheet, the parallel sheets with a
// shared table filled before the jobs, a grid, the parts around the worksheets.
std::vector<std::pair<std::string, WorkbookSpec>> sample_workbooks() {
    // Other tests pick books by position (1 is the shared one, 4 the grid, 5 the one with links),
    // so new samples belong at the end.
    std::vector<std::pair<std::string, WorkbookSpec>> books;

    WorkbookSpec one;
    one.sheets.push_back(text_sheet("Only", {"a", "b", "a"}));
    books.emplace_back("one sheet inline", one);

    WorkbookSpec shared;
    shared.string_mode = StringMode::Shared;
    // This text is over the 32,767 characters a cell may hold, and the one in the second sheet is
    // exactly that long. Once cut, both are the same string and must share one table entry.
    shared.sheets.push_back(text_sheet("First", {"x", "y", std::string(40000, 'l')}));
    shared.sheets.push_back(text_sheet("Second", {"y", "z", std::string(32767, 'l')}));
    shared.sheets.push_back(number_sheet("Third", 3000));
    shared.sheets[1].visibility = package::SheetState::Hidden;
    books.emplace_back("three sheets shared", shared);

    // Copied after the third sheet and the hidden state are in place, so the automatic mode meets
    // the same three sheets.
    WorkbookSpec auto_mode = shared;
    auto_mode.string_mode = StringMode::Auto;
    books.emplace_back("auto mode, one sheet", WorkbookSpec{});
    books.back().second.string_mode = StringMode::Auto;
    books.back().second.sheets.push_back(text_sheet("A", {"r", "r", "r", "s"}));
    books.emplace_back("auto mode, parallel", auto_mode);

    WorkbookSpec grid;
    grid.sheets.push_back(new_sheet_spec("ignored"));
    // Values are given row by row, so the first row holds 1, 2, 3 and the second 4, 5, 6.
    grid.grid = GridSpec{.sheet_name = "Grid", .values = {1, 2, 3, 4, 5, 6}, .rows = 2, .cols = 3};
    books.emplace_back("grid", grid);

    WorkbookSpec around = default_workbook_spec();
    around.date1904 = true;
    // The ampersand in the second name makes the relationship part show whether targets are
    // escaped.
    around.external_links = {"a.xlsx", "b&c.xlsx"};
    around.props.custom = {{"k", "v"}};
    around.props.core.title = "T";
    // In a 1904 workbook this serial is written as 45000 - 1462 = 43538.
    around.sheets[0].rows.push_back(row_of(1, {at(1, cell::DateSerial{45000})}));
    books.emplace_back("links, custom properties, 1904", around);
    return books;
}

TEST_F(WorkbookWriterTest, StreamedAndInMemoryPackagesHoldTheSameParts) {
    for (const auto& [what, spec] : sample_workbooks()) {
        const std::string memory = in_memory(spec);
        const std::string stream = streamed(spec);
        const std::vector<Part> a = parts_of(memory);
        const std::vector<Part> b = parts_of(stream);
        // Two writes that both failed would give two empty vectors, which compare equal, so
        // emptiness is ruled out first.
        EXPECT_FALSE(a.empty()) << what;
        // The comparison is between parts read back, not between raw archive bytes, so the two
        // containers may differ in other ways.
        EXPECT_EQ(a, b) << what;
        expect_python_testzip(memory);
        expect_python_testzip(stream);
    }
}

TEST_F(WorkbookWriterTest, PartsAroundTheWorksheets) {
    const auto books = sample_workbooks();
    const std::vector<Part> shared = parts_of(in_memory(books[1].second));
    const std::vector<std::string> shared_names = {"docProps/core.xml",
                                                   "docProps/app.xml",
                                                   "xl/theme/theme1.xml",
                                                   "xl/styles.xml",
                                                   "xl/worksheets/sheet1.xml",
                                                   "xl/worksheets/sheet2.xml",
                                                   "xl/worksheets/sheet3.xml",
                                                   "xl/sharedStrings.xml",
                                                   "xl/workbook.xml",
                                                   "xl/_rels/workbook.xml.rels",
                                                   "_rels/.rels",
                                                   "[Content_Types].xml"};
    EXPECT_EQ(names_of(shared), shared_names);
    // Numbered in order of first use; the long text shares the index of its cut form.
    const std::string& sst = find_part(shared, "xl/sharedStrings.xml")->data;
    // Six uses of four strings: x, y and the long text in the first sheet, then y, z and the long
    // text in the second. In order of first use x is 0, y is 1, the long text 2 and z 3, which is
    // why A3 of the second sheet refers to 2.
    EXPECT_NE(sst.find("count=\"6\" uniqueCount=\"4\"><si><t>x</t></si><si><t>y</t></si>"),
              std::string::npos);
    EXPECT_NE(find_part(shared, "xl/worksheets/sheet2.xml")
                  ->data.find("<c r=\"A3\" t=\"s\"><v>2</v></c>"),
              std::string::npos);
    EXPECT_NE(find_part(shared, "xl/workbook.xml")->data.find("state=\"hidden\""),
              std::string::npos);
    // The space at the end of the needle keeps the enclosing "<sheets>" element out of the count.
    EXPECT_EQ(count_of(find_part(shared, "xl/workbook.xml")->data, "<sheet "), 3u);

    const std::vector<Part> grid = parts_of(in_memory(books[4].second));
    // The spec also has a sheet named "ignored", but the grid stands in for it: one sheet is
    // listed, under the grid's own name.
    EXPECT_EQ(count_of(find_part(grid, "xl/workbook.xml")->data, "<sheet "), 1u);
    EXPECT_NE(find_part(grid, "xl/workbook.xml")->data.find("name=\"Grid\""), std::string::npos);
    EXPECT_NE(find_part(grid, "docProps/app.xml")->data.find("Grid"), std::string::npos);
    EXPECT_EQ(find_part(grid, "xl/worksheets/sheet2.xml"), nullptr);

    const std::vector<Part> around = parts_of(in_memory(books[5].second));
    // The custom properties join the other docProps parts, and the external links follow the
    // worksheets, each directly before its own relationships part.
    const std::vector<std::string> around_names = {"docProps/core.xml",
                                                   "docProps/app.xml",
                                                   "docProps/custom.xml",
                                                   "xl/theme/theme1.xml",
                                                   "xl/styles.xml",
                                                   "xl/worksheets/sheet1.xml",
                                                   "xl/externalLinks/externalLink1.xml",
                                                   "xl/externalLinks/_rels/externalLink1.xml.rels",
                                                   "xl/externalLinks/externalLink2.xml",
                                                   "xl/externalLinks/_rels/externalLink2.xml.rels",
                                                   "xl/workbook.xml",
                                                   "xl/_rels/workbook.xml.rels",
                                                   "_rels/.rels",
                                                   "[Content_Types].xml"};
    EXPECT_EQ(names_of(around), around_names);
    // The link parts carry no file name. Each refers to rId1 in its own relationships part, so the
    // two are identical although they lead to different files.
    EXPECT_EQ(find_part(around, "xl/externalLinks/externalLink1.xml")->data,
              find_part(around, "xl/externalLinks/externalLink2.xml")->data);
    EXPECT_EQ(find_part(around, "xl/externalLinks/_rels/externalLink2.xml.rels")->data,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/externalLinkPath\" Target=\"b&amp;c.xlsx\" TargetMode=\"External\" "
              "Id=\"rId1\"/></Relationships>");
    // Only the opening up to the sheet names is fixed here; what follows is left unchecked.
    EXPECT_TRUE(
        find_part(around, "xl/externalLinks/externalLink1.xml")
            ->data.starts_with(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><externalLink "
                "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\"><externalBook "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\" r:id=\"rId1\"><sheetNames>"));
    const std::string& types = find_part(around, "[Content_Types].xml")->data;
    EXPECT_NE(types.find("/docProps/custom.xml"), std::string::npos);
    EXPECT_NE(types.find("/xl/externalLinks/externalLink2.xml"), std::string::npos);
    EXPECT_NE(find_part(around, "_rels/.rels")->data.find("docProps/custom.xml"),
              std::string::npos);
    // The 1904 system: the flag in the workbook part and the serial 1462 days lower.
    EXPECT_NE(find_part(around, "xl/workbook.xml")->data.find("date1904=\"1\""), std::string::npos);
    EXPECT_NE(find_part(around, "xl/worksheets/sheet1.xml")->data.find("<v>43538.0</v>"),
              std::string::npos);
}

TEST_F(WorkbookWriterTest, SharedModeWithoutTextWritesNoSharedStrings) {
    WorkbookSpec spec;
    spec.string_mode = StringMode::Shared;
    // Shared mode is asked for, but the sheets hold only numbers, so the table would be empty. The
    // part is then left out, and so must be its relationship and content type, or the package
    // would refer to a part it lacks.
    spec.sheets = {number_sheet("A", 3), number_sheet("B", 3)};
    for (const auto& archive : {in_memory(spec), streamed(spec)}) {
        const std::vector<Part> parts = parts_of(archive);
        EXPECT_EQ(find_part(parts, "xl/sharedStrings.xml"), nullptr);
        EXPECT_EQ(find_part(parts, "xl/_rels/workbook.xml.rels")->data.find("sharedStrings"),
                  std::string::npos);
        EXPECT_EQ(find_part(parts, "[Content_Types].xml")->data.find("sharedStrings"),
                  std::string::npos);
    }
}

TEST_F(WorkbookWriterTest, RowsOfOneNumberBecomeOneRowOnEveryRoad) {
    WorkbookSpec spec;
    SheetSpec sheet = new_sheet_spec("S");
    // Two records for row 3 followed by one for row 1. The output must have a single row 3 with A3
    // from the first record and B3 from the second, as the later cell wins, and row 1 must come
    // before it.
    sheet.rows.push_back(row_of(3, {at(1, cell::Number{1}), at(2, cell::Number{2})}));
    sheet.rows.push_back(row_of(3, {at(2, cell::Text{"later"})}));
    sheet.rows.push_back(row_of(1, {at(1, cell::Number{0})}));
    spec.sheets = {sheet, sheet};
    WorkbookSpec styled = spec;
    for (SheetSpec& s : styled.sheets) {
        s.has_style_input = true;
        StyleSpec bold;
        bold.font = FontSpec{};
        bold.font->b = true;
        s.row_styles.emplace_back(2, bold);  // a row no record holds
    }
    // One sheet instead of two, so the same merging is also checked for a workbook with a single
    // sheet.
    WorkbookSpec single = spec;
    single.sheets.resize(1);
    for (const WorkbookSpec* book : {&spec, &styled, &single}) {
        for (const auto& archive : {in_memory(*book), streamed(*book)}) {
            const std::vector<Part> parts = parts_of(archive);
            const std::string& xml = find_part(parts, "xl/worksheets/sheet1.xml")->data;
            EXPECT_EQ(count_of(xml, "<row r=\"3\""), 1u);
            EXPECT_NE(xml.find("<c r=\"A3\"><v>1.0</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>"
                               "later</t></is></c>"),
                      std::string::npos);
            const auto r1 = xml.find("<row r=\"1\"");
            const auto r2 = xml.find("<row r=\"2\"");
            const auto r3 = xml.find("<row r=\"3\"");
            EXPECT_LT(r1, r3);
            // Only the styled book has a row 2, which exists because of its style alone and must
            // still take its place between rows 1 and 3.
            if (book == &styled) {
                EXPECT_LT(r1, r2);
                EXPECT_LT(r2, r3);
            }
        }
    }
    EXPECT_EQ(spec.sheets[0].rows.size(), 3u) << "the caller's spec is left as it was";
}

// A grid's worksheet as both writers write it: a NaN is no cell, though its row stays; an
// infinity is the #NUM! error; a grid of no rows has the dimension A1. A large grid is written
// as the cell writer writes each of its numbers.
TEST_F(WorkbookWriterTest, GridWorksheetText) {
    // Writes the grid through both writers, requires the same worksheet text from each and returns
    // it. A missing part becomes a marker text, so the comparison fails instead of following a
    // null pointer.
    const auto sheet_data = [&](GridSpec grid) {
        WorkbookSpec spec;
        spec.sheets.push_back(new_sheet_spec("ignored"));
        spec.grid = std::move(grid);
        std::vector<std::string> texts;
        for (const auto& archive : {in_memory(spec), streamed(spec)}) {
            const std::vector<Part> parts = parts_of(archive);
            const Part* sheet = find_part(parts, "xl/worksheets/sheet1.xml");
            texts.push_back(sheet ? sheet->data : "<missing>");
        }
        EXPECT_EQ(texts[0], texts[1]);
        return texts[0];
    };
    // Returns the text from the first marker to the second, both included, or a marker text when
    // either is not found.
    const auto between = [](const std::string& text, std::string_view from, std::string_view to) {
        const auto a = text.find(from);
        const auto b = text.find(to, a == std::string::npos ? 0 : a);
        if (a == std::string::npos || b == std::string::npos) return std::string("<missing>");
        return text.substr(a, b + to.size() - a);
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // Row by row this is 1 and NaN, then two NaNs, then infinity and -0.5. So B1 is left out, row
    // 2 is written without cells, A3 is an error and B3 a number.
    const std::string small = sheet_data(
        {.sheet_name = "G", .values = {1, kNaN, kNaN, kNaN, kInf, -0.5}, .rows = 3, .cols = 2});
    EXPECT_NE(small.find("<dimension ref=\"A1:B3\"/>"), std::string::npos);
    EXPECT_EQ(between(small, "<sheetData>", "</sheetData>"),
              "<sheetData><row r=\"1\"><c r=\"A1\"><v>1.0</v></c></row><row r=\"2\"></row>"
              "<row r=\"3\"><c r=\"A3\" t=\"e\"><v>#NUM!</v></c><c r=\"B3\"><v>-0.5</v></c>"
              "</row></sheetData>");

    const std::string none = sheet_data({.sheet_name = "G", .values = {}, .rows = 0, .cols = 4});
    EXPECT_NE(none.find("<dimension ref=\"A1\"/>"), std::string::npos);
    EXPECT_NE(none.find("<sheetData></sheetData>"), std::string::npos);

    GridSpec large{.sheet_name = "G", .values = {}, .rows = 5000, .cols = 9};
    std::string expected = "<sheetData>";
    for (std::uint32_t r = 1; r <= large.rows; ++r) {
        expected += "<row r=\"" + std::to_string(r) + "\">";
        for (std::uint32_t c = 1; c <= large.cols; ++c) {
            // The column stays below 13, a prime, so the product is a multiple of 13 only when the
            // row is: rows 13, 26 and so on up to 4992 are entirely NaN. The other values start at
            // -0.5 for A1 and take both signs.
            const double v = (r * c) % 13 == 0 ? kNaN : r * 0.5 - c;
            large.values.push_back(v);
            // The expected text comes from the general cell writer, so a change in how it formats
            // numbers must be matched by the grid's output.
            if (!std::isnan(v)) write_cell_xml(expected, r, c, cell::Number{v}, {}, false);
        }
        expected += "</row>";
    }
    expected += "</sheetData>";
    // The grid is moved away here, so the expected text has to be complete by now.
    EXPECT_EQ(between(sheet_data(std::move(large)), "<sheetData>", "</sheetData>"), expected);
}

// A workbook handed over to the writers: sheets that must be copied (styled, or rows out of
// order) give up their rows instead, and the packages are those of the workbook kept. The sheet
// is large enough to be rendered in blocks on the pool, with shared strings.
TEST_F(WorkbookWriterTest, HandedOverWorkbooksWriteTheSamePackages) {
    WorkbookSpec plain;
    plain.string_mode = StringMode::Shared;
    SheetSpec sheet = number_sheet("S", 40000);
    // Every third row gets one of 50 texts, such as t3 in row 3 and t1 in row 51. That makes
    // 13,333 text cells for only 50 strings, so the numbering of shared strings is exercised
    // across the whole sheet.
    for (RowSpec& row : sheet.rows)
        if (row.row % 3 == 0)
            row.cells.push_back(at(2, cell::Text{"t" + std::to_string(row.row % 50)}));
    sheet.rows.push_back(row_of(40001, {at(1, cell::Text{"last"})}));
    plain.sheets = {sheet};
    WorkbookSpec unordered = plain;
    // Row 2 comes again after row 40001, so the rows are both out of order and repeated.
    unordered.sheets[0].rows.push_back(row_of(2, {at(3, cell::Number{7})}));
    WorkbookSpec styled = unordered;
    styled.sheets[0].has_style_input = true;
    styled.sheets.push_back(text_sheet("T", {"a", "b"}));
    for (const WorkbookSpec* book : {&plain, &unordered, &styled}) {
        const std::string memory = in_memory(*book);
        EXPECT_EQ(parts_of(streamed(*book)), parts_of(memory));
        // Each hand-over gets a fresh copy, because the writer may empty what it is given while
        // the original is still needed for the next one.
        WorkbookSpec given = *book;
        auto bytes = write_workbook_to_bytes(std::move(given));
        ASSERT_TRUE(bytes);
        // The in-memory writer must give the very same bytes whether it keeps or consumes the
        // workbook; the streamed file is compared by parts only.
        EXPECT_EQ(*bytes, memory);
        WorkbookSpec streamed_given = *book;
        const fs::path p = dir_ / "given.xlsx";
        ASSERT_TRUE(stream_workbook_file(p, std::move(streamed_given)));
        EXPECT_EQ(parts_of(slurp(p)), parts_of(memory));
        WorkbookSpec file_given = *book;
        ASSERT_TRUE(write_workbook_file(std::move(file_given), p));
        // The file writer is held to the exact bytes of the in-memory package. It also replaces
        // the streamed file just written to the same path.
        EXPECT_EQ(slurp(p), memory);
    }
}

TEST_F(WorkbookWriterTest, BatchesUnderTheBudgetGiveTheSameArchive) {
    // Each sheet's estimate (40,000 cells x 24 + 4096 bytes) fits 1 MiB alone but no two
    // together, so a 1 MiB budget runs one sheet per batch.
    WorkbookSpec spec;
    spec.string_mode = StringMode::Shared;
    for (int i = 0; i < 5; ++i) {
        SheetSpec s = number_sheet("S" + std::to_string(i), 40000);
        // The texts alternate between t0 and t1, so sheets in different batches use the same
        // shared strings and the numbering must not depend on the batching.
        s.rows.push_back(row_of(40001, {at(1, cell::Text{"t" + std::to_string(i % 2)})}));
        spec.sheets.push_back(std::move(s));
    }
    std::string whole;
    {
        // With the variable removed the default of 256 MiB applies, far above the roughly 4.8
        // million bytes the five sheets are estimated at. The inner scope ends before the small
        // budget is set.
        ScopedEnv env("BELVO_WRITE_BUDGET_MB", nullptr);
        whole = in_memory(spec);
    }
    ScopedEnv env("BELVO_WRITE_BUDGET_MB", "1");
    EXPECT_EQ(in_memory(spec), whole);
    EXPECT_EQ(parts_of(streamed(spec)), parts_of(whole));
}

TEST(WriteBudget, ParsedFromTheEnvironmentText) {
    // The variable counts in MiB, hence the shift by 20 bits to get bytes.
    constexpr std::uint64_t kDefault = std::uint64_t{256} << 20;
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    // A leading plus is accepted; spaces, other text, zero and negative numbers fall back to the
    // default. 17592186044415 is 2^44 - 1, the largest count whose shift by 20 still fits 64 bits;
    // one more saturates to the maximum. 2^64 - 1 saturates too, while 2^64 cannot be held as a
    // number and gives the default.
    const std::vector<std::pair<std::optional<std::string_view>, std::uint64_t>> cases = {
        {std::nullopt, kDefault},
        {"", kDefault},
        {"+512", std::uint64_t{512} << 20},
        {"1", std::uint64_t{1} << 20},
        {"0", kDefault},
        {"-5", kDefault},
        {" 5", kDefault},
        {"5 ", kDefault},
        {"+", kDefault},
        {"lots", kDefault},
        {"17592186044415", std::uint64_t{17592186044415} << 20},
        {"17592186044416", kNone},
        {"18446744073709551615", kNone},
        {"18446744073709551616", kDefault},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_write_budget(text), expected) << text.value_or("<unset>");
    // Beyond the parser alone, this checks that the function used for the real budget reads the
    // variable and follows the same rules.
    ScopedEnv env("BELVO_WRITE_BUDGET_MB", "+3");
    EXPECT_EQ(write_budget_bytes(), std::uint64_t{3} << 20);
}

TEST_F(WorkbookWriterTest, FileTargetReplacedWholeAndNothingLeftBeside) {
    const fs::path target = dir_ / "book.xlsx";
    std::ofstream(target) << "old";
    WorkbookSpec spec = default_workbook_spec();
    ASSERT_TRUE(write_workbook_file(spec, target));
    // Equality of whole archives also requires that writing the same spec twice gives the same
    // bytes.
    EXPECT_EQ(slurp(target), in_memory(spec));
    // The extra row makes the second package differ from the first, so a target left unreplaced
    // would show up.
    spec.sheets[0].rows.push_back(row_of(1, {at(1, cell::Number{7})}));
    ASSERT_TRUE(stream_workbook_file(target, spec));
    EXPECT_EQ(parts_of(slurp(target)), parts_of(in_memory(spec)));
    expect_directory_holds({"book.xlsx"});
}

TEST_F(WorkbookWriterTest, FailedWritesLeaveTheTargetAsItWas) {
    const fs::path target = dir_ / "book.xlsx";
    const std::string previous = "previous contents";
    std::ofstream(target, std::ios::binary) << previous;
    WorkbookSpec big;
    // The package has to exceed the 64 KiB limit set below, otherwise the writes would succeed.
    big.sheets.push_back(number_sheet("S", 200000));

    // A file-size limit makes the write fail part way (EFBIG instead of the signal).
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto memory = write_workbook_file(big, target);
    auto stream = stream_workbook_file(target, big);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    // The results are checked only after the limit and the handler are restored, because a fatal
    // assertion leaves the test at once and would carry both into the tests that follow.
    ASSERT_FALSE(memory);
    ASSERT_FALSE(stream);
    EXPECT_EQ(memory.error().kind, package::PackageError::Kind::Io);
    EXPECT_EQ(stream.error().kind, package::PackageError::Kind::Io);
    EXPECT_EQ(slurp(target), previous);
    expect_directory_holds({"book.xlsx"});

    // A directory that does not exist, and a target that is a directory.
    auto missing = write_workbook_file(big, dir_ / "no" / "book.xlsx");
    ASSERT_FALSE(missing);
    // The reason given by the system must reach the caller as the message.
    EXPECT_EQ(missing.error().message, "No such file or directory");
    fs::create_directory(dir_ / "folder.xlsx");
    EXPECT_FALSE(stream_workbook_file(dir_ / "folder.xlsx", default_workbook_spec()));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.xlsx"));
    // The exact listing also shows that the failed write did not create the missing directory "no"
    // and that neither failure left a file behind.
    expect_directory_holds({"book.xlsx", "folder.xlsx"});
}

}  // namespace
}  // namespace belvo::write
