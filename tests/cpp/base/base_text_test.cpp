// Text helpers of the base layer that several layers share: signed decimal parsing at the
// edges of its range, White_Space trimming over UTF-8, and Unicode case folding.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"

using namespace belvo;

TEST(BaseText, ParseI64AcceptsExactlyTheSignedRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_i64(c.text), c.value) << c.text;
}

TEST(BaseText, TrimWhiteSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {" 5 ", "5"},
        {"\xC2\xA0" "5\xE3\x80\x80", "5"},  // no-break space, ideographic space
        {"\xE2\x80\xA8" "a b\xC2\x85", "a b"},  // line separator, next line; inner space kept
        {"\xE2\x80\x8B" "5", "\xE2\x80\x8B" "5"},  // zero-width space is not White_Space
        {"\xFF 5 ", "\xFF 5"},  // an ill-formed byte is not white space
        {"5\xC3\xA9 ", "5\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(BaseText, FoldCaseIsFullUnicodeCaseFolding) {
    const std::pair<std::string, std::string> cases[] = {
        {"Sheet1", "sheet1"},
        {"Straße", "strasse"},       // one letter folds to two
        {"ΣΑΣ σας", "σασ σασ"},      // final sigma folds with the others
        {"ǅ ǈ", "ǆ ǉ"},              // title-case letters
        {"ﬃ", "ffi"},                // a ligature folds to three letters
        {"İ", "i\xCC\x87"},          // dotted capital I: i and a combining dot
        {"東京 🎉", "東京 🎉"},      // no case: unchanged
        {"A\xFF", "a\xEF\xBF\xBD"},  // an ill-formed byte folds as U+FFFD
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(fold_case(text), folded) << text;
}
