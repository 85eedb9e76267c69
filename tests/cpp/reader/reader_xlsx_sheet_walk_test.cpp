// The reader as a sink of the short cell walk it shares with the turbo path: a cell the short
// walk would take but whose start tag the reader's strict attribute walk ends elsewhere is
// read by the general walk, so the short road never changes what a cell reads as.
#include <gtest/gtest.h>

#include <string>

#include "package/scan/shared_strings.hpp"
#include "reader/range.hpp"
#include "reader/xlsx/sheet_data.hpp"

namespace belvo::reader {
namespace {

struct Read {
    std::string error;
    Range range;
};

Read read(const std::string& rows) {
    static const package::SharedStrings sst =
        package::parse_shared_strings("<sst><si><t>zero</t></si></sst>");
    xlsx::SheetDataOptions options;
    options.shared_strings = &sst;
    options.max_chunks = 1;
    RangeBuilder b;
    const std::string xml = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    if (auto r = xlsx::read_sheet_data(xml, options, b); !r) return {r.error().message, Range()};
    return {"", std::move(b).finish()};
}

TEST(ReaderSheetWalk, StartTagsTheStrictWalkEndsElsewhereGoToTheGeneralWalk) {
    struct Case {
        const char* rows;
        Cell a1;  // what A1 reads as
        Cell b1;
    };
    const Case cases[] = {
        // The first '>' sits inside a quoted value: what follows it looks like the value 9 of
        // a short cell, but the cell's own <v> holds 1.
        {"<row r=\"1\"><c r=\"A1\" x=\"a>9\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>",
         Cell::from_int(1), Cell::from_int(2)},
        {"<row r=\"1\"><c r=\"A1\" x='/>'><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>",
         Cell::from_int(1), Cell::from_string("zero")},
        // White space around '=', which only the strict walk reads.
        {"<row r=\"1\"><c r = \"B1\"><v>3</v></c><c r =\n'A1'><v>4</v></c></row>",
         Cell::from_int(4), Cell::from_int(3)},
    };
    for (const Case& c : cases) {
        const Read got = read(c.rows);
        ASSERT_EQ(got.error, "") << c.rows;
        EXPECT_EQ(got.range.get(0, 0), c.a1) << c.rows;
        EXPECT_EQ(got.range.get(0, 1), c.b1) << c.rows;
    }
}

TEST(ReaderSheetWalk, ShortCellsAreRefusedAsTheGeneralWalkRefusesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"<row><c r=\"A1\"><v>1</v></c><c r=\"A0\"/></row>", "invalid cell reference \"A0\""},
        {"<row><c t=\"x\"/></row>", "unknown cell type \"x\" in cell A1"},
        {"<row><c/><c><v>z</v></c></row>", "invalid number \"z\" in cell B1"},
        // Tags XML refuses, in the short shape or not.
        {"<row><c r=A1 t=s/></row>",
         "worksheet is not well-formed: unquoted value of attribute r in tag <c>"},
        {"<row><c r=\"A1\" s><v>1</v></c></row>",
         "worksheet is not well-formed: attribute s without a value in tag <c>"},
        {"<row r=\"1\" <c r=\"A1\"><v>1</v></c></row>",
         "worksheet is not well-formed: '<' inside tag <row>"},
        {"<row><c r=\"A1\" x=\"a><v>9</v></c>\"><v>1</v></c></row>",
         "worksheet is not well-formed: '<' inside tag <c>"},
    };
    for (const auto& [rows, error] : cases)
        EXPECT_EQ(read(rows).error, error) << rows;
}

}  // namespace
}  // namespace belvo::reader
