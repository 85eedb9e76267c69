// A part's bytes as text: UTF-8 seen through as a view, UTF-16 found by its byte-order mark or
// its declaration's first units and transcoded, its declaration made to say UTF-8, and what
// XML refuses in it read as U+FFFD and named; the entry reads charge what they inflate alone.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "package/decode/encoding.hpp"
#include "package/part_text.hpp"
#include "support/zip_builder.hpp"

using namespace belvo::package;
using namespace std::string_view_literals;

namespace {

// `text` (ASCII, or \u escapes below U+10000 and the pair below) as UTF-16 bytes.
std::string utf16(std::u16string_view text, bool big_endian, bool mark) {
    std::string out;
    if (mark) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

constexpr std::u16string_view kDeclared =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n<t>h\u00e9llo \U0001D11E</t>";
constexpr std::string_view kDeclaredText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<t>h\xC3\xA9llo "
    "\xF0\x9D\x84\x9E</t>";

}  // namespace

TEST(PartText, Utf8IsAViewOfTheSameBytesPastAMark) {
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>";
    const PartText text = part_text(plain);
    EXPECT_FALSE(text.owns_text());
    EXPECT_EQ(text.view().data(), plain.data());
    EXPECT_EQ(text.view().size(), plain.size());

    const std::string marked = "\xEF\xBB\xBF" + plain;
    const PartText past_mark = part_text(marked);
    EXPECT_FALSE(past_mark.owns_text());
    EXPECT_EQ(past_mark.view().data(), marked.data() + 3);
    EXPECT_EQ(past_mark.view(), plain);

    // A declaration that names UTF-16 over 8-bit bytes is not UTF-16 (only a fault), and
    // nothing but a mark is taken off.
    for (const std::string_view bytes : {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"sv, ""sv,
                                         "<"sv, "\xFF"sv, "\xEF\xBB"sv}) {
        const PartText same = part_text(bytes);
        EXPECT_FALSE(same.owns_text()) << bytes;
        EXPECT_EQ(same.view().data(), bytes.data()) << bytes;
        EXPECT_EQ(same.fault(),
                  bytes.starts_with("<?xml") ? TextFault::Utf16Declared : TextFault::None);
    }
}

TEST(PartText, Utf16ByMarkOrDeclarationIsTranscodedAndDeclaredUtf8) {
    struct Case {
        bool big_endian, mark;
        PartEncoding encoding;
    };
    for (const Case c : {Case{false, true, PartEncoding::Utf16Le},
                         Case{true, true, PartEncoding::Utf16Be},
                         Case{false, false, PartEncoding::Utf16Le},
                         Case{true, false, PartEncoding::Utf16Be}}) {
        const std::string bytes = utf16(kDeclared, c.big_endian, c.mark);
        EXPECT_EQ(detect_part_encoding(bytes).encoding, c.encoding);
        EXPECT_EQ(detect_part_encoding(bytes).mark_bytes, c.mark ? 2u : 0u);
        const PartText text = part_text(bytes);
        EXPECT_TRUE(text.owns_text());
        EXPECT_EQ(text.view(), kDeclaredText) << c.big_endian << c.mark;
        EXPECT_EQ(text.fault(), TextFault::None);
        EXPECT_LE(text.view().size(), bytes.size() * 3 / 2);
    }
}

TEST(PartText, TheDeclarationSaysUtf8InAnyFormItTakes) {
    struct Case {
        std::u16string_view part;
        std::string_view text;
    };
    for (const Case c : {
             Case{u"<?xml version='1.0' encoding='utf-16'?><a/>",
                  "<?xml version='1.0' encoding='UTF-8'?><a/>"},
             Case{u"<?xml\tversion=\"1.0\"\nencoding = \"UTF-16LE\"?><a/>",
                  "<?xml\tversion=\"1.0\"\nencoding = \"UTF-8\"?><a/>"},
             // Without an encoding the declaration already says UTF-8.
             Case{u"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
             // Only the declaration is looked at.
             Case{u"<a encoding=\"UTF-16\"/>", "<a encoding=\"UTF-16\"/>"},
             Case{u"<?xml-stylesheet encoding=\"x\"?><a/>", "<?xml-stylesheet encoding=\"x\"?><a/>"},
             Case{u"<?xml version=\"1.0\" encoding=\"UTF-16\"", "<?xml version=\"1.0\" encoding=\"UTF-16\""},
         }) {
        EXPECT_EQ(part_text(utf16(c.part, false, true)).view(), c.text);
    }
}

TEST(PartText, WhatXmlRefusesReadsAsReplacementAndIsNamed) {
    struct Case {
        std::string bytes;
        std::string_view text;
        TextFault fault;
    };
    const std::string ab = utf16(u"<a>b</a>", false, true);
    for (const Case& c : {
             Case{ab + "x", "<a>b</a>\xEF\xBF\xBD", TextFault::OddByteCount},
             Case{utf16(u"<a>\xD800</a>", false, true), "<a>\xEF\xBF\xBD</a>",
                  TextFault::UnpairedSurrogate},
             Case{utf16(u"<a>\xDC00\xD800</a>", true, true), "<a>\xEF\xBF\xBD\xEF\xBF\xBD</a>",
                  TextFault::UnpairedSurrogate},
             Case{utf16(u"<a>\xD800", false, true), "<a>\xEF\xBF\xBD", TextFault::UnpairedSurrogate},
             Case{"\xFF\xFE", "", TextFault::None},
         }) {
        const PartText text = part_text(c.bytes);
        EXPECT_EQ(text.view(), c.text);
        EXPECT_EQ(text.fault(), c.fault);
        EXPECT_EQ(text_fault_message(c.fault).empty(), c.fault == TextFault::None);
    }
}

// A declaration naming an encoding the bytes are not in, or a second mark, is a fault of its
// own; the text reads as it does without one.
TEST(PartText, ADeclarationOfAnotherEncodingOrASecondMarkIsNamed) {
    struct Case {
        std::string bytes;
        std::string_view text;
        TextFault fault;
    };
    const std::string declared_utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>";
    const std::string declared_utf16 = "<?xml version=\"1.0\" encoding=\"utf-16BE\"?><a/>";
    for (const Case& c : {
             Case{declared_utf16, declared_utf16, TextFault::Utf16Declared},
             Case{"\xEF\xBB\xBF" + declared_utf16, declared_utf16, TextFault::Utf16Declared},
             Case{utf16(u"<?xml version='1.0' encoding='UTF-8'?><a/>", false, true),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::OtherDeclared},
             Case{utf16(u"<?xml version='1.0' encoding='latin1'?><a/>", true, false),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::OtherDeclared},
             // A byte order named against the bytes' own, by their mark or their first units.
             Case{utf16(u"<?xml version='1.0' encoding='UTF-16LE'?><a/>", true, true),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::OtherByteOrder},
             Case{utf16(u"<?xml version='1.0' encoding='utf-16be'?><a/>", false, false),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::OtherByteOrder},
             Case{"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF<a/>", TextFault::SecondMark},
             Case{utf16(u"\xFEFF<a/>", true, true), "\xEF\xBB\xBF<a/>", TextFault::SecondMark},
             // What the bytes are, named in any case, or no encoding named at all.
             Case{declared_utf8, declared_utf8, TextFault::None},
             Case{"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", TextFault::None},
             Case{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", TextFault::None},
             Case{utf16(u"<?xml version='1.0' encoding='Utf-16'?><a/>", false, true),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::None},
             Case{utf16(u"<?xml version='1.0'?><a/>", false, true), "<?xml version='1.0'?><a/>",
                  TextFault::None},
             Case{utf16(u"<?xml version='1.0' encoding='UTF-16BE'?><a/>", true, true),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::None},
             Case{utf16(u"<?xml version='1.0' encoding='UTF-16le'?><a/>", false, false),
                  "<?xml version='1.0' encoding='UTF-8'?><a/>", TextFault::None},
             // Only a declaration at the start names an encoding.
             Case{"<a encoding=\"UTF-16\"/>", "<a encoding=\"UTF-16\"/>", TextFault::None},
         }) {
        const PartText text = part_text(c.bytes);
        EXPECT_EQ(text.view(), c.text) << c.bytes;
        EXPECT_EQ(text.fault(), c.fault) << c.bytes;
        EXPECT_EQ(text_fault_message(c.fault).empty(), c.fault == TextFault::None);
    }
}

// UTF-16 behind a UTF-8 mark, marked again or not, either way round, holds nothing of the part
// as the mark has it: the one fault the roads refuse rather than read.
TEST(PartText, Utf16BehindAUtf8MarkIsRefused) {
    const std::string mark = "\xEF\xBB\xBF";
    for (const std::string& bytes :
         {mark + utf16(kDeclared, false, true), mark + utf16(kDeclared, true, true),
          mark + utf16(u"<a/>", false, false), mark + utf16(u"<a/>", true, false)}) {
        const PartText text = part_text(bytes);
        EXPECT_FALSE(text.owns_text());
        EXPECT_EQ(text.fault(), TextFault::Utf16AfterUtf8Mark);
        EXPECT_TRUE(refuses_text(text.fault()));
    }
    // Its twins: UTF-8 behind the mark, and UTF-16 behind none.
    EXPECT_EQ(part_text(mark + "<a/>").fault(), TextFault::None);
    EXPECT_EQ(part_text(utf16(u"<a/>", false, true)).fault(), TextFault::None);
    for (const TextFault read :
         {TextFault::None, TextFault::OddByteCount, TextFault::UnpairedSurrogate,
          TextFault::Utf16Declared, TextFault::OtherDeclared, TextFault::OtherByteOrder,
          TextFault::SecondMark})
        EXPECT_FALSE(refuses_text(read));
}

TEST(PartText, TakeMakesAnOwnedPartItsText) {
    std::string plain = "<a/>";
    const char* before = plain.data();
    EXPECT_EQ(take_part_text(plain), TextFault::None);
    EXPECT_EQ(plain, "<a/>");
    EXPECT_EQ(plain.data(), before);

    std::string marked = "\xEF\xBB\xBF<a/>";
    take_part_text(marked);
    EXPECT_EQ(marked, "<a/>");

    std::string wide = utf16(kDeclared, true, true);
    EXPECT_EQ(take_part_text(wide), TextFault::None);
    EXPECT_EQ(wide, kDeclaredText);

    std::string odd = utf16(u"<a/>", false, true) + "\x01";
    EXPECT_EQ(take_part_text(odd), TextFault::OddByteCount);

    std::string twice_marked = "\xEF\xBB\xBF\xEF\xBB\xBF<a/>";
    EXPECT_EQ(take_part_text(twice_marked), TextFault::SecondMark);
    EXPECT_EQ(twice_marked, "\xEF\xBB\xBF<a/>");
}

TEST(PartTextReads, ReadTheTextAndChargeWhatTheyInflate) {
    belvo::test::ZipBuilder zip;
    const std::string wide = utf16(kDeclared, false, true);
    zip.add_deflated("wide.xml", wide);
    zip.add_stored("plain.xml", "\xEF\xBB\xBF<a/>");
    zip.add_stored("image.bin", "\xFF\xFE<\0a\0"sv);
    const std::string archive = zip.build();

    EXPECT_EQ(**read_part_text(archive, "wide.xml"), kDeclaredText);
    EXPECT_EQ(**read_part_text(archive, "plain.xml"), "<a/>");
    EXPECT_FALSE(*read_part_text(archive, "missing.xml"));
    // The plain reads keep the bytes as stored.
    EXPECT_EQ(**read_entry(archive, "image.bin"), "\xFF\xFE<\0a\0"sv);

    // A transcoded text is no more inflation: a package whose entries do not overlap never
    // reaches the budget, whatever its parts' encoding.
    InflateBudget budget(archive);
    EXPECT_EQ(**read_part_text(archive, "wide.xml", budget), kDeclaredText);
    EXPECT_EQ(budget.used(), wide.size());
    EXPECT_EQ(**read_part_text(archive, "plain.xml", budget), "<a/>");
    EXPECT_EQ(budget.used(), wide.size() + 7);

    const auto index = index_entries(archive);
    ASSERT_TRUE(index);
    InflateBudget again(archive);
    EXPECT_EQ(*read_indexed_part_text(archive, index->entries[0], again), kDeclaredText);
    EXPECT_EQ(*read_indexed_part_text(archive, index->entries[0]), kDeclaredText);
    const auto raw = find_entry(archive, "wide.xml");
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ(*inflate_part_text(**raw, again), kDeclaredText);
    EXPECT_EQ(again.used(), 2 * wide.size());
}

TEST(PartTextReads, RefuseUtf16BehindAUtf8MarkNamingThePart) {
    belvo::test::ZipBuilder zip;
    zip.add_deflated("xl/s.xml", "\xEF\xBB\xBF" + utf16(u"<a/>", false, true));
    const std::string archive = zip.build();
    const auto error = PackageError::format(
        "xl/s.xml is not well-formed: UTF-16 text behind a UTF-8 byte-order mark");
    EXPECT_EQ(read_part_text(archive, "xl/s.xml").error(), error);
    InflateBudget budget(archive);
    EXPECT_EQ(read_part_text(archive, "xl/s.xml", budget).error(), error);
    const auto index = index_entries(archive);
    ASSERT_TRUE(index);
    EXPECT_EQ(read_indexed_part_text(archive, index->entries[0]).error(), error);
    EXPECT_EQ(read_indexed_part_text(archive, index->entries[0], budget).error(), error);
    const auto raw = find_entry(archive, "xl/s.xml");
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ(inflate_part_text(**raw, budget).error(), error);
}
