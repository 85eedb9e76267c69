// The parallel `<sheetData>` read gives exactly what one serial pass gives: cells, order,
// duplicates and errors alike, wherever the chunk cuts fall, including on "<row" texts that
// are no rows (inside cells, comments and CDATA) and past the end of the body. Also the
// joining of builder parts that the parallel read relies on.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reader/range.hpp"
#include "reader/xlsx/sheet_data.hpp"
#include "package/scan/shared_strings.hpp"
#include "support/alternative_sheet.hpp"
#include "support/declaration_sheet.hpp"

namespace belvo::reader {
namespace {

using xlsx::SheetDataOptions;

// Every stored row and cell of two ranges, in order.
void expect_same_range(const Range& want, const Range& got, const std::string& label) {
    ASSERT_EQ(want.empty(), got.empty()) << label;
    ASSERT_EQ(want.start_row(), got.start_row()) << label;
    ASSERT_EQ(want.start_col(), got.start_col()) << label;
    ASSERT_EQ(want.end_row(), got.end_row()) << label;
    ASSERT_EQ(want.end_col(), got.end_col()) << label;
    ASSERT_EQ(want.cell_count(), got.cell_count()) << label;
    ASSERT_EQ(want.stored_row_count(), got.stored_row_count()) << label;
    for (std::size_t i = 0; i < want.stored_row_count(); ++i) {
        const RowView a = want.stored_row(i), b = got.stored_row(i);
        ASSERT_EQ(a.row(), b.row()) << label << ", stored row " << i;
        ASSERT_EQ(a.size(), b.size()) << label << ", stored row " << i;
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a.column(k), b.column(k)) << label << ", row " << a.row();
            ASSERT_EQ(a.cell(k), b.cell(k)) << label << ", row " << a.row() << " cell " << k;
        }
    }
}

std::shared_ptr<const package::SharedStrings> shared_table() {
    return std::make_shared<const package::SharedStrings>(
        package::parse_shared_strings("<sst><si><t>zero</t></si><si><t>one</t></si>"
                                    "<si><t>&lt;row r=\"2\"&gt;</t></si></sst>"));
}

struct Outcome {
    std::string error;
    Range range;
};

Outcome read(std::string_view xml, SheetDataOptions options, bool by_reference) {
    static const auto sst = shared_table();
    RangeBuilder b = by_reference ? RangeBuilder(sst) : RangeBuilder();
    options.shared_strings = sst.get();
    options.shared_by_reference = by_reference;
    // As read_excel reads a worksheet: its names left as written, for the scan to settle.
    auto scanned = xlsx::scan_sheet_data(package::NamesLeftText(std::string(xml)), options, b);
    if (!scanned.read) return {scanned.read.error().message, Range()};
    b.append(std::move(*scanned.read));
    if (options.keep) {
        const CellRange& a = *options.keep;
        return {"", std::move(b).finish_area(a.first_row, a.first_col, a.last_row, a.last_col)};
    }
    return {"", std::move(b).finish()};
}

// Reads `xml` serially and cut every way in `cuts` ({min_chunk_bytes, max_chunks}) and
// expects the same outcome each time. Returns the serial outcome's error.
std::string expect_cuts_agree(const std::string& xml, const std::string& label,
                              std::optional<CellRange> keep = std::nullopt) {
    static const std::pair<std::size_t, std::size_t> cuts[] = {
        {1, 2}, {1, 7}, {1, 1000}, {13, 64}, {97, 5}, {300, 0}, {2000, 0}, {1, 0},
    };
    std::string serial_error;
    for (bool by_reference : {false, true}) {
        SheetDataOptions serial;
        serial.max_chunks = 1;
        serial.keep = keep;
        const Outcome want = read(xml, serial, by_reference);
        serial_error = want.error;
        for (const auto& [bytes, chunks] : cuts) {
            SheetDataOptions options;
            options.keep = keep;
            options.min_chunk_bytes = bytes;
            options.max_chunks = chunks;
            const Outcome got = read(xml, options, by_reference);
            const std::string where = label + " cut " + std::to_string(bytes) + "/" +
                                      std::to_string(chunks) + (by_reference ? " by ref" : "");
            EXPECT_EQ(want.error, got.error) << where;
            if (want.error != got.error) return serial_error;
            expect_same_range(want.range, got.range, where);
            if (testing::Test::HasFatalFailure()) return serial_error;
        }
    }
    return serial_error;
}

