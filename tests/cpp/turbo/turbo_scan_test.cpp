// The turbo sheet scan: cell kinds, row placement, formulas and row attributes, and above
// all that the merged result is the same whatever the chunk count.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/grid.hpp"
#include "base/pool.hpp"
#include "package/decode/numbers.hpp"
#include "package/scan/shared_strings.hpp"
#include "turbo/arrow/formula_cells.hpp"
#include "turbo/scan/sheet_scan.hpp"
#include "support/alternative_sheet.hpp"
#include "support/declaration_sheet.hpp"

using namespace belvo;
using namespace belvo::turbo;

namespace {

const ScanFlags kAllFlags{ScanFlags::kStyles | ScanFlags::kFormulas | ScanFlags::kSheetMeta};

std::string sheet(const std::string& rows) {
    return "<worksheet><sheetData>" + rows + "</sheetData><mergeCells/></worksheet>";
}

// One cell as text: "-" missing, "n:<value>" or "s:<text>".
std::string cell(const ChunkScan& s, std::size_t col, std::size_t row) {
    const ScanColumn& c = s.columns.at(col);
    if (!c.present(row)) return "-";
    const MixedCell v = c.at(row);
    if (v.tag == MixedCell::kString) return "s:" + std::string(s.strings.get(v.id));
    char buf[64];
    std::snprintf(buf, sizeof buf, "n:%.17g", v.number);
    return buf;
}

// Everything a scan produced, as comparable text.
std::string dump(const ChunkScan& s) {
    std::string out = "rows " + std::to_string(s.row_count) + " cols " +
                      std::to_string(s.column_count) + "\nheader";
    for (const auto& h : s.header)
        out += " [" + h + "]";
    for (std::size_t c = 0; c < s.columns.size(); ++c) {
        EXPECT_LE(s.columns[c].size(), s.row_count);
        out += "\ncol " + std::to_string(c) + " kind " +
               std::to_string(static_cast<int>(s.columns[c].kind)) + ":";
        // Present cells only, so that a sheet of scattered cells dumps in little time.
        s.columns[c].for_each_present(s.row_count, [&](std::size_t r, const MixedCell&) {
            out += " " + std::to_string(r) + "=" + cell(s, c, r);
        });
        if (c < s.style_columns.size()) {
            const auto& st = s.style_columns[c];
            EXPECT_LE(st.size(), s.row_count);
            out += " styles";
            for (std::size_t r = 0; r < st.size(); ++r)
                if (st[r] != 0) out += " " + std::to_string(r) + "=" + std::to_string(st[r]);
        }
    }
    for (const auto& f : s.formulas.records)
        out += "\nf " + std::to_string(static_cast<int>(f.kind)) + " " + std::to_string(f.row) +
               "," + std::to_string(f.col) + " si " + std::to_string(f.si) + " " +
               (f.kind == FormulaKind::Shared ? std::string()
                                              : std::string(s.formulas.texts.get(f.text_id)));
    for (const auto& a : s.formulas.masters)
        out += "\nmaster " + std::to_string(a.si) + " " + std::to_string(a.row) + "," +
               std::to_string(a.col) + " " + std::string(s.formulas.texts.get(a.text_id));
    for (const auto& e : s.errors)
        out += "\nerr " + std::string(cell_error_literal(e.kind)) + " " + std::to_string(e.row) +
               "," + std::to_string(e.col);
    for (const auto& d : s.row_attributes)
        out += "\nrowattr " + std::to_string(d.row) + " ht " +
               (d.height ? std::to_string(*d.height) : "-") + " hidden " +
               std::to_string(d.hidden) + " lvl " + std::to_string(d.outline_level);
    return out;
}

package::SharedStrings shared(std::vector<std::string> items) {
    package::SharedStrings s;
    for (const auto& i : items) {
        s.text += i;
        s.offsets.push_back(s.text.size());
    }
    return s;
}

// The load's road: the body's start found, then the merged scan from it.
package::PackageResult<ChunkScan> scan_part(std::string_view part, std::size_t n,
                                            const package::SharedStrings* sst, ScanFlags flags,
                                            bool date1904 = false) {
    const auto start = find_sheet_data_start(part);
    if (!start) return std::unexpected(start.error());
    auto scan = scan_sheet_from(part, *start, n, sst, flags, date1904);
    if (!scan) return std::unexpected(scan.error());
    return std::move(scan->cells);
}

// Scans with one chunk and with several chunk counts, checks they agree, returns the first.
ChunkScan scan_all_ways(const std::string& xml, const package::SharedStrings* sst = nullptr,
                        ScanFlags flags = kAllFlags, bool date1904 = false) {
    auto one = scan_part(xml, 1, sst, flags, date1904);
    EXPECT_TRUE(one.has_value()) << (one ? "" : one.error().message);
    if (!one) return {};
    const std::string expected = dump(*one);
    for (std::size_t n : {2u, 3u, 7u, 30u, 64u, 1000u}) {
        auto many = scan_part(xml, n, sst, flags, date1904);
        EXPECT_TRUE(many.has_value());
        if (many) {
            EXPECT_EQ(dump(*many), expected) << "chunks: " << n;
        }
    }
    return std::move(*one);
}

// A short cell's attributes are read by the positions of their quotes in the tag's first 32
// bytes when it fits them, byte by byte otherwise: lengths on both sides of that edge, and a
// quote of the next cell within reach, read the same.
TEST(TurboScan, ShortCellAttributesOfEveryLength) {
    const auto sst = shared({"alpha"});
    const auto pad = [](std::size_t n) { return " x=\"" + std::string(n, 'a') + "\""; };
    // " r=\"C2\"" is 7 bytes and each pad 5 more than its filler.
    const std::vector<std::string> attrs = {
        " r=\"C2\"",           " r=\"C2\" s=\"0\" t=\"n\"", " s=\"0\" t=\"n\" r=\"C2\"",
        " r=\"C2\"" + pad(19), " r=\"C2\"" + pad(20),       pad(20) + " r=\"C2\"",
        " r=\"C2\"" + pad(21), " r=\"C2\"" + pad(40),       pad(40) + " r=\"C2\" t=\"n\"",
        " r=\"C2\" x=\"\"",
    };
    for (const std::string& a : attrs) {
        const std::string xml =
            sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c" + a +
                  "><v>7</v></c><c r=\"D2\" t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>");
        const ChunkScan s = scan_all_ways(xml, &sst);
        ASSERT_EQ(s.column_count, 5u) << a;
        EXPECT_EQ(cell(s, 2, 0), "n:7") << a;
        EXPECT_EQ(cell(s, 3, 0), "s:alpha") << a;
        EXPECT_EQ(cell(s, 4, 0), "s:alpha") << a;
    }
}

