// The shared-string table: items, rich-text runs, phonetic runs left out, entity decoding and
// the damaged-part cases that must still give a usable table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/encoding.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/shared_strings.hpp"

using namespace belvo::package;

namespace {

std::vector<std::string> items(std::string_view part) {
    SharedStrings table = parse_shared_strings(part);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < table.size(); ++i)
        out.emplace_back(*table.get(i));
    return out;
}

using Items = std::vector<std::string>;

// The reading rules step by step, without the reader's shortcuts: the items are the `si`
// elements the tag walk meets after the root's start tag, up to the root's close tag, each
// ending where element_end says; an item's text is the character data of its `t` runs, each
// passed over to its end, phonetic runs passed over whole.
Items reference_items(std::string_view part) {
    constexpr std::size_t npos = std::string_view::npos;
    Items out;
    std::string data, scratch;
    TagWalk walk(part, find_start_tag(part, 0, "sst").value_or(0));
    while (const auto item = walk.next_start("si", "sst")) {
        if (!item->ended) break;
        std::string& text = out.emplace_back();
        if (item->self_closing(part)) continue;
        const ElementEnd end = element_end(part, item->lt);
        const std::string_view content = part.substr(0, end.closed ? end.close : part.size());
        TagWalk runs(content, item->stop + 1);
        while (const auto run = runs.next()) {
            if (run->close || run->cut) continue;
            if (!run->ended) break;
            if ((run->local != "t" && run->local != "rPh") || run->self_closing(content)) continue;
            if (run->local == "t") {
                const CharacterData read = read_character_data(content, run->stop + 1, data);
                text += decode_xml_text(read.raw, scratch);
                if (read.end == npos) break;
            }
            runs.resume_at(element_end(content, run->lt).end);
        }
        if (!end.closed) break;
        walk.resume_at(end.end);
    }
    return out;
}

}  // namespace

TEST(SharedStrings, EmptyOrForeignInputGivesAnEmptyTable) {
    for (std::string_view part : {"", "<sst/>", "<root><sig/><sidebar/></root>", "<si"}) {
        SharedStrings table = parse_shared_strings(part);
        EXPECT_EQ(table.size(), 0u) << part;
        EXPECT_EQ(table.offsets, std::vector<std::uint64_t>{0});
        EXPECT_EQ(table.get(0), std::nullopt);
    }
}

TEST(SharedStrings, ItemsInDocumentOrderIncludingEmptyOnes) {
    std::string_view part =
        "<?xml version=\"1.0\"?>\n<sst xmlns=\"urn:x\" count=\"4\" uniqueCount=\"4\">"
        "<si><t>a</t></si><si><t/></si><si/><si><t>b</t></si></sst>";
    SharedStrings table = parse_shared_strings(part);
    EXPECT_EQ(table.offsets, (std::vector<std::uint64_t>{0, 1, 1, 1, 2}));
    EXPECT_EQ(table.text, "ab");
    EXPECT_EQ(items(part), (Items{"a", "", "", "b"}));
    EXPECT_EQ(table.get(4), std::nullopt);
}

TEST(SharedStrings, RichTextRunsAreJoined) {
    std::string_view part =
        "<sst><si><r><rPr><b/><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t>Bold</t></r>"
        "<r><t xml:space=\"preserve\"> and plain</t></r></si></sst>";
    EXPECT_EQ(items(part), (Items{"Bold and plain"}));
}

TEST(SharedStrings, PhoneticRunsAreNotPartOfTheText) {
    std::string_view part =
        "<sst><si><t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>"
        "\xE3\x83\x88\xE3\x82\xA6\xE3\x82\xAD\xE3\x83\xA7\xE3\x82\xA6</t></rPh>"
        "<phoneticPr fontId=\"1\"/></si>"
        "<si><r><t>A</t></r><rPh\tsb=\"0\" eb=\"1\"><t>x</t></rPh><r><t>B</t></r></si>"
        "<si><rPh/><t>C</t></si></sst>";
    EXPECT_EQ(items(part), (Items{"\xE6\x9D\xB1\xE4\xBA\xAC", "AB", "C"}));
}

