// The XLS reader over BIFF streams written record by record and wrapped in a compound file:
// every cell record, the shared strings across CONTINUE records, date detection by format,
// the 1904 system, defined names, BIFF5 code-page strings, and refusals of damaged,
// encrypted and unsupported workbooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "reader/formats.hpp"
#include "reader/workbook.hpp"
#include "support/biff_builder.hpp"

namespace belvo::reader {
namespace {

using test::bof;
using test::cell_header;
using test::compound;
using test::eof;
using test::f64;
using test::put_u16;
using test::put_u32;
using test::rec;
using test::u16s;
using test::u32;
using test::workbook;
using test::xl_string;

// XF 0 general, 1 date (built-in 14), 2 custom "[h]:mm" (164), 3 custom "0.00" (165).
std::string formats_and_xfs() {
    auto xf = [](std::uint16_t fmt) { return rec(0x00E0, u16s({0, fmt}) + std::string(16, '\0')); };
    return rec(0x041E, u16s({164}) + xl_string("[h]:mm")) +
           rec(0x041E, u16s({165}) + xl_string("0.00")) + xf(0) + xf(14) + xf(164) + xf(165);
}

// The shared strings "plain", then a 10-character string whose characters continue in a
// CONTINUE record that switches them to 16 bits, then a rich string with runs and a
// phonetic block.
std::string sst() {
    std::string first = u32(3) + u32(3) + xl_string("plain");
    first += u16s({10}) + std::string(1, '\0') + "abcd";  // 4 of 10 characters, 8-bit
    std::string cont = std::string(1, '\x01');            // the rest are 16-bit
    for (char16_t c : std::u16string(u"ef\u00E9\u65E5hi"))
        put_u16(cont, c);
    // Rich (runs) and extended (phonetic) string "rt": 2 runs, 6 bytes of phonetic data.
    cont += u16s({2}) + std::string(1, '\x0C') + u16s({2}) + u32(6) + "rt";
    cont += std::string(8, 'R') + std::string(6, 'P');
    return rec(0x00FC, first) + rec(0x003C, cont);
}

std::string rk_int(std::int32_t v) {
    return u32((static_cast<std::uint32_t>(v) << 2) | 2);
}

Workbook open_ok(const std::string& stream) {
    auto wb = Workbook::open_bytes(compound(stream));
    EXPECT_TRUE(wb.has_value()) << wb.error().text();
    return std::move(*wb);
}

TEST(XlsReader, CellRecordsToCells) {
    std::string cells;
    cells += rec(0x00FD, cell_header(0, 0, 0) + u32(0));                 // LABELSST plain
    cells += rec(0x00FD, cell_header(0, 1, 0) + u32(1));                 // across CONTINUE
    cells += rec(0x00FD, cell_header(0, 2, 0) + u32(2));                 // rich
    cells += rec(0x0204, cell_header(0, 3, 0) + xl_string("lab"));       // LABEL
    cells += rec(0x027E, cell_header(1, 0, 0) + rk_int(-7));             // RK integer
    cells += rec(0x027E, cell_header(1, 1, 0) + u32((1234u << 2) | 3));  // RK integer / 100
    // RK with the high 30 bits of a double, 1.5.
    std::uint64_t bits;
    const double one_half = 1.5;
    std::memcpy(&bits, &one_half, 8);
    cells += rec(0x027E, cell_header(1, 2, 0) + u32(static_cast<std::uint32_t>(bits >> 32)));
    cells += rec(0x0203, cell_header(1, 3, 3) + f64(0.1));                  // NUMBER
    cells += rec(0x0203, cell_header(1, 4, 0) + f64(18014398509481984.0));  // past 2^53
    // MULRK: columns 0..2 of row 2, the middle one date-formatted.
    cells += rec(0x00BD, u16s({2, 0}) + u16s({0}) + rk_int(1) + u16s({1}) + rk_int(45000) +
                             u16s({2}) + rk_int(1) + u16s({2}));
    cells += rec(0x0205, cell_header(3, 0, 0) + std::string("\x01\x00", 2));  // TRUE
    cells += rec(0x0205, cell_header(3, 1, 0) + std::string("\x07\x01", 2));  // #DIV/0!
    cells += rec(0x0205, cell_header(3, 2, 0) + std::string("\x2A\x01", 2));  // #N/A
    // FORMULA cells: a number, a string in the STRING record after a SHRFMLA, a boolean,
    // an error and an empty string.
    const std::string formula_tail = u16s({0}) + u32(0) + u16s({0});
    cells += rec(0x0006, cell_header(4, 0, 0) + f64(2.5) + formula_tail);
    cells += rec(0x0006, cell_header(4, 1, 0) + std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) +
                             formula_tail);
    cells += rec(0x04BC, std::string(10, '\0'));
    cells += rec(0x0207, xl_string("result"));
    cells += rec(0x0006, cell_header(4, 2, 0) + std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8) +
                             formula_tail);
    cells += rec(0x0006, cell_header(4, 3, 0) + std::string("\x02\x00\x17\x00\x00\x00\xFF\xFF", 8) +
                             formula_tail);
    cells += rec(0x0006, cell_header(4, 4, 0) + std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8) +
                             formula_tail);
    // An embedded chart's substream: its records are not cells of the sheet.
    cells += bof(0x0600, 0x0020) + rec(0x0203, cell_header(9, 9, 0) + f64(1)) + eof();
    cells += rec(0x0201, cell_header(5, 0, 0));  // BLANK: styled, empty

    Workbook wb = open_ok(workbook(formats_and_xfs() + sst(), {"S"}, {cells}));
    EXPECT_EQ(wb.format(), WorkbookFormat::Xls);
    auto range = wb.worksheet_range("S");
    ASSERT_TRUE(range.has_value()) << range.error().text();
    EXPECT_EQ(range->height(), 5u);
    EXPECT_EQ(range->width(), 5u);
    auto at = [&](std::uint64_t r, std::uint64_t c) { return range->get(r, c); };
    EXPECT_EQ(at(0, 0), Cell::from_string("plain"));
    EXPECT_EQ(at(0, 1), Cell::from_string("abcdef\u00E9\u65E5hi"));
    EXPECT_EQ(at(0, 2), Cell::from_string("rt"));
    EXPECT_EQ(at(0, 3), Cell::from_string("lab"));
    EXPECT_EQ(at(1, 0), Cell::from_int(-7));
    EXPECT_EQ(at(1, 1), Cell::from_float(12.34));
    EXPECT_EQ(at(1, 2), Cell::from_float(1.5));
    EXPECT_EQ(at(1, 3), Cell::from_float(0.1));  // "0.00" is not a date format
    EXPECT_EQ(at(1, 4), Cell::from_float(18014398509481984.0));
    EXPECT_EQ(at(2, 0), Cell::from_int(1));
    EXPECT_EQ(at(2, 1), Cell::from_datetime({45000, DateTimeKind::DateTime, false}));
    EXPECT_EQ(at(2, 2), Cell::from_datetime({1, DateTimeKind::TimeDelta, false}));
    EXPECT_EQ(at(3, 0), Cell::from_bool(true));
    EXPECT_EQ(at(3, 1), Cell::from_error(CellErrorType::Div0));
    EXPECT_EQ(at(3, 2), Cell::from_error(CellErrorType::NA));
    EXPECT_EQ(at(4, 0), Cell::from_float(2.5));
    EXPECT_EQ(at(4, 1), Cell::from_string("result"));
    EXPECT_EQ(at(4, 2), Cell::from_bool(true));
    EXPECT_EQ(at(4, 3), Cell::from_error(CellErrorType::Ref));
    EXPECT_EQ(at(4, 4), Cell::from_string(""));
}