// A shared-string index is read eight digits at a time in short cells, a digit at a time in
// other texts and walked cells; both read it alike, and one past 32 bits names no item.
TEST(TurboScan, SharedStringIndexTexts) {
    const auto sst = shared({"alpha", "beta", "gamma"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2", "s:gamma"},
        {"002", "s:gamma"},
        {"00000002", "s:gamma"},
        {"000000002", "s:gamma"},
        {"+2", "s:gamma"},
        {"4294967298", "-"},
        {"04294967298", "-"},
        {"3", "-"},
        {"2a", "-"},
        {"", "-"},
        {"-2", "-"},
        {" 2", "s:gamma"},
        {" +2\n", "s:gamma"},
        {"2.0", "-"},
        {"99999999", "-"},
        {"++2", "-"},
    };
    for (const auto& [text, want] : cases) {
        // The same text in a short cell and in a walked one (a formula makes it long).
        const std::string xml = sheet(
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>" +
            text + "</v></c><c r=\"B2\" t=\"s\"><f>X</f><v>" + text + "</v></c></row>");
        const ChunkScan s = scan_all_ways(xml, &sst);
        EXPECT_EQ(cell(s, 0, 0), want) << "short, " << text;
        EXPECT_EQ(cell(s, 1, 0), want) << "walked, " << text;
    }
}

TEST(TurboScan, CellKindsAndTheirValues) {
    const auto sst = shared({"alpha", "beta", "gamma"});
    const std::string xml = sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1E3</v></c>"
        "<c r=\"D1\" t=\"inlineStr\"><is><t>d</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>1.5</v></c><c r=\"B2\" t=\"s\"><v>2</v></c>"
        "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"str\"></c><c r=\"B3\" t=\"s\"><v>7</v></c>"
        "<c r=\"C3\" t=\"b\"><v>TRUE</v></c>"
        "<c r=\"D3\" t=\"inlineStr\"><is><r><t>a</t></r><rPh><t>x</t></rPh><r><t>&amp;b</t></r>"
        "</is></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"d\"><v>1900-03-01T12:00:00</v></c><c r=\"B4\"><v>NaN</v></c>"
        "<c r=\"C4\" t=\"str\"/><c r=\"D4\" t=\"weird\"><v>2</v></c></row>");
    const ChunkScan s = scan_all_ways(xml, &sst);
    EXPECT_EQ(s.header, (std::vector<std::string>{"alpha", "1000", "", "d"}));
    ASSERT_EQ(s.row_count, 3u);
    ASSERT_EQ(s.column_count, 4u);
    EXPECT_EQ(cell(s, 0, 0), "n:1.5");
    EXPECT_EQ(cell(s, 0, 1), "-");       // t="str" with an empty body: no value, as <c t="str"/>
    EXPECT_EQ(cell(s, 0, 2), "n:61.5");  // an ISO date-time as its serial
    EXPECT_EQ(s.columns[0].kind, ScanColumn::Kind::Number);
    EXPECT_EQ(cell(s, 1, 0), "s:gamma");
    EXPECT_EQ(cell(s, 1, 1), "-");                          // index beyond the table
    EXPECT_TRUE(std::isnan(s.columns[1].mixed[2].number));  // a present NaN
    EXPECT_EQ(cell(s, 2, 0), "n:1");
    EXPECT_EQ(cell(s, 2, 1), "-");  // TRUE is not a boolean value
    EXPECT_EQ(cell(s, 2, 2), "-");
    EXPECT_EQ(cell(s, 3, 0), "s:#DIV/0!");
    EXPECT_EQ(cell(s, 3, 1), "s:a&b");  // every run, phonetic runs left out
    EXPECT_EQ(cell(s, 3, 2), "n:2");
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0], (ErrorCell{CellErrorKind::Div0, 0, 3}));
}

TEST(TurboScan, DateCellsFollowTheWorkbooksDateSystem) {
    const std::string xml =
        sheet("<row><c><v>h</v></c></row><row><c t=\"d\"><v>1904-01-02</v></c></row>");
    EXPECT_EQ(cell(scan_all_ways(xml, nullptr, kAllFlags, false), 0, 0), "n:1463");
    EXPECT_EQ(cell(scan_all_ways(xml, nullptr, kAllFlags, true), 0, 0), "n:1");
}

TEST(TurboScan, RowPlacementWithGapsAndRowsWithoutNumbers) {
    // Header on row 4; gaps; rows without r follow the previous data row; a row that falls
    // back overwrites by position.
    std::string rows = "<row r=\"4\"><c><v>1</v></c><c><v>2</v></c></row>";
    rows += "<row r=\"5\"><c><v>10</v></c></row>";
    rows += "<row><c><v>11</v></c></row>";
    rows += "<row r=\"9\"><c r=\"B9\"><v>12</v></c></row>";
    rows += "<row/>";
    rows += "<row r=\"6\"><c r=\"A6\"><v>99</v></c><c r=\"A6\"><v>98</v></c></row>";
    rows += "<row><c r=\"C7\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    const ChunkScan s = scan_all_ways(sheet(rows));
    EXPECT_EQ(s.header, (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(s.row_count, 9u);
    const std::vector<std::string> a = {"-", "-", "-", "n:10", "n:98", "-", "-", "-", "-"};
    for (std::size_t r = 0; r < a.size(); ++r)
        EXPECT_EQ(cell(s, 0, r), a[r]) << r;
    EXPECT_EQ(cell(s, 1, 7), "n:12");
    EXPECT_EQ(cell(s, 2, 5), "s:x");
    for (const auto& c : s.columns)
        EXPECT_LE(c.size(), s.row_count);
}

// A header at XFD1 and one cell on the last row: memory for two cells, not 17 billion.
TEST(TurboScan, StorageFollowsTheDataNotTheCoordinates) {
    const std::string xml = sheet(
        "<row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
        "<row r=\"1048576\"><c r=\"B1048576\" s=\"0\"><v>1</v></c><c r=\"C1048576\"/>"
        "</row>");
    for (std::size_t n : {1u, 8u}) {
        auto s = scan_part(xml, n, nullptr, kAllFlags);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->row_count, 1048575u);
        EXPECT_EQ(s->column_count, 16384u);
        std::size_t stored = 0;
        for (const auto& c : s->columns)
            stored += c.entries();
        EXPECT_EQ(stored, 1u);  // column B's one value; nothing else
        EXPECT_EQ(s->columns[1].size(), 1048575u);
        for (const auto& st : s->style_columns)
            EXPECT_TRUE(st.empty());
        EXPECT_EQ(cell(*s, 1, 1048574), "n:1");
    }
}

// Cells scattered over the whole grid, with columns that change kind and one that fills up
// again: the columns hold entries in proportion to their cells, whatever the chunking.
TEST(TurboScan, ScatteredCellsAreStoredByCell) {
    std::map<std::uint32_t, std::map<std::uint32_t, std::string>> cells;  // row -> col -> xml
    std::size_t count = 0;
    for (std::uint32_t k = 0; k < 3000; ++k) {
        const std::uint32_t row = 2 + static_cast<std::uint32_t>((k * 7919ull) % 1048575);
        const std::uint32_t col = (k * 613) % 64 * 256 + 255;  // 64 columns, up to XFD
        std::string v = k % 3 == 0
                            ? "<c t=\"inlineStr\"><is><t>t" + std::to_string(k) + "</t></is></c>"
                            : "<c><v>" + std::to_string(k) + ".5</v></c>";
        v.insert(2, " r=\"" + column_letters(col + 1) + std::to_string(row) + "\"");
        count += cells[row].emplace(col, v).second;
    }
    // Column D: a block of rows that turns it dense again after its first far-off cell.
    for (std::uint32_t row = 1000; row < 1600; ++row)
        count += cells[row].emplace(3, "<c r=\"D" + std::to_string(row) + "\"><v>1</v></c>").second;
    std::string rows = "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>";
    for (const auto& [row, by_col] : cells) {
        rows += "<row r=\"" + std::to_string(row) + "\">";
        for (const auto& [col, xml] : by_col)
            rows += xml;
        rows += "</row>";
    }
    const ChunkScan s = scan_all_ways(sheet(rows), nullptr, {});
    std::size_t present = 0, entries = 0;
    for (const auto& c : s.columns) {
        c.for_each_present(s.row_count, [&](std::size_t, const MixedCell&) { ++present; });
        entries += c.entries();
    }
    EXPECT_EQ(present, count);
    EXPECT_LE(entries, 8 * count);
    for (const auto& [row, by_col] : cells) {
        for (const auto& [col, xml] : by_col) {
            const std::string got = cell(s, col, row - 2);
            const std::size_t v = xml.find("<v>"), t = xml.find("<t>");
            const std::string want =
                v != std::string::npos
                    ? "n:" + xml.substr(v + 3, xml.find("</v>") - v - 3)
                    : "s:" + xml.substr(t + 3, xml.find("</t>") - t - 3);
            ASSERT_EQ(got, want) << xml;
        }
    }
}

// Far-apart rows out of order land in a sparse column, the last write of a row winning.
TEST(TurboScan, SparseColumnsTakeRowsInAnyOrder) {
    std::string rows = "<row r=\"1\"><c r=\"C1\"><v>0</v></c></row>";
    for (const auto& [r, v] : std::vector<std::pair<int, const char*>>{
             {900000, "1"}, {500000, "2"}, {700000, "3"}, {500000, "4"}, {600000, "5"}}) {
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"C" + std::to_string(r) +
                "\"><v>" + v + "</v></c></row>";
    }
    const ChunkScan s = scan_all_ways(sheet(rows), nullptr, {});
    EXPECT_TRUE(s.columns[2].sparse);
    EXPECT_EQ(s.columns[2].entries(), 4u);
    EXPECT_EQ(cell(s, 2, 899998), "n:1");
    EXPECT_EQ(cell(s, 2, 499998), "n:4");
    EXPECT_EQ(cell(s, 2, 699998), "n:3");
    EXPECT_EQ(cell(s, 2, 599998), "n:5");
}

TEST(TurboScan, RowsBeyondTheGridOrUnreadableAreFormatErrors) {
    const struct {
        const char* r;
        const char* message;
    } cases[] = {
        {"1048577", "row 1048577 is beyond the sheet's 1048576 rows"},
        {"4294967297", "row 4294967297 is beyond the sheet's 1048576 rows"},
        {"99999999999", "row number \"99999999999\" does not read"},
        {"x1", "row number \"x1\" does not read"},
        {"", "row number \"\" does not read"},
    };
    for (const auto& c : cases) {
        const std::string xml = sheet(std::string("<row r=\"1\"><c><v>1</v></c></row><row r=\"") +
                                      c.r + "\"><c><v>1</v></c></row>");
        for (std::size_t n : {1u, 4u}) {
            auto s = scan_part(xml, n, nullptr, {}, false);
            ASSERT_FALSE(s.has_value()) << c.r;
            EXPECT_EQ(s.error().kind, package::PackageError::Kind::Format);
            EXPECT_EQ(s.error().message, c.message);
        }
    }
    auto last = scan_part(sheet("<row r=\"1048576\"><c><v>1</v></c></row>"), 1, nullptr, {});
    ASSERT_TRUE(last.has_value());
}

TEST(TurboScan, LocatingSheetData) {
    const struct {
        std::string part;
        bool ok;
        std::string message_or_body;
    } cases[] = {
        {"<worksheet><sheetData/></worksheet>", true, ""},
        {"<worksheet><sheetData><row/></sheetData></worksheet>", true, "<row/>"},
        {"<worksheet><sheetData><row/>", true, "<row/>"},
        {"<worksheet></worksheet>", false, "missing <sheetData> in worksheet"},
        {"<worksheet><sheetData", false, "unclosed <sheetData"},
        {"<x:worksheet><x:sheetData><x:row/></x:sheetData></x:worksheet>", true, "<x:row/>"},
        // The close as XML writes it, in its start tag's spelling; a foreign one closes
        // nothing.
        {"<worksheet><sheetData><row/></sheetData \n><mergeCells/></worksheet>", true, "<row/>"},
        {"<x:worksheet><x:sheetData><x:row/><x11:sheetData></x11:sheetData></x:sheetData\t>"
         "<x11:sheetData/></x:worksheet>",
         true, "<x:row/><x11:sheetData></x11:sheetData>"},
    };
    for (const auto& c : cases) {
        auto r = find_sheet_data(c.part);
        ASSERT_EQ(r.has_value(), c.ok) << c.part;
        if (c.ok) {
            EXPECT_EQ(c.part.substr(r->start, r->end - r->start), c.message_or_body);
        } else {
            EXPECT_EQ(r.error().message, c.message_or_body);
        }
    }
    const auto empty = scan_all_ways("<worksheet><sheetData/></worksheet>");
    EXPECT_EQ(empty.row_count, 0u);
    EXPECT_EQ(empty.column_count, 0u);
}

// Every element name of `xml` with the prefix "x:".
std::string prefixed(const std::string& xml) {
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        if (xml[i] != '<') continue;
        if (i + 1 < xml.size() && xml[i + 1] == '/') out += xml[++i];
        if (i + 1 < xml.size() && std::isalpha(static_cast<unsigned char>(xml[i + 1]))) out += "x:";
    }
    return out;
}

