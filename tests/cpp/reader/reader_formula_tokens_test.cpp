// The token-to-text decompiler over token lists written by the test, in both dialects:
// references and areas (relative, absolute, whole rows and columns), 3-D references through
// the context, constants, operators, function calls and damaged lists.
#include "reader/formula_tokens.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace belvo::reader {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

std::string u16(std::uint16_t v) {
    return bytes({v & 0xFF, v >> 8});
}

std::string u32(std::uint32_t v) {
    return u16(v & 0xFFFF) + u16(v >> 16);
}

std::string num(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return bytes({0x1F}) + s;
}

// A BIFF8 reference token's column word: bit 14 relative column, bit 15 relative row.
std::uint16_t col(std::uint16_t c, bool col_rel = false, bool row_rel = false) {
    return static_cast<std::uint16_t>(c | (col_rel ? 0x4000 : 0) | (row_rel ? 0x8000 : 0));
}

FormulaContext context() {
    FormulaContext c;
    c.sheet_of_ixti = [](std::uint32_t ixti) -> std::optional<std::string> {
        if (ixti == 0) return "Data";
        if (ixti == 1) return "My Sheet";
        if (ixti == 2) return "Jan:Mar";
        if (ixti == 3) return "O'Brien";
        return std::nullopt;
    };
    c.name_of = [](std::uint32_t index) -> std::optional<std::string> {
        if (index == 1) return "Rate";
        return std::nullopt;
    };
    return c;
}

TEST(FormulaTokens, Biff8TokensToText) {
    struct Case {
        std::string rgce;
        const char* text;
    };
    const std::vector<Case> cases = {
        {bytes({0x3B}) + u16(0) + u16(0) + u16(5) + u16(col(0)) + u16(col(7)), "Data!$A$1:$H$6"},
        {bytes({0x3A}) + u16(1) + u16(1) + u16(col(2)), "'My Sheet'!$C$2"},
        {bytes({0x3A}) + u16(2) + u16(1) + u16(col(2, true, true)), "'Jan:Mar'!C2"},
        {bytes({0x3A}) + u16(3) + u16(0) + u16(col(0)), "'O''Brien'!$A$1"},
        {bytes({0x3A}) + u16(9) + u16(0) + u16(col(0)), "#REF!"},
        // Whole columns and whole rows.
        {bytes({0x3B}) + u16(0) + u16(0) + u16(0xFFFF) + u16(col(1)) + u16(col(2)), "Data!$B:$C"},
        {bytes({0x3B}) + u16(0) + u16(4) + u16(6) + u16(col(0)) + u16(col(0xFF)), "Data!$5:$7"},
        // Value and array classes of the same tokens read alike.
        {bytes({0x5A}) + u16(0) + u16(0) + u16(col(0, true)), "Data!A$1"},
        {bytes({0x44}) + u16(9) + u16(col(27, false, true)), "$AB10"},
        {bytes({0x1E}) + u16(2) + bytes({0x1E}) + u16(3) + bytes({0x03}), "2+3"},
        {num(1.5) + bytes({0x1E}) + u16(4) + bytes({0x07, 0x15, 0x13}), "-(1.5^4)"},
        {bytes({0x17, 3, 0}) + "a\"b" + bytes({0x17, 1, 1}) + u16(0x65E5) + bytes({0x08}),
         "\"a\"\"b\"&\"\xE6\x97\xA5\""},
        {bytes({0x1D, 1, 0x1C, 0x2A, 0x0E}), "TRUE<>#N/A"},
        {bytes({0x23}) + u16(1) + u16(0) + bytes({0x1E}) + u16(100) + bytes({0x05, 0x14}),
         "Rate*100%"},
        // OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1): variable-arity calls.
        {bytes({0x3A}) + u16(0) + u16(0) + u16(col(0)) + bytes({0x1E}) + u16(0) + bytes({0x1E}) +
             u16(0) + bytes({0x3B}) + u16(0) + u16(0) + u16(0xFFFF) + u16(col(0)) + u16(col(0)) +
             bytes({0x42, 1}) + u16(169) + bytes({0x1E}) + u16(1) + bytes({0x22, 5}) + u16(78),
         "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)"},
        // A fixed-arity call, the one-operand SUM attribute, spaces and a missing argument.
        {bytes({0x1E}) + u16(4) + bytes({0x41}) + u16(20), "SQRT(4)"},
        {bytes({0x25}) + u16(0) + u16(1) + u16(col(0)) + u16(col(0)) + bytes({0x19, 0x10}) + u16(0),
         "SUM($A$1:$A$2)"},
        {bytes({0x19, 0x40}) + u16(0x0100) + bytes({0x1E}) + u16(1), "1"},
        {bytes({0x16, 0x1E}) + u16(1) + bytes({0x22, 2}) + u16(1), "IF(,1)"},
        // Union and intersection of areas.
        {bytes({0x24}) + u16(0) + u16(col(0)) + bytes({0x24}) + u16(1) + u16(col(1)) +
             bytes({0x10}),
         "$A$1,$B$2"},
        {bytes({0x2A}) + u32(0), "#REF!"},
    };
    const FormulaContext ctx = context();
    for (const auto& c : cases) {
        auto text = decompile_formula(c.rgce, TokenDialect::Biff8, ctx);
        ASSERT_TRUE(text.has_value()) << c.text << ": " << text.error().text();
        EXPECT_EQ(*text, c.text);
    }
}

