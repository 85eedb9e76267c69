// The one opener of a workbook: which parts are the workbook's, settled from the root and the
// workbook's relationships, each part read once and only when asked for, a failing read kept
// as the answer, and a damaged structure read as absent for the road that asks so.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "package/structural/workbook_opener.hpp"
#include "support/relationships.hpp"

using namespace belvo::package;

namespace {

using belvo::testing::relationship;

// Parts by name, each read counted; a part named in `failing` fails to read.
struct CountedParts {
    std::map<std::string, std::string, std::less<>> parts;
    std::map<std::string, int, std::less<>> reads;
    std::string failing;

    PartSource source() {
        return {[this](std::string_view name) -> PackageResult<PartTextRef> {
                    ++reads[std::string(name)];
                    if (name == failing) return std::unexpected(PackageError::inflate("bad"));
                    const auto it = parts.find(name);
                    if (it == parts.end()) return nullptr;
                    return std::make_shared<const std::string>(it->second);
                },
                [this](std::string_view name) { return parts.contains(name); },
                {}};
    }
};

// A workbook in "book/", as the root relationships name it, with two sheets, shared strings,
// styles and cell metadata under names of its own.
CountedParts book_package() {
    CountedParts book;
    book.parts = {
        {"_rels/.rels",
         "<Relationships>" + relationship("r", "officeDocument", "book/main.xml") +
             "</Relationships>"},
        {"book/main.xml",
         R"(<workbook><sheets><sheet name="A" sheetId="1" r:id="s1"/>)"
         R"(<sheet name="B" sheetId="2" state="hidden" r:id="s2"/></sheets></workbook>)"},
        {"book/_rels/main.xml.rels",
         "<Relationships>" + relationship("s1", "worksheet", "tabs/a.xml") +
             relationship("s2", "worksheet", "tabs/b.xml") +
             relationship("t", "sharedStrings", "words.xml") +
             relationship("y", "styles", "look.xml") +
             relationship("m", "sheetMetadata", "cells.xml") + "</Relationships>"},
        {"book/tabs/a.xml", "<worksheet/>"},
        {"book/words.xml", "<sst><si><t>one</t></si><si><t>two</t></si></sst>"},
        {"book/look.xml", "<styleSheet/>"},
        {"book/cells.xml", "<metadata/>"},
    };
    return book;
}

}  // namespace

TEST(WorkbookOpener, EachPartIsLocatedOnceAndReadOnlyWhenAskedFor) {
    CountedParts book = book_package();
    WorkbookOpener opener(book.source());
    // The workbook part alone needs the root relationships, not the workbook's.
    ASSERT_TRUE(opener.workbook());
    EXPECT_EQ(book.reads, (std::map<std::string, int, std::less<>>{{"_rels/.rels", 1},
                                                                    {"book/main.xml", 1}}));

    const auto parts = opener.parts();
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)->folder, "book/");
    EXPECT_EQ((*parts)->rels, "book/_rels/main.xml.rels");
    EXPECT_EQ((*parts)->shared_strings, "book/words.xml");
    EXPECT_EQ((*parts)->styles, "book/look.xml");
    EXPECT_EQ((*parts)->cell_metadata, "book/cells.xml");

    for (int twice = 0; twice < 2; ++twice) {
        const auto strings = opener.shared_strings();
        ASSERT_TRUE(strings && *strings);
        EXPECT_EQ((*strings)->get(1), "two");
        const auto sheets = opener.sheets();
        ASSERT_TRUE(sheets);
        ASSERT_EQ((*sheets)->size(), 2U);
        EXPECT_EQ((**sheets)[0].path, "book/tabs/a.xml");
        EXPECT_EQ((**sheets)[1].state, SheetState::Hidden);
        ASSERT_TRUE(opener.styles() && *opener.styles());
        const auto styles = opener.styles_index();
        ASSERT_TRUE(styles);
        EXPECT_EQ(*(*styles)->text, "<styleSheet/>");
        ASSERT_TRUE(opener.dynamic_arrays() && *opener.dynamic_arrays());
    }
    for (const auto& [name, reads] : book.reads)
        EXPECT_EQ(reads, 1) << name;
    EXPECT_FALSE(book.reads.contains("book/tabs/a.xml"));
}