// Prefixed markup goes through the general walk; it reads exactly as plain markup does, with
// every feature of the scan.
TEST(TurboScan, PrefixedMarkupReadsAsPlainMarkup) {
    const auto sst = shared({"zero", "one"});
    const std::string rows =
        "<row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><r><t>h</t></r><r><t>2</t></r></is></c><c t=\"str\">"
        "<v>h3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>1.5</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>a</t>"
        "<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c><c r=\"C2\" t=\"b\"><v>1</v></c></row>"
        "<row hidden=\"1\"><c r=\"A3\"><f>SUM(A2:A2)</f><v>1.5</v></c><c r=\"B3\" t=\"s\"><v>1</v>"
        "</c><c r=\"C3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><f t=\"shared\" ref=\"A6:A7\" si=\"0\">A3*2</f><v>3</v></c>"
        "<c r=\"C6\"><f t=\"array\" ref=\"C6:C7\">A6:A7</f><v>3</v></c><c r=\"D6\"/></row>"
        "<row r=\"7\"><c r=\"A7\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
        "<c r=\"B7\" t=\"str\"><f>\"  a\"</f><v xml:space=\"preserve\">  a </v></c></row>";
    const std::string plain = dump(scan_all_ways(sheet(rows), &sst));
    auto general = scan_part(prefixed(sheet(rows)), 4, &sst, kAllFlags);
    ASSERT_TRUE(general.has_value()) << general.error().message;
    EXPECT_EQ(dump(*general), plain);
    EXPECT_NE(plain.find("s:  a "), std::string::npos) << plain;

    // Row numbers are checked as on the fast walk.
    auto beyond =
        scan_part(prefixed(sheet("<row r=\"1048577\"><c><v>1</v></c></row>")), 1, nullptr, {});
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().message, "row 1048577 is beyond the sheet's 1048576 rows");
}

// Cached formula text is an escaped string like any cell text, and a <v> with attributes
// holds a value, in every shape the fast walk and its fallback take.
TEST(TurboScan, CachedFormulaTextIsDecodedWhateverItsShape) {
    const std::string rows =
        "<row r=\"1\"><c t=\"str\"><v>h</v></c></row><row r=\"2\">"
        "<c t=\"str\"><v>abc_x000D_\ndef</v></c>"
        "<c "
        "t=\"str\"><f>\"abc\"&amp;CHAR(13)&amp;CHAR(10)&amp;\"def\"</f><v>abc_x000D_\ndef</v></c>"
        "<c t=\"str\"><f>\" b \"</f><v xml:space=\"preserve\"> b </v></c>"
        "<c t=\"str\"><v xml:space=\"preserve\">_x005F_x0041_ </v></c>"
        "<c t=\"str\"><f>\"\"</f><v/></c></row>";
    const ChunkScan s = scan_all_ways(sheet(rows));
    EXPECT_EQ(cell(s, 0, 0), "s:abc\r\ndef");
    EXPECT_EQ(cell(s, 1, 0), "s:abc\r\ndef");
    EXPECT_EQ(cell(s, 2, 0), "s: b ");
    EXPECT_EQ(cell(s, 3, 0), "s:_x0041_ ");
    EXPECT_EQ(cell(s, 4, 0), "s:");
}

TEST(TurboScan, ChunksAreCutAtRowTagsAndNeverOutnumberThem) {
    const std::string xml = sheet(" <row r=\"1\"/><row r=\"2\"/><row r=\"3\"/>");
    auto body = find_sheet_data(xml);
    ASSERT_TRUE(body.has_value());
    const auto chunks = cut_chunks(xml, *body, 8);
    ASSERT_LE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().start, body->start);
    EXPECT_TRUE(chunks.front().is_first);
    EXPECT_EQ(chunks.back().end, body->end);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        EXPECT_EQ(xml.substr(chunks[i].start, 4), "<row");
        EXPECT_EQ(chunks[i].start, chunks[i - 1].end);
        EXPECT_FALSE(chunks[i].is_first);
    }
}