TEST(XlsReader, SheetsNamesAndDateSystem) {
    // Names: a 3-D area through EXTERNSHEET and the internal SUPBOOK, and the built-in
    // Print_Area local to the second sheet.
    std::string globals = rec(0x0022, u16s({1})) + formats_and_xfs();
    globals += rec(0x01AE, u16s({2, 0x0401}));
    globals += rec(0x0017, u16s({2, 0, 0, 0, 0, 1, 1}));
    auto name = [](std::uint16_t flags, const std::string& text, std::uint16_t itab,
                   const std::string& rgce) {
        std::string p = u16s({flags}) + std::string(1, '\0') +
                        std::string(1, static_cast<char>(text.size())) +
                        u16s({static_cast<std::uint16_t>(rgce.size()), 0, itab}) +
                        std::string(4, '\0') + std::string(1, '\0') + text + rgce;
        return rec(0x0018, p);
    };
    globals += name(0, "Block", 0, std::string("\x3B") + u16s({0, 0, 5, 0, 7}));
    globals +=
        name(0x20, std::string(1, '\x06'), 2, std::string("\x3B") + u16s({1, 0, 0xFFFF, 1, 2}));
    globals += name(0, "Broken", 0, std::string("\x3B\x00", 2));  // cut short: left out
    // A future-function name, there only for token lists to call: not a defined name.
    globals += name(0x0E, "_xlfn.IFERROR", 0, std::string("\x1C\x1D", 2));
    const std::string sheet = rec(0x027E, cell_header(2, 1, 1) + rk_int(100));

    Workbook wb = open_ok(workbook(globals, {"Data", "Other Sheet"}, {sheet, ""}, 0x0600, 1));
    ASSERT_EQ(wb.sheets().size(), 2u);
    EXPECT_EQ(wb.sheets()[0], (SheetInfo{"Data", SheetVisibility::Visible}));
    EXPECT_EQ(wb.sheets()[1], (SheetInfo{"Other Sheet", SheetVisibility::Hidden}));
    EXPECT_EQ(wb.defined_names(),
              (std::vector<DefinedName>{{"Block", "Data!$A$1:$H$6"},
                                        {"_xlnm.Print_Area", "'Other Sheet'!$B:$C"}}));
    auto range = wb.worksheet_range("Data");
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->start_row(), 2u);
    EXPECT_EQ(range->start_col(), 1u);
    EXPECT_EQ(range->get(0, 0), Cell::from_datetime({100, DateTimeKind::DateTime, true}));
    auto empty = wb.worksheet_range("Other Sheet");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(wb.worksheet_range("Nope").error().text(), "Xls error: worksheet \"Nope\" not found");
    EXPECT_EQ(wb.table_names(std::nullopt).error().text(),
              "Xls error: tables exist only in XLSX workbooks");
}

