// Byte-level XML scanning: tag and attribute finders, entity decoding, lossy UTF-8. The tag
// finders take a fast name-first search; a plain '<'-by-'<' walk written here from the rules
// checks it on many random inputs.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "support/xml_reference.hpp"

using namespace belvo::package;
using belvo::testing::reference_close_tag;
using belvo::testing::reference_start_tag;
using namespace std::string_view_literals;

namespace {

// A value found by name, as its bytes.
std::optional<std::string_view> found(std::string_view tag, std::string_view name) {
    const auto value = find_attr_value(tag, name);
    return value ? std::optional(value->bytes) : std::nullopt;
}

std::optional<std::size_t> at(std::size_t v) {
    return v;
}
const std::optional<std::size_t> none = std::nullopt;

}  // namespace

TEST(XmlStartTag, MatchesWholeLocalNameOnly) {
    EXPECT_EQ(find_start_tag("<sheets><sheetData/><sheet name=\"a\"/>", 0, "sheet"), at(20));
    EXPECT_EQ(find_start_tag("<sheets><x:sheet r:id=\"1\"/>", 0, "sheet"), at(8));
    EXPECT_EQ(find_start_tag("<sheet/>", 0, "sheet"), at(0));
    EXPECT_EQ(find_start_tag("<sig/><si>", 0, "si"), at(6));
    EXPECT_EQ(find_start_tag("<sig/>", 0, "si"), none);
    EXPECT_EQ(find_start_tag("<a/><b/>", 0, "b"), at(4));  // one-byte names take the walk
    // A name running to the end of the input still matches on its name.
    EXPECT_EQ(find_start_tag("xx<sheet", 0, "sheet"), at(2));
    // Case-sensitive, and the local name is what follows the first ':'.
    EXPECT_EQ(find_start_tag("<Sheet/>", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("<a:b:sheet/>", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("<a:b:sheet/>", 0, "b:sheet"), at(0));
    // An element of a foreign prefix is none of the format's, whatever its local name.
    EXPECT_EQ(find_start_tag("<:sheet/>", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("<x11:sheet/><sheet/>", 0, "sheet"), at(12));
    EXPECT_EQ(find_start_tag("<x11:sheet/><x14:sheet/>", 0, "sheet"), at(12));
    EXPECT_EQ(find_start_tag("<x11:s/><s/>", 0, "s"), at(8));  // the walk
    EXPECT_EQ(find_start_tag("<x11:sheet/>", 0, "x11:sheet"), at(0));
}

// Nothing inside a comment, CDATA section, instruction or declaration is a tag, and one left
// open hides the rest of the input.
TEST(XmlStartTag, PassesOverCommentsSectionsInstructionsAndDeclarationsWhole) {
    std::string_view in = "<?xml version=\"1.0\"?><!-- <sheet> --><sheet name=\"a\"/>";
    EXPECT_EQ(find_start_tag(in, 0, "sheet"), at(37));
    EXPECT_EQ(find_start_tag("</sheet><?sheet?><!sheet><sheet>", 0, "sheet"), at(25));
    EXPECT_EQ(find_start_tag("<!x:sheet><?x:sheet>", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("< sheet><>sheet", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("<![CDATA[<x:sheet> ]]><sheet/>", 0, "sheet"), at(22));
    EXPECT_EQ(find_start_tag("<?p <sheet> ?><!-- > <sheet> --><sheet/>", 0, "sheet"), at(32));
    EXPECT_EQ(find_start_tag("<!-- <sheet> <sheet/>", 0, "sheet"), none);
    EXPECT_EQ(find_start_tag("<!-- <c> --><c/>", 0, "c"), at(12));  // the '<'-by-'<' walk
    EXPECT_EQ(find_close_tag("<a><!-- </a> --><![CDATA[</a>]]></x:a>", 0, "a"), at(32));
    EXPECT_EQ(find_close_tag("<!-- </a> --></a>", 0, "a"), at(13));
    EXPECT_EQ(find_close_tag("<?p </a>", 0, "a"), none);
}

TEST(XmlStartTag, StartOffsetAndWhiteSpaceAfterName) {
    std::string_view in = "<row r=\"1\"/><row\tr=\"2\"/><row\nr=\"3\"/>";
    EXPECT_EQ(find_start_tag(in, 0, "row"), at(0));
    EXPECT_EQ(find_start_tag(in, 1, "row"), at(12));
    EXPECT_EQ(find_start_tag(in, 13, "row"), at(24));
    EXPECT_EQ(find_start_tag(in, in.size(), "row"), none);
    EXPECT_EQ(find_start_tag(in, 1000, "row"), none);
    EXPECT_EQ(find_start_tag("", 0, "row"), none);
}

TEST(XmlCloseTag, MatchesLocalNameWithoutCountingNesting) {
    EXPECT_EQ(find_close_tag("</definedNames></definedName>", 0, "definedName"), at(15));
    EXPECT_EQ(find_close_tag("<x:row></x:row >", 0, "row"), at(7));
    EXPECT_EQ(find_close_tag("<a><a>x</a></a>", 0, "a"), at(7));
    EXPECT_EQ(find_close_tag("</sheetData", 0, "sheetData"), at(0));
    EXPECT_EQ(find_close_tag("</", 0, "a"), none);
    EXPECT_EQ(find_close_tag("</x/y:row>", 0, "x/y:row"), at(0));  // '/' belongs to the name
    EXPECT_EQ(find_close_tag("</x11:row></row>", 0, "row"), at(10));
    EXPECT_EQ(find_close_tag("</x11:c></c>", 0, "c"), at(8));
    EXPECT_EQ(find_close_tag("<row></row\n\t>", 0, "row"), at(5));
    EXPECT_EQ(find_close_tag("</row></row>", 1, "row"), at(6));
}

TEST(XmlTags, FastSearchAgreesWithTheRulesOnRandomInput) {
    // Small alphabets make tags, prefixes and near-misses dense.
    const std::string alphabet = "<</:!?-> \tabsheet";
    const std::vector<std::string> names = {"sheet", "ab", "a", "sh", "b:sheet", "eet", "bb"};
    std::mt19937 rng(12345);
    for (int round = 0; round < 40000; ++round) {
        std::string in(rng() % 48, ' ');
        for (char& c : in)
            c = alphabet[rng() % alphabet.size()];
        for (const std::string& name : names) {
            std::size_t from = in.empty() ? 0 : rng() % (in.size() + 1);
            ASSERT_EQ(find_start_tag(in, from, name), reference_start_tag(in, from, name))
                << "start " << name << " from " << from << " in [" << in << "]";
            ASSERT_EQ(find_close_tag(in, from, name), reference_close_tag(in, from, name))
                << "close " << name << " from " << from << " in [" << in << "]";
        }
    }
}

TEST(XmlTags, LongInputsUseTheVectorPathCorrectly) {
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += "<c r=\"A1\"><v>1</v></c><x:sheetDat/>";
    std::string in = body + "<x:sheetData>" + body + "</x:sheetData>" + body;
    EXPECT_EQ(find_start_tag(in, 0, "sheetData"), reference_start_tag(in, 0, "sheetData"));
    EXPECT_EQ(find_start_tag(in, 0, "sheetData"), at(body.size()));
    EXPECT_EQ(find_close_tag(in, 0, "sheetData"), at(2 * body.size() + 13));
}

// Finding one one-letter tag after another over a part with no ':' after its head. A search
// that looks for the prefix separator beyond the name turns this walk quadratic: with four
// million tags it would run for most of an hour, past the test runner's limit.
TEST(XmlTags, SuccessiveSearchesForAOneLetterNameStayLinear) {
    constexpr std::size_t kTags = 4'000'000;
    std::string part = "<x:sheetData>";
    part.reserve(part.size() + kTags * 7);
    for (std::size_t i = 0; i < kTags; ++i)
        part += "<c>1</c>";
    std::size_t starts = 0;
    std::size_t closes = 0;
    for (auto pos = find_start_tag(part, 0, "c"); pos; pos = find_start_tag(part, *pos + 1, "c"))
        ++starts;
    for (auto pos = find_close_tag(part, 0, "c"); pos; pos = find_close_tag(part, *pos + 1, "c"))
        ++closes;
    EXPECT_EQ(starts, kTags);
    EXPECT_EQ(closes, kTags);
}

// The span of an element a reader meets ends where element_end says: nesting counted, an end
// tag read with white space before its '>', an element left open running to the input's end.
TEST(XmlElementSpan, EndsWhereTheElementEnds) {
    EXPECT_EQ(chosen_element_span("<a><a>x</a>y</a>z", "a"), "<a><a>x</a>y</a>"sv);
    EXPECT_EQ(chosen_element_span("<a><a/>x</a >z", "a"), "<a><a/>x</a >"sv);
    EXPECT_EQ(chosen_element_span("<a>x</a\n>z", "a"), "<a>x</a\n>"sv);
    EXPECT_EQ(chosen_element_span("xx<c r=\"A1\"/>yy", "c"), "<c r=\"A1\"/>"sv);
    EXPECT_EQ(chosen_element_span("<a>never closed", "a"), "<a>never closed"sv);
    EXPECT_EQ(chosen_element_span("<a><a>x</a>", "a"), "<a><a>x</a>"sv);
    EXPECT_EQ(chosen_element_span("<a>text</a", "a"), "<a>text</a"sv);
    EXPECT_EQ(chosen_element_span("<a", "a"), "<a"sv);
    EXPECT_EQ(chosen_element_span("<b/>", "a"), std::nullopt);
    // Neither a foreign element of the name nor its close tag is one.
    EXPECT_EQ(chosen_element_span("<x11:a>1</x11:a><a>2</x11:a></a>", "a"), "<a>2</x11:a></a>"sv);
    for (const std::string_view in : {"<a><a>x</a>y</a>", "<a>open", "<a>x</a >", "<p><a/></p>"}) {
        const auto lt = find_start_tag(in, 0, "a");
        ASSERT_TRUE(lt) << in;
        EXPECT_EQ(chosen_element_span(in, "a"), in.substr(*lt, element_end(in, *lt).end - *lt))
            << in;
    }
}

TEST(XmlTagEnd, QuotedValuesHideTheirMarkupBytes) {
    struct Case {
        std::string_view in;
        std::size_t lt;
        std::size_t limit;
        std::size_t want;
    };
    constexpr std::size_t npos = std::string_view::npos;
    const Case cases[] = {
        {"<c r=\"A1\"/>", 0, npos, 10},
        {"<a t=\"a > b\" u='c>d'>x</a>", 0, npos, 20},
        {"<a t='say \"x>\"'\n u=\"it's>\">", 0, npos, 26},
        {"<x/><a t=\"1\">", 4, npos, 12},
        {"<a t=\"no close>", 0, npos, npos},  // a value left open runs past the end
        {"<a t=\"x\"><b/>", 0, 3, npos},      // the limit cuts the tag off
        {"<!-- it's > -->", 0, npos, 10},     // comments end at their first '>'
        {"<?pi a=\"?>\"?>", 0, npos, 9},
        {"<a", 0, npos, npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tag_end(c.in, c.lt, c.limit), c.want) << c.in;
    // Long tags: quotes paired across 64-byte windows, values running past a window, the
    // tag's end on either side of a window's edge.
    const std::string value(70, 'v');
    for (std::size_t pad = 0; pad < 70; ++pad) {
        const std::string blanks(pad, ' ');
        for (const std::string& tag :
             {"<c" + blanks + " a=\"" + value + ">'\" b='" + value + "\"'/>",
              "<c" + blanks + " a='>' b=\"x\">", "<c" + blanks + ">",
              "<c" + blanks + " a=\"" + value + "\" b='>'" + blanks + ">"}) {
            const std::string in = tag + "<d e=\">\">" + std::string(80, '>');
            EXPECT_EQ(tag_end(in, 0), tag.size() - 1) << tag;
            EXPECT_EQ(tag_end(in, 0, tag.size() - 1), npos) << tag;
        }
        EXPECT_EQ(tag_end("<c" + blanks + " a=\"" + value + std::string(80, '>'), 0), npos);
    }
    // Every caller of the tag end reads through a quoted '>'.
    EXPECT_EQ(chosen_element_span("<c r=\"A1\" q=\"a>b\"><v>1</v></c>", "c"),
              "<c r=\"A1\" q=\"a>b\"><v>1</v></c>"sv);
    EXPECT_EQ(element_text("<t q=\"/>\">x</t>", "t"), "x");
}

// An element's text is its character data: comments and instructions left out, CDATA taken as
// it stands, references decoded; an element inside it is no text of a simple value.
TEST(XmlElementText, ReadsCharacterData) {
    struct Case {
        std::string_view input, name;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"<v/>", "v", ""},
        {"<t></t>", "t", ""},
        {"<t>a&amp;b</t>", "t", "a&b"},
        {"<t>abc", "t", std::nullopt},
        {"<f><i>x</i>&lt;</f>", "f", std::nullopt},
        {"<t>\xFF</t>", "t", "\xEF\xBF\xBD"},
        {"<xm:f><![CDATA[S!A1:B1]]></xm:f>", "f", "S!A1:B1"},
        {"<sqref>C1<!--y--></sqref>", "sqref", "C1"},
        {"<sqref>C&#49;</sqref>", "sqref", "C1"},
        {"<text><![CDATA[a<b]]> c<!--x-->d</text>", "text", "a<b cd"},
        {"<col>1<?pi?></col>", "col", "1"},
        {"<t><![CDATA[open</t>", "t", std::nullopt},
        // Foreign markup inside the text is skipped, and alone reads as no text at all.
        {"<t>hel<x11:e>zz</x11:e>lo</t>", "t", "hello"},
        {"<oddHeader><x11:e/></oddHeader>", "oddHeader", ""},
        {"<oddHeader><x11:e>zz</x11:e></oddHeader>", "oddHeader", ""},
        {"<f>B2<x11:e>zz</x11:e>*2</f>", "f", "B2*2"},
        {"<t>a<x14:e/>b</t>", "t", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(element_text(c.input, c.name), c.text) << c.input;
    EXPECT_EQ(element_u32("<a><row><![CDATA[4]]></row></a>", "row"), 4u);
    EXPECT_EQ(element_u32("<a><col> 1<!--x--> </col></a>", "col"), 1u);
    EXPECT_EQ(element_u32("<a><col>x</col></a>", "col"), std::nullopt);
    EXPECT_EQ(element_long("<a><colOff>-&#52;2</colOff></a>", "colOff"), -42);
}

TEST(XmlAttrValue, FindsAttributesAfterAnyWhiteSpaceInEitherQuote) {
    struct Case {
        std::string_view tag, name;
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {"<c r=\"B2\" s=\"3\">", "r", "B2"},
        {"<c r=\"B2\" s=\"3\">", "s", "3"},
        {"<c\tr=\"B2\">", "r", "B2"},
        {"<c\nr=\"B2\"\r\ns='3'>", "s", "3"},
        {"<c r='B2'>", "r", "B2"},
        {"<c r='say \"hi\"'>", "r", "say \"hi\""},
        {"<c r=\"it's\">", "r", "it's"},
        {"<c r=\"B2>", "r", std::nullopt},  // no closing quote
        {"<c r=", "r", std::nullopt},
        {"<c r = \"B2\">", "r", "B2"},  // white space around '='
        {"<c r\t=\n'B2'>", "r", "B2"},
        {"<c x=\"1\" r =>", "r", std::nullopt},
        {"<c r=B2>", "r", std::nullopt},
        {"<sheet name=\"a\" r:id=\"rId1\">", "id", std::nullopt},
        {"<sheet name=\"a\" r:id=\"rId1\">", "r:id", "rId1"},
        {"<sheet ns0:id=\"rId1\">", "r:id", std::nullopt},
        {"<c sqref=\"A1\" ref=\"B2\">", "ref", "B2"},
        {"<c r=\"1\" r=\"2\">", "r", "1"},  // first occurrence wins
        {"<c r=\"\">", "r", ""},
        // Text inside a value is never an attribute.
        {"<c x=\"a r='no'\" r=\"yes\">", "r", "yes"},
        {"<c x='a r=\"no\"' r=\"yes\">", "r", "yes"},
        {"<c x=\"a=b\" r=\"yes\">", "r", "yes"},
        {"<c r=\"B2\">", "", std::nullopt},
        // A very long name needs no fixed-size needle.
        {"<c aVeryLongAttributeNameThatGoesOnAndOnForMoreThanFortyFiveBytes=\"v\">",
         "aVeryLongAttributeNameThatGoesOnAndOnForMoreThanFortyFiveBytes", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.tag, c.name), c.value) << c.tag << " / " << c.name;
    }
}

// Every walk of a tag's attributes reads it one way: a value in quotes is handed on, one
// without them is passed over whole and refuses the tag, whichever road walks it.
TEST(XmlAttrValue, EveryWalkReadsAnUnquotedValueAlike) {
    using Seen = std::vector<std::pair<std::string_view, std::string_view>>;
    const std::string_view tag = "<a b=c d=\"1\" e='x=\"y\"'>";
    const Seen want = {{"d", "1"}, {"e", "x=\"y\""}};
    Seen walked, each;
    const auto walk =
        walk_attributes(tag, xml_tag_name(tag, 0).after,
                        [&](std::string_view n, RawText v) { walked.emplace_back(n, v.bytes); });
    const auto visit = for_each_attr_value(tag, [&](std::string_view n, RawText v) {
        each.emplace_back(n, v.bytes);
        return true;
    });
    EXPECT_EQ(walked, want);
    EXPECT_EQ(each, want);
    for (const auto& answer : {walk, visit}) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, TagFault::Unquoted);
        EXPECT_EQ(answer.error().at, 3u);
    }
    EXPECT_EQ(found(tag, "b"), std::nullopt);
    EXPECT_EQ(found(tag, "d"), "1");
    EXPECT_EQ(found(tag, "c"), std::nullopt);
    // The search stops at the first value of its name, wherever the tag is refused.
    EXPECT_EQ(found("<a d=\"1\" b=c d=\"2\">", "d"), "1");
    // The attributes alone, without the tag's name, read the same.
    EXPECT_EQ(found(" b=c d=\"1\"", "d"), "1");
}

TEST(XmlAttrValue, ResultBorrowsFromTheTag) {
    std::string_view tag = "<c r=\"B2\">";
    auto v = find_attr_value(tag, "r");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bytes.data(), tag.data() + 6);
}

TEST(XmlAttrText, NeedsAWholeAttributeNameAndConvertsLossily) {
    // `count` is not the tail of `uniqueCount`.
    EXPECT_EQ(attr_text("<sst uniqueCount=\"5\" count=\"10\">", "count"), "10");
    EXPECT_EQ(attr_text("<sst uniqueCount=\"5\">", "count"), std::nullopt);
    EXPECT_EQ(attr_text("<c r=\"\xC3\">", "r"), "\xEF\xBF\xBD");
    EXPECT_EQ(attr_text("<c r='A1'/>", "r"), "A1");
}

// A value reads as XML reads it: references decoded, literal white space a space each (a line
// end once), white space written as a reference kept.
TEST(XmlAttrText, ReadsTheValueAsXmlDoes) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"<s v=\"A&amp;B\">", "A&B"},
        {"<s v=\"rId&#49;\">", "rId1"},
        {"<s v=\"a\tb\nc\r\nd\re\">", "a b c d e"},
        {"<s v=\"a&#10;b&#9;c&#13;\">", "a\nb\tc\r"},
        {"<s v=\"&unknown;\">", "&unknown;"},
        {"<s>", std::nullopt},
    };
    for (const auto& [tag, text] : cases)
        EXPECT_EQ(attr_text(tag, "v"), text) << tag;
    EXPECT_TRUE(attr_is("<c t=\"&#115;\">", "t", "s"));
    EXPECT_TRUE(attr_is("<c t=\"s\">", "t", "s"));
    EXPECT_FALSE(attr_is("<c t=\"str\">", "t", "s"));
    EXPECT_FALSE(attr_is("<c>", "t", ""));
    EXPECT_EQ(attr_xstring("<sheet name=\"a&amp;_x0042_&#95;x0043_\">", "name"), "a&BC");
    EXPECT_EQ(attr_xstring("<sheet name=\"&amp;lt;\">", "name"), "&lt;");
}