TEST(TurboScan, FormulasStylesAndRowAttributes) {
    const std::string xml = sheet(
        "<row r=\"1\" ht=\"30\"><c><f>1+1</f><v>h</v></c></row>"
        "<row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"B2\" s=\"3\"><f t=\"shared\" "
        "ref=\"B2:B4\" "
        "si=\"0\">A1*2</f><v>2</v></c></row>"
        "<row r=\"3\" spans=\"1:2\"><c r=\"B3\" s=\"abc\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
        "<c r=\"C3\"><f t=\"array\" ref=\"C3:C5\">SUM(A1:A2)&amp;\"x\"</f><v>1</v></c></row>"
        "<row r=\"4\" hidden=\"1\" outlineLevel=\"300\"><c r=\"D4\"><f t=\"dataTable\" r1=\"A1\" "
        "dt2D=\"0\"/><v>1</v></c></row>"
        "<row r=\"3\" ht=\"99\"><c r=\"E3\"><v>5</v></c></row>");
    const ChunkScan s = scan_all_ways(xml);
    ASSERT_EQ(s.formulas.records.size(), 4u);  // the header's formula gives none
    const auto& f = s.formulas.records;
    EXPECT_EQ(f[0].kind, FormulaKind::Shared);
    EXPECT_EQ(f[1].kind, FormulaKind::Shared);
    EXPECT_EQ(f[2].kind, FormulaKind::Array);
    EXPECT_EQ(s.formulas.texts.get(f[2].text_id), "SUM(A1:A2)&\"x\"");
    EXPECT_EQ(f[2].ref, (CellRange{2, 2, 4, 2}));
    EXPECT_EQ(f[3].kind, FormulaKind::DataTable);
    EXPECT_EQ(s.formulas.texts.get(f[3].text_id), " t=\"dataTable\" r1=\"A1\" dt2D=\"0\"/");
    ASSERT_EQ(s.formulas.masters.size(), 1u);
    EXPECT_EQ(s.formulas.texts.get(s.formulas.masters[0].text_id), "A1*2");
    FormulaSet set = s.formulas;
    resolve_masters(set);
    EXPECT_EQ(set.records[1].master_row_delta, 1);
    EXPECT_EQ(set.records[1].master_col_delta, 0);

    ASSERT_EQ(s.style_columns.size(), 5u);
    // Rows past the end: 0; a style that names no index is past every table.
    EXPECT_EQ(s.style_columns[1], (std::vector<std::uint32_t>{3, 4294967295u}));
    EXPECT_TRUE(s.style_columns[0].empty());

    // Sorted by row, header row included; a row with only `spans` gives none, so the later
    // row 3 gives its record.
    ASSERT_EQ(s.row_attributes.size(), 4u);
    EXPECT_EQ(s.row_attributes[0].row, 1u);
    EXPECT_EQ(s.row_attributes[1].row, 2u);
    EXPECT_EQ(s.row_attributes[1].height, 20.0);
    EXPECT_EQ(s.row_attributes[2].row, 3u);
    EXPECT_EQ(s.row_attributes[2].height, 99.0);
    EXPECT_EQ(s.row_attributes[3].row, 4u);
    EXPECT_TRUE(s.row_attributes[3].hidden);
    EXPECT_EQ(s.row_attributes[3].outline_level, 0);
}

TEST(TurboScan, AFormulaHeadIsReadAsThePackageReadsIt) {
    // An attribute written twice counts as its last: the kind, the group and the master.
    const std::string xml = sheet(
        "<row r=\"1\"><c><v>h</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"array\" t=\"shared\" ref=\"A2:A3\" si=\"5\" "
        "si=\"0\">B2</f></c><c r=\"B2\"><f t=\"shared\" t=\"array\" ref=\"B2\">C2</f></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c></row>");
    const ChunkScan s = scan_all_ways(xml);
    ASSERT_EQ(s.formulas.records.size(), 3u);
    const auto& f = s.formulas.records;
    EXPECT_EQ(f[0].kind, FormulaKind::Shared);
    EXPECT_EQ(f[0].si, 0u);
    EXPECT_EQ(f[1].kind, FormulaKind::Array);
    EXPECT_EQ(f[1].ref, (CellRange{1, 1, 1, 1}));
    ASSERT_EQ(s.formulas.masters.size(), 1u);
    EXPECT_EQ(s.formulas.masters[0].si, 0u);
}

TEST(TurboScan, AGroupsMasterIsItsFirstCellWithARefAndTextTheHeadersIncluded) {
    // A1, in the header row, is index 1's master: A3's `ref` and text make it a member. Index
    // 4294967297 is an index of its own, its master B3 written after its member B2.
    const std::string xml = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A4\" si=\"1\">B1*2</f></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"1\"/></c>"
        "<c r=\"B2\"><f t=\"shared\" si=\"4294967297\"/></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" ref=\"A3:A4\" si=\"01\">B3*100</f></c>"
        "<c r=\"B3\"><f t=\"shared\" ref=\"B2:B3\" si=\"4294967297\">C3*5</f></c></row>"
        "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" si=\"1\"/></c></row>");
    ChunkScan s = scan_all_ways(xml);
    resolve_masters(s.formulas);
    EXPECT_EQ(s.formulas.masters.size(), 2u);  // a group's later offers go
    const FormulaTexts texts = translate_formula_cells(s.formulas);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < texts.size(); ++i)
        got.emplace_back(texts.get(i));
    EXPECT_EQ(got, (std::vector<std::string>{"B2*2", "C2*5", "B3*2", "C3*5", "B4*2"}));
}

TEST(TurboScan, AGroupWithoutAMasterReadsTheMasterOfAnIndexLibreOfficeReadsAs0) {
    // Index 0 has no master of its own: its cells read 2^32's, as LibreOffice holds 2^32 as 0.
    // Index 2^31 - 1 is no such index, and its cell reads nothing.
    const std::string xml = sheet(
        "<row r=\"1\"><c><v>h</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c>"
        "<c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"4294967296\">C2*2</f></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c>"
        "<c r=\"C3\"><f t=\"shared\" si=\"2147483647\"/></c></row>");
    ChunkScan s = scan_all_ways(xml);
    resolve_masters(s.formulas);
    const FormulaTexts texts = translate_formula_cells(s.formulas);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < texts.size(); ++i)
        got.emplace_back(texts.get(i));
    EXPECT_EQ(got, (std::vector<std::string>{"B2*2", "C2*2", "C3*2", ""}));
}

TEST(TurboScan, ColumnsWrittenTwiceKeepTheLastCellAndItsRecords) {
    const std::string xml = sheet(
        "<row r=\"1\"><c><v>h</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"e\"><v>#N/A</v></c><c r=\"A2\"><f>1</f><v>7</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f>2</f><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f>3</f><v>2</v></c></row>");
    const ChunkScan s = scan_all_ways(xml);
    EXPECT_EQ(cell(s, 0, 0), "n:7");
    EXPECT_EQ(cell(s, 0, 1), "n:2");
    EXPECT_TRUE(s.errors.empty());
    ASSERT_EQ(s.formulas.records.size(), 2u);
    EXPECT_EQ(s.formulas.texts.get(s.formulas.records[1].text_id), "3");
}

