// `@` and its stored form `_xlfn.SINGLE(…)`: the operand each `@` applies to, as the tokens
// read it, nesting, text that is left alone (literals, quoted names, structured references),
// and the way back.
#include "package/formula/single.hpp"

#include <gtest/gtest.h>

#include <string>

namespace belvo::package {
namespace {

TEST(AtToSingle, WrapsTheOperandOfEachAt) {
    struct Case {
        const char* text;
        const char* stored;
    };
    const Case cases[] = {
        {"@A1:A5*10", "_xlfn.SINGLE(A1:A5)*10"},
        {"=@A:A&\"/\"&@B:B", "=_xlfn.SINGLE(A:A)&\"/\"&_xlfn.SINGLE(B:B)"},
        {"@ROW(A1:A3)", "_xlfn.SINGLE(ROW(A1:A3))"},
        {"@'My Sheet'!$A$1:$A$9+1", "_xlfn.SINGLE('My Sheet'!$A$1:$A$9)+1"},
        {"SUM(@INDEX(@A:A,1),2)", "SUM(_xlfn.SINGLE(INDEX(_xlfn.SINGLE(A:A),1)),2)"},
        {"@(A1:A3+1)", "_xlfn.SINGLE((A1:A3+1))"},
        {"@Table1[Col]", "_xlfn.SINGLE(Table1[Col])"},
        // The operand is what the tokens read: an error literal or a number holding an
        // operator's byte is one operand.
        {"=@#N/A&@1E+3", "=_xlfn.SINGLE(#N/A)&_xlfn.SINGLE(1E+3)"},
        // White space after `@` is no intersection: the operand still follows it.
        {"@ A1", "_xlfn.SINGLE( A1)"},
        {"SUM(@  A1:B1)+1", "SUM(_xlfn.SINGLE(  A1:B1))+1"},
        {"@ -A1:A2*2", "_xlfn.SINGLE( -A1:A2)*2"},
    };
    for (const Case& c : cases) {
        const auto stored = at_to_single(c.text);
        ASSERT_TRUE(stored) << c.text;
        EXPECT_EQ(*stored, c.stored) << c.text;
        const auto back = single_to_at(*stored);
        ASSERT_TRUE(back) << c.stored;
        EXPECT_EQ(*back, c.text) << c.stored;
    }
}

TEST(AtToSingle, LeavesTextWithoutAnOperatorAlone) {
    for (const char* text : {"A1+1", "\"a@b\"&A1", "Table1[@Col]*2", "'x@y'!A1", "SUM(A1:A9)"})
        EXPECT_FALSE(at_to_single(text)) << text;
    // Text it cannot read is never half rewritten.
    EXPECT_FALSE(at_to_single("@SUM(A1"));
}

TEST(SingleToAt, ReadsAnyCaseAndKeepsParenthesesAroundSeveralOperands) {
    EXPECT_EQ(single_to_at("_XLFN.single(A1:A5)*10"), "@A1:A5*10");
    EXPECT_EQ(single_to_at("_xlfn.SINGLE(A1:A3+B1:B3)"), "@(A1:A3+B1:B3)");
    EXPECT_EQ(single_to_at("1+_xlfn.SINGLE(_xlfn.SINGLE(A:A))"), "1+@@A:A");
    EXPECT_EQ(single_to_at("_xlfn.SINGLE( )+1"), "@( )+1");
    for (const char* text : {"SINGLE(A1)", "\"_xlfn.SINGLE(A1)\"", "my_xlfn.SINGLE(A1)",
                             "_xlfn.SINGLE(A1"})
        EXPECT_FALSE(single_to_at(text)) << text;
}

TEST(SingleToAt, DeepNestingBothWays) {
    constexpr std::size_t kDepth = 50000;
    std::string stored;
    for (std::size_t i = 0; i < kDepth; ++i)
        stored += "_xlfn.SINGLE(";
    stored += "A1" + std::string(kDepth, ')');
    const std::string shown = std::string(kDepth, '@') + "A1";
    EXPECT_EQ(single_to_at(stored), shown);
    EXPECT_EQ(at_to_single(shown), stored);
}

}  // namespace
}  // namespace belvo::package