TEST(XlsReader, Biff5StringsUseTheCodePage) {
    // Windows-1251: 0xC4 0xE0 is "Да"; the BIFF5 workbook stream is named "Book".
    const std::string globals = rec(0x0042, u16s({1251})) +
                                rec(0x041E, u16s({164}) + std::string("\x04yyyy", 5)) +
                                rec(0x00E0, u16s({0, 164}) + std::string(12, '\0'));
    std::string label = cell_header(0, 0, 0) + u16s({2}) + "\xC4\xE0";
    const std::string sheet = rec(0x0204, label) + rec(0x0203, cell_header(1, 0, 0) + f64(3));
    auto wb = Workbook::open_bytes(
        compound(workbook(globals, {"\xCB\xE8\xF1\xF2"}, {sheet}, 0x0500), u"Book"));
    ASSERT_TRUE(wb.has_value()) << wb.error().text();
    EXPECT_EQ(wb->sheets()[0].name, "\u041B\u0438\u0441\u0442");  // "Лист"
    auto range = wb->worksheet_range("\u041B\u0438\u0441\u0442");
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->get(0, 0), Cell::from_string("\u0414\u0430"));
    EXPECT_EQ(range->get(1, 0), Cell::from_datetime({3, DateTimeKind::DateTime, false}));
}