TEST(XmlAttrText, TypedReadersDecodeFirst) {
    EXPECT_TRUE(attr_flag("<d hidden=\"1\">", "hidden"));
    EXPECT_TRUE(attr_flag("<d hidden='true'>", "hidden"));
    EXPECT_TRUE(attr_flag("<d hidden=\" true \">", "hidden"));
    EXPECT_FALSE(attr_flag("<d hidden=\"TRUE\">", "hidden"));
    EXPECT_TRUE(attr_flag("<d hidden=\"&#49;\">", "hidden"));
    EXPECT_FALSE(attr_flag("<d hidden=\"yes\">", "hidden"));
    EXPECT_FALSE(attr_flag("<d>", "hidden"));
    EXPECT_EQ(attr_bool("<d>", "hidden"), std::nullopt);
    EXPECT_EQ(attr_u32("<t headerRowCount=\"&#48;\">", "headerRowCount"), 0u);
    EXPECT_EQ(attr_u32("<row r=\" 1 \">", "r"), 1u);
    EXPECT_EQ(attr_u32("<row r=\"1.0\">", "r"), std::nullopt);
    EXPECT_EQ(attr_integer("<f x=\"&#45;2\">", "x"), -2);
    EXPECT_EQ(attr_double("<r ht=\" 15.5&#x20;\">", "ht"), 15.5);
    // A double as XML Schema writes one: its special values in their own letter case only.
    const std::pair<std::string_view, std::optional<double>> doubles[] = {
        {"1", 1.0},       {"-.5", -0.5},   {"2.5E-3", 0.0025}, {"+7.", 7.0},
        {"1e+2", 100.0},  {"INF", HUGE_VAL}, {"+INF", HUGE_VAL}, {"-INF", -HUGE_VAL},
        {"infinity", {}}, {"inf", {}},     {"Infinity", {}},   {"-inf", {}},
        {"0x1p3", {}},    {"1,5", {}},     {".", {}},          {"1e", {}},
        {"--1", {}},      {"nan", {}},     {"", {}},
    };
    for (const auto& [text, want] : doubles)
        EXPECT_EQ(read_xml_double(RawText(text)), want) << text;
    EXPECT_TRUE(std::isnan(*read_xml_double(RawText(" NaN "))));
    // A float as XML Schema writes one, rounded once; past the floats, the infinity of its sign.
    const std::pair<std::string_view, std::optional<float>> floats[] = {
        {"11", 11.0f},       {" 0.1 ", 0.1f},       {"-&#49;.5", -1.5f}, {"+2.5E1", 25.0f},
        {"1e39", HUGE_VALF}, {"-1e39", -HUGE_VALF}, {"INF", HUGE_VALF},  {"infinity", {}},
        {"inf", {}},         {"nan", {}},           {"0x1p3", {}},       {"", {}},
    };
    for (const auto& [text, want] : floats)
        EXPECT_EQ(attr_float(std::string("<sz val=\"") + std::string(text) + "\"/>", "val"), want)
            << text;
    // 1.0000000596046448 lies just past the midpoint of 1 and the next float up: read once it
    // rounds up, read through a double (1.00000006) it would round to even, down to 1.
    EXPECT_EQ(attr_float("<sz val=\"1.0000000596046448\"/>", "val"), 1.00000012f);
    // An integer within the range of its type, as attr_integer reads it.
    EXPECT_EQ(attr_int<std::uint8_t>("<x indent=\"255\"/>", "indent"), 255);
    EXPECT_EQ(attr_int<std::uint8_t>("<x indent=\"256\"/>", "indent"), std::nullopt);
    EXPECT_EQ(attr_int<std::uint8_t>("<x indent=\"-1\"/>", "indent"), std::nullopt);
    EXPECT_EQ(attr_int<std::uint8_t>("<x indent=\"-0\"/>", "indent"), 0);
    EXPECT_EQ(attr_int<std::int16_t>("<x i=\"-&#51;\"/>", "i"), -3);
    EXPECT_EQ(attr_int<std::int32_t>("<x i=\"-2147483649\"/>", "i"), std::nullopt);
    EXPECT_EQ(attr_int<std::int32_t>("<x i=\"-2147483648\"/>", "i"), INT32_MIN);
    EXPECT_EQ(attr_int<std::uint16_t>("<x i=\"1.0\"/>", "i"), std::nullopt);
    std::string scratch;
    EXPECT_EQ(attr_index("<c s=\"&#51;\">", "s", scratch)->value, 3u);
    EXPECT_EQ(attr_index("<c s=\"x\">", "s", scratch), std::nullopt);
}