// Cuts that land inside a row or a cell must not change what the rows read.
TEST(TurboScan, CutsInsideRowsOrCellsGiveTheSerialResult) {
    const std::string bodies[] = {
        "<row r=\"1\"><c><v>h</v></c></row><row r=\"2\"><c><v>1</v><!-- <row r=\"7\"> -->"
        "</c><c><v>2</v></c></row><row r=\"3\"><c><v>3</v></c></row>",
        "<row r=\"1\"><c><v>h</v></c></row><row r=\"2\"><c><v>1</v></row>"
        "<row r=\"3\"><c><v>2</v></c></row><row r=\"4\"><c><v>3</v></c></row>",
        "   \n   <row><c><v>head</v></c></row><row><c><v>1</v></c></row>",
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c></row><row r=\"2\"><c",
        // A text overwritten by a number still makes the column mixed in every chunking.
        "<row r=\"1\"><c><v>h</v></c></row><row r=\"2\"><c><v>1</v></c></row>"
        "<row r=\"3\"><c t=\"str\"><v>t</v></c><c r=\"A3\"><v>2</v></c></row>",
    };
    for (const auto& body : bodies) {
        const ChunkScan s = scan_all_ways(sheet(body));
        EXPECT_FALSE(s.header.empty()) << body;
    }
    // A '<' right before a row tag cuts off a tag of no name, which XML refuses: the sheet is
    // refused however the body is cut, with or without the body's close.
    for (const std::string& part :
         {std::string("<sheetData><row></row><<row>"), sheet("<row></row><<row>"),
          sheet("<row><c><v>h</v></c></row><<row><c><v>1</v></c></row><<<row r=\"4\">"
                "<c><v>2</v></c></row><row><c><v>3</v></c></row>")}) {
        const auto one = scan_part(part, 1, nullptr, kAllFlags, false);
        ASSERT_FALSE(one.has_value()) << part;
        for (std::size_t n : {2u, 3u, 7u, 30u, 64u}) {
            const auto many = scan_part(part, n, nullptr, kAllFlags, false);
            ASSERT_FALSE(many.has_value()) << part << " in " << n;
            EXPECT_EQ(many.error().message, one.error().message) << part << " in " << n;
        }
    }
    // A close tag cut short by a row tag is one unknown close tag, never the body's close,
    // however the body is cut.
    for (const std::string& part :
         {std::string("<sheetData><row/></sheetData<row>"),
          std::string("<sheetData><row/></sheetData<row><c><v>1</v></c></row>"),
          sheet("<row><c><v>h</v></c></row></sheetData<row><c><v>1</v></c></row>")})
        scan_all_ways(part);
    // A close tag of <sheetData> in any spelling the general walk reads (a prefix that names
    // SpreadsheetML, white space before its '>') closes the body: the rows after it are none,
    // however the body is cut and whether a plain close follows or not. One of another
    // namespace, known or foreign (or of an empty prefix), closes nothing.
    const std::pair<std::string, std::uint64_t> closes[] = {
        {"<sheetData><row></row></xm:sheetData><row>", 1},
        {"<sheetData><row></row></x:sheetData><row><c><v>1</v></c></row>", 0},
        {sheet("<row><c><v>h</v></c></row></sheetData ><row><c><v>1</v></c></row>"), 0},
        {sheet("<row><c><v>h</v></c></row><row><c><v>1</v></c></row></x:sheetData>"
               "<row><c><v>2</v></c></row>"),
         1},
        {sheet("<row><c><v>h</v></c></row><row><c><v>1</v></c></row></x11:sheetData>"
               "<row><c><v>2</v></c></row>"),
         2},
        {sheet("<row><c><v>h</v></c></row><row><c><v>1</v></c></row></:sheetData>"
               "<row><c><v>2</v></c></row>"),
         2},
    };
    for (const auto& [part, rows] : closes)
        EXPECT_EQ(scan_all_ways(part).row_count, rows) << part;
}

// A sheet of a few thousand rows with everything that can go wrong across chunk borders.
TEST(TurboScan, ResultDoesNotDependOnTheChunkCount) {
    const auto sst = shared({"s0", "s1", "s2", "s3"});
    std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>5</v></c></row>";
    unsigned seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    std::uint32_t r = 2;
    for (int i = 0; i < 3000; ++i) {
        const unsigned pick = next() % 100;
        r += pick < 10 ? 1 + next() % 40 : 1;
        std::string row = pick < 8    ? "<row>"
                          : pick < 10 ? "<row r=\"" + std::to_string(r - 5) + "\">"
                                      : "<row r=\"" + std::to_string(r) + "\">";
        for (unsigned c = 0; c < 6; ++c) {
            const unsigned k = next() % 12;
            const std::string ref = " r=\"" + std::string(1, char('A' + c)) + "1\"";
            const std::string s = " s=\"" + std::to_string(next() % 3) + "\"";
            if (k == 0) continue;
            if (k == 1) row += "<c" + ref + s + "/>";
            if (k == 2 || k == 3) row += "<c" + ref + s + "><v>" + std::to_string(i) + ".5</v></c>";
            if (k == 4)
                row += "<c" + ref + " t=\"s\"><v>" + std::to_string(next() % 5) + "</v></c>";
            if (k == 5) row += "<c" + ref + " t=\"e\"><v>#REF!</v></c>";
            if (k == 6)
                row += "<c" + ref + "><f t=\"shared\" ref=\"A1:A9\" si=\"" +
                       std::to_string(next() % 4) + "\">B1+" + std::to_string(c) +
                       "</f><v>1</v></c>";
            if (k == 7) row += "<c" + ref + "><f t=\"shared\" si=\"1\"/><v>2</v></c>";
            if (k == 8)
                row += "<c" + ref + " t=\"inlineStr\"><is><t>t" + std::to_string(i % 7) +
                       "</t></is></c>";
            if (k == 9) row += "<c" + ref + " t=\"b\"><v>0</v></c>";
            if (k == 10) row += "<c><v>" + std::to_string(c) + "</v></c>";
            if (k == 11) row += "<c" + ref + "><v>" + std::to_string(i) + "</v></c>";
        }
        rows += row + "</row>";
    }
    const ChunkScan s = scan_all_ways(sheet(rows), &sst);
    EXPECT_GT(s.row_count, 3000u);
    EXPECT_FALSE(s.errors.empty());
    EXPECT_FALSE(s.formulas.records.empty());
}

// The pool is the shared strings the cells still hold, in table order, then the texts met
// elsewhere in document order: each text once, whatever the table repeats or a later cell
// overwrites, and the same ids however the sheet is cut.
TEST(TurboScan, SheetPoolHoldsEachTextOnce) {
    const auto sst = shared({"x", "y", "x", "overwritten", "z"});
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>";
    const char* cells[] = {"<c r=\"A%\" t=\"s\"><v>4</v></c>",
                           "<c r=\"A%\" t=\"s\"><v>0</v></c>",
                           "<c r=\"A%\" t=\"s\"><v>2</v></c>",
                           "<c r=\"A%\" t=\"inlineStr\"><is><t>y</t></is></c>",
                           "<c r=\"A%\" t=\"inlineStr\"><is><t>w</t></is></c>",
                           "<c r=\"A%\" t=\"s\"><v>3</v></c><c r=\"A%\"><v>1</v></c>",
                           "<c r=\"A%\" t=\"s\"><v>1</v></c>"};
    for (int r = 2; r < 2 + 7 * 40; ++r) {
        std::string c = cells[(r - 2) % 7];
        for (std::size_t at; (at = c.find('%')) != std::string::npos;)
            c.replace(at, 1, std::to_string(r));
        rows += "<row r=\"" + std::to_string(r) + "\">" + c + "</row>";
    }
    const std::string xml = sheet(rows);
    const ChunkScan s = scan_all_ways(xml, &sst);
    std::vector<std::string> pool;
    for (std::uint32_t id = 0; id < s.strings.size(); ++id)
        pool.emplace_back(s.strings.get(id));
    EXPECT_EQ(pool, (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_EQ(cell(s, 0, 0), "s:z");
    EXPECT_EQ(cell(s, 0, 3), "s:y");
    EXPECT_EQ(cell(s, 0, 5), "n:1");
    for (std::size_t n : {3u, 17u}) {
        auto many = scan_part(xml, n, &sst, kAllFlags);
        ASSERT_TRUE(many.has_value());
        EXPECT_EQ(many->columns[0].mixed.size(), s.columns[0].mixed.size());
        for (std::size_t i = 0; i < s.columns[0].mixed.size(); ++i)
            EXPECT_EQ(many->columns[0].mixed[i].id, s.columns[0].mixed[i].id) << n << " " << i;
    }

    // Many entries, every text twice in the table: each once in the pool, in table order.
    std::vector<std::string> items;
    for (int i = 0; i < 6000; ++i)
        items.push_back("text " + std::to_string(i % 3000));
    const auto big = shared(items);
    std::string cells_xml;
    for (int i = 0; i < 6000; ++i)
        cells_xml += "<row><c t=\"s\"><v>" + std::to_string(5999 - i) + "</v></c></row>";
    const ChunkScan b = scan_all_ways(sheet("<row/>" + cells_xml), &big);
    ASSERT_EQ(b.strings.size(), 3000u);
    for (std::uint32_t id = 0; id < 3000; ++id)
        ASSERT_EQ(b.strings.get(id), "text " + std::to_string(id));
    for (std::size_t r = 0; r < 6000; ++r)
        ASSERT_EQ(cell(b, 0, r), "s:text " + std::to_string((5999 - r) % 3000));

    // Enough entries for the pool to be built in several blocks, a repeat lying in a later
    // block than its first entry; every third entry unused, so ids are not table indices.
    std::vector<std::string> wide_items;
    for (int i = 0; i < 60000; ++i)
        wide_items.push_back("t" + std::to_string(i % 25000));
    const auto wide = shared(wide_items);
    std::string wide_xml;
    for (int i = 0; i < 60000; ++i)
        if (i % 3 != 2) wide_xml += "<row><c t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
    const ChunkScan w = scan_all_ways(sheet("<row/>" + wide_xml), &wide);
    std::vector<bool> seen(25000, false);
    std::vector<std::string> expected;
    for (int i = 0; i < 60000; ++i)
        if (i % 3 != 2 && !seen[i % 25000]) {
            seen[i % 25000] = true;
            expected.push_back("t" + std::to_string(i % 25000));
        }
    ASSERT_EQ(w.strings.size(), expected.size());
    for (std::uint32_t id = 0; id < expected.size(); ++id)
        ASSERT_EQ(w.strings.get(id), expected[id]);
    std::size_t r = 0;
    for (int i = 0; i < 60000; ++i) {
        if (i % 3 != 2) {
            ASSERT_EQ(cell(w, 0, r++), "s:t" + std::to_string(i % 25000));
        }
    }
}

// Single-typed columns are merged in bulk, their validity bits shifted by whole words; every
// offset a chunk may start at must give the serial scan's bits, gaps included.
TEST(TurboScan, NumberAndTextColumnsMergeAtAnyOffset) {
    const auto sst = shared({"a", "b", "c"});
    std::string rows = "<row r=\"1\"><c><v>h</v></c><c><v>i</v></c></row>";
    for (int r = 2; r < 700; ++r) {
        if (r % 7 == 0 || (r > 300 && r < 370)) continue;
        rows += "<row r=\"" + std::to_string(r) + "\">";
        if (r % 5 != 0)
            rows += "<c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
        if (r % 3 == 0)
            rows += "<c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(r % 3) +
                    "</v></c>";
        rows += "</row>";
    }
    const ChunkScan s = scan_all_ways(sheet(rows), &sst);
    EXPECT_EQ(s.columns[0].kind, ScanColumn::Kind::Number);
    EXPECT_EQ(s.columns[1].kind, ScanColumn::Kind::Text);
    EXPECT_EQ(cell(s, 0, 1), "n:3");
    EXPECT_EQ(cell(s, 0, 3), "-");
    EXPECT_EQ(cell(s, 1, 4), "s:a");
}

// The cell walk takes `<c …><v>…</v></c>` and `<c …/>` by a short road; every other shape
// must read as the same cells, and markup that only looks like those shapes must not be
// taken by it.
TEST(TurboScan, ShortCellShapesReadAsTheGeneralWalkReadsThem) {
    const auto sst = shared({"s0", "s1"});
    const std::string fast =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>1.5</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
        "<c r=\"C2\" s=\"4\"/><c t=\"e\"><v>#N/A</v></c></row>"
        "<row r=\"3\"><c r=\"B3\" t=\"str\"><v>x &amp; y</v></c></row>";
    // The same cells in shapes the short road leaves to the general walk: white space
    // between and inside cells, single quotes, an element beside <v>.
    std::string slow = fast;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"</v></c>", "</v>\n </c>\n "}, {"t=\"s\"", "t='s'"}, {"/>", " />\t"}}) {
        for (std::size_t at = slow.find(from); at != std::string::npos;
             at = slow.find(from, at + to.size()))
            slow.replace(at, from.size(), to);
    }
    EXPECT_EQ(dump(scan_all_ways(sheet(slow), &sst)), dump(scan_all_ways(sheet(fast), &sst)));

    // A '<' inside an attribute value cuts the tag off, as it does everywhere: the sheet is
    // refused however it is cut, not read on past the "</row>" the value seems to hold.
    const std::string cut = sheet(
        "<row r=\"1\"><c><v>h</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" x=\"</row>\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><v>4</v><x/></c></row>");
    for (std::size_t n : {1u, 2u, 3u, 7u}) {
        const auto s = scan_part(cut, n, &sst, kAllFlags);
        ASSERT_FALSE(s.has_value()) << n;
        EXPECT_EQ(s.error().message, "worksheet is not well-formed: '<' inside tag <c>") << n;
    }
}

