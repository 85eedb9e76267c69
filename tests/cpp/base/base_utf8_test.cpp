// UTF-8 validation, decoding, encoding and repair: the vectorised validator against a plain
// reference on buffers that put every kind of sequence at every offset of a 16-byte block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "base/utf8_parallel.hpp"

using namespace belvo;

namespace {

// Well-formedness by the code point each sequence encodes, the way the standard defines it
// (no overlong forms, no surrogates, nothing past U+10FFFF).
bool reference_is_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80         ? 1
                                : (c >> 5) == 6  ? 2
                                : (c >> 4) == 14 ? 3
                                : (c >> 3) == 30 ? 4
                                                 : 0;
        if (len == 0 || i + len > s.size()) return false;
        const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        std::uint32_t cp = c & lead_bits[len];
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ascii text long enough for words", "plain ascii text long enough for words"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},
        {"\xE2\x82", r},  // truncated three-byte sequence: one subpart
        {"\xE2\x82x", r + "x"},
        {"\xF0\x80\x80", r + r + r},  // F0 80 is never a prefix
        {"\xED\xA0\x80", r + r + r},  // surrogates are ill-formed
        {"\xC0\xAF", r + r},          // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xF1\x80\x80", r},
        {"12345678\x80"
         "12345678",
         "12345678" + r + "12345678"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
        std::string appended = ">";
        append_utf8_lossy(appended, in);
        EXPECT_EQ(appended, ">" + out);
        EXPECT_EQ(is_utf8(in), in == out);
        std::string repaired = in;
        make_utf8(repaired);
        EXPECT_EQ(repaired, out);
    }
}

TEST(Utf8, ValidatorAgreesWithTheReferenceAtEveryOffset) {
    const std::vector<std::string> pieces = {"a",
                                             "0123456789abcdef",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\x80",
                                             "\xF4\x8F\xBF\xBF",
                                             "\xC3",
                                             "\xE2\x82",
                                             "\xED\xA0\x80",
                                             "\xFF",
                                             "\xC0\xAF",
                                             "\xF4\x90\x80\x80",
                                             "\xEF\xBB\xBF"};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 40, 'x');  // an ASCII lead-in moves the rest across block edges
        for (std::size_t n = rng() % 6; n > 0; --n)
            s += pieces[rng() % pieces.size()];
        ASSERT_EQ(is_utf8(s), reference_is_utf8(s)) << round;
        ASSERT_TRUE(is_utf8(utf8_lossy(s)));
        ASSERT_EQ(utf8_lossy(s) == s, reference_is_utf8(s));
    }
}

TEST(Utf8, DecodesAndEncodesScalarValues) {
    const std::uint32_t boundaries[] = {0x0,    0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                                        0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    for (std::uint32_t cp : boundaries) {
        std::string encoded;
        append_utf8(encoded, cp);
        const Utf8Char ch = decode_utf8_char(encoded, 0);
        EXPECT_TRUE(ch.well_formed) << cp;
        EXPECT_EQ(ch.code_point, cp);
        EXPECT_EQ(ch.length, encoded.size());
    }
    // An ill-formed sequence decodes as U+FFFD over its maximal subpart.
    const Utf8Char cut = decode_utf8_char("\xE2\x82x", 0);
    EXPECT_EQ(cut.code_point, kReplacementCharacter);
    EXPECT_EQ(cut.length, 2u);
    EXPECT_FALSE(cut.well_formed);
    EXPECT_EQ(decode_utf8("a\xC3\xA9\xFF\xF0\x9F\x98\x80"),
              (std::u32string{U'a', 0xE9, 0xFFFD, 0x1F600}));
}

TEST(Utf8, Utf16PairsJoinAndLoneSurrogatesAreReplaced) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::vector<std::uint16_t>, std::string>> cases = {
        {{0x41, 0xE9, 0x20AC}, "A\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD83D, 0x41}, r + "A"},
        {{0xDE00, 0xD83D}, r + r},
        {{0x41, 0xD83D}, "A" + r},
    };
    for (const auto& [units, out] : cases) {
        std::string text;
        append_utf16_lossy(text, units);
        EXPECT_EQ(text, out);
        // Every unit became a character of one unit, or a pair one of two.
        EXPECT_EQ(utf16_length(text), units.size());
    }
    std::string long_text;
    for (int i = 0; i < 1000; ++i)
        long_text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf16_length(long_text), 5000u);
}