TEST(XmlDecode, ReturnsInputUntouchedWithoutAmpersand) {
    std::string scratch = "kept";
    std::string_view text = "plain text; no refs";
    std::string_view out = decode_xml_text(RawText(text), scratch);
    EXPECT_EQ(out.data(), text.data());
    EXPECT_EQ(out.size(), text.size());
    EXPECT_EQ(scratch, "kept");
}

TEST(XmlDecode, ResolvesEntitiesAndCharacterReferences) {
    const std::string nul(1, '\0');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x41;&#X41;&#+65;", "AAAA"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#xe9;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"a&#xD800;b&#x110000;c", "abc"},
        {"&#;", nul},
        {"&#x;", nul},
        {"&#-1;", nul},
        {"&#12a;", nul},
        {"&#99999999999;", nul},
        {"&#4294967296;", nul},
        {"&#0;", nul},
        {"&nbsp;&AMP;", "&nbsp;&AMP;"},
        {"&;", "&;"},
        {"AT&T", "AT&T"},
        {"a & b &amp; c;", "a & b &amp; c;"},
        {"x&amp;", "x&"},
        {"&amp;&amp", "&&amp"},
        {"1 &lt; 2 &amp;&amp; 3 &gt; 2", "1 < 2 && 3 > 2"},
    };
    std::string scratch;
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(decode_xml_text(RawText(in), scratch), out) << in;
        EXPECT_EQ(decode_xstring(RawText(in), scratch), out) << in;
    }
}