TEST(WorkbookOpener, WithoutRelationshipsThePartsHaveTheirUsualPlaces) {
    struct Case {
        WorkbookOpening opening;
        std::string_view workbook, shared_strings;
    };
    const Case cases[] = {
        {{}, "xl/workbook.xml", "xl/sharedStrings.xml"},
        {{.fallback = "xl/workbook.bin", .extension = ".bin"}, "xl/workbook.bin",
         "xl/sharedStrings.bin"},
        // A road that settled the workbook part reads no root relationships.
        {{.workbook = "x/book.xml"}, "x/book.xml", "x/sharedStrings.xml"},
    };
    for (const Case& c : cases) {
        CountedParts empty;
        // Styles and cell metadata by their usual names are none without a relationship.
        empty.parts = {{"xl/styles.xml", "<styleSheet/>"}, {"xl/metadata.xml", "<metadata/>"}};
        WorkbookOpener opener(empty.source(), c.opening);
        const auto parts = opener.parts();
        ASSERT_TRUE(parts);
        EXPECT_EQ((*parts)->workbook, c.workbook);
        EXPECT_EQ((*parts)->shared_strings, c.shared_strings);
        EXPECT_EQ((*parts)->styles, std::nullopt);
        EXPECT_EQ(opener.shared_strings().value(), nullptr);
        EXPECT_EQ(opener.styles().value(), nullptr);
        EXPECT_EQ(*opener.styles_index().value()->text, "");
        EXPECT_TRUE(opener.dynamic_arrays().value()->empty());
        EXPECT_EQ(opener.workbook().value(), nullptr);
        EXPECT_EQ(empty.reads.contains("_rels/.rels"), !c.opening.workbook) << c.workbook;
    }
}

TEST(WorkbookOpener, AFailedReadIsTheAnswerUnlessTheRoadReadsTheStructureAsAbsent) {
    struct Case {
        std::string failing;
        bool parts, sheets, strings;  // which answers a strict opener still gives
    };
    const Case cases[] = {
        {"_rels/.rels", false, false, false},
        {"book/_rels/main.xml.rels", false, false, false},
        {"book/main.xml", true, false, true},
        {"book/words.xml", true, true, false},
    };
    for (const Case& c : cases) {
        CountedParts strict = book_package();
        strict.failing = c.failing;
        WorkbookOpener opener(strict.source());
        EXPECT_EQ(opener.parts().has_value(), c.parts) << c.failing;
        EXPECT_EQ(opener.sheets().has_value(), c.sheets) << c.failing;
        EXPECT_EQ(opener.shared_strings().has_value(), c.strings) << c.failing;
        EXPECT_EQ(strict.reads[c.failing], 1) << c.failing;  // kept, not read again

        CountedParts lenient = book_package();
        lenient.failing = c.failing;
        WorkbookOpener absent(lenient.source(), {.unreadable_structure_absent = true});
        EXPECT_TRUE(absent.sheets()) << c.failing;
        // The shared strings are no structure: read as none, every text cell would read empty.
        EXPECT_EQ(absent.shared_strings().has_value(), c.failing != "book/words.xml")
            << c.failing;
    }
}

TEST(WorkbookOpener, ASourceThatFindsAnySpellingGivesThePartsTheirStoredNames) {
    CountedParts book = book_package();
    PartSource source = book.source();
    source.stored_name = [](std::string_view name) {
        return name == "book/words.xml" ? std::string("BOOK/Words.xml") : std::string(name);
    };
    WorkbookOpener opener(std::move(source));
    const auto parts = opener.parts();
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)->shared_strings, "BOOK/Words.xml");
    EXPECT_EQ((*parts)->styles, "book/look.xml");
}