TEST(XlsReader, DamagedAndUnsupportedWorkbooksAreRefused) {
    const std::string ok_sheet = rec(0x027E, cell_header(0, 0, 0) + rk_int(1));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* text;
        // The kind of the package failure behind the refusal, when there is one.
        std::optional<package::PackageError::Kind> cause = std::nullopt;
    };
    std::vector<Case> cases;
    cases.push_back({"encrypted",
                     compound(workbook(rec(0x002F, std::string(6, '\0')), {"S"}, {ok_sheet})),
                     "Xls error: the workbook is encrypted (a legacy XLS workbook protected by a "
                     "password); encrypted workbooks cannot be read",
                     package::PackageError::Kind::Format});
    cases.push_back({"BIFF4 version in the BOF", compound(workbook("", {"S"}, {ok_sheet}, 0x0400)),
                     "Xls error: unsupported BIFF version 0x0400"});
    {
        const std::string biff4 = rec(0x0409, u16s({0, 0x10, 0})) + eof();
        cases.push_back({"bare BIFF4 worksheet",
                         {biff4.begin(), biff4.end()},
                         "Xls error: unsupported BIFF version: a BIFF2-4 worksheet outside a "
                         "compound file"});
    }
    cases.push_back({"no workbook stream", compound(workbook("", {"S"}, {ok_sheet}), u"Other"),
                     "Xls error: the compound file holds no Workbook stream"});
    cases.push_back({"globals without EOF", compound(bof(0x0600, 5)),
                     "Xls error: the workbook globals end without an EOF record"});
    {
        // The SST promises two items and its bytes end inside the first.
        const std::string bad_sst =
            rec(0x00FC, u32(2) + u32(2) + u16s({9}) + std::string(1, '\0') + "abc");
        cases.push_back({"shared strings cut inside an item",
                         compound(workbook(bad_sst, {"S"}, {ok_sheet})),
                         "Xls error: the shared-string table ends inside item 0"});
    }
    cases.push_back({"garbage",
                     {'x', 'y', 'z'},
                     "Xls error: not a compound file (invalid signature)",
                     package::PackageError::Kind::Format});
    for (const auto& c : cases) {
        auto reader = open_xls(std::make_shared<const std::vector<std::uint8_t>>(c.bytes));
        ASSERT_FALSE(reader.has_value()) << c.what;
        EXPECT_EQ(reader.error().text(), c.text) << c.what;
        EXPECT_EQ(reader.error().cause.transform([](const auto& e) { return e.kind; }), c.cause)
            << c.what;
    }
}

TEST(XlsReader, DirectoryInTheFirstSectorIsRead) {
    // The same file with its FAT and directory sectors swapped: the directory now starts at
    // sector 0, the first after the header, which is as valid as any other.
    std::vector<std::uint8_t> file =
        compound(workbook("", {"S"}, {rec(0x027E, cell_header(0, 0, 0) + rk_int(7))}));
    std::swap_ranges(file.begin() + 512, file.begin() + 1024, file.begin() + 1024);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(48, 0);                     // first directory sector
    put(76, 1);                     // the FAT now lives in sector 1
    put(1024, test::kEnd);          // sector 0: the directory, one sector long
    put(1024 + 4, test::kFatSect);  // sector 1: the FAT itself
    auto wb = Workbook::open_bytes(file);
    ASSERT_TRUE(wb.has_value()) << wb.error().text();
    auto range = wb->worksheet_range("S");
    ASSERT_TRUE(range.has_value()) << range.error().text();
    EXPECT_EQ(range->get(0, 0), Cell::from_int(7));
}

TEST(XlsReader, DamagedSheetsFailTheirLoadOnly) {
    struct Case {
        const char* what;
        std::string sheet;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"column past XFD", rec(0x027E, cell_header(0, 16384, 0) + rk_int(1)),
         "Xls error: worksheet \"S\": cell column 16385 lies beyond the last column"},
        {"shared string out of range", rec(0x00FD, cell_header(0, 0, 0) + u32(5)),
         "Xls error: worksheet \"S\": cell refers to shared string 5 of 0"},
        {"NUMBER too short", rec(0x0203, cell_header(0, 0, 0) + "abc"),
         "Xls error: worksheet \"S\": truncated record 0x0203 at offset 70"},
        {"MULRK past XFD",
         rec(0x00BD,
             u16s({0, 16383}) + u16s({0}) + rk_int(1) + u16s({0}) + rk_int(1) + u16s({16384})),
         "Xls error: worksheet \"S\": cell column lies beyond the last column"},
    };
    for (const auto& c : cases) {
        Workbook wb = open_ok(workbook("", {"S", "T"}, {c.sheet, ""}));
        auto range = wb.worksheet_range("S");
        ASSERT_FALSE(range.has_value()) << c.what;
        EXPECT_EQ(range.error().text(), c.text) << c.what;
        EXPECT_TRUE(wb.worksheet_range("T").has_value()) << c.what;
    }
    // A record whose length runs past the stream.
    std::string cut = workbook("", {"S"}, {rec(0x027E, cell_header(0, 0, 0) + rk_int(1))});
    cut.resize(cut.size() - 8);
    Workbook wb = open_ok(cut);
    EXPECT_EQ(wb.worksheet_range("S").error().text(),
              "Xls error: worksheet \"S\": a sheet record runs past the stream");
}

}  // namespace
}  // namespace belvo::reader