TEST(XmlDecode, LineEndsReadAsLineFeeds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb\rc\nd\r", "a\nb\nc\nd\n"},
        {"\r\r\n", "\n\n"},
        {"&#13;\r\n&#xD;", "\r\n\r"},  // a reference stays a CR
        {"x &amp;\r\ny", "x &\ny"},
        {"&bogus\r;\r", "&bogus\n;\n"},  // kept text is normalised too
        {"AT&T\r\n", "AT&T\n"},          // no ';' after the '&'
    };
    std::string scratch;
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_xml_text(RawText(in), scratch), out) << in;
}

TEST(XmlDecode, EscapedStringsDecodeUtf16Escapes) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Data_x001B_[32m1", "Data\x1B[32m1"},
        {"_x005F_x0041_", "_x0041_"},  // the escaped underscore starts no escape
        {"_x0041__x0042_c", "ABc"},
        {"a_x000D_b", "a\rb"},
        {"_x00e9_", "\xC3\xA9"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"_xD83D_x", r + "x"},
        {"_xDE00__xD83D_", r + r},
        {"&#95;x0041_", "A"},  // escapes apply to the decoded text
        {"_x41_ _x004G_ _X0041_ _x+041_ _x0041", "_x41_ _x004G_ _X0041_ _x+041_ _x0041"},
        {"a_x0041_\r\n&amp;", "aA\n&"},
    };
    std::string scratch;
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_xstring(RawText(in), scratch), out) << in;
    std::string_view plain = "no_escape_here";
    EXPECT_EQ(decode_xstring(RawText(plain), scratch).data(), plain.data());
}