// Inline strings of one run are taken by the short road too; every type they may carry, and
// text that needs decoding, read as the general walk reads them.
TEST(TurboScan, ShortInlineCellsReadAsTheGeneralWalkReadsThem) {
    const auto sst = shared({"s0"});
    const std::string fast =
        "<row><c r=\"A1\" t=\"inlineStr\"><is><t>head &amp; more</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> b </t></is></c></row>"
        "<row><c r=\"A2\" t=\"inlineStr\"><is><t>a&lt;&#x42;&#67;</t></is></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><t></t></is></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  </t></is></c>"
        "<c r=\"D2\" t=\"str\"><is><t>x</t></is></c><c r=\"E2\" t=\"s\"><is><t>0</t></is></c>"
        "<c r=\"F2\"><is><t>1</t></is></c><c r=\"G2\" t=\"e\"><is><t>#N/A</t></is></c>"
        "<c r=\"H2\" t=\"inlineStr\" s=\"2\"><is><t>_x0041_</t></is></c></row>"
        "<row><c r=\"A3\" t=\"inlineStr\"><is><t>a&lt;&#x42;&#67;</t></is></c>"
        "<c r=\"B3\" t=\"inlineStr\"><is><t>next</t></is></c><c r=\"C3\"><v>3</v></c>"
        "<c r=\"D3\" t=\"inlineStr\"><is><t>x\r\ny</t></is></c>"
        "<c r=\"E3\" t=\"inlineStr\"><is><t>0123456789abcdef&amp;</t></is></c></row>";
    // White space inside the cells leaves each to the general walk.
    std::string slow = fast;
    for (std::size_t at = slow.find("</is></c>"); at != std::string::npos;
         at = slow.find("</is></c>", at + 12))
        slow.replace(at, 9, "</is>\n </c>");
    const ChunkScan s = scan_all_ways(sheet(fast), &sst);
    EXPECT_EQ(dump(s), dump(scan_all_ways(sheet(slow), &sst)));
    EXPECT_EQ(s.header, (std::vector<std::string>{"head & more", " b "}));
    EXPECT_EQ(cell(s, 0, 0), "s:a<BC");
    EXPECT_EQ(cell(s, 1, 0), "s:");
    EXPECT_EQ(cell(s, 2, 0), "s:  ");
    EXPECT_EQ(cell(s, 3, 0), "-");  // t="str" reads its <v>, which it lacks: no value
    EXPECT_EQ(cell(s, 4, 0), "-");
    EXPECT_EQ(cell(s, 5, 0), "-");
    EXPECT_EQ(cell(s, 7, 0), "s:A");
    EXPECT_EQ(cell(s, 1, 1), "s:next");
    EXPECT_EQ(cell(s, 2, 1), "n:3");
    EXPECT_EQ(cell(s, 3, 1), "s:x\ny");
    EXPECT_EQ(cell(s, 4, 1), "s:0123456789abcdef&");

    // Shapes that only resemble the short one: several runs, rich runs, a run with other
    // attributes, phonetic text after the run.
    const ChunkScan rich = scan_all_ways(sheet(
        "<row><c><v>h</v></c></row>"
        "<row><c t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>"
        "<c t=\"inlineStr\"><is><r><t>c</t></r><r><t>d</t></r></is></c>"
        "<c t=\"inlineStr\"><is><t x=\">\">e</t></is></c>"
        "<c t=\"inlineStr\"><is><t>f</t><rPh><t>g</t></rPh></is></c></row>"));
    EXPECT_EQ(cell(rich, 0, 0), "s:ab");
    EXPECT_EQ(cell(rich, 1, 0), "s:cd");
    EXPECT_EQ(cell(rich, 2, 0), "s:e");
    EXPECT_EQ(cell(rich, 3, 0), "s:f");
}

// Texts that differ in one byte anywhere, at every length the pool compares in words, are
// distinct entries; the same text again is the same id.
TEST(TurboScan, StringPoolTellsTextsApartByEveryByte) {
    StringPool pool;
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= 20; ++n) {
        const std::string base(n, 'a');
        texts.push_back(base);
        for (std::size_t at = 0; at < n; ++at) {
            std::string t = base;
            t[at] = 'b';
            texts.push_back(t);
        }
    }
    std::vector<std::uint32_t> ids;
    for (const std::string& t : texts)
        ids.push_back(pool.intern(t));
    ASSERT_EQ(pool.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ids[i], i);
        EXPECT_EQ(pool.intern(texts[i]), ids[i]) << texts[i];
        EXPECT_EQ(pool.get(ids[i]), texts[i]);
    }
}