std::string sheet(const std::string& body, const std::string& after = "") {
    return "<worksheet><dimension ref=\"A1\"/><sheetData>" + body + "</sheetData>" + after +
           "</worksheet>";
}

// Of each alternative around rows, around cells and inside a cell, the branch readers take is
// read however the body is cut, a cut inside a branch taken or not included: the crafted body
// reads as its plain twin.
TEST(SheetChunks, AlternativesReadAsTheirPlainTwinHoweverCut) {
    const test::AlternativeBody body = test::alternative_body(60);
    EXPECT_EQ(expect_cuts_agree(sheet(body.crafted), "alternatives"), "");
    SheetDataOptions serial;
    serial.max_chunks = 1;
    const Outcome plain = read(sheet(body.plain), serial, false);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(plain.range.end_row(), 59u);
    SheetDataOptions cut;
    cut.min_chunk_bytes = 97;
    cut.max_chunks = 5;
    expect_same_range(plain.range, read(sheet(body.crafted), cut, false).range, "cut in five");
}

// A part read with its names left as written whose body declares a namespace otherwise reads
// as its settled text, wherever the cuts put the declaration: as its plain twin.
TEST(SheetChunks, DeclarationsThatBindOtherwiseReadAsThePlainTwinHoweverCut) {
    for (const test::DeclarationSheet& s : test::declaration_sheets(60)) {
        SheetDataOptions serial;
        serial.max_chunks = 1;
        const Outcome plain = read(s.plain, serial, false);
        ASSERT_EQ(plain.error, "") << s.label;
        ASSERT_EQ(plain.range.end_row(), 59u) << s.label;
        EXPECT_EQ(expect_cuts_agree(s.crafted, s.label), "") << s.label;
        expect_same_range(plain.range, read(s.crafted, serial, false).range, s.label);
        SheetDataOptions cut;
        cut.min_chunk_bytes = 97;
        cut.max_chunks = 5;
        expect_same_range(plain.range, read(s.crafted, cut, false).range, s.label + ", in five");
    }
}

