// The one table of cell errors: every literal reads back as its kind, the binary formats'
// bytes map both ways, and the codes keep their fixed order.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "base/cell_error.hpp"

namespace belvo {
namespace {

TEST(CellErrorTable, EveryKindHasItsLiteralCodeAndBinaryByte) {
    using K = CellErrorKind;
    const struct {
        K kind;
        int code;  // the kind's fixed position
        const char* literal;
        std::optional<std::uint8_t> binary;
        bool stored;
    } cases[] = {
        {K::Null, 0, "#NULL!", 0x00, true},
        {K::Div0, 1, "#DIV/0!", 0x07, true},
        {K::Value, 2, "#VALUE!", 0x0F, true},
        {K::Ref, 3, "#REF!", 0x17, true},
        {K::Name, 4, "#NAME?", 0x1D, true},
        {K::Num, 5, "#NUM!", 0x24, true},
        {K::NA, 6, "#N/A", 0x2A, true},
        {K::Spill, 7, "#SPILL!", std::nullopt, true},
        {K::Calc, 8, "#CALC!", std::nullopt, true},
        {K::Cycle, 9, "#CYCLE!", std::nullopt, false},
        {K::Error, 10, "#ERROR!", std::nullopt, false},
        {K::GettingData, 11, "#GETTING_DATA", 0x2B, true},
    };
    static_assert(std::size(cases) == kCellErrorKindCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(static_cast<int>(c.kind), c.code);
        EXPECT_EQ(cell_error_info(c.kind).kind, c.kind);
        EXPECT_EQ(cell_error_literal(c.kind), c.literal);
        EXPECT_EQ(parse_cell_error_literal(c.literal), c.kind);
        EXPECT_EQ(cell_error_info(c.kind).binary_code, c.binary);
        EXPECT_EQ(cell_error_info(c.kind).stored, c.stored);
        if (c.binary) {
            EXPECT_EQ(cell_error_of_binary_code(*c.binary), c.kind);
        }
        std::string lower = c.literal;
        for (char& ch : lower)
            ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        EXPECT_EQ(parse_cell_error_literal(lower), std::nullopt);
        EXPECT_EQ(parse_cell_error_literal_ignoring_case(lower), c.kind);
    }
}

TEST(CellErrorTable, BytesWithoutAKindReadAsNone) {
    std::set<int> known = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A, 0x2B};
    for (int byte = 0; byte < 256; ++byte) {
        const auto kind = cell_error_of_binary_code(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(kind.has_value(), known.contains(byte)) << byte;
    }
}

TEST(CellErrorTable, TextsThatNameNoErrorParseAsNone) {
    for (const char* text :
         {"", "#", "#N/A ", " #N/A", "#NULL", "#DIV/0", "#DATA!", "N/A", "#GETTING_DATA!", "#NA"}) {
        EXPECT_EQ(parse_cell_error_literal(text), std::nullopt) << text;
        EXPECT_EQ(parse_cell_error_literal_ignoring_case(text), std::nullopt) << text;
    }
}

TEST(CellErrorTable, OnlyGettingDataHasAShortName) {
    for (const CellErrorInfo& e : kCellErrors) {
        if (e.kind == CellErrorKind::GettingData)
            EXPECT_EQ(e.short_literal, "#DATA!");
        else
            EXPECT_TRUE(e.short_literal.empty()) << e.literal;
    }
}

}  // namespace
}  // namespace belvo
