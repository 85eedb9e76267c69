// The writer model's rules on input: sheet names (alone and within one workbook), colour
// texts and the cell-text cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "write/model/input_rules.hpp"

namespace belvo::write {
namespace {

// The names of a case go into one SheetNames in order, since a duplicate can be seen only against
// the names added before it. The names leading up to the last must be accepted, and the last one
// decides the case.
TEST(WriteInputRules, SheetNamesOfOneWorkbook) {
    struct Case {
        std::vector<std::string> names;
        std::string error;  // of the last name; empty when every name is taken
    };
    // The length limit counts characters and not bytes: 31 x's and an é make 32 characters and
    // fail, while 30 and an é fit. Apostrophes are refused at the ends only, so "it's" passes.
    // Uniqueness needs full Unicode case folding, not ASCII lowering: ß folds to ss, and the final
    // ς and the plain σ fold to the same letter.
    const Case cases[] = {
        {{"Data", "data2", std::string(31, 'x'), "it's"}, ""},
        {{std::string(32, 'x')},
         "invalid sheet name '" + std::string(32, 'x') + "': it must be 1 to 31 characters long"},
        {{std::string(31, 'x') + "\xC3\xA9"}, "it must be 1 to 31 characters long"},
        {{std::string(30, 'x') + "\xC3\xA9"}, ""},  // 31 characters in 32 bytes
        {{""}, "it must be 1 to 31 characters long"},
        {{"a*b"}, "it must not contain any of [ ] : * ? / \\"},
        {{"back\\slash"}, "it must not contain any of"},
        {{"'q"}, "it must not start or end with '"},
        {{"q'"}, "it must not start or end with '"},
        {{"Data", "DATA"},
         "duplicate sheet name 'DATA': sheet names must be unique without "
         "regard to case"},
        {{"Straße", "STRASSE"}, "duplicate sheet name 'STRASSE'"},
        {{"Σας", "ΣΑΣ"}, "duplicate sheet name 'ΣΑΣ'"},
    };
    for (const Case& c : cases) {
        SheetNames names;
        WriteResult<void> last;
        for (const std::string& name : c.names) {
            last = names.add(name);
            // Compares addresses, not texts, because a case may hold equal names. This works only
            // while name is a reference into the vector; a copy would never match the last
            // element.
            if (&name != &c.names.back()) {
                ASSERT_TRUE(last.has_value()) << name;
            }
        }
        if (c.error.empty()) {
            // The streamed error() is evaluated only when the expectation fails, so it is not read
            // from a successful result.
            EXPECT_TRUE(last.has_value()) << c.names.back() << ": " << last.error().message;
        } else {
            ASSERT_FALSE(last.has_value()) << c.names.back();
            // A search and not an equality test, so a case may give just the telling part of the
            // message.
            EXPECT_NE(last.error().message.find(c.error), std::string::npos)
                << last.error().message;
        }
    }
}

TEST(WriteInputRules, ColourTexts) {
    // Gives nullopt both for a text that fails to parse and for one that parses to another kind of
    // colour, so a match proves the kind as well as the value.
    const auto rgb = [](std::string_view text) -> std::optional<std::uint32_t> {
        auto color = parse_color_text(text);
        if (!color || !std::holds_alternative<RgbColor>(*color)) return std::nullopt;
        return std::get<RgbColor>(*color).argb;
    };
    EXPECT_EQ(rgb("FF0000"), 0xFF0000u);
    // Leading # signs are skipped, even two of them. Eight digits fill all four bytes, while six
    // digits leave the top byte zero, as in 0xFF0000 above.
    EXPECT_EQ(rgb("##80ff0000"), 0x80FF0000u);
    EXPECT_EQ(rgb("aBcDeF"), 0xABCDEFu);
    // 4294967295 is the largest 32-bit value. The next number is among the refused texts below and
    // must not wrap to theme 0.
    auto theme = parse_color_text("theme:4294967295");
    ASSERT_TRUE(theme && std::holds_alternative<ThemeColor>(*theme));
    EXPECT_EQ(std::get<ThemeColor>(*theme).theme, 4294967295u);
    // Five and seven digits are refused, not padded or cut, and a sign is refused in both forms
    // even where the digits after it would read as a number.
    for (std::string_view bad : {"", "red", "FF000", "+FF0000", "FF00000", "GG0000",
                                 "theme:", "theme:4294967296", "theme:-1", "theme:+1"}) {
        auto color = parse_color_text(bad);
        ASSERT_FALSE(color.has_value()) << bad;
        EXPECT_EQ(color.error().message, "color must be hex str or dict{rgb|theme|indexed}; got '" +
                                             std::string(bad) + "'");
    }
}

TEST(WriteInputRules, CellTextIsCutAfterItsLastAllowedCharacter) {
    // A text of exactly kMaxCellChars units needs no cut; an empty result means it is kept whole.
    EXPECT_FALSE(cell_text_cut(std::string(kMaxCellChars, 'x')));
    // More bytes than the limit, no more characters.
    std::string euros;
    for (std::size_t i = 0; i < kMaxCellChars; ++i)
        euros += "\xE2\x82\xAC";
    EXPECT_FALSE(cell_text_cut(euros));
    // Two units too many. The cut falls at the end of euros, so keep_bytes is 3 * 32767 = 98301, a
    // byte offset that lies between characters. units describes the whole text, 32769, and not the
    // excess.
    const auto cut = cell_text_cut(euros + "x\xE2\x82\xAC");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->keep_bytes, euros.size());
    EXPECT_EQ(cut->units, kMaxCellChars + 2);
    // Compares only the start of the message, up to where it goes on to say what follows from the
    // limit.
    EXPECT_EQ(cell_text_cut_message(*cut).substr(0, 73),
              "cell string is 32769 UTF-16 units long; Excel's limit is 32767 units, so ");
}

// A character outside the basic plane takes four bytes in UTF-8 and two units in UTF-16, so bytes,
// characters and units all differ here. The limit is on units, while the cut is given in bytes.
TEST(WriteInputRules, CellTextIsCountedInUtf16UnitsAndKeepsPairsWhole) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string half;  // 16,383 emoji: 32,766 units
    // 32767 is odd, so the integer division gives 16383 pairs and leaves one unit free.
    for (std::size_t i = 0; i < kMaxCellChars / 2; ++i)
        half += emoji;
    // The single unit of x fills the free place exactly: 32766 + 1 = 32767.
    EXPECT_FALSE(cell_text_cut(half + "x"));
    // One unit over: the last pair would be split, so it is left out.
    const auto over = cell_text_cut(half + emoji);
    ASSERT_TRUE(over);
    // 32766 units are kept although 32767 are allowed, because the one left over cannot hold a
    // pair. That is 16383 * 4 = 65532 bytes.
    EXPECT_EQ(over->keep_bytes, half.size());
    EXPECT_EQ(over->units, kMaxCellChars + 1);
    // With x in front, the pairs end exactly on the limit: 1 + 32766 = 32767. The kept part is
    // therefore one byte longer than half, and the last emoji is dropped whole.
    const auto after_x = cell_text_cut("x" + half + emoji);
    ASSERT_TRUE(after_x);
    EXPECT_EQ(after_x->keep_bytes, half.size() + 1);
    // 16,384 characters, counted as the limit counts them.
    EXPECT_EQ(cell_text_cut_message(*after_x).substr(0, 38), "cell string is 32769 UTF-16 units long");
}

}  // namespace
}  // namespace belvo::write