// A pool adopted with more strings than a first index of 64 slots holds half full still
// interns: a sheet mixing many shared strings with an inline text hung here.
TEST(TurboScan, AdoptedPoolOfManyStringsInternsMore) {
    for (const std::size_t count : {31u, 32u, 33u, 64u, 100u, 1000u}) {
        std::vector<char> bytes;
        std::vector<std::uint64_t> offsets{0}, hashes;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string t = "s" + std::to_string(i);
            bytes.insert(bytes.end(), t.begin(), t.end());
            offsets.push_back(bytes.size());
            hashes.push_back(StringPool::hash(t));
        }
        StringPool pool = StringPool::adopt(std::move(bytes), std::move(offsets), std::move(hashes));
        EXPECT_EQ(pool.intern("s0"), 0u) << count;
        EXPECT_EQ(pool.intern("fresh"), count) << count;
        EXPECT_EQ(pool.intern("s" + std::to_string(count - 1)), count - 1) << count;
    }
}

// A cell's `r`, `t` and `s` read alike whatever the layout of its attributes, as every road
// reads them: the first of a repeated name wins.
TEST(TurboScan, CellAttributeLayoutsReadAlike) {
    const auto sst = shared({"s0", "s1"});
    struct Case {
        const char* attrs;
        std::size_t col;
        const char* value;
    };
    const std::vector<Case> cases = {
        {R"( r="B5" t="s")", 1, "s:s1"},       {R"( t="s" r="B5")", 1, "s:s1"},
        {R"( r="B5" r="C5" t="s")", 1, "s:s1"}, {R"(  r="C5"  t="s")", 2, "s:s1"},
        {R"( r="C5" x="=" t="s")", 2, "s:s1"},  {R"( r="C5" cm="1" t="s")", 2, "s:s1"},
        {R"( r="C5" t="n" t="s")", 2, "n:1"},   {R"( r="C5"t="s")", 2, "s:s1"},
        {R"( r="D5" s="7" t="s")", 3, "s:s1"},  {R"( r='D5' t="s")", 3, "s:s1"},
        {R"( r="D5" t="s" )", 3, "s:s1"},       {R"( r="B5" 1="s" t="s")", 1, "s:s1"},
    };
    for (const Case& c : cases) {
        const ChunkScan s = scan_all_ways(
            sheet(std::string("<row><c><v>h</v></c></row><row r=\"5\"><c") + c.attrs +
                  "><v>1</v></c></row>"),
            &sst);
        ASSERT_GT(s.columns.size(), c.col) << c.attrs;
        EXPECT_EQ(cell(s, c.col, 3), c.value) << c.attrs;
    }
}

// Random cells of every type, attribute layout and content shape the short road takes or
// declines: a space before each cell's close leaves every cell to the general walk, and the
// scan must not change.
TEST(TurboScan, ShortRoadAgreesWithTheGeneralWalkOnRandomCells) {
    const auto sst = shared({"s0", "s_x0041_", "s&amp;"});
    const std::vector<std::string> heads = {
        "",           R"( r="B9")",           R"( t="s")",          R"( t="n")",
        R"( t="str")", R"( t="inlineStr")",   R"( t="b")",          R"( t="e")",
        R"( t="d")",  R"( r="C9" t="s" s="2")", R"( s="3" r="A9")", R"( t='s')",
        R"( x="1" t="inlineStr")", R"(  t="s")"};
    const std::vector<std::string> texts = {
        "",      "0",        "1",          "2",       "-0",       "12345678",    "3.25",
        "1e3",   "-.5",      "9007199254740993", "0.1", "x &amp; y", "_x0042_", "a\r\nb",
        "#N/A",  "2020-01-02", "0123456789abcdefg", " sp ", "TRUE"};
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string fast = "<row><c><v>h</v></c></row>";
        for (int r = 0; r < 4; ++r) {
            fast += "<row>";
            for (int c = 0; c < 6; ++c) {
                const std::string& head = heads[rng() % heads.size()];
                const std::string& text = texts[rng() % texts.size()];
                switch (rng() % 4) {
                    case 0:
                        fast += "<c" + head + "/>";
                        break;
                    case 1:
                        fast += "<c" + head + "><is><t>" + text + "</t></is></c>";
                        break;
                    case 2:
                        fast += "<c" + head + "><is><t xml:space=\"preserve\">" + text +
                                "</t></is></c>";
                        break;
                    default:
                        fast += "<c" + head + "><v>" + text + "</v></c>";
                        break;
                }
            }
            fast += "</row>";
        }
        std::string slow = fast;
        for (std::size_t at = slow.find("</c>"); at != std::string::npos;
             at = slow.find("</c>", at + 5))
            slow.insert(at, " ");
        ASSERT_EQ(dump(scan_all_ways(sheet(fast), &sst)), dump(scan_all_ways(sheet(slow), &sst)))
            << fast;
    }
}

// A short cell's number is read eight digits at a time when it is plain; every text, plain
// or not, gives the bits the general reader gives.
TEST(TurboScan, ShortCellNumbersAreTheGeneralReadersBits) {
    const std::vector<std::string> texts = {
        "0", "-0", "7", "12345678", "123456789", "1234567890123", "123456789012345",
        "1234567890123456", "9007199254740993", "0.1", "-0.5", "3.14159", "12345678.1234567",
        "1234567.12345678", "0.000000000000001", "0.0000000000000001", "-.5", "1.", ".", "-",
        "--1", "+1", "1e5", "1E-3", "-1.5e300", "1.2.3", "00000000001.5", "12a", "0x10",
        "99999999.99999", "4.35", "1234.5678901234567890"};
    std::string rows = "<row><c><v>h</v></c></row><row>";
    for (const std::string& t : texts)
        rows += "<c><v>" + t + "</v></c>";
    rows += "</row>";
    const ChunkScan s = scan_all_ways(sheet(rows));
    ASSERT_EQ(s.column_count, texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto expected = package::parse_double_text(texts[i]);
        ASSERT_EQ(s.columns[i].present(0), expected.has_value()) << texts[i];
        if (!expected) continue;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s.columns[i].at(0).number),
                  std::bit_cast<std::uint64_t>(*expected))
            << texts[i];
    }
}

// The close of <sheetData> is searched for in pieces on the pool; a close tag that straddles
// two pieces, and an earlier one in a comment, are found as a serial search finds them.
TEST(TurboScan, SheetDataCloseIsTheFirstOneWhereverThePiecesFall) {
    const std::size_t span = std::size_t{9} << 20;
    const std::size_t pieces = std::min<std::size_t>(pool_size(), span / (std::size_t{4} << 20));
    std::vector<std::size_t> places = {0, span / 3, span - 16};
    for (std::size_t i = 1; i < pieces; ++i)
        for (std::size_t back : {1u, 6u, 11u, 14u})
            places.push_back(i * (span / pieces + 1) - back);
    // The close as XML writes it, in its start tag's spelling.
    const std::pair<std::string, std::string> spellings[] = {
        {"<worksheet><sheetData>", "</sheetData>"},
        {"<x:worksheet><x:sheetData>", "</x:sheetData\n>"}};
    for (const auto& [head, close] : spellings) {
        for (std::size_t at : places) {
            std::string part = head + std::string(span, ' ') + close + "</worksheet>";
            part.replace(head.size() + at, close.size(), close);
            auto body = find_sheet_data(part);
            ASSERT_TRUE(body.has_value());
            EXPECT_EQ(body->end, part.find(close)) << close << " at " << at;
        }
    }
}

