// What the writers produce, read back through the workbook-reader layer: every kind of cell
// in every string mode, from memory and streamed, must come back as the value written.
// (Its own file because it links the reader layer beside the writer.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "reader/workbook.hpp"
#include "write/model/dates.hpp"
#include "write/writer/workbook_writer.hpp"

namespace belvo::write {
namespace {

namespace fs = std::filesystem;
using reader::Cell;
using reader::CellErrorType;
using reader::CellKind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One written cell and the cell the reader must report for it.
struct Kind {
    // Names the case in the failure message, next to what was actually read.
    const char* what;
    CellInput value;
    Cell expected;
};

// Wraps a formula's text with the cached result stored beside it. The reader is expected to report
// that cached value, so the tests choose it freely and nothing is calculated.
cell::Formula formula(std::string text, FormulaCache cache) {
    return cell::Formula{std::move(text), NormalFormula{}, std::move(cache)};
}

// Texts are kept alive here because `Cell` views them.
const std::vector<std::string>& texts() {
    // The position of each entry matters: every_kind writes entries 0 to 7 as plain text cells,
    // uses 8 as the joined text of the rich runs and 9 as a cached formula result. Being static
    // and const, the vector keeps its strings in place for as long as any Cell views them.
    static const std::vector<std::string> t = {
        "plain",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
        "ctl\x01\x08\x1f end",
        "line\r\nbreak\ttab",
        "  spaced  ",
        "_x0041_ literal",
        "<&>\"'",
        std::string(32767, 'w'),
        "rich bold",
        "cached text",
    };
    return t;
}

// Most values come back unchanged, but two numbers cannot be held in a cell: infinity is read as a
// #NUM! error and NaN as an empty cell. Whole numbers are expected as integers, including a
// formula's cached 2. Rich text loses its fonts and comes back as its runs joined together, "rich
// " + "bold".
std::vector<Kind> every_kind() {
    const auto& t = texts();
    RunFont bold;
    bold.b = true;
    std::vector<Kind> kinds = {
        {"integral number", cell::Number{7}, Cell::from_int(7)},
        {"fraction", cell::Number{0.1}, Cell::from_float(0.1)},
        {"tiny", cell::Number{-1.5e-300}, Cell::from_float(-1.5e-300)},
        {"large", cell::Number{1e300}, Cell::from_float(1e300)},
        {"infinity", cell::Number{kInf}, Cell::from_error(CellErrorType::Num)},
        {"NaN", cell::Number{kNaN}, Cell::empty()},
        {"true", cell::Bool{1}, Cell::from_bool(true)},
        {"false", cell::Bool{0}, Cell::from_bool(false)},
        {"#N/A", cell::Error{CellErrorKind::NA}, Cell::from_error(CellErrorType::NA)},
        {"#DIV/0!", cell::Error{CellErrorKind::Div0}, Cell::from_error(CellErrorType::Div0)},
        {"#REF!", cell::Error{CellErrorKind::Ref}, Cell::from_error(CellErrorType::Ref)},
        {"#NAME?", cell::Error{CellErrorKind::Name}, Cell::from_error(CellErrorType::Name)},
        {"rich text", cell::RichText{{{"rich ", std::nullopt}, {"bold", bold}}},
         Cell::from_string(t[8])},
        {"formula, number cached", formula("=1+1", {.kind = FormulaCache::Number, .number = 2}),
         Cell::from_int(2)},
        {"formula, text cached", formula("=\"x\"", {.kind = FormulaCache::Text, .text = t[9]}),
         Cell::from_string(t[9])},
        {"formula, bool cached", formula("=TRUE()", {.kind = FormulaCache::Bool, .flag = 1}),
         Cell::from_bool(true)},
        {"formula, error cached",
         formula("=NA()", {.kind = FormulaCache::Error, .error = CellErrorKind::NA}),
         Cell::from_error(CellErrorType::NA)},
    };
    // Only the first eight texts are added here; the last two already belong to the rich text and
    // formula cases above.
    for (std::size_t i = 0; i < 8; ++i)
        kinds.push_back({"text", cell::Text{t[i]}, Cell::from_string(t[i])});
    return kinds;
}

// Every kind in column A, then again in column C of a second sheet, so both the
// single-sheet and the parallel road are read.
WorkbookSpec book_of(const std::vector<Kind>& kinds, StringMode mode, std::size_t sheets) {
    WorkbookSpec spec;
    spec.string_mode = mode;
    for (std::size_t s = 0; s < sheets; ++s) {
        SheetSpec sheet = new_sheet_spec("Sheet" + std::to_string(s + 1));
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            RowSpec row;
            // Rows count from 1 in the spec, so kind i sits in row i + 1. The reading side looks
            // for it at 0-based row i.
            row.row = static_cast<std::uint32_t>(i + 1);
            SheetCell c;
            // Sheet 0 uses column 1 (A) and sheet 1 uses column 3 (C). expect_reads_back relies on
            // this spacing when it looks in 0-based column 2 * s, so the two must change together.
            c.col = static_cast<std::uint32_t>(1 + 2 * s);
            c.value = kinds[i].value;
            row.cells.push_back(std::move(c));
            sheet.rows.push_back(std::move(row));
        }
        spec.sheets.push_back(std::move(sheet));
    }
    return spec;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string streamed(const WorkbookSpec& spec) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file. Calls within one process reuse the name, which works because each call
    // removes its file before returning.
    const fs::path p =
        fs::temp_directory_path() / ("belvo_readback_" + std::to_string(::getpid()) + ".xlsx");
    auto r = stream_workbook_file(p, spec);
    // A fatal ASSERT would not compile here, since it needs a function returning void. A failed
    // write is therefore recorded and the function goes on to read whatever is there.
    EXPECT_TRUE(r);
    std::ifstream in(p, std::ios::binary);
    // The whole file is copied into memory before it is removed, so the returned bytes no longer
    // depend on it.
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(p);
    return bytes;
}

// The cell at a 0-based sheet position of a range.
Cell cell_at(const reader::Range& r, std::uint32_t row, std::uint32_t col) {
    // A range may begin below or to the right of A1, and positions before its start count as
    // empty. The check also protects the unsigned subtractions below, which would wrap to huge
    // offsets.
    if (r.empty() || row < r.start_row() || col < r.start_col()) return Cell::empty();
    return r.get(row - r.start_row(), col - r.start_col());
}

// Prints every accessor whatever the kind, so a mismatch of kind shows up too. The text is cut to
// 40 bytes because one case holds 32767 characters.
std::string describe(const Cell& c) {
    return "kind " + std::to_string(static_cast<int>(c.kind())) + " text '" +
           std::string(c.get_text().substr(0, 40)) + "' int " + std::to_string(c.get_int()) +
           " float " + std::to_string(c.get_float());
}

void expect_reads_back(const std::string& archive, const std::vector<Kind>& kinds,
                       std::size_t sheets, const std::string& road) {
    auto wb = reader::Workbook::open_bytes(bytes_of(archive));
    // The ASSERT lines leave only this function, so a book that fails to open is reported and the
    // caller still goes on to the next one.
    ASSERT_TRUE(wb) << road << ": " << wb.error().text();
    ASSERT_EQ(wb->sheets().size(), sheets) << road;
    for (std::size_t s = 0; s < sheets; ++s) {
        auto range = wb->worksheet_range("Sheet" + std::to_string(s + 1));
        ASSERT_TRUE(range) << road;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            Cell got =
                cell_at(*range, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(2 * s));
            // Text from the shared string table is reported under its own kind. Turning it into a
            // plain string lets one expected cell serve all the string modes.
            if (got.kind() == CellKind::SharedText) got = Cell::from_string(got.get_text());
            // A non-fatal check, so one run lists every kind that came back wrong.
            EXPECT_TRUE(got == kinds[i].expected) << road << " sheet " << s + 1 << ": "
                                                  << kinds[i].what << " read as " << describe(got);
        }
    }
}