TEST(SharedStrings, WhiteSpaceAndEntitiesInRuns) {
    std::string_view part =
        "<sst><si><t xml:space=\"preserve\">  a  </t></si><si><t>  a  </t></si>"
        "<si><t>x&amp;y&#10;&#x41;&nbsp;</t></si><si><tab/><t>z</t></si></sst>";
    EXPECT_EQ(items(part), (Items{"  a  ", "  a  ", "x&y\nA&nbsp;", "z"}));
}

TEST(SharedStrings, WhiteSpaceAfterTheElementNameOpensIt) {
    std::string_view part =
        "<sst><si\n><t\txml:space=\"preserve\">a</t></si><sig><t>no</t></sig></sst>";
    EXPECT_EQ(items(part), (Items{"a"}));
}

TEST(SharedStrings, DamagedPartsKeepWhatWasRead) {
    // A run without </t> takes the text up to the end of its item.
    EXPECT_EQ(items("<sst><si><t>abc</si><si><t>d</t></si></sst>"), (Items{"abc", "d"}));
    // A part that ends inside an item keeps that item as the last one.
    EXPECT_EQ(items("<sst><si><t>a</t></si><si><t>b</t><t>cd"), (Items{"a", "bcd"}));
    EXPECT_EQ(items("<sst><si><t>a</t></si><si><t"), (Items{"a", ""}));
    // A phonetic run that never closes ends its item's text.
    EXPECT_EQ(items("<sst><si><t>a</t><rPh><t>x</t><t>y</t></si><si><t>b</t></si>"),
              (Items{"a", "b"}));
    // Text outside runs adds nothing.
    EXPECT_EQ(items("<sst><si>loose<t>a</t>text</si></sst>"), (Items{"a"}));
}

TEST(SharedStrings, ElementsMayCarryThePrefixOfTheRoot) {
    std::string_view part =
        "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:si><x:t>plain</x:t></x:si>"
        "<x:si><x:r><x:t>rich </x:t></x:r><x:rPh sb=\"0\"><x:t>yomi</x:t></x:rPh>"
        "<x:r><x:t xml:space=\"preserve\">run</x:t></x:r></x:si><x:si/></x:sst>";
    EXPECT_EQ(items(part), (Items{"plain", "rich run", ""}));
}

// A part taken with its names left as written reads as its settled text, wherever a declaration
// that binds otherwise stands: before the items, on an item or a run between plain items, after
// kilobytes of plain items, or after items whose text is too long to read without the walk.
TEST(SharedStrings, APartWithItsNamesLeftReadsAsItsSettledText) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string declared = "<si xmlns:x14=\"" + main + "\"><x14:t>c</x14:t></si>";
    std::string many;
    Items many_items;
    for (int i = 0; i < 600; ++i) {
        many += "<si><t>p" + std::to_string(i) + "</t></si>";
        many_items.push_back("p" + std::to_string(i));
    }
    const std::string root = "<sst xmlns=\"" + main + "\">";
    const std::string long_text = "a text too long to read at once";
    struct Case {
        std::string part;
        Items read;
    };
    const Case cases[] = {
        {"<ns0:sst xmlns:ns0=\"" + main + "\"><ns0:si><ns0:t>a</ns0:t></ns0:si></ns0:sst>", {"a"}},
        {root + "<si><t>a</t></si>" + declared + "<si><t>d</t></si></sst>", {"a", "c", "d"}},
        {root + "<si><t>a</t></si><si><r xmlns:x14=\"" + main +
             "\"><x14:t>c</x14:t></r></si><si><t>d</t></si></sst>",
         {"a", "c", "d"}},
        {root + "<si><t>" + long_text + "</t></si>" + declared + "</sst>", {long_text, "c"}},
        {root + many + declared + many + "</sst>", [&] {
             Items out = many_items;
             out.push_back("c");
             out.insert(out.end(), many_items.begin(), many_items.end());
             return out;
         }()},
    };
    for (const Case& c : cases) {
        const SharedStrings left = parse_shared_strings(NamesLeftText(c.part));
        Items read;
        for (std::size_t i = 0; i < left.size(); ++i)
            read.emplace_back(*left.get(i));
        EXPECT_EQ(read, c.read) << c.part.substr(0, 200);
        const auto settled = settled_names(c.part);
        ASSERT_TRUE(settled) << c.part.substr(0, 200);
        EXPECT_EQ(items(*settled), c.read);
    }
}