TEST(FormulaTokens, XlsbLayoutsReadWiderFields) {
    const FormulaContext ctx = context();
    // 32-bit rows: row 70000 exists only past BIFF8's grid.
    EXPECT_EQ(decompile_formula(bytes({0x24}) + u32(69999) + u16(col(3)), TokenDialect::Xlsb, ctx)
                  .value(),
              "$D$70000");
    EXPECT_EQ(decompile_formula(
                  bytes({0x3B}) + u16(0) + u32(0) + u32(1048575) + u16(col(0)) + u16(col(0)),
                  TokenDialect::Xlsb, ctx)
                  .value(),
              "Data!$A:$A");
    EXPECT_EQ(
        decompile_formula(bytes({0x17}) + u16(2) + u16('h') + u16('i'), TokenDialect::Xlsb, ctx)
            .value(),
        "\"hi\"");
}

TEST(FormulaTokens, DamagedListsAreErrors) {
    const FormulaContext ctx = context();
    const std::vector<std::string> damaged = {
        "",                                                     // nothing on the stack
        bytes({0x03}),                                          // an operator without operands
        bytes({0x1E}) + u16(1) + bytes({0x1E}),                 // a constant cut short
        bytes({0x1E}) + u16(1) + bytes({0x1E}) + u16(2),        // two results
        bytes({0x3A}) + u16(0),                                 // a reference cut short
        bytes({0x17, 5, 0}) + "ab",                             // a string longer than the list
        bytes({0x23}) + u16(7) + u16(0),                        // an unknown name
        bytes({0x1E}) + u16(1) + bytes({0x22, 1}) + u16(9999),  // an unknown function
        bytes({0x22, 3}) + u16(4),                              // more arguments than operands
        bytes({0x01, 0, 0, 0, 0}),  // a shared-formula token, not a name's
        bytes({0xFF}),
    };
    for (const auto& rgce : damaged) {
        const auto text = decompile_formula(rgce, TokenDialect::Biff8, ctx);
        ASSERT_FALSE(text.has_value()) << testing::PrintToString(rgce);
        EXPECT_EQ(text.error().kind, PlatformError::Kind::Xls) << testing::PrintToString(rgce);
    }
    // The failure is the dialect's format's.
    EXPECT_EQ(decompile_formula(bytes({0xFF}), TokenDialect::Xlsb, ctx).error(),
              PlatformError::xlsb("unreadable token 0xFF at byte 0"));
    // Deep nesting costs no recursion, and text past the longest formula a workbook can
    // hold is refused rather than built.
    const std::string deep = bytes({0x1E}) + u16(1) + std::string(8000, '\x13');
    auto text = decompile_formula(deep, TokenDialect::Biff8, ctx);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 8001u);
    const std::string deeper = bytes({0x1E}) + u16(1) + std::string(60000, '\x13');
    EXPECT_FALSE(decompile_formula(deeper, TokenDialect::Biff8, ctx).has_value());
}

}  // namespace
}  // namespace belvo::reader