TEST(WriterReadback, EveryCellKindInEveryStringModeOnBothRoads) {
    const std::vector<Kind> kinds = every_kind();
    const std::vector<std::pair<StringMode, const char*>> modes = {
        {StringMode::Inline, "inline"}, {StringMode::Shared, "shared"}, {StringMode::Auto, "auto"}};
    for (const auto& [mode, mode_name] : modes) {
        // One or two sheets, in three string modes, from memory and streamed: twelve archives are
        // checked in all, and the road text tells them apart in failures.
        for (std::size_t sheets : {1u, 2u}) {
            const WorkbookSpec spec = book_of(kinds, mode, sheets);
            const std::string road =
                std::string(mode_name) + ", " + std::to_string(sheets) + " sheet(s), ";
            auto memory = write_workbook_to_bytes(spec);
            ASSERT_TRUE(memory);
            expect_reads_back(*memory, kinds, sheets, road + "in memory");
            expect_reads_back(streamed(spec), kinds, sheets, road + "streamed");
        }
    }
}

// A date in a workbook is a plain number made a date by its number format, so reading back the
// DateTime kind shows that a date format was written although no cell asks for one.
TEST(WriterReadback, DatesWithTheirDefaultFormatsInBothDateSystems) {
    for (const bool date1904 : {false, true}) {
        WorkbookSpec spec;
        spec.date1904 = date1904;
        SheetSpec sheet = new_sheet_spec("Sheet1");
        sheet.has_style_input = true;
        RowSpec row;
        row.row = 1;
        SheetCell day;
        day.col = 1;
        // Serials are given in the 1900 system in both passes. The writer has to convert them when
        // date1904 is set.
        day.value = cell::DateSerial{date_to_serial(2024, 2, 29)};
        SheetCell moment;
        moment.col = 2;
        moment.value = cell::DateSerial{datetime_to_serial(1904, 1, 2, 12, 0, 0, 0)};
        row.cells = {day, moment};
        sheet.rows.push_back(row);
        spec.sheets.push_back(sheet);
        // The two systems start 1462 days apart. 29 February 2024 is 45351, or 43889 in the 1904
        // system; noon on 2 January 1904 is 1463.5, or 1.5.
        const double shift = date1904 ? 1462.0 : 0.0;
        for (const std::string& archive : {*write_workbook_to_bytes(spec), streamed(spec)}) {
            auto wb = reader::Workbook::open_bytes(bytes_of(archive));
            ASSERT_TRUE(wb);
            auto range = wb->worksheet_range("Sheet1");
            ASSERT_TRUE(range);
            const Cell a = cell_at(*range, 0, 0);
            const Cell b = cell_at(*range, 0, 1);
            // The kind is settled first with a fatal check, because the lines below read the cell
            // as a date.
            ASSERT_EQ(a.kind(), CellKind::DateTime) << describe(a);
            ASSERT_EQ(b.kind(), CellKind::DateTime) << describe(b);
            EXPECT_EQ(a.get_datetime().serial, 45351.0 - shift);
            EXPECT_EQ(b.get_datetime().serial, 1463.5 - shift);
            // The serial alone is ambiguous between the two systems, so the cell must also carry
            // the right flag.
            EXPECT_EQ(a.get_datetime().is_1904, date1904);
        }
    }
}

