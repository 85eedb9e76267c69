// A1 text: column letters, cell and range text, the lenient parser of part references and
// the strict parser of user text.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "package/scan/a1.hpp"

using namespace belvo;
using namespace belvo::package;
using belvo::column_letters;

TEST(A1Text, ColumnLettersAreBijectiveBase26) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, ""},        {1, "A"},       {26, "Z"},       {27, "AA"},
        {52, "AZ"},     {53, "BA"},     {702, "ZZ"},     {703, "AAA"},
        {16384, "XFD"}, {18278, "ZZZ"}, {18279, "AAAA"}, {4294967295u, "MWLQKWU"},
    };
    for (auto [n, letters] : cases)
        EXPECT_EQ(column_letters(n), letters) << n;
}

TEST(GridLetters, ColumnNumberReadsEitherCasePastTheGrid) {
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"A", 1},
        {"xfd", 16384},
        {"aZ", 52},
        {"XFE", 16385},
        {"ZZZ", 18278},
        {"", std::nullopt},
        {"A1", std::nullopt},
        {"A-", std::nullopt},
        {"A A", std::nullopt},
        {std::string(14, 'Z'), std::nullopt},
        {std::string(100000, 'A'), std::nullopt},  // refused without overflowing
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(belvo::column_number_unbounded(text), number) << text.substr(0, 8);
}

TEST(GridLetters, IndexFromRightStopsAtTheLastBadLetterOrAtOverflow) {
    using belvo::column_index_from_right;
    using belvo::LetterCase;
    EXPECT_EQ(column_index_from_right(std::string_view("AA"), LetterCase::UpperOnly), 26u);
    EXPECT_EQ(column_index_from_right(std::string_view("aA"), LetterCase::Either), 26u);
    // Read from the right, so the rightmost bad character is the one reported.
    EXPECT_EQ(column_index_from_right(std::string_view("1A2B"), LetterCase::UpperOnly).error(),
              2u);
    EXPECT_EQ(column_index_from_right(std::string_view("Ab"), LetterCase::UpperOnly).error(), 1u);
    EXPECT_EQ(column_index_from_right(std::u32string_view(U"\u00C4B"), LetterCase::Either).error(),
              0u);
    // "G" then thirteen "A" is 17467316227354305494 and fits 64 bits; "H" then thirteen "A"
    // does not, and the "H" is where the sum overflows.
    EXPECT_EQ(column_index_from_right("G" + std::string(13, 'A'), LetterCase::UpperOnly),
              17467316227354305494u);
    EXPECT_EQ(
        column_index_from_right("H" + std::string(13, 'A'), LetterCase::UpperOnly).error(), 0u);
    // A 15th letter always carries past 64 bits, however long the text.
    EXPECT_EQ(column_index_from_right("1" + std::string(30, 'A'), LetterCase::UpperOnly).error(),
              16u);
}

TEST(A1Text, CellAndRangeText) {
    EXPECT_EQ(a1_cell_text(0, 0), "A1");
    EXPECT_EQ(a1_cell_text(2, 1), "B3");
    EXPECT_EQ(a1_cell_text(1048575, 16383), "XFD1048576");
    EXPECT_EQ(a1_range_text({0, 0, 0, 0}), "A1");
    EXPECT_EQ(a1_range_text({0, 0, 9, 2}), "A1:C10");
    EXPECT_EQ(a1_range_text({9, 2, 0, 0}), "C10:A1");
}

TEST(A1Lenient, ReadsWhatItCanAndNeverFails) {
    struct Case {
        std::string_view text;
        CellRange range;
    };
    const Case cases[] = {
        {"B3", {2, 1, 2, 1}},
        {"b3", {2, 1, 2, 1}},
        {"A1:C10", {0, 0, 9, 2}},
        {"C10:A1", {9, 2, 0, 0}},
        {"A:C", {0, 0, 0, 2}},
        {"1:3", {0, 0, 2, 0}},
        {"$A$1", {0, 0, 0, 0}},
        {"A0", {0, 0, 0, 0}},
        {"A1 ", {0, 0, 0, 0}},
        {"AAAA5", {4, 0, 4, 0}},
        {"A+5", {4, 0, 4, 0}},
        {"A1:B2:C3", {0, 0, 0, 1}},
        {"ZZZ1", {0, 18277, 0, 18277}},
        {"A4294967295", {4294967294u, 0, 4294967294u, 0}},
        {"A4294967296", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"\xFF"
         "B2",
         {0, 0, 0, 0}},  // not UTF-8: read as empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_ref_range(c.text), c.range) << c.text;
    EXPECT_EQ(parse_cell_ref_lenient("XFD1048576"), (CellCoord{1048575, 16383}));
}

TEST(A1Lenient, CheckedParseRefusesReferencesBeyondTheGrid) {
    EXPECT_EQ(parse_ref_range_checked("A1:XFD1048576"), (CellRange{0, 0, 1048575, 16383}));
    EXPECT_EQ(parse_ref_range_checked("A1048577"), std::nullopt);
    EXPECT_EQ(parse_ref_range_checked("XFE1"), std::nullopt);
    EXPECT_EQ(parse_ref_range_checked("A1:A4294967295"), std::nullopt);
    EXPECT_TRUE(within_grid({0, 0, 1048575, 16383}));
    EXPECT_FALSE(within_grid({1048576, 0, 0, 0}));
}

TEST(A1Strict, AcceptsCellsAndRangesInsideTheGridOrdered) {
    struct Case {
        std::string_view text;
        CellRange rect;
    };
    const Case cases[] = {
        {"B3", {2, 1, 2, 1}},        {"C10:A1", {0, 0, 9, 2}},
        {"$A$1:$B$2", {0, 0, 1, 1}}, {"a1:b2", {0, 0, 1, 1}},
        {"A01", {0, 0, 0, 0}},       {"XFD1048576", {1048575, 16383, 1048575, 16383}},
        {"A2:B1", {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_a1_reference(c.text), c.rect) << c.text;
}

TEST(A1Strict, RefusesEverythingElse) {
    for (std::string_view bad : {"XFE1",      "A1048577",     "A0",  "AAAA1", "A",        "1",
                                 "A:C",       "1:3",          "A1:", ":A1",   "A1:B2:C3", "$",
                                 "A$$1",      "$$A1",         "",    "A+1",   "A1 ",      " A1",
                                 "Sheet1!A1", "A99999999999", "A-1"}) {
        EXPECT_EQ(parse_a1_reference(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parse_cell_ref_strict("$C$7"), (CellCoord{6, 2}));
}
