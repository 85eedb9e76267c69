// The writer's text primitives: number text against hand-checked layouts and a read-back
// over random doubles; the word-at-a-time escaping against a byte-by-byte model over random
// texts; cell text read back through the package layer's decoder; references.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Appends to an empty string, so the returned text is just what write_number_text produced for
// this one value.
std::string number_text(double v) {
    std::string out;
    write_number_text(out, v);
    return out;
}

// The counterpart of number_text for the variant that writes a whole number bare: 45.0 gives "45"
// here and would give "45.0" there.
std::string integral_text(double v) {
    std::string out;
    write_number_text_integral(out, v);
    return out;
}

// The pairs sit on both sides of each layout switch. 1e15 is still written out in full while 1e16
// takes an exponent, and 0.00001 stays plain while 1e-6 does not. What counts is the place of the
// first digit, so 0.000012 is plain as well. 1234567890123456.7 ends in .8 because those are the
// shortest digits that name the nearest double.
TEST(WriteNumberText, Layouts) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1e-6, "1e-6"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {-1.5, "-1.5"},
        {0.5, "0.5"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1.5e-7, "1.5e-7"},
        {1234567890123456.7, "1234567890123456.8"},
        {123456789012345680000.0, "1.2345678901234568e20"},
        {9007199254740994.0, "9007199254740994.0"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// Whole values up to 2^53 (9007199254740992) in either sign lose their ".0", and negative zero
// loses its sign too. The next double, 9007199254740994, falls back to the ordinary layout with
// ".0", as do fractions, 1e20 and infinity.
TEST(WriteNumberText, IntegralVariant) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {45.0, "45"},
        {1.5, "1.5"},
        {-90.0, "-90"},
        {-0.0, "0"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {9007199254740994.0, "9007199254740994.0"},
        {1e20, "1e20"},
        {kInf, "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integral_text(c.value), c.text) << c.text;
}

// The layout rules applied to the shortest digits, with none of the shortcuts.
std::string model_number_text(double v) {
    // Zero is settled first, and signbit is needed because -0.0 == 0.0 compares true. Infinities
    // and NaN have no branch here, so callers must pass finite values only.
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    const ShortestDigits d = shortest_digits(v);
    const std::string digits(d.view());
    // The value equals 0.DIGITS times ten to the power k, so k counts the digits before the
    // decimal point. 123.456 has digits 123456 with k = 3 and n = 6, and 0.5 has digit 5 with k =
    // 0.
    const int k = d.point;
    const int n = d.count;
    std::string out = d.negative ? "-" : "";
    // All digits lie before the point, so the gap is filled with zeros: 100.0 has digits "1" and k
    // = 3, giving "1" + "00" + ".0". Testing this first leaves k < n for the next branch, which
    // needs it to split the digits inside the string.
    if (k >= n && k <= 16) return out + digits + std::string(k - n, '0') + ".0";
    if (k >= 1 && k <= 16) return out + digits.substr(0, k) + "." + digits.substr(k);
    // Small values get -k zeros after the point: 0.000012 has digits "12" and k = -4, giving "0."
    // + "0000" + "12". At k = 0 no zeros are added.
    if (k >= -4 && k <= 0) return out + "0." + std::string(-k, '0') + digits;
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    // The point moves behind the first digit, which takes one from the exponent: 1.5e-7 has digits
    // "15" and k = -6, so the text ends in e-7. A single digit gets no point at all, as in "1e16".
    return out + "e" + std::to_string(k - 1);
}

// Whole numbers, short decimals, and values at every scale, where the shortcuts apply.
double random_value(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            // Raw bits reach every exponent and sign, but also infinities and NaN, which the
            // caller has to skip.
            return std::bit_cast<double>(rng());
        case 1:
            // The random shift of 0 to 63 spreads the whole numbers over all bit widths instead of
            // leaving nearly all of them huge. With a shift of 0 the top bit can be set, and the
            // signed cast then gives a negative number.
            return static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64)));
        case 2:
            return static_cast<double>(rng() % 100000000) / std::pow(10.0, rng() % 12);
        default:
            // A 53-bit integer fills the whole significand, and scaling by 2^-110 to 2^29 leaves
            // it exact while covering both tiny and large magnitudes.
            return std::ldexp(static_cast<double>(rng() >> 11),
                              static_cast<int>(rng() % 140) - 110);
    }
}

// Two separate checks per value: the text must equal the model's layout, and parsing it must
// return the original double. The fixed seed makes a failing value come up again on the next run.
TEST(WriteNumberText, ReadsBackToTheSameBits) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 400000; ++i) {
        const double v = random_value(rng);
        if (!std::isfinite(v)) continue;
        const std::string text = number_text(v);
        ASSERT_EQ(text, model_number_text(v));
        double back = 0.0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << text;
        // The parser must have consumed the whole text; otherwise a valid number followed by stray
        // characters would pass.
        ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
        // Bits are compared rather than values, because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    }
}