TEST(WriterReadback, GridValuesComeBack) {
    WorkbookSpec spec;
    spec.sheets.push_back(new_sheet_spec("unused"));
    // Values run row by row: 1.5 and NaN fill the first row, minus infinity and 4 the second. Only
    // the sheet named by the grid, "G", is read back.
    spec.grid = GridSpec{.sheet_name = "G", .values = {1.5, kNaN, -kInf, 4}, .rows = 2, .cols = 2};
    for (const std::string& archive : {*write_workbook_to_bytes(spec), streamed(spec)}) {
        auto wb = reader::Workbook::open_bytes(bytes_of(archive));
        ASSERT_TRUE(wb);
        auto range = wb->worksheet_range("G");
        ASSERT_TRUE(range);
        EXPECT_TRUE(cell_at(*range, 0, 0) == Cell::from_float(1.5));
        // Grid numbers follow the same rules as single cells: NaN leaves the cell empty, infinity
        // of either sign becomes #NUM!, and the whole number 4 is read as an integer.
        EXPECT_TRUE(cell_at(*range, 0, 1).is_empty());
        EXPECT_TRUE(cell_at(*range, 1, 0) == Cell::from_error(CellErrorType::Num));
        EXPECT_TRUE(cell_at(*range, 1, 1) == Cell::from_int(4));
    }
}

}  // namespace
}  // namespace belvo::write