TEST(SharedStrings, RunsDecodeLineEndsEscapesAndIllFormedBytes) {
    const std::string r = "\xEF\xBF\xBD";
    std::string_view part =
        "<sst><si><t>Data_x001B_[32m1</t></si><si><t>_x005F_x0041_</t></si>"
        "<si><r><t>a\r\nb\r</t></r><r><t>c&#13;</t></r></si>"
        "<si><t>bad\xC3(\xFF</t></si><si><t>\xE2\x82&amp;</t></si></sst>";
    EXPECT_EQ(items(part),
              (Items{"Data\x1B[32m1", "_x0041_", "a\nb\nc\r", "bad" + r + "(" + r, r + "&"}));
    // An escape written with a character reference, in a part that holds no literal "_x".
    EXPECT_EQ(items("<sst><si><t>&#95;x0041_</t></si><si><t>a\r\n</t></si></sst>"),
              (Items{"A", "a\n"}));
}

// The reader's shortcuts (an item of one plain run taken whole) read as the general reading.
TEST(SharedStrings, AgreesWithTheStepByStepRulesOnRandomParts) {
    const std::vector<std::string_view> tokens = {
        "<si>",     "<si/>",     "</si>",     "<t>",      "<t/>",    "</t>",   "<rPh>",
        "</rPh>",   "<rPh/>",    "<r>",       "a",        "&amp;",   "&#65;",  "<",
        "<sig>",    "<t ",       ">",         "\t",       "<sst>",   "<tab/>", "/",
        "</si\n>",  "</t >",     "<x11:si>",  "</x11:si>", "<x11:t>", "</sst>", "<si><t>",
        "</t></si>", "<x:si>",   "</x:si>"};
    std::mt19937 rng(99);
    for (int round = 0; round < 50000; ++round) {
        std::string part;
        for (std::size_t n = rng() % 24; n > 0; --n)
            part += tokens[rng() % tokens.size()];
        const Items want = reference_items(part);
        ASSERT_EQ(items(part), want) << part;
        ASSERT_EQ(count_shared_strings(part), want.size()) << part;
    }
}

// An item or a run ends where XML ends it: an end tag may hold white space before its '>'. An
// element of a foreign namespace is no item and no run, and what it holds is none either.
TEST(SharedStrings, EndTagsAndForeignElementsReadAsXmlReadsThem) {
    const std::vector<std::pair<std::string_view, Items>> cases = {
        {"<sst><si><t>hello</t></si\n><si><t>world</t></si></sst>", {"hello", "world"}},
        {"<sst><si><t>hello</t ></si ><si><t>world</t\t></si\r\n></sst>", {"hello", "world"}},
        {"<sst><si><r><t>wor</t ></r><r><t>ld</t></r></si></sst>", {"world"}},
        {"<sst><si><rPh><t>x</t></rPh ><t>a</t></si></sst>", {"a"}},
        {"<sst xmlns:x11=\"urn:x11\"><si><t>hello</t></si><x11:si><t>ghost</t></x11:si>"
         "<si><t>world</t></si></sst>",
         {"hello", "world"}},
        {"<sst xmlns:x11=\"urn:x11\"><si><r><t>wor</t></r><x11:t>ghost</x11:t><r><t>ld</t></r>"
         "<x11:r><t>ghost</t></x11:r></si></sst>",
         {"world"}},
        // Nothing after the root's close is an item.
        {"<sst><si><t>a</t></si></sst><si><t>b</t></si>", {"a"}},
    };
    for (const auto& [part, want] : cases) {
        EXPECT_EQ(items(part), want) << part;
        EXPECT_EQ(count_shared_strings(part), want.size()) << part;
    }
}