// 16 MiB of '&' without a ';': a decoder that searches on from every '&' would run for hours,
// past any runner's limit; a linear one takes milliseconds.
TEST(XmlDecode, StaysLinearOnHostileInput) {
    std::string scratch;
    std::string bare(16 << 20, '&');
    EXPECT_EQ(decode_xml_text(RawText(bare), scratch), bare);
    std::string refs;
    for (int i = 0; i < 200000; ++i)
        refs += "&unknown;&#65;";
    EXPECT_EQ(decode_xml_text(RawText(refs), scratch).size(), 200000u * 10);
}

TEST(XmlSearch, FindBytesAgreesWithStringFind) {
    std::mt19937 rng(7);
    const std::string alphabet = "<>/ab";
    for (int round = 0; round < 20000; ++round) {
        std::string hay(rng() % 80, ' ');
        for (char& c : hay)
            c = alphabet[rng() % alphabet.size()];
        std::string needle(1 + rng() % 5, ' ');
        for (char& c : needle)
            c = alphabet[rng() % alphabet.size()];
        std::size_t from = rng() % (hay.size() + 2);
        std::size_t expected = from > hay.size() ? std::string::npos : hay.find(needle, from);
        ASSERT_EQ(find_bytes(hay, from, needle), expected) << hay << " / " << needle;
    }
    EXPECT_EQ(find_bytes("abc", 3, ""), 3u);
    EXPECT_EQ(find_bytes("abc", 4, ""), std::string::npos);
    EXPECT_EQ(find_byte("abc", 3, 'c'), std::string::npos);
}