TEST(SheetChunks, RowTextsThatAreNoRowsNeverStartAChunk) {
    std::string body;
    for (int r = 1; r <= 60; ++r) {
        const std::string n = std::to_string(r);
        body += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
        switch (r % 6) {
            case 0:  // a raw row tag inside a cell's text: the serial read skips it in the cell
                body += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>x<row r=\"" + n +
                        "0\"/>y</t></is></c>";
                break;
            case 1:  // CDATA holding a row, inside text
                body += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t><![CDATA[<row r=\"7\">]]></t>" +
                        "</is></c>";
                break;
            case 2:  // a comment whose first '>' ends it for the scan, so its cell counts
                body += "<!-- <row r=\"3\"> <c r=\"D" + n + "\"><v>4</v></c> -->";
                break;
            case 3:  // a row number that would be refused, where no row is read
                body += "<c r=\"B" + n + "\" t=\"str\"><f>1</f><v>a</v><row r=\"0\"/></c>";
                break;
            case 4:  // escaped text and shared strings
                body += "<c r=\"B" + n + "\" t=\"s\"><v>2</v></c><c r=\"C" + n +
                        "\" t=\"inlineStr\"><is><t>&lt;row r=\"1\"&gt;</t></is></c>";
                break;
            default:  // a row without a number: no chunk may start here
                body += "</row><row><c t=\"b\"><v>1</v></c>";
                break;
        }
        body += "</row>\n";
    }
    const std::string error = expect_cuts_agree(sheet(body), "awkward rows");
    EXPECT_EQ(error, "");
    // A close tag cut short by a numbered row is an unknown close, not the body's end.
    std::string cut_close;
    for (int r = 1; r <= 40; ++r)
        cut_close += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>" +
                     (r % 8 == 0 ? "</sheetData" : "");
    expect_cuts_agree(sheet(cut_close), "close cut short");
}

TEST(SheetChunks, OutOfOrderRowsAndDuplicatesKeepTheSerialWinner) {
    std::string body;
    auto cell = [](int row, char col, int v) {
        const std::string n = std::to_string(row);
        return "<row r=\"" + n + "\"><c r=\"" + col + n + "\"><v>" + std::to_string(v) +
               "</v></c></row>";
    };
    for (int r = 40; r >= 1; --r)
        body += cell(r, 'B', r);
    for (int r = 1; r <= 40; ++r)
        body += cell(r, 'B', 1000 + r);  // the later duplicate wins
    body += cell(5, 'A', 1) + cell(5, 'A', 2) + cell(5, 'C', 3);
    expect_cuts_agree(sheet(body), "out of order");
    expect_cuts_agree(sheet(body), "out of order, area", CellRange{3, 0, 20, 1});
}

TEST(SheetChunks, FirstErrorInDocumentOrderWins) {
    std::string body;
    for (int r = 1; r <= 50; ++r) {
        const std::string n = std::to_string(r);
        body += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c>";
        if (r == 20) body += "<c r=\"B" + n + "\"><v>abc</v></c>";
        if (r == 40) body += "<c r=\"B" + n + "\" t=\"q\"><v>1</v></c>";
        body += "</row>";
    }
    EXPECT_EQ(expect_cuts_agree(sheet(body), "two errors"), "invalid number \"abc\" in cell B20");
    // Nothing after the close of the body is read, rows there included.
    const std::string closed = sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                                     "<row r=\"2\"><c r=\"A0\"><v>1</v></c></row>"
                                     "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>");
    EXPECT_EQ(expect_cuts_agree(closed, "after the close"), "");
    // A body that never closes.
    std::string open = "<worksheet><sheetData>";
    for (int r = 1; r <= 30; ++r)
        open += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    EXPECT_EQ(expect_cuts_agree(open, "unclosed"),
              "worksheet XML ends before the end of its cells");
}

// Random sheets from fragments that stress the cut: rows out of order, repeated and
// unnumbered, row texts inside cells, comments and CDATA, bad values now and then, and
// parts cut off anywhere.
std::string random_sheet(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string body;
    int row = 1;
    const int fragments = 50 + pick(400);
    for (int i = 0; i < fragments; ++i) {
        const std::string col(1, static_cast<char>('A' + pick(5)));
        const std::string ref = col + std::to_string(row);
        switch (pick(16)) {
            case 0:
            case 1:
            case 2: {
                const int step = pick(10);
                row = step == 0 ? std::max(1, row - 1 - pick(5)) : step == 1 ? row : row + 1;
                body += "<row r=\"" + std::to_string(row) + "\" spans=\"1:5\">";
                break;
            }
            case 3:
                body += "</row>";
                break;
            case 4:
                ++row;
                body += "<row>";
                break;
            case 5:
                body += "<c r=\"" + ref + "\"><v>" + std::to_string(pick(1000)) + ".5</v></c>";
                break;
            case 6:
                body += "<c><v>" + std::to_string(pick(100)) + "</v></c>";
                break;
            case 7:
                body += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(pick(3)) + "</v></c>";
                break;
            case 8:
                body += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>t&amp;" +
                        std::to_string(pick(50)) + "<row r=\"" + std::to_string(1 + pick(9)) +
                        "\"/></t><rPh><t>p</t></rPh></is></c>";
                break;
            case 9:
                body += "<![CDATA[<row r=\"" + std::to_string(1 + pick(9)) + "\"><c r=\"A1\"/>]]>";
                break;
            case 10:
                body += "<!-- <row r=\"" + std::to_string(1 + pick(9)) + "\"> -->";
                break;
            case 11:
                body += "<c r=\"" + ref + "\" t=\"str\"><f>A1&amp;\"x\"</f><v>x &amp; y</v></c>";
                break;
            case 12:
                body += "<c r=\"" + ref + "\" t=\"b\"><v>" + std::to_string(pick(2)) +
                        "</v></c><c t=\"e\"><v>#N/A</v></c>";
                break;
            case 13:
                if (pick(64) == 0) body += "<c r=\"" + col + "0\"><v>1</v></c>";
                break;
            case 14:
                if (pick(64) == 0) body += "<row r=\"x" + std::to_string(row) + "\">";
                break;
            default:
                body += "\n  ";
                break;
        }
    }
    std::string xml = sheet(body, pick(3) == 0 ? "<row r=\"9\"><c r=\"B0\"/></row>" : "");
    if (pick(6) == 0) xml.resize(static_cast<std::size_t>(pick(static_cast<int>(xml.size()))));
    return xml;
}

TEST(SheetChunks, RandomSheetsReadAsTheSerialScanReadsThem) {
    std::mt19937 rng(20240611);
    int failed = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string xml = random_sheet(rng);
        if (!expect_cuts_agree(xml, "round " + std::to_string(round)).empty()) ++failed;
        if (testing::Test::HasFatalFailure()) return;
    }
    // Both kinds of sheet occur: some read, some refused.
    EXPECT_GT(failed, 10);
    EXPECT_LT(failed, 140);
}

