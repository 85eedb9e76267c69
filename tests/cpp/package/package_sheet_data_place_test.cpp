// Where a worksheet's <sheetData> lies, and its dimension widened to cover an edit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "package/scan/dimension.hpp"
#include "package/scan/sheet_xml.hpp"

using namespace belvo::package;

TEST(SheetDataPlace, FindsTheElementWhateverItsPrefixOrShape) {
    struct Case {
        std::string_view part;
        std::optional<std::string_view> element;
    };
    const Case cases[] = {
        {"<worksheet><sheetData><row r=\"1\"/></sheetData><x/></worksheet>",
         "<sheetData><row r=\"1\"/></sheetData>"},
        {"<x:worksheet><x:sheetData></x:sheetData ></x:worksheet>", "<x:sheetData></x:sheetData >"},
        {"<worksheet><sheetData/><legacyDrawing/></worksheet>", "<sheetData/>"},
        // End tags with white space; a foreign close after the element's own closes nothing.
        {"<worksheet><sheetData><row/></sheetData\r\n><x11:sheetData></x11:sheetData >"
         "</worksheet>",
         "<sheetData><row/></sheetData\r\n>"},
        // A close inside a comment is none, before the element's own close or after it.
        {"<worksheet><sheetData><!--</sheetData>--><row/></sheetData><!--</sheetData>-->"
         "</worksheet>",
         "<sheetData><!--</sheetData>--><row/></sheetData>"},
        // Markup left open inside the body is no part of where the element lies: the walk of
        // the body meets it.
        {"<worksheet><sheetData><row/><![CDATA[</sheetData></sheetData>",
         "<sheetData><row/><![CDATA[</sheetData></sheetData>"},
        {"<worksheet><sheetDataX/><sheetData a='>'/></worksheet>", "<sheetData a='>'/>"},
        // A tag left open before it is cut off by its '<' and swallows nothing.
        {"<worksheet><x <sheetData><row/></sheetData></worksheet>", "<sheetData><row/></sheetData>"},
        {"<worksheet><sheetData><row/>", std::nullopt},
        {"<worksheet><sheetData", std::nullopt},
        {"<worksheet/>", std::nullopt},
        // The element of the branch readers take, first or last; and none of another
        // namespace, or under `x` where the part binds it to the legacy drawing's Excel.
        {"<worksheet><mc:AlternateContent><mc:Choice Requires=\"zz\"><sheetData><row r=\"1\"/>"
         "</sheetData></mc:Choice><mc:Fallback><sheetData><row r=\"2\"/></sheetData>"
         "</mc:Fallback></mc:AlternateContent></worksheet>",
         "<sheetData><row r=\"2\"/></sheetData>"},
        {"<worksheet><mc:AlternateContent><mc:Choice Requires=\"x14\"><sheetData><row r=\"1\"/>"
         "</sheetData></mc:Choice><mc:Fallback><sheetData><row r=\"2\"/></sheetData>"
         "</mc:Fallback></mc:AlternateContent></worksheet>",
         "<sheetData><row r=\"1\"/></sheetData>"},
        {"<worksheet><x14:sheetData><row r=\"1\"/></x14:sheetData><sheetData/></worksheet>",
         "<sheetData/>"},
        {"<worksheet xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><x:sheetData/>"
         "<sheetData></sheetData></worksheet>",
         "<sheetData></sheetData>"},
        {"<worksheet><mc:AlternateContent><mc:Choice Requires=\"zz\"><sheetData/></mc:Choice>"
         "</mc:AlternateContent></worksheet>",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = find_sheet_data(c.part);
        ASSERT_EQ(found.has_value(), c.element.has_value()) << c.part;
        if (found) {
            EXPECT_EQ(c.part.substr(found->lt, found->end - found->lt), *c.element);
        }
        // Looked for from the end, the close is the same one.
        const SheetDataPlace place = locate_sheet_data(c.part);
        EXPECT_EQ(place.end != SheetDataPlace::npos, found.has_value()) << c.part;
        if (found) {
            EXPECT_EQ(std::pair(place.lt, place.end), std::pair(found->lt, found->end));
        }
    }
}

TEST(SheetDataPlace, ADamagedElementIsLocatedAsFarAsItReads) {
    constexpr std::size_t npos = SheetDataPlace::npos;
    struct Case {
        std::string_view part;
        std::size_t lt, body, close, end;
    };
    const Case cases[] = {
        {"<w><sheetData><row/></x:sheetData><e/></w>", 3, 14, 20, 34},
        {"<w><sheetData><row/></sheetData", 3, 14, npos, npos},  // its close tag cut off
        {"<w><sheetData><row/>", 3, 14, npos, npos},
        {"<w><sheetData/><e/></w>", 3, npos, npos, 15},
        {"<w><sheetData a='", 3, npos, npos, npos},
        {"<w/>", npos, npos, npos, npos},
    };
    for (const Case& c : cases) {
        const SheetDataPlace place = locate_sheet_data(c.part);
        EXPECT_EQ(place.lt, c.lt) << c.part;
        EXPECT_EQ(place.body, c.body) << c.part;
        EXPECT_EQ(place.close, c.close) << c.part;
        EXPECT_EQ(place.end, c.end) << c.part;
    }
}

TEST(SheetDataPlace, TheDimensionGrowsToCoverNeverShrinks) {
    struct Case {
        std::string_view head;
        belvo::CellRange cover;  // 0-based
        std::optional<std::string_view> ref;
    };
    const Case cases[] = {
        {"<worksheet><dimension ref=\"B2:C3\"/>", {0, 3, 4, 3}, "B1:D5"},
        {"<worksheet><dimension ref='B2'/>", {1, 1, 1, 1}, std::nullopt},
        {"<worksheet><dimension ref=\"A1:Z99\"/>", {4, 4, 5, 5}, std::nullopt},
        {"<worksheet><x:dimension ref=\"A1\"/>", {9, 0, 9, 0}, "A1:A10"},
        {"<worksheet><dimension ref=\"nonsense\"/>", {0, 0, 0, 0}, std::nullopt},
        {"<worksheet><sheetPr/>", {0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto edit = widen_dimension(c.head, c.cover);
        ASSERT_EQ(edit.has_value(), c.ref.has_value()) << c.head;
        if (!edit) continue;
        EXPECT_EQ(edit->replacement, *c.ref);
        const std::size_t at = c.head.find("ref=") + 5;
        EXPECT_EQ(edit->offset, at);
        EXPECT_EQ(edit->length, c.head.find('"', at) - at);
    }
}