// The escaping rules one byte at a time, the model the word-at-a-time code must match.
std::string model_escape(std::string_view s, bool attribute) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // U+FFFE and U+FFFF are the byte sequences EF BF BE and EF BF BF. The length test keeps
        // both look-aheads inside the text, so a sequence cut off at the end falls through and its
        // bytes are copied as they are.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
             static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
            // Together with the loop's own increment this steps over all three bytes.
            i += 2;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // In text these three stay raw. In an attribute they become character references,
            // since an XML parser would turn a raw tab or line break there into a space.
            if (!attribute) out.push_back(static_cast<char>(c));
            if (attribute) out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        } else if (c >= 0x20) {
            // Control bytes below 0x20 not handled above are dropped without a trace. 0x7F and the
            // bytes of multi-byte characters pass through.
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Starts from a non-empty string so that escape_xml has to append after existing output; the six
// characters of "prefix" are then cut off again.
std::string escaped(std::string_view s, bool attribute) {
    std::string out = "prefix";
    escape_xml(out, s, attribute);
    return out.substr(6);
}

TEST(WriteEscape, TextAndAttributeModes) {
    // The explicit length on the control-character input fixes its size at six bytes. Literals are
    // split before "a" and "b" because those letters are hex digits and would otherwise be read as
    // part of the preceding \x escape.
    const struct {
        std::string_view in;
        const char* text;
        const char* attribute;
    } cases[] = {
        {"a<b&c\"d'e>", "a&lt;b&amp;c\"d'e&gt;", "a&lt;b&amp;c&quot;d'e&gt;"},
        {std::string_view("x\x01y\x1Fz\x7F", 6), "xyz\x7F", "xyz\x7F"},
        {"t\tl\nc\r", "t\tl\nc\r", "t&#9;l&#10;c&#13;"},
        {"\xEF\xBF\xBE"
         "a\xEF\xBF\xBF"
         "b\xEF\xBF\xBD",
         "_xFFFE_a_xFFFF_b\xEF\xBF\xBD", "_xFFFE_a_xFFFF_b\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escaped(c.in, false), c.text) << c.text;
        EXPECT_EQ(escaped(c.in, true), c.attribute) << c.attribute;
        // escape_attr_text returns its result rather than appending, and must agree with attribute
        // mode.
        EXPECT_EQ(escape_attr_text(c.in), c.attribute) << c.attribute;
    }
}

// Texts mostly plain with special bytes at every offset within a word, including
// sequences split across word boundaries and at the very end.
std::string random_text(std::mt19937& rng, std::string_view alphabet_extra) {
    std::string s;
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned pick = rng() % 10;
        if (pick < 6)
            s.push_back(static_cast<char>('a' + rng() % 26));
        else
            s.push_back(alphabet_extra[rng() % alphabet_extra.size()]);
    }
    return s;
}

TEST(WriteEscape, WordScanMatchesByteModel) {
    std::mt19937 rng(11);
    // The literal has 18 characters, so a length of 19 takes in its terminating zero and makes a
    // zero byte one of the picks. The three bytes EF, BF and BE can meet by chance to form U+FFFE.
    const std::string extra("&<>\"'\t\n\r\x01\x1F\x7F\xEF\xBF\xBE\xBD_x0", 19);
    for (int i = 0; i < 50000; ++i) {
        const std::string s = random_text(rng, extra);
        ASSERT_EQ(escaped(s, false), model_escape(s, false));
        ASSERT_EQ(escaped(s, true), model_escape(s, true));
    }
}

std::string cell_escaped(std::string_view s) {
    std::string out;
    escape_cell_text(out, s);
    return out;
}

// Cell text keeps controls as _xHHHH_ where plain XML escaping drops them. Text that already looks
// like such an escape gets its underscore escaped, or "_x0041_" would read back as "A". "_x12_"
// lacks four hex digits and stays as it is. In "_xfdee\r" the underscore opening "_x000D_" would
// complete a false escape, so the first underscore is escaped as well.
TEST(WriteCellText, ControlsBecomeEscapes) {
    const struct {
        std::string_view in;
        const char* out;
    } cases[] = {
        {std::string_view("a\x01"
                          "b\x1F",
                          4),
         "a_x0001_b_x001F_"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr_x000D_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x00ab__", "_x005F_x00ab__"},
        {"_x12_ _xZZZZ_ _x", "_x12_ _xZZZZ_ _x"},
        {"a&b<\"", "a&amp;b&lt;\""},
        // XML holds no U+FFFE or U+FFFF: they are escaped like the controls.
        {"\xEF\xBF\xBFz\xEF\xBF\xBE", "_xFFFF_z_xFFFE_"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        // A literal prefix completed by an escape.
        {"_xfdee\r", "_x005F_xfdee_x000D_"},
        {"_x0041\xEF\xBF\xBE", "_x005F_x0041_xFFFE_"},
        {"_x00\xEF\xBF\xBE"
         "41_",
         "_x00_xFFFE_41_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_escaped(c.in), c.out) << c.out;
}

// What a cell's text reads back as through the package layer.
std::string read_back_cell(std::string_view written) {
    std::string scratch;
    return std::string(package::decode_xstring(package::RawText(written), scratch));
}

TEST(WriteCellText, ReadsBackThroughTheReader) {
    std::mt19937 rng(5);
    // Underscore, x and hex digits are picked often, so real and near-miss escapes arise by
    // chance. The length of 21 again includes the literal's terminating zero.
    const std::string extra("_x0Ff5_&<\r\n\t\x01\x0B\x1F\"\xEF\xBF\xBE\xBF", 21);
    for (int i = 0; i < 50000; ++i) {
        const std::string s = random_text(rng, extra);
        const std::string written = cell_escaped(s);
        for (char c : written) {
            const auto b = static_cast<unsigned char>(c);
            // A raw carriage return counts as a failure here, since XML parsers turn it into a
            // newline and the text would come back changed.
            ASSERT_TRUE(b >= 0x20 || c == '\t' || c == '\n') << written;
        }
        ASSERT_EQ(written.find("\xEF\xBF\xBE"), std::string::npos) << written;
        ASSERT_EQ(read_back_cell(written), s) << written;
    }
}

// A table column's name holds its header cell's text: both read back as the text given.
TEST(WriteCellText, AnAttributeHoldingCellTextReadsBackAsTheCell) {
    std::mt19937 rng(7);
    // Whole characters only: the attribute reader reads invalid UTF-8 as U+FFFD.
    constexpr std::string_view kPieces[] = {"_",
                                            "x",
                                            "0",
                                            "F",
                                            "f",
                                            "5",
                                            "a",
                                            "&",
                                            "<",
                                            "\"",
                                            "\r",
                                            "\n",
                                            "\t",
                                            "\x01",
                                            "\x0B",
                                            "\x1F",
                                            "\xEF\xBF\xBE",
                                            "\xEF\xBF\xBF"};
    for (int i = 0; i < 50000; ++i) {
        std::string s;
        for (std::size_t n = rng() % 24; n > 0; --n)
            s += kPieces[rng() % std::size(kPieces)];
        std::string tag = "<tableColumn id=\"1\"";
        attr_cell_text(tag, "name", s);
        tag += "/>";
        std::string scratch;
        // The same text must survive both forms: as an attribute inside a complete tag, and as
        // cell content.
        ASSERT_EQ(package::attr_xstring(tag, "name"), s) << tag;
        ASSERT_EQ(read_back_cell(cell_escaped(s)), s);
    }
    std::string tag;
    // The 12 bytes are "h", the seven of "_x0041_", one control byte and the three of U+FFFF. The
    // expected text shows that attr_cell_text also writes the space before the name.
    attr_cell_text(tag, "name", std::string_view("h_x0041_\x01\xEF\xBF\xBF", 12));
    EXPECT_EQ(tag, " name=\"h_x005F_x0041__x0001__xFFFF_\"");
}

TEST(WriteReferences, CellsAndRanges) {
    std::string out;
    // Arguments are row then column, both counted from 1. Column letters have no zero digit, so Z
    // is 26, AA is 27, ZZ is 702 and AAA is 703; XFD is 24*676 + 6*26 + 4 = 16384. Column 0 means
    // no column and leaves only the row number.
    write_cell_ref(out, 1, 16384);
    EXPECT_EQ(out, "XFD1");
    out.clear();
    write_cell_ref(out, 7, 0);
    EXPECT_EQ(out, "7");
    out.clear();
    write_cell_ref(out, 1048576, 703);
    EXPECT_EQ(out, "AAA1048576");
    EXPECT_EQ(write_range_ref(1, 1, 1, 1), "A1:A1");
    EXPECT_EQ(write_range_ref(2, 27, 10, 702), "AA2:ZZ10");
}

// Pins how loose input is read: letters are raised to upper case, and a missing, negative or far
// too large row becomes 1. A range that already holds a dollar sign comes back unchanged, so
// "$A$1:B2" keeps its relative end.
TEST(WriteReferences, AbsoluteForms) {
    const struct {
        std::string_view in;
        const char* cell;
        const char* range;
    } cases[] = {
        {"a1", "$A$1", "$A$1"},
        {"b3", "$B$3", "$B$3"},
        {"C", "$C$1", "$C$1"},
        {"A1:B2", "$A$1$B$2", "$A$1:$B$2"},
        {"$A$1:B2", "$A$1$B$2", "$A$1:B2"},
        {"7", "$$7", "$$7"},
        {"A+5", "$A$5", "$A$5"},
        {"A-5", "$A$1", "$A$1"},
        {"A99999999999", "$A$1", "$A$1"},
        {"B+", "$B$1", "$B$1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(absolute_range_ref(c.in), c.range) << c.in;
        // Inputs with a colon are checked only as ranges; their cell column in the table is not
        // compared.
        if (c.in.find(':') == std::string_view::npos) {
            EXPECT_EQ(absolute_cell_ref(c.in), c.cell);
        }
    }
    EXPECT_EQ(strip_dollar_signs("$A$1:$B$2"), "A1:B2");
}

// The fields are row, column, then the absolute flags for row and column, so {3, 2, 1, 0} fixes
// the row only and gives "B$3". Column 0 again leaves the bare row number.
TEST(WriteReferences, AnchoredTokens) {
    EXPECT_EQ(format_anchored_cell_ref(AnchoredCell{3, 2, 1, 0}), "B$3");
    EXPECT_EQ(format_anchored_cell_ref(AnchoredCell{3, 2, 0, 1}), "$B3");
    EXPECT_EQ(format_anchored_cell_ref(AnchoredCell{5, 0, 0, 0}), "5");
    EXPECT_EQ(format_anchored_cell_ref(AnchoredRow{7, 1}), "$7");
    EXPECT_EQ(format_anchored_cell_ref(AnchoredColumn{28, 0}), "AB");
    EXPECT_EQ(format_anchored_cell_ref(AnchoredColumn{28, 1}), "$AB");
}

// The limit counts UTF-16 units while size() counts bytes. With 32767 units, 16383 four-byte
// characters use 32766 units and 65532 bytes, and a further pair does not fit. A leading "x" takes
// up the odd unit, so the same 16383 pairs still fit and the size is 65533.
TEST(WriteTruncate, CutsAtTheCharacterLimit) {
    const std::string exact(kMaxCellChars, 'a');
    EXPECT_EQ(truncate_cell_text(exact).size(), kMaxCellChars);
    const std::string over(kMaxCellChars + 1, 'a');
    EXPECT_EQ(truncate_cell_text(over).size(), kMaxCellChars);
    // Two UTF-16 units each: 16,383 whole pairs, the pair over the limit left out.
    std::string wide;
    for (std::size_t i = 0; i < kMaxCellChars + 1; ++i)
        wide += "\xF0\x9F\x98\x80";
    EXPECT_EQ(truncate_cell_text(wide).size(), 65532u);
    EXPECT_EQ(truncate_cell_text("x" + wide).size(), 65533u);
    // Short in characters though long in bytes: kept whole.
    std::string two_byte;
    for (std::size_t i = 0; i < kMaxCellChars; ++i)
        two_byte += "\xC3\xA9";
    EXPECT_EQ(truncate_cell_text(two_byte).size(), two_byte.size());
}

// An empty optional writes nothing, but a false flag is a value and still writes off="0". In
// attr_xstring the literal "_x0041_" is protected as in cell text, while plain attr only applies
// XML escaping.
TEST(WriteElements, AttributeValuesAreAlwaysEscaped) {
    std::string out;
    attr(out, "name", "a\"<&>b");
    attr_xstring(out, "location", "S!_x0041_\"");
    attr_if(out, "absent", std::nullopt);
    attr_flag(out, "on", true);
    attr_flag_if(out, "off", false);
    attr_unsigned(out, "count", 18446744073709551615ull);
    attr_signed(out, "x", -5);
    attr_signed_if(out, "rank", std::optional<std::int32_t>{});
    attr_number(out, "ht", 12.5);
    EXPECT_EQ(out,
              " name=\"a&quot;&lt;&amp;&gt;b\" location=\"S!_x005F_x0041_&quot;\" on=\"1\" "
              "off=\"0\" count=\"18446744073709551615\" x=\"-5\" ht=\"12.5\"");
    out.clear();
    val_element(out, "legendPos", "\"r\"");
    val_unsigned(out, "idx", 3);
    val_number(out, "sz", 11, EmptyTag::Spaced);
    // The same input shows the difference between the two elements: text_element drops the control
    // byte, cell_text_element keeps it as _x0001_.
    text_element(out, "f", "A1<B1&\x01");
    cell_text_element(out, "t", "A1<B1&\x01");
    EXPECT_EQ(out,
              "<legendPos val=\"&quot;r&quot;\"/><idx val=\"3\"/><sz val=\"11.0\" />"
              "<f>A1&lt;B1&amp;</f><t>A1&lt;B1&amp;_x0001_</t>");
}

}  // namespace
}  // namespace belvo::write