TEST(SheetChunks, LargeSheetWithDefaultCuts) {
    // Over two default chunks, so that a pool with more than one thread reads it in parallel.
    std::string body;
    body.reserve(10 << 20);
    for (int r = 1; body.size() < (9u << 20); ++r) {
        const std::string n = std::to_string(r);
        body += "<row r=\"" + n + "\" spans=\"1:4\"><c r=\"A" + n + "\"><v>" + n +
                "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) +
                "</v></c><c r=\"C" + n + "\" t=\"inlineStr\"><is><t>row " + n +
                "</t></is></c><c r=\"D" + n + "\"><v>0.25</v></c></row>";
        if (r % 10007 == 0)
            body += "<row r=\"" + std::to_string(r / 2) + "\"><c r=\"E1\"><v>1</v></c></row>";
    }
    const std::string xml = sheet(body);
    for (bool by_reference : {false, true}) {
        SheetDataOptions serial;
        serial.max_chunks = 1;
        const Outcome want = read(xml, serial, by_reference);
        const Outcome got = read(xml, SheetDataOptions{}, by_reference);
        ASSERT_EQ(want.error, "");
        ASSERT_EQ(got.error, "");
        expect_same_range(want.range, got.range, by_reference ? "by ref" : "copied");
    }
}

// The scanned parts copy every text they keep, so the sheet's bytes may go before the join.
TEST(SheetChunks, ScannedCellsOutliveTheSheetBytes) {
    std::string body;
    for (int r = 1; r <= 40; ++r) {
        const std::string n = std::to_string(r);
        body += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>text " + n +
                "</t></is></c><c r=\"B" + n + "\" t=\"d\"><v>2024-01-0" +
                std::to_string(r % 9 + 1) + "</v></c><c r=\"C" + n +
                "\" t=\"s\"><v>1</v></c></row>";
    }
    const auto sst = shared_table();
    for (bool by_reference : {false, true}) {
        auto xml = std::make_unique<std::string>(sheet(body));
        SheetDataOptions serial;
        serial.max_chunks = 1;
        const Outcome want = read(*xml, serial, by_reference);
        SheetDataOptions options;
        options.min_chunk_bytes = 100;
        options.max_chunks = 9;
        options.shared_strings = sst.get();
        options.shared_by_reference = by_reference;
        RangeBuilder out = by_reference ? RangeBuilder(sst) : RangeBuilder();
        auto parts = xlsx::scan_sheet_data(*xml, options, out);
        ASSERT_TRUE(parts.has_value());
        EXPECT_GT(parts->size(), 1u);
        xml.reset();
        out.append(std::move(*parts));
        expect_same_range(want.range, std::move(out).finish(), by_reference ? "by ref" : "copied");
    }
}

