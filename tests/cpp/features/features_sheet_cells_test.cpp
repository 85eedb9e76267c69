// The rows and cells the cell diff takes from a <sheetData> body: where a row or a cell
// without a usable reference lands, which slices are its type, formula and value, and the
// markup that fails the walk.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "features/diff/sheet_cells.hpp"

using namespace belvo::features;

namespace {

// Every row as "row:" and its 0-based index, then its cells as "col|t|formula|value", with
// "-" for an absent slice; or "error:" and the message. `body` is wrapped in a worksheet.
std::string walk(std::string_view body) {
    const std::string part = "<worksheet><sheetData>" + std::string(body);
    std::string out;
    auto show = [](const std::optional<std::string_view>& s) {
        return s ? std::string(*s) : std::string("-");
    };
    auto reader = DiffSheetReader::open(part);
    if (!reader) return out + "error:" + reader.error().message;
    while (true) {
        auto row = reader->next_row();
        if (!row) return out + "error:" + row.error().message;
        if (!*row) return out;
        out += "row:" + std::to_string((*row)->row) + " ";
        while (true) {
            auto cell = reader->next_cell();
            if (!cell) return out + "error:" + cell.error().message;
            if (!*cell) break;
            out += std::to_string((*cell)->column) + "|" + show((*cell)->t) + "|" +
                   show((*cell)->formula) + "|" + show((*cell)->value) + " ";
        }
    }
}

struct Case {
    const char* body;
    const char* expected;
};

TEST(SheetCells, RowsAndCellsFollowTheirReferencesOrThePreviousOne) {
    const std::vector<Case> cases = {
        {R"(<row r="3"><c r="B3"><v>1</v></c></row>)", "row:2 1|-|-|1 "},
        {R"(<row><c><v>1</v></c></row><row><c/><c/></row>)",
         "row:0 0|-|-|1 row:1 0|-|-|- 1|-|-|- "},
        {R"(<row r="5"/><row/><row r="x"/><row r="0"/>)", "row:4 row:5 row:6 row:0 "},
        {R"(<row r="1"><c r="C1"/><c/><c r="abcd1"/><c r="$A$1"/></row>)",
         "row:0 2|-|-|- 3|-|-|- 4|-|-|- 5|-|-|- "},
        {R"(<rowBreaks count="1"/><row r="2"/>)", "row:1 "},
        {R"(<row r="1"><c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c></row>)",
         R"(row:0 0|str|"a"&amp;"b"|ab )"},
        {R"(<row r="1"><c r="A1"><f t="shared" si="0"/><v>2</v></c></row>)", "row:0 0|-||2 "},
        {R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve"> x</t></is></c></row>)",
         "row:0 0|inlineStr|-| x "},
        {R"(<row r="1"><cc/><col/><c r="B1" s="1"/></row>)", "row:0 1|-|-|- "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.body), c.expected) << c.body;
}

TEST(SheetCells, UnclosedMarkupFailsTheWalk) {
    const std::vector<Case> cases = {
        {R"(<row r="1")", "error:unclosed <row open tag in sheet XML"},
        {R"(<row r="1"><c r="A1"/>)", "error:unclosed </row> in sheet XML"},
        {R"(<row r="1"><c r="A1"></row>)", "row:0 error:unclosed </c> in sheet XML"},
        // The row's close is read as XML writes it.
        {"<row r=\"1\"><c r=\"A1\"></row\n>", "row:0 error:unclosed </c> in sheet XML"},
        {R"(<row r="1"><c r="A1"><v>1</v></row >)", "row:0 error:unclosed </c> in sheet XML"},
        {R"(<row r="1"><c r="A1"><x11:row></x11:row>)", "error:unclosed </row> in sheet XML"},
        {R"(<row r="1"><c r="A1" </row>)",
         "row:0 error:worksheet is not well-formed: '<' inside tag <c>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.body), c.expected) << c.body;
}

}  // namespace