// A table index reads as parse_u32 reads a number, of any length; one past 32 bits is past
// every table, however many digits it has, and never lands on an item.
TEST(XmlNumbers, ReadTableIndex) {
    const std::vector<std::tuple<std::string_view, std::uint32_t, std::string_view>> cases = {
        {"0", 0, "0"},
        {"000", 0, "0"},
        {"+42", 42, "42"},
        {"0012", 12, "12"},
        {"4294967294", 4294967294u, "4294967294"},
        {"4294967296", 4294967295u, "4294967296"},
        {"4294967297", 4294967295u, "4294967297"},
        {"04294967297", 4294967295u, "4294967297"},
        {"18446744073709551617", 4294967295u, "18446744073709551617"},
        {"99999999999999999999999999", 4294967295u, "99999999999999999999999999"},
        {" 1", 1, "1"},
        {"1 ", 1, "1"},
        {" \t\r\n+1 \n", 1, "1"},
        // Zero may be written with a '-' (XML Schema's non-negative integers).
        {"-0", 0, "0"},
        {"-000", 0, "0"},
    };
    std::string scratch;
    for (const auto& [text, value, digits] : cases) {
        const auto index = read_table_index(RawText(text), scratch);
        ASSERT_TRUE(index) << text;
        EXPECT_EQ(index->value, value) << text;
        EXPECT_EQ(index->digits, digits) << text;
    }
    for (std::string_view bad :
         {"", "+", " ", "-1", "1a", "++1", "0x1", "4294967296x", "1.0", "1 2", "+ 1", "\v1", "-+0"})
        EXPECT_EQ(read_table_index(RawText(bad), scratch), std::nullopt) << bad;
}

