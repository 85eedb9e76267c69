// The walk the reader's and the turbo path's sheet scans share: which cells the short walk
// takes and where it stops, cell types and reference columns, and the close-tag search the
// turbo scan folds into its chunks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/sheet_walk.hpp"

using namespace belvo::package;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The cells the short walk takes from offset 0, as "attrs|/|value" ("/" when self-closing),
// then "stop:" and the text from where it stopped.
std::string walk(std::string_view in) {
    std::string out;
    const WalkStop stop = walk_value_cells(in, 0, [&](const ValueCell& c) {
        out += std::string(c.attrs) + "|" + (c.self_closing ? "/" : "") + "|" +
               std::string(c.value) + " ";
        return true;
    });
    EXPECT_TRUE(stop.lt == npos || stop.lt >= stop.pos);
    out += "stop:" + (stop.lt == npos ? std::string("end") : std::string(in.substr(stop.lt)));
    return out;
}

TEST(SheetWalk, ShortCellsAreTakenUntilAnotherShape) {
    const std::pair<std::string, std::string> cases[] = {
        {"<c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"2\"/></row>",
         " r=\"A1\"||1  r=\"B1\" s=\"2\"/|/| stop:</row>"},
        // Text between cells is skipped; an empty value is a value.
        {"<c><v></v></c>\n  <c t=\"s\"><v>0</v></c>", "||  t=\"s\"||0 stop:end"},
        // Shapes left to the general walk: white space before </c>, an element beside <v>,
        // an inline string, a '<' inside the start tag, another element, a longer name.
        {"<c><v>1</v> </c>", "stop:<c><v>1</v> </c>"},
        {"<c><f>A1</f><v>1</v></c>", "stop:<c><f>A1</f><v>1</v></c>"},
        {"<c t=\"inlineStr\"><is><t>x</t></is></c>",
         "stop:<c t=\"inlineStr\"><is><t>x</t></is></c>"},
        {"<c r=\"A1<\"/>", "stop:<c r=\"A1<\"/>"},
        {"<v>1</v>", "stop:<v>1</v>"},
        {"<col/><c/>", "stop:<col/><c/>"},
        {"<x:c><v>1</v></x:c>", "stop:<x:c><v>1</v></x:c>"},
        // A cell that runs past the input, or a text longer than a byte-wise look, ends where
        // the input says.
        {"<c><v>1</v></c", "stop:<c><v>1</v></c"},
        {"<c r=\"A1\"", "stop:<c r=\"A1\""},
        {"<c><v>" + std::string(100, '7') + "</v></c>", "||" + std::string(100, '7') + " stop:end"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(walk(in), want) << in;
}

// A cell far from the input's end is looked through 16 bytes at a time, one near it a byte
// at a time: every length of start tag and value, and a '<' at every place in the tag, read
// the same either way, whatever falls on a 16- or 32-byte boundary.
TEST(SheetWalk, WideAndByteWiseLooksAgree) {
    const auto taken = [](std::string_view in) {
        std::string out;
        const WalkStop stop = walk_value_cells(in, 0, [&](const ValueCell& c) {
            out += std::string(c.attrs) + "|" + std::string(c.value) + " ";
            return true;
        });
        return out + "stop " + std::to_string(stop.pos);
    };
    for (std::size_t k = 0; k < 48; ++k) {
        const std::string attrs = " r=\"" + std::string(k, 'A') + "\"";
        const std::string value = std::string(k, '7');
        const std::string lt_at_k = " x=\"" + std::string(k, 'B') + "<\"";
        const std::pair<std::string, std::string> cases[] = {
            {"<c" + attrs + "><v>1</v></c>", attrs + "|1 stop " + std::to_string(20 + k)},
            {"<c" + attrs + "/>", attrs + "/| stop " + std::to_string(9 + k)},
            {"<c><v>" + value + "</v></c>", "|" + value + " stop " + std::to_string(14 + k)},
            {"<c" + lt_at_k + "><v>1</v></c>", "stop 0"},
        };
        for (const auto& [in, want] : cases) {
            EXPECT_EQ(taken(in), want) << in;
            EXPECT_EQ(taken(in + std::string(64, ' ')), want) << in;
        }
        // The one-run inline shape, taken only by a walk that asks for it.
        const std::string run = "<c" + attrs + "><is><t>" + value + "</t></is></c>";
        const std::string preserve =
            "<c" + attrs + "><is><t xml:space=\"preserve\">" + value + "</t></is></c>";
        for (const std::string& in : {run, preserve}) {
            for (const std::string& padded : {in, in + std::string(64, ' ')}) {
                std::string out;
                const WalkStop stop = walk_value_cells<true>(padded, 0, [&](const ValueCell& c) {
                    out += std::string(c.attrs) + "|" + std::string(c.value) +
                           (c.inline_run ? " run" : " v");
                    return true;
                });
                EXPECT_EQ(out, attrs + "|" + value + " run") << padded;
                EXPECT_EQ(stop.pos, in.size()) << padded;
                EXPECT_EQ(taken(padded), "stop 0") << padded;
            }
        }
    }
}

TEST(SheetWalk, ARefusedCellStopsTheWalkBeforeIt) {
    const std::string_view in = "<c r=\"A1\"/><c r=\"B1\"><v>2</v></c><c r=\"C1\"/>";
    int taken = 0;
    const WalkStop stop = walk_value_cells(in, 0, [&](const ValueCell& c) {
        if (c.attrs == " r=\"B1\"") return false;
        ++taken;
        return true;
    });
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(stop.pos, in.find("<c r=\"B1\""));
    EXPECT_EQ(stop.lt, stop.pos);
}

TEST(SheetWalk, CellTypesAndReferenceColumns) {
    const std::pair<std::string_view, std::optional<CellType>> types[] = {
        {"n", CellType::Number},         {"s", CellType::Shared}, {"str", CellType::Str},
        {"inlineStr", CellType::Inline}, {"b", CellType::Bool},   {"e", CellType::Error},
        {"d", CellType::Date},           {"", std::nullopt},      {"S", std::nullopt},
        {"inlinestr", std::nullopt},     {"str ", std::nullopt},
    };
    for (const auto& [t, want] : types)
        EXPECT_EQ(cell_type(t), want) << t;

    const std::tuple<std::string_view, std::optional<std::uint32_t>, std::size_t> refs[] = {
        {"A1", 0, 1},
        {"b7", 1, 1},
        {"xfd1048576", 16383, 3},
        {"XFE1", 16384, 3},
        {"ZZZ9", 18277, 3},
        {"AAAA1", std::nullopt, 4},
        {"1A", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"Z", 25, 1},
        {"@1", std::nullopt, 0},
        {"[1", std::nullopt, 0},
    };
    for (const auto& [ref, column, letters] : refs) {
        EXPECT_EQ(ref_column(ref), column) << ref;
        EXPECT_EQ(ref_letters(ref), letters) << ref;
    }
}

TEST(SheetWalk, CloseTagsAreFoundWhereTheyStart) {
    const std::string part = "<sheetPr/></sheetPr></sheetData </sheetData><x/></sheetData>";
    const std::size_t first = part.find("</sheetData>");
    const std::pair<std::pair<std::size_t, std::size_t>, std::size_t> cases[] = {
        {{0, part.size()}, first},
        {{0, first + 1}, first},  // starts before the limit, ends past it
        {{0, first}, npos},
        {{first + 1, part.size()}, part.rfind("</sheetData>")},
        {{0, npos}, first},
    };
    for (const auto& [range, want] : cases)
        EXPECT_EQ(find_sheet_data_close(part, range.first, range.second), want)
            << range.first << ".." << range.second;
    EXPECT_EQ(find_sheet_data_close("</sheetData", 0, 20), npos);

    // The close tag as XML writes it, in the spelling its start tag gives; a foreign one, or
    // another name that begins alike, closes nothing.
    const std::string spelled =
        "</sheetDatum></x11:sheetData></sheetData\n\t ><x/></x:sheetData ></x:sheetDataX>";
    EXPECT_EQ(find_sheet_data_close(spelled, 0, spelled.size()), spelled.find("</sheetData\n"));
    EXPECT_EQ(find_sheet_data_close(spelled, 0, spelled.size(), "x:sheetData"),
              spelled.find("</x:sheetData "));
    EXPECT_EQ(find_sheet_data_close(spelled, 0, spelled.size(), "x11:sheetData"),
              spelled.find("</x11:"));
    EXPECT_EQ(find_sheet_data_close("</x:sheetData", 0, 20, "x:sheetData"), npos);
    // The few bytes between rows, looked at a block at a time: a close wherever it starts in
    // the range counts, at the blocks' edges and at the part's end alike, and one that starts
    // outside it does not.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string gap = "</row><row r=\"1\">";
        gap.resize(40, ' ');
        gap.replace(at, 12, "</sheetData>");
        gap.resize(40);
        for (const std::string& part : {gap, gap + std::string(20, ' ')}) {
            for (std::size_t from : {std::size_t{0}, at, at + 1})
                for (std::size_t to : {at, at + 1, std::size_t{40}}) {
                    bool want = false;
                    for (std::size_t i = from; i < to && i < part.size(); ++i)
                        want = want || sheet_data_close_at(part, i, "sheetData");
                    const std::size_t end = std::min(to, part.size());
                    EXPECT_EQ(sheet_data_close_in(part, from, end, "sheetData"), want)
                        << part << " " << from << ".." << to;
                }
        }
    }
    EXPECT_TRUE(sheet_data_close_at("</sheetData>", 0, "sheetData"));
    for (const char* other : {"</sheetData", "</sheetDataX>", "<sheetData>", "</x:sheetData>",
                              "</sheetData <row>"})
        EXPECT_FALSE(sheet_data_close_at(other, 0, "sheetData")) << other;
}

}  // namespace