// A scan that locates the body itself takes it to end at the part's last close tag and has
// each chunk watch its own bytes for an earlier one (in 64 KiB blocks). Wherever close tags
// sit, it must give the body and the cells that find_sheet_data and scan_sheet_body give.
TEST(TurboScan, ScanThatLocatesTheBodyAgreesWithFindSheetData) {
    std::string rows = "<row r=\"1\"><c t=\"inlineStr\"><is><t>h</t></is></c></row>";
    for (int r = 2; r <= 6000; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"str\"><v>x" + n + "</v></c></row>";
    }
    // The close in each spelling XML writes it, the start tag's prefix repeated.
    const std::pair<std::string, std::string> spellings[] = {
        {"<worksheet><sheetData>", "</sheetData>"},
        {"<worksheet><sheetData>", "</sheetData \n>"},
        {"<x:worksheet><x:sheetData>", "</x:sheetData\t>"},
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto& [head, close] : spellings) {
        // The plain spelling meets every place; the others a few.
        const bool plain = close == spellings[0].second;
        const auto add = [&](const std::string& label, std::string part) {
            cases.emplace_back(label + " (" + close + ")", std::move(part));
        };
        const std::string whole = head + rows + close + "<mergeCells/></worksheet>";
        add("one close", whole);
        add("no close", head + rows);
        add("self-closing", "<worksheet><sheetData/>" + close + "</worksheet>");
        add("empty body", head + close + close);
        add("rows after the close",
            head + rows + close + "<row r=\"7\"><c><v>1</v></c></row>" + close);
        add("a row beyond the grid after the close",
            head + rows + close + "<row r=\"2000000\"/>" + close);
        add("a row beyond the grid before it", head + "<row r=\"2000000\"/>" + rows + close);
        // A foreign element of the name holds a close that closes nothing.
        add("a foreign element", head + rows.substr(0, rows.size() / 2) +
                                     "<x11:sheetData></x11:sheetData><x11:sheetData/>" +
                                     rows.substr(rows.size() / 2) + close);
        // An earlier close at places that fall on, before and after the watch blocks' edges
        // and the chunk cuts, inside tags and texts alike.
        std::vector<std::size_t> places = {std::size_t{7}, std::size_t{65536} - 1, rows.size() - 1};
        if (plain)
            places.insert(places.end(), {std::size_t{0}, rows.size() / 2, rows.size() / 3 + 1,
                                         std::size_t{65536} - 13, std::size_t{65536},
                                         std::size_t{131072} + 5});
        for (std::size_t at : places) {
            std::string part = whole;
            part.insert(head.size() + at, close);
            add("close at " + std::to_string(at), part);
        }
        add("close in a comment", head + "<!--" + close + "-->" + rows + close);
        // Short cells are not searched, only what lies between them: a close right between
        // two, in a long cell's attribute or formula, or in the bytes after the last cell.
        const std::string mid = rows.substr(0, rows.size() / 2);
        const std::string rest = rows.substr(rows.size() / 2);
        const std::size_t between = rest.find("</c><c") + 4;
        add("close between two short cells",
            head + mid + rest.substr(0, between) + close + rest.substr(between) + close);
        add("close in a long cell's attribute", head + mid + "<row r=\"3001\"><c r=\"A3001\" x=\"" +
                                                    close + "\"><v>1</v></c></row>" + rest + close);
        add("close in a formula", head + mid + "<row r=\"3001\"><c r=\"A3001\"><f>" + close +
                                      "</f><v>1</v></c></row>" + rest + close);
        add("close after the last cell", head + rows + "<!--" + close + "-->" + close);
        // The last close is looked for within the last MiB only.
        if (!plain) continue;
        const std::string tail(std::size_t{1} << 20, ' ');
        add("a long tail", head + rows + close + tail + "<x/>");
        add("a close past a long tail", head + rows + close + tail + close);
    }
    for (const auto& [label, part] : cases) {
        const auto body = find_sheet_data(part);
        const auto start = find_sheet_data_start(part);
        ASSERT_TRUE(body.has_value() && start.has_value()) << label;
        const auto want = scan_sheet_body(part, *body, 1, nullptr, kAllFlags);
        for (std::size_t n : {1u, 2u, 5u, 16u}) {
            const auto got = scan_sheet_from(part, *start, n, nullptr, kAllFlags);
            ASSERT_EQ(want.has_value(), got.has_value()) << label << ", chunks " << n;
            if (!want) {
                EXPECT_EQ(want.error().message, got.error().message) << label;
                continue;
            }
            EXPECT_EQ(got->body, *body) << label << ", chunks " << n;
            EXPECT_EQ(dump(got->cells), dump(want->cells)) << label << ", chunks " << n;
        }
    }
}

}  // namespace

// Of each alternative around rows, around cells and inside a cell, the branch readers take is
// read, however the body is cut: a cut inside a branch taken or not gives the serial result.
// So is the <sheetData> readers take when the whole element stands twice in an alternative,
// its branch first or last.
TEST(TurboScan, AlternativesReadAsTheirPlainTwinHoweverCut) {
    const test::AlternativeBody body = test::alternative_body(60);
    const ChunkScan plain = scan_all_ways(sheet(body.plain));
    ASSERT_EQ(plain.row_count, 59u);
    EXPECT_EQ(dump(scan_all_ways(sheet(body.crafted))), dump(plain));
    const std::string other = "<sheetData><row r=\"1\"><c><v>-5</v></c></row></sheetData>";
    for (const bool choice_taken : {true, false}) {
        const std::string data = "<sheetData>" + body.crafted + "</sheetData>";
        const std::string part =
            "<worksheet><mc:AlternateContent><mc:Choice Requires=\"" +
            std::string(choice_taken ? "x14" : "zz") + "\">" + (choice_taken ? data : other) +
            "</mc:Choice><mc:Fallback>" + (choice_taken ? other : data) +
            "</mc:Fallback></mc:AlternateContent><mergeCells/></worksheet>";
        EXPECT_EQ(dump(scan_all_ways(part)), dump(plain)) << choice_taken;
    }
}

// A scan says whether every declaration its walk met binds as writers bind it, which the load
// asks before it takes a part read as written for its settled text: however the body is cut, a
// declaration in a later piece is seen, and a plain body reads as written.
TEST(TurboScan, SaysWhetherItMetADeclarationThatBindsOtherwiseHoweverCut) {
    for (const test::DeclarationSheet& s : test::declaration_sheets(60)) {
        for (const auto& [part, as_written] : {std::pair{&s.plain, true}, {&s.crafted, false}}) {
            const auto start = find_sheet_data_start(*part);
            ASSERT_TRUE(start.has_value()) << s.label;
            for (std::size_t n : {1u, 2u, 5u, 16u}) {
                const auto scan = scan_sheet_from(*part, *start, n, nullptr, kAllFlags);
                ASSERT_TRUE(scan.has_value()) << s.label;
                EXPECT_EQ(scan->names_as_written, as_written) << s.label << ", chunks " << n;
            }
        }
    }
}

// A cell, row or close of <sheetData> is one only in SpreadsheetML's namespace: under another
// known prefix (`x14:c`), or under `x` where the part binds it to the legacy drawing's Excel
// namespace, it is passed over with all it holds.
TEST(TurboScan, OnlySpreadsheetMlElementsAreRowsAndCells) {
    const std::string head = "<row r=\"1\"><c><v>h</v></c></row><row r=\"2\">";
    const std::string plain = sheet(head + "<c r=\"A2\"><v>1</v></c></row>");
    const std::string vml = "urn:schemas-microsoft-com:office:excel";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string twins[] = {
        sheet(head + "<c r=\"A2\"><v>1</v></c><x14:c r=\"B2\"><x14:v>9</x14:v></x14:c></row>"
                     "<x14:row r=\"3\"><c r=\"A3\"><v>9</v></c></x14:row>"),
        sheet(head + "<c r=\"A2\"><x14:v>9</x14:v><v>1</v></c></row>"),
        "<worksheet xmlns:x=\"" + vml + "\"><sheetData>" + head +
            "<c r=\"A2\"><v>1</v></c><x:c r=\"B2\"><x:v>9</x:v></x:c></row>"
            "<x:row r=\"9\"><x:c r=\"A9\"><x:v>9</x:v></x:c></x:row></sheetData></worksheet>",
    };
    for (const std::string& twin : twins)
        EXPECT_EQ(dump(scan_all_ways(twin)), dump(scan_all_ways(plain))) << twin;
    // Under `x` bound to SpreadsheetML, as the Open XML SDK writes a part, they are its own.
    const std::string sdk = "<x:worksheet xmlns:x=\"" + main +
                            "\"><x:sheetData><x:row r=\"1\"><x:c><x:v>h</x:v></x:c></x:row>"
                            "<x:row r=\"2\"><x:c r=\"A2\"><x:v>1</x:v></x:c></x:row>"
                            "</x:sheetData></x:worksheet>";
    EXPECT_EQ(dump(scan_all_ways(sdk)), dump(scan_all_ways(plain)));
}
