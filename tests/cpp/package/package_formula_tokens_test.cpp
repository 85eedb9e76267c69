// The token stream's own answers beyond what the calc lexer's tests pin: the description of
// each refusal, and whether a formula holds the #REF! of a cut reference.
#include "package/formula/tokens.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace belvo::package {
namespace {

TEST(FormulaTokens, RefusalsSayWhatAndWhere) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\"abc", "unterminated string literal at byte 0"},
        {"A1+'S!A1", "unterminated quoted sheet name at byte 3"},
        {"T[[x]", "unterminated '[' at byte 1"},
        {"1)}", "unmatched ')' at byte 1"},
        {"{1}}", "unmatched '}' at byte 3"},
        {"SUM((1)", "unclosed '(' at byte 7"},
        {"({1)", "unclosed '{' at byte 4"},
    };
    for (const auto& [text, message] : cases) {
        const auto tokens = tokenize_formula(text);
        ASSERT_FALSE(tokens.has_value()) << text;
        EXPECT_EQ(describe(tokens.error(), text), message) << text;
    }
}

TEST(FormulaTokens, HoldsRefErrorOnlyOutsideLiteralsAndQuotedNames) {
    const std::pair<std::string_view, bool> cases[] = {
        {"#REF!", true},         {"=SUM(#ref!,1)", true},
        {"Sheet1!#REF!", true},  {"'My Sheet'!#REF!+1", true},
        {"#REF!A1", true},  // a name to the tokens, still a cut reference
        {"\"#REF!\"&A1", false}, {"'#REF!'!A1", false},
        {"T[#REF!]", false},     {"#N/A+A1", false},
        {"\"#REF!", false},  // no token stream: searched outside its literals
        {"(#REF!", true},
    };
    for (const auto& [text, holds] : cases)
        EXPECT_EQ(formula_holds_ref_error(text), holds) << text;
}

}  // namespace
}  // namespace belvo::package