// Builder parts joined in order hold what one builder fed the same cells holds.
TEST(SheetChunks, JoinedPartsMatchOneBuilder) {
    const auto sst = shared_table();
    struct Add {
        std::uint32_t row, col;
        Cell cell;
    };
    const std::vector<std::vector<Add>> parts = {
        {{1, 0, Cell::from_string("a")}, {1, 2, Cell::from_int(3)}},
        {},
        // continues row 1, then text that moves with its arena
        {{1, 3, Cell::from_iso_datetime("2024-01-02")}, {2, 0, Cell::from_string("bc")}},
        {{4, 1, Cell::from_shared_text(1, "one")}, {4, 1, Cell::from_float(0.5)}},
        // back above: the whole is sorted again, the later duplicate winning
        {{2, 0, Cell::from_string("d")}, {0, 5, Cell::from_error(CellErrorType::Ref)}},
    };
    for (std::size_t sorted_prefix : {std::size_t{3}, parts.size()}) {
        RangeBuilder whole(sst), joined(sst);
        joined.add(0, 1, Cell::from_bool(true));
        whole.add(0, 1, Cell::from_bool(true));
        std::vector<RangeBuilder> builders;
        for (std::size_t p = 0; p < sorted_prefix; ++p) {
            builders.push_back(joined.part());
            for (const Add& a : parts[p]) {
                builders.back().add(a.row, a.col, a.cell);
                whole.add(a.row, a.col, a.cell);
            }
        }
        joined.append(std::move(builders));
        EXPECT_EQ(joined.size(), whole.size());
        expect_same_range(std::move(whole).finish(), std::move(joined).finish(),
                          "parts " + std::to_string(sorted_prefix));
    }
}


// Parts appended to an empty builder are kept as the range's blocks, not copied: each block
// brings its own text, a header row may cut inside any block or drop whole ones, and a
// builder that is added to or cut to an area afterwards still reads as one builder fed the
// same cells. Parts whose rows meet or go back are copied as before.
TEST(SheetChunks, PartsKeptAsBlocksReadAsOneBuilder) {
    const auto sst = shared_table();
    struct Add {
        std::uint32_t row, col;
        Cell cell;
    };
    const std::vector<std::vector<Add>> blocks = {
        {{1, 2, Cell::from_string("a")},
         {2, 0, Cell::from_int(3)},
         {2, 1, Cell::from_string("bc")}},
        {},
        {{4, 1, Cell::from_shared_text(2, "<row r=\"2\">")}, {4, 3, Cell::from_string("def")},
         {6, 0, Cell::from_iso_datetime("2024-01-02")}},
        {{9, 4, Cell::from_string("g")}, {9, 5, Cell::from_float(0.5)}},
    };
    const std::vector<std::vector<Add>> meeting = {
        {{1, 0, Cell::from_string("x")}},
        {{1, 1, Cell::from_string("y")}, {3, 0, Cell::from_int(1)}},
    };
    enum class Then { Finish, AddCell, Area };
    for (const auto* parts : {&blocks, &meeting}) {
        for (Then then : {Then::Finish, Then::AddCell, Then::Area}) {
            for (std::uint32_t header : {0u, 2u, 3u, 5u, 9u, 10u}) {
                RangeBuilder whole(sst), joined(sst);
                std::vector<RangeBuilder> builders;
                for (const auto& part : *parts) {
                    builders.push_back(joined.part());
                    for (const Add& a : part) {
                        builders.back().add(a.row, a.col, a.cell);
                        whole.add(a.row, a.col, a.cell);
                    }
                }
                joined.append(std::move(builders));
                EXPECT_EQ(joined.size(), whole.size());
                const std::string label = "parts " + std::to_string(parts->size()) + ", then " +
                                          std::to_string(static_cast<int>(then)) + ", header " +
                                          std::to_string(header);
                Range want, got;
                if (then == Then::AddCell) {
                    joined.add(7, 2, Cell::from_string("late"));
                    whole.add(7, 2, Cell::from_string("late"));
                }
                if (then == Then::Area) {
                    want = std::move(whole).finish_area(header, 1, 9, 4);
                    got = std::move(joined).finish_area(header, 1, 9, 4);
                } else {
                    want = std::move(whole).finish(HeaderRowSetting::at_row(header));
                    got = std::move(joined).finish(HeaderRowSetting::at_row(header));
                }
                expect_same_range(want, got, label);
                for (std::uint64_t r = 0; r < want.height() + 1; ++r)
                    for (std::uint64_t c = 0; c < want.width() + 1; ++c)
                        ASSERT_EQ(want.get(r, c), got.get(r, c))
                            << label << " at " << r << "," << c;
            }
        }
    }
}

}  // namespace
}  // namespace belvo::reader