// An item offered in the branches of an alternative reads as the branch readers take, however
// the part names Markup Compatibility and SpreadsheetML, in UTF-8 or UTF-16.
TEST(SharedStrings, AnItemInBranchesReadsAsTheBranchReadersTake) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string branches =
        "<{a}AlternateContent><{a}Choice Requires=\"zz\" xmlns:zz=\"urn:zz\"><{s}si><{s}t>decoy"
        "</{s}t></{s}si></{a}Choice><{a}Fallback><{s}si><{s}t>b</{s}t></{s}si></{a}Fallback>"
        "</{a}AlternateContent>";
    const auto spelled = [&](const std::string& mc_prefix, const std::string& main_prefix) {
        std::string out = branches;
        for (const auto& [mark, prefix] : {std::pair{"{a}", mc_prefix}, {"{s}", main_prefix}})
            for (std::size_t at; (at = out.find(mark)) != std::string::npos;)
                out.replace(at, 3, prefix);
        return out;
    };
    const std::string parts[] = {
        "<sst xmlns=\"" + main + "\" xmlns:mc=\"" + mc + "\"><si><t>a</t></si>" +
            spelled("mc:", "") + "</sst>",
        // Markup Compatibility as the default namespace, SpreadsheetML under a prefix.
        "<x:sst xmlns:x=\"" + main + "\" xmlns=\"" + mc + "\"><x:si><x:t>a</x:t></x:si>" +
            spelled("", "x:") + "</x:sst>",
        "<sst xmlns=\"" + main + "\" xmlns:m=\"" + mc + "\"><si><t>a</t></si>" +
            spelled("m:", "") + "</sst>",
    };
    for (const std::string& part : parts) {
        std::string utf16 = "\xFF\xFE";
        for (const char c : part) {
            utf16 += c;
            utf16 += '\0';
        }
        for (const std::string& bytes : {part, utf16}) {
            const PartText text = part_text(bytes);
            EXPECT_EQ(items(text.view()), (Items{"a", "b"})) << part;
            EXPECT_EQ(count_shared_strings(text.view()), 2U) << part;
        }
    }
}

// Nothing inside a comment, CDATA section or instruction is an item, a run or a close; a
// run's text is its character data, a CDATA section's text taken as it stands.
TEST(SharedStrings, MarkupThatHoldsNoElementsIsNoItem) {
    const std::vector<std::pair<std::string_view, Items>> cases = {
        {"<sst><!-- <si><t>X</t></si> --><si><t><![CDATA[a<b]]></t></si><si><t>world</t></si>",
         {"a<b", "world"}},
        {"<sst><?note <si/>?><si><t>a<!-- </t></si> -->b</t></si><![CDATA[<si/>]]></sst>", {"ab"}},
        {"<sst><si><t><![CDATA[&amp; _x0041_ ]]]]></t></si>"
         "<si><r><t>x</t></r><!-- <r><t>y</t></r> --><r><t>z<?pi ?></t></r></si></sst>",
         {"&amp; A ]]", "xz"}},
        {"<sst><si><rPh><t>yomi</t><!-- </rPh> --></rPh><t>kanji</t></si></sst>", {"kanji"}},
        {"<x:sst><!-- <x:si/> --><x:si><x:t>p<![CDATA[<q>]]></x:t></x:si></x:sst>", {"p<q>"}},
    };
    for (const auto& [part, want] : cases) {
        EXPECT_EQ(items(part), want) << part;
        EXPECT_EQ(count_shared_strings(part), want.size()) << part;
    }
}

TEST(SharedStrings, ManyItemsShareTwoBuffers) {
    std::string part = "<sst>";
    for (int i = 0; i < 10000; ++i)
        part += "<si><t>s" + std::to_string(i) + "</t></si>";
    part += "</sst>";
    SharedStrings table = parse_shared_strings(part);
    ASSERT_EQ(table.size(), 10000u);
    EXPECT_EQ(*table.get(0), "s0");
    EXPECT_EQ(*table.get(9999), "s9999");
}

// Items of one plain run back to back, the shape nearly every writer gives: every text length
// about the 16 bytes looked at in one piece, with and without something to decode in it,
// and the part ending right after the last item.
TEST(SharedStrings, OneRunItemsOfEveryLengthReadAsDecoded) {
    std::string part = "<sst>";
    Items want;
    for (std::size_t n = 0; n <= 20; ++n) {
        const std::string plain(n, 'p');
        for (const auto& [raw, text] : std::vector<std::pair<std::string, std::string>>{
                 {plain, plain},
                 {plain + "&amp;", plain + "&"},
                 {"&lt;" + plain, "<" + plain},
                 {plain + "_x0041_", plain + "A"},
                 {plain + "\r\n", plain + "\n"},
                 {"a_b" + plain, "a_b" + plain}}) {
            part += "<si><t>" + raw + "</t></si>";
            want.push_back(text);
        }
    }
    EXPECT_EQ(items(part), want);
    EXPECT_EQ(items(part + "</sst>"), want);
}