TEST(Utf8, Utf16OffsetsLeaveASplitPairOut) {
    // "a😀é" is units a, high, low, é at bytes 0, 1, 5; 7 bytes in all.
    const std::string text = "a\xF0\x9F\x98\x80\xC3\xA9";
    struct Case {
        std::size_t units, floor, ceil;
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 1, 5}, {3, 5, 5}, {4, 7, 7}, {5, 7, 7}, {100, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_floor_offset(text, c.units), c.floor) << c.units;
        EXPECT_EQ(utf16_ceil_offset(text, c.units), c.ceil) << c.units;
    }
    EXPECT_EQ(utf16_floor_offset("", 3), 0u);
    EXPECT_EQ(utf16_ceil_offset("", 0), 0u);
    // Long ASCII runs are crossed a block at a time; the pair after them still counts two.
    const std::string run(100, 'x');
    const std::string long_text = run + "\xF0\x9F\x98\x80" + run;
    EXPECT_EQ(utf16_floor_offset(long_text, 70), 70u);
    EXPECT_EQ(utf16_floor_offset(long_text, 101), 100u);
    EXPECT_EQ(utf16_ceil_offset(long_text, 101), 104u);
    EXPECT_EQ(utf16_floor_offset(long_text, 102), 104u);
    EXPECT_EQ(utf16_ceil_offset(long_text, 150), 152u);
    EXPECT_EQ(utf16_floor_offset(long_text, utf16_length(long_text)), long_text.size());
}

TEST(Utf8, Utf16UnitsSplitCharactersAboveTheBmpIntoPairs) {
    EXPECT_EQ(utf16_units("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_units("\xFFx"), (std::u16string{0xFFFD, u'x'}));
}

TEST(Utf8, PrintableFollowsTheGeneralCategories) {
    const std::vector<std::pair<char32_t, bool>> cases = {
        {U'A', true},    {U' ', true},      {0xE9, true},     {0x4E2D, true},   {0x1F600, true},
        {0xFFFD, true},  {0x0, false},      {0x1B, false},    {0x7F, false},    {0x85, false},
        {0xA0, false},   {0xAD, false},     {0x200B, false},  {0x200E, false},  {0x2028, false},
        {0x2029, false}, {0x3000, false},   {0xFEFF, false},  {0xE000, false},  {0x378, false},
        {0xD800, false}, {0x10FFFF, false}, {0xE0001, false}, {0x1FFFE, false},
    };
    for (const auto& [cp, printable] : cases)
        EXPECT_EQ(is_printable(cp), printable) << std::hex << static_cast<std::uint32_t>(cp);
}

TEST(Utf8, ParallelValidationCutsNoSequence) {
    // Large enough for several slices; every sequence is put across the places slices are
    // cut, whatever the pool size.
    const std::size_t n = std::size_t{64} << 20;
    for (std::size_t slices = 2; slices <= 16; slices *= 2) {
        std::string text(n, 'a');
        for (std::size_t k = 1; k < slices; ++k)
            text.replace(n / slices * k - 2, 4, "\xF0\x9F\x98\x80");
        EXPECT_TRUE(is_utf8_parallel(text)) << slices;
        std::string stray = text;
        stray[n / slices * (slices - 1) + 2] = '\x80';
        EXPECT_FALSE(is_utf8_parallel(stray)) << slices;
        std::string cut = text;
        cut.replace(n / slices - 1, 2, "\xE2\x82");  // a sequence cut short by the next byte
        EXPECT_FALSE(is_utf8_parallel(cut)) << slices;
    }
}
