// The shared-string table: items, rich-text runs, phonetic runs left out, entity decoding and
// the damaged-part cases that must still give a usable table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// The reading rules step by step, without the reader's shortcuts.
// A tag that a '<' cuts off before its '>' is no tag (the parts tested hold no quotes).
bool cut_off(std::string_view part, std::size_t at) {
    const std::size_t stop = part.find_first_of("<>", at + 1);
    return stop != std::string_view::npos && part[stop] == '<';
}

std::size_t opening(std::string_view part, std::size_t from, std::size_t end,
                    std::string_view marker) {
    for (std::size_t at = part.find(marker, from); at != std::string_view::npos;
         at = part.find(marker, at + 1)) {
        if (at + marker.size() > end) return std::string_view::npos;
        std::size_t after = at + marker.size();
        if ((after >= part.size() || belvo::package::is_xml_space(part[after]) ||
             part[after] == '/' || part[after] == '>') &&
            !cut_off(part, at)) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::size_t within(std::string_view part, std::size_t from, std::size_t end,
                   std::string_view needle) {
    std::size_t at = part.substr(0, end).find(needle, from);
    return at;
}

Items reference_items(std::string_view part) {
    constexpr std::size_t npos = std::string_view::npos;
    Items out;
    std::string scratch;
    std::size_t pos = part.find("<sst");
    if (pos == npos) pos = 0;
    while (true) {
        std::size_t si = opening(part, pos, part.size(), "<si");
        if (si == npos) break;
        std::size_t gt = part.find('>', si);
        if (gt == npos) break;
        if (part[gt - 1] == '/') {
            out.emplace_back();
            pos = gt + 1;
            continue;
        }
        std::size_t close = part.find("</si>", gt + 1);
        std::size_t end = close == npos ? part.size() : close;
        std::string text;
        std::size_t p = gt + 1;
        while (true) {
            std::size_t run = opening(part, p, end, "<t");
            std::size_t phonetic = opening(part, p, end, "<rPh");
            if (run == npos) break;
            if (phonetic < run) {
                std::size_t pgt = within(part, phonetic, end, ">");
                if (pgt == npos) break;
                if (part[pgt - 1] == '/') {
                    p = pgt + 1;
                    continue;
                }
                std::size_t pclose = within(part, pgt + 1, end, "</rPh>");
                if (pclose == npos) break;
                p = pclose + 6;
                continue;
            }
            std::size_t rgt = within(part, run, end, ">");
            if (rgt == npos) break;
            p = rgt + 1;
            if (part[rgt - 1] == '/') continue;
            // A run's text is its character data, up to the first tag.
            std::size_t rclose = within(part, p, end, "</t>");
            std::size_t text_end = std::min(within(part, p, end, "<"), end);
            text += belvo::package::decode_xml_text(part.substr(p, text_end - p), scratch);
            if (rclose == npos) break;
            p = rclose + 4;
        }
        out.push_back(std::move(text));
        if (close == npos) break;
        pos = close + 5;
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

TEST(SharedStrings, AgreesWithTheStepByStepRulesOnRandomParts) {
    const std::vector<std::string_view> tokens = {
        "<si>",  "<si/>", "</si>", "<t>",   "<t/>", "</t>", "<rPh>", "</rPh>", "<rPh/>", "<r>", "a",
        "&amp;", "&#65;", "<",     "<sig>", "<t ",  ">",    "\t",    "<sst>",  "<tab/>", "/"};
    std::mt19937 rng(99);
    for (int round = 0; round < 50000; ++round) {
        std::string part;
        for (std::size_t n = rng() % 24; n > 0; --n)
            part += tokens[rng() % tokens.size()];
        ASSERT_EQ(items(part), reference_items(part)) << part;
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