// Raw text and the text it stands for are two types: a reader of decoded text takes no raw
// text, and a reader of raw text, which decodes it, takes no text that may be decoded already.
static_assert(!std::is_invocable_v<decltype(parse_double_text), RawText>);
static_assert(!std::is_invocable_v<decltype(parse_xml_u32), RawText>);
static_assert(!std::is_invocable_v<decltype(parse_table_index), RawText>);
static_assert(!std::is_invocable_v<decltype(parse_u32), RawText>);
static_assert(!std::is_invocable_v<decltype(read_xml_u32), std::string_view>);
static_assert(!std::is_invocable_v<decltype(read_xml_double), std::string>);
static_assert(!std::is_convertible_v<RawText, std::string_view>);
static_assert(!std::is_convertible_v<std::string_view, RawText>);

// Text read once is not read again: "&amp;#49;" is the text "&#49;", which is no index.
TEST(XmlNumbers, DecodedTextIsReadOnce) {
    std::string scratch;
    EXPECT_EQ(read_table_index(RawText("&#49;"), scratch)->value, 1u);
    EXPECT_EQ(parse_table_index("&#49;"), std::nullopt);
    EXPECT_EQ(parse_table_index("12")->value, 12u);
    EXPECT_EQ(parse_table_index(" 0012 ")->digits, "12");
    EXPECT_EQ(parse_xml_u32("&#49;"), std::nullopt);
    EXPECT_EQ(parse_xml_u32(" +7 "), 7u);
    const std::string_view tag = "<c s=\"&amp;#49;\" r=\"&#65;1\"/>";
    std::string text;
    EXPECT_EQ(attr_value_text(*find_attr_value(tag, "s"), text), "&#49;");
    EXPECT_EQ(attr_index(tag, "s", scratch), std::nullopt);
    EXPECT_EQ(attr_text(tag, "r"), "A1");
}

// An index as a part writes it reads with its entities decoded, as the text they stand for.
TEST(XmlNumbers, ReadTableIndexDecodesEntities) {
    std::string scratch;
    EXPECT_EQ(read_table_index(RawText("&#49;2"), scratch)->value, 12u);
    EXPECT_EQ(read_table_index(RawText("&#x20;+&#x33; "), scratch)->digits, "3");
    EXPECT_EQ(read_table_index(RawText("7"), scratch)->value, 7u);
    for (std::string_view bad : {"&#49;.0", "&amp;1", "&#45;1", "&nbsp;1"})
        EXPECT_EQ(read_table_index(RawText(bad), scratch), std::nullopt) << bad;
}

// A signed integer as a part writes it: a sign of either kind, white space around it, entities
// decoded; at most 32 bits of magnitude.
TEST(XmlNumbers, ReadXmlIntegerTakesASignAndDecodesEntities) {
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"-2", -2},
        {"&#45;2", -2},
        {" +3\t", 3},
        {"&#51;", 3},
        {"0", 0},
        {"-0", 0},
        {"4294967295", 4294967295},
        {"-4294967295", -4294967295},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(read_xml_integer(RawText(text)), value) << text;
    for (std::string_view bad :
         {"", "-", "+", "-+1", "+-1", "--1", "4294967296", "1.0", "- 1", "&#45;&#45;1", "&amp;1"})
        EXPECT_EQ(read_xml_integer(RawText(bad)), std::nullopt) << bad;
}

TEST(XmlNumbers, XmlUnsignedAllowsWhiteSpaceAround) {
    EXPECT_EQ(read_xml_u32(RawText(" +12\n")), 12u);
    EXPECT_EQ(read_xml_u32(RawText("4294967295")), 4294967295u);
    EXPECT_EQ(read_xml_u32(RawText("-0")), 0u);
    for (std::string_view bad : {"", " ", "1 2", "4294967296", "-1", "1.0"})
        EXPECT_EQ(read_xml_u32(RawText(bad)), std::nullopt) << bad;
    // Digits inside a text take no white space.
    EXPECT_EQ(parse_u32(" 1"), std::nullopt);
    // As a part writes it: entities decoded first.
    EXPECT_EQ(read_xml_u32(RawText("&#49;2")), 12u);
    EXPECT_EQ(read_xml_u32(RawText("&#x20;7")), 7u);
    EXPECT_EQ(read_xml_u32(RawText("&amp;1")), std::nullopt);
    EXPECT_EQ(read_xml_u32(RawText("4294967296")), std::nullopt);
}

TEST(XmlText, CharacterDataAsXmlReadsIt) {
    struct Case {
        std::string_view input;
        std::string_view raw;
        std::size_t end;
    };
    constexpr std::size_t npos = std::string_view::npos;
    const Case cases[] = {
        {"12</v>", "12", 2},
        {"</v>", "", 0},
        {"1<!-- x -->2</v>", "12", 12},
        {"1<?pi x?>2</v>", "12", 10},
        {"<![CDATA[42]]></v>", "42", 14},
        {"<![CDATA[<b>&amp;]]></t>", "&lt;b>&amp;amp;", 20},
        {"a<![CDATA[<]]>b<!--c-->&amp;</t>", "a&lt;b&amp;", 28},
        {"<!-- <si><t>X</t></si> --></t>", "", 26},
        {"a<!-- open", "a", npos},
        {"a<![CDATA[b", "a", npos},
        {"no tag", "no tag", npos},
        {"x<![CDATA[y]]>tail", "xytail", npos},
        // An element of a foreign namespace is passed over with all it holds, the text on
        // either side of it one text; an element of the format ends the text.
        {"hel<x11:e>zz</x11:e>lo</t>", "hello", 22},
        {"w<x11:e a=\">\"><x11:e>x</x11:e>y</x11:e>or</t>", "wor", 41},
        {"<x11:e/></oddHeader>", "", 8},
        {"1<x11:e/><!--c-->2<![CDATA[3]]></v>", "123", 31},
        {"a<x14:e/>b</t>", "a", 1},
        {"a<r>b</r></t>", "a", 1},
        {"a<x11:e>b", "a", npos},
        {"a<x11:e>b</x11:e", "a", npos},
        // A foreign tag that a '<' cuts off is no tag: it ends the text as a damaged tag does.
        {"a<x11:e b='<'>c</x11:e>d</t>", "a", 1},
    };
    for (const auto& [input, raw, end] : cases) {
        std::string scratch;
        const auto data = read_character_data(input, 0, scratch);
        EXPECT_EQ(data.raw.bytes, raw) << input;
        EXPECT_EQ(data.end, end) << input;
    }
    // The plain text is a view into the input, with no copy.
    std::string scratch;
    const std::string_view plain = "<v>7</v>";
    EXPECT_EQ(read_character_data(plain, 3, scratch).raw.bytes.data(), plain.data() + 3);
    // Decoded as element text, a CDATA section gives back its text as it stands.
    const auto data = read_character_data("<![CDATA[a<b &amp; _x0041_]]></t>", 0, scratch);
    std::string decoded_scratch;
    EXPECT_EQ(decode_xstring(data.raw, decoded_scratch), "a<b &amp; A");
}

TEST(XmlText, ContentHoldsOneTextBesideForeignElements) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", false},
        {"A1*2", false},
        {"A1<!--c-->*2<![CDATA[+1]]>", false},
        // An element of another namespace is passed over with what it holds.
        {"<x11:f r=\"A1\">ghost<x11:v>7</x11:v></x11:f>", false},
        {"A1*2 <x11:e/>\n", false},
        // Every reader joins the text on either side of a foreign element.
        {"A1<x11:e/>*2", false},
        {"<v>1</v>", true},
        {"1<x/>", true},
        {"1<x11:e/>2<x14:e/>", true},
        {"1</x>", true},
    };
    for (const auto& [content, holds] : cases) EXPECT_EQ(holds_format_elements(content), holds) << content;
}

TEST(XmlNumbers, ParseU32) {
    EXPECT_EQ(parse_u32("0"), 0u);
    EXPECT_EQ(parse_u32("+42"), 42u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32("000000000000000000001"), 1u);
    for (std::string_view bad : {"", "+", "-1", "4294967296", "1 ", " 1", "1a", "++1", "0x1"}) {
        EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
    }
}

// Every walk reads a tag's name one way: up to white space, '/', '>' or a '<' that cuts the
// tag off, the local name after the first ':', whether the name is short or long.
TEST(XmlTagName, OneReadingForEveryWalk) {
    const std::string longer(40, 'n');
    struct Case {
        std::string in;
        std::size_t at;
        std::string qualified, local;
    };
    const Case cases[] = {
        {"<x:row r=\"1\">", 1, "x:row", "row"},
        {"</x:row>", 2, "x:row", "row"},
        {"<c/>", 1, "c", "c"},
        {"<c\tr='1'>", 1, "c", "c"},
        {"<a<b>", 1, "a", "a"},
        {"<<row>", 1, "", ""},
        {"</a/>", 2, "a", "a"},
        {"<a:b:c>", 1, "a:b:c", "b:c"},
        {"<x14ac:" + longer + " x='1'>", 1, "x14ac:" + longer, longer},
        {"<xdr:" + longer + ">" + std::string(40, ' '), 1, "xdr:" + longer, longer},
        {"<row", 1, "row", "row"},
        {"<abcdefgh>", 1, "abcdefgh", "abcdefgh"},
        {"<xcalcf:i/>", 1, "xcalcf:i", "i"},
        {"<x16r2:" + std::string(33, 'a') + ":b" + std::string(40, ' '), 1,
         "x16r2:" + std::string(33, 'a') + ":b", std::string(33, 'a') + ":b"},
        // A foreign prefix, short or long: the whole name, which no reader looks for.
        {"<x11:row r=\"1\">", 1, "x11:row", "x11:row"},
        {"</x11:row>", 2, "x11:row", "x11:row"},
        {"<abcdefgh:i/>", 1, "abcdefgh:i", "abcdefgh:i"},
        {"<" + longer + ":" + longer + " x='1'>", 1, longer + ":" + longer,
         longer + ":" + longer},
        {"<" + std::string(70, 'a') + ":b>", 1, std::string(70, 'a') + ":b",
         std::string(70, 'a') + ":b"},
    };
    for (const Case& c : cases) {
        const TagName name = tag_name_at(c.in, c.at);
        EXPECT_EQ(name.qualified, c.qualified) << c.in;
        EXPECT_EQ(name.local, c.local) << c.in;
        EXPECT_EQ(name.after, c.at + c.qualified.size()) << c.in;
    }
    EXPECT_EQ(xml_tag_name("</row>", 0).local, "");
}
