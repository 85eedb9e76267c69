// Range moves in the edited worksheet's own part: cells leaving and overwriting, rows kept in
// ascending order, formulas translated or kept, shared and array ranges, the dimension and
// the ranges outside <sheetData>; the refusals; and the queued overlay under a move.
#include <gtest/gtest.h>

#include <string>

#include "edit/fixup/move_fixups.hpp"
#include "edit/mutate/move_range.hpp"
#include "edit/overlay/model.hpp"

using namespace belvo;
using edit::RangeMove;

namespace {

// A move of the 0-based rectangle by rows and columns.
RangeMove move(std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2,
               std::int64_t rows, std::int64_t cols) {
    return RangeMove{CellRange{r1, c1, r2, c2}, rows, cols};
}

// Wraps row markup into a whole worksheet part, with `head` before <sheetData> and `tail` after
// it. Tests build both input and expected part through it, so a comparison covers every byte of
// the part, not just the rows.
std::string sheet(std::string_view data, std::string_view head = "", std::string_view tail = "") {
    return "<worksheet xmlns=\"m\">" + std::string(head) + "<sheetData>" + std::string(data) +
           "</sheetData>" + std::string(tail) + "</worksheet>";
}

// The moved part, "=" when it is unchanged, or "!" and the refusal.
std::string moved(const std::string& part, const RangeMove& m, bool translate = false) {
    // The result nests an optional inside an expected: an error is a refusal, an empty optional
    // means no change, and otherwise the string is the new part. The error has to be ruled out
    // before the optional is looked at. The "!" and "=" markers cannot be mistaken for a part,
    // since the parts here start with "<".
    auto out = edit::move_sheet_part(part, "S", m, translate);
    if (!out) return "!" + out.error().message;
    if (!*out) return "=";
    return **out;
}

// A cell with a reference and a value only. The value goes in unescaped and without a `t`
// attribute, so the letters some cases pass are mere labels that show which cell ended up where.
std::string c(std::string_view r, std::string_view v) {
    return "<c r=\"" + std::string(r) + "\"><v>" + std::string(v) + "</v></c>";
}

// The one reason shared by several causes: a corner off the grid, a missing <sheetData>, or a row
// or cell without its number in either rectangle. Tests match it as the end of the message,
// because the operation and the sheet name come first. The three escaped bytes are the UTF-8 form
// of a dash.
constexpr std::string_view kGrid =
    "refused because it would corrupt the worksheet \xE2\x80\x94 a destination corner would "
    "leave the grid (rows 1..=1,048,576, columns 1..=16,384), an implicit-numbered row/cell "
    "lies inside the moved region, or a shared-formula ref= would leave the grid";

}  // namespace

// Each case compares the complete part, so it also pins what a move must leave behind: a row that
// loses its last cell stays as an empty element, and a row whose cells change drops its `spans`,
// which might no longer hold.
TEST(MoveRange, CellsLeaveAndOverwrite) {
    struct Case {
        std::string_view name;
        std::string data;
        RangeMove m;
        std::string want;  // the new <sheetData> content, "=" unchanged
    };
    // Each value equals its original row number, so a result shows where a cell came from. Moving
    // A1:A3 down one must give A2=1, A3=2, A4=3; copying cell by cell from the top would overwrite
    // 2 before it was read.
    const std::string r123 = "<row r=\"1\">" + c("A1", "1") + "</row><row r=\"2\">" + c("A2", "2") +
                             "</row><row r=\"3\">" + c("A3", "3") + "</row>";
    // Source and destination may overlap, and a destination cell is removed even when no source
    // cell replaces it: moving the empty E5 by -4,-4 deletes A1. Rows stay in ascending order, so
    // a new row 5 goes between rows 1 and 10.
    const Case cases[] = {
        {"down over itself, a new row after the last", r123, move(0, 0, 2, 0, 1, 0),
         "<row r=\"1\"></row><row r=\"2\">" + c("A2", "1") + "</row><row r=\"3\">" + c("A3", "2") +
             "</row><row r=\"4\">" + c("A4", "3") + "</row>"},
        {"up over itself", r123, move(1, 0, 2, 0, -1, 0),
         "<row r=\"1\">" + c("A1", "2") + "</row><row r=\"2\">" + c("A2", "3") +
             "</row><row r=\"3\"></row>"},
        {"left within a row",
         "<row r=\"5\" spans=\"1:4\">" + c("A5", "a") + c("B5", "b") + c("C5", "c") + c("D5", "d") +
             "</row>",
         move(4, 2, 4, 2, 0, -1),
         "<row r=\"5\">" + c("A5", "a") + c("B5", "c") + c("D5", "d") + "</row>"},
        {"a new row between existing ones",
         "<row r=\"1\">" + c("A1", "1") + "</row><row r=\"10\">" + c("A10", "10") + "</row>",
         move(0, 0, 0, 0, 4, 0),
         "<row r=\"1\"></row><row r=\"5\">" + c("A5", "1") + "</row><row r=\"10\">" +
             c("A10", "10") + "</row>"},
        {"a self-closing destination row opens",
         "<row r=\"1\">" + c("A1", "1") + "</row><row r=\"9\" spans=\"1:1\" ht=\"20\"/>",
         move(0, 0, 0, 0, 8, 0),
         "<row r=\"1\"></row><row r=\"9\" ht=\"20\">" + c("A9", "1") + "</row>"},
        {"untouched rows keep their spans",
         "<row r=\"1\" spans=\"1:2\">" + c("A1", "1") + "</row><row r=\"3\" spans=\"2:2\">" +
             c("B3", "3") + "</row>",
         move(0, 0, 0, 0, 0, 3),
         "<row r=\"1\">" + c("D1", "1") + "</row><row r=\"3\" spans=\"2:2\">" + c("B3", "3") +
             "</row>"},
        {"nothing to move, nothing to overwrite",
         "<row r=\"1\">" + c("A1", "1") + "</row>", move(4, 4, 5, 5, 10, 0), "="},
        {"an empty source overwrites the destination",
         "<row r=\"1\">" + c("A1", "1") + c("B1", "2") + "</row>", move(4, 4, 4, 4, -4, -4),
         "<row r=\"1\">" + c("B1", "2") + "</row>"},
        {"other attributes and bytes between cells stay",
         "<row r=\"2\" customHeight=\"1\">\n  <c r=\"A2\" s=\"4\" t=\"s\"><v>0</v></c>\n  " +
             c("B2", "5") + "\n</row>",
         move(1, 0, 1, 0, 0, 2),
         "<row r=\"2\" customHeight=\"1\">\n  \n  " + c("B2", "5") +
             "<c r=\"C2\" s=\"4\" t=\"s\"><v>0</v></c>\n</row>"},
    };
    for (const Case& k : cases) {
        const std::string part = sheet(k.data);
        // "=" is passed through unwrapped, as it stands for an unchanged part and not for sheet
        // content.
        const std::string want = k.want == "=" ? "=" : sheet(k.want);
        EXPECT_EQ(moved(part, k.m), want) << k.name;
    }
}

// Row 3 does not exist before the move, so its tag is made from nothing and must take the `x:`
// prefix; without it the row would fall outside the worksheet's namespace.
TEST(MoveRange, PrefixedPartsKeepTheirPrefix) {
    const std::string part =
        "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c>"
        "</x:row></x:sheetData></x:worksheet>";
    EXPECT_EQ(moved(part, move(0, 0, 0, 0, 2, 0)),
              "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"></x:row><x:row r=\"3\">"
              "<x:c r=\"A3\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>");
}

TEST(MoveRange, FormulasTranslatedOrKept) {
    const std::string part =
        sheet("<row r=\"1\"><c r=\"A1\"><f>SUM(A2:A3)+$A$2&amp;\"A1\"</f><v>3</v></c></row>");
    // A1 goes to B3, two rows down and one column right, so A2:A3 becomes B4:B5. The absolute $A$2
    // and the quoted "A1" stay, `&amp;` stays escaped, and the cached value 3 is carried along.
    EXPECT_EQ(moved(part, move(0, 0, 0, 0, 2, 1), true),
              sheet("<row r=\"1\"></row><row r=\"3\"><c r=\"B3\"><f>SUM(B4:B5)+$A$2&amp;\"A1\"</f>"
                    "<v>3</v></c></row>"));
    // Without translation the formula text is carried over as it is; only the cell's own reference
    // changes.
    EXPECT_EQ(moved(part, move(0, 0, 0, 0, 2, 1), false),
              sheet("<row r=\"1\"></row><row r=\"3\"><c r=\"B3\"><f>SUM(A2:A3)+$A$2&amp;\"A1\"</f>"
                    "<v>3</v></c></row>"));
    // Markup inside <f>: no one formula to translate, so only the untranslated move goes.
    const std::string markup = sheet("<row r=\"1\"><c r=\"A1\"><f>A2</fx><f>A3</f></c></row>");
    EXPECT_EQ(moved(markup, move(0, 0, 0, 0, 0, 1)),
              sheet("<row r=\"1\"><c r=\"B1\"><f>A2</fx><f>A3</f></c></row>"));
    // The same move is refused once translation is asked for. The message gives the corners as
    // 1-based row:column pairs and names the cell at its place before the move.
    EXPECT_EQ(moved(markup, move(0, 0, 0, 0, 0, 1), true),
              "!cannot move range 1:1-1:1 by rows=0 cols=1 in sheet 'S': refused because it would "
              "corrupt the worksheet \xE2\x80\x94 the formula of cell A1 holds markup");
    // An element of a foreign namespace is no part of the formula: the text is translated and
    // written plainly.
    EXPECT_EQ(moved(sheet("<row r=\"1\"><c r=\"A1\"><f>A2<x11:e>A9</x11:e></f></c></row>"),
                    move(0, 0, 0, 0, 0, 1), true),
              sheet("<row r=\"1\"><c r=\"B1\"><f>B2</f></c></row>"));
}

// A `ref` on a shared or array formula describes where the group lies, so it follows the move
// whether or not the formula text is translated. A group must move whole or not at all.
TEST(MoveRange, SharedAndArrayRangesMoveWhole) {
    // B2 is the master, with the text and the range; B3 only points to it through `si`. The index
    // must survive the move, or B3 would lose its formula.
    std::string data = "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2*2</f></c>"
                       "</row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c></row>";
    for (const bool translate : {false, true}) {
        const std::string text = translate ? "A3*2" : "A2*2";
        EXPECT_EQ(moved(sheet(data), move(1, 1, 2, 1, 1, 0), translate),
                  sheet("<row r=\"2\"></row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" ref=\"B3:B4\" "
                        "si=\"0\">" +
                        text + "</f></c></row><row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/></c>"
                               "</row>"))
            << translate;
    }
    const std::string array =
        sheet("<row r=\"1\"><c r=\"C1\"><f t=\"array\" ref=\"C1:C2\">A1:A2</f></c></row>");
    // The range becomes D1:D2 while the text A1:A2 stays, as translation is off by default in
    // `moved`.
    EXPECT_EQ(moved(array, move(0, 2, 1, 2, 0, 1)),
              sheet("<row r=\"1\"><c r=\"D1\"><f t=\"array\" ref=\"D1:D2\">A1:A2</f></c></row>"));
    // A group is as large as its master's range says, whatever cells it has.
    const std::string tall =
        sheet("<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B1048576\" si=\"0\">A2</f></c></row>");
    // The only cell present is B2 and it does move, but the declared range runs to the last row,
    // so moving B2 alone still splits the group.
    const std::string refused = moved(tall, move(1, 1, 1, 1, 1, 0));
    EXPECT_TRUE(refused.ends_with("it would split the shared formula B2:B1048576")) << refused;
    // Row index 1048575 is the last row, so this rectangle covers the whole declared range and can
    // go one column right.
    EXPECT_NE(moved(tall, move(1, 1, 1048575, 1, 0, 1)).find("ref=\"C2:C1048576\""),
              std::string::npos);
    // The same rectangle one row down would need row index 1048576, which is off the grid.
    EXPECT_TRUE(moved(tall, move(1, 1, 1048575, 1, 1, 0)).ends_with(kGrid));
}

TEST(MoveRange, Refusals) {
    const std::string part = sheet("<row r=\"1\">" + c("A1", "1") + "</row>");
    struct Case {
        std::string_view name;
        std::string part;
        RangeMove m;
        std::string_view why;
    };
    // Two cases use this group from opposite sides: one takes B2 out of it, the other moves the
    // empty B6 up three rows onto B3. Overwriting a member splits the group just as moving one
    // does.
    const std::string shared =
        sheet("<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"4\">A2</f></c></row>"
              "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"4\"/></c></row>");
    const Case cases[] = {
        {"above the first row", part, move(0, 0, 0, 0, -1, 0), kGrid},
        {"past the last column", part, move(0, 16383, 0, 16383, 0, 1), kGrid},
        {"an overflowing distance", part, move(0, 0, 0, 0, INT64_MAX, 0), kGrid},
        {"a row without its number in the source",
         sheet("<row>" + c("A1", "1") + "</row>"), move(0, 0, 0, 0, 1, 0), kGrid},
        {"a cell without its number in the destination",
         sheet("<row r=\"3\"><c><v>1</v></c></row>"), move(0, 0, 0, 0, 2, 0), kGrid},
        {"no sheetData", "<worksheet/>", move(0, 0, 0, 0, 1, 0), kGrid},
        {"part of a shared group", shared, move(1, 1, 1, 1, 0, 1),
         "\xE2\x80\x94 it would split the shared formula B2:B3"},
        {"over part of a shared group", shared, move(5, 1, 5, 1, -3, 0),
         "\xE2\x80\x94 it would split the shared formula B2:B3"},
    };
    for (const Case& k : cases) {
        const std::string got = moved(k.part, k.m);
        // The start and the end are checked apart, so a case states its reason without repeating
        // the operation text.
        EXPECT_TRUE(got.starts_with("!cannot move range ")) << k.name << ": " << got;
        EXPECT_TRUE(got.ends_with(k.why)) << k.name << ": " << got;
    }
    // A cell without its number outside the two rectangles does not stop the move.
    EXPECT_EQ(moved(sheet("<row r=\"5\"><c><v>1</v></c></row>"), move(1, 1, 2, 2, 5, 0)), "=");
    // A zero distance changes nothing, even though A1 lies in the rectangle.
    EXPECT_EQ(moved(part, move(0, 0, 1, 1, 0, 0)), "=");
    // Row index 1 moved by -2 would be -1. The rectangle's indices 1,0 to 3,2 appear as 2:1-4:3.
    EXPECT_EQ(moved(part, move(1, 0, 3, 2, -2, 4)),
              "!cannot move range 2:1-4:3 by rows=-2 cols=4 in sheet 'S': " + std::string(kGrid));
}

// A range outside <sheetData> follows only if it lies wholly inside the moved rectangle. One that
// reaches beyond it, such as A1:C3 or B2:D2 here, stays where it was.
TEST(MoveRange, TheDimensionGrowsAndRangesOutsideFollow) {
    const std::string data = "<row r=\"2\">" + c("B2", "1") + "</row>";
    const std::string head = "<dimension ref=\"A1:C3\"/>";
    const std::string tail =
        "<mergeCells count=\"2\"><mergeCell ref=\"B2:C2\"/><mergeCell ref=\"A1:C3\"/></mergeCells>"
        "<conditionalFormatting sqref=\"B2 Z9\"><cfRule><formula>B2</formula></cfRule>"
        "</conditionalFormatting><dataValidations count=\"1\"><dataValidation sqref=\"B2 D5  E6\">"
        "<formula1>B2</formula1></dataValidation></dataValidations><hyperlinks>"
        "<hyperlink ref=\"$B$2\"/><hyperlink ref=\"B2:D2\"/><hyperlink location=\"A1\"/></hyperlinks>";
    // B2:C2 goes down ten rows to B12:C12. The dimension grows from A1:C3 to A1:C12 to take in the
    // new cell and does not shrink at the top.
    const std::string out = moved(sheet(data, head, tail), move(1, 1, 1, 2, 10, 0));
    // A list with a moved range is written anew, so the double space before E6 becomes one, and
    // $B$2 comes back as B12 without its dollar signs. Formulas inside the rules keep their B2.
    EXPECT_EQ(out, sheet("<row r=\"2\"></row><row r=\"12\">" + c("B12", "1") + "</row>",
                         "<dimension ref=\"A1:C12\"/>",
                         "<mergeCells count=\"2\"><mergeCell ref=\"B12:C12\"/><mergeCell "
                         "ref=\"A1:C3\"/></mergeCells><conditionalFormatting sqref=\"B12 Z9\">"
                         "<cfRule><formula>B2</formula></cfRule></conditionalFormatting>"
                         "<dataValidations count=\"1\"><dataValidation sqref=\"B12 D5 E6\">"
                         "<formula1>B2</formula1></dataValidation></dataValidations><hyperlinks>"
                         "<hyperlink ref=\"B12\"/><hyperlink ref=\"B2:D2\"/><hyperlink "
                         "location=\"A1\"/></hyperlinks>"));
    // Nothing outside moves: the head and the tail stay byte for byte.
    const std::string quiet = sheet(data, "<dimension ref=\"A1:Z99\"/>", "<mergeCells/>");
    // The new cell C3 already lies within A1:Z99, so the dimension has no need to grow.
    EXPECT_EQ(moved(quiet, move(1, 1, 1, 1, 1, 1)),
              sheet("<row r=\"2\"></row><row r=\"3\"><c r=\"C3\"><v>1</v></c></row>",
                    "<dimension ref=\"A1:Z99\"/>", "<mergeCells/>"));
}

TEST(MoveRange, TheOpText) {
    EXPECT_EQ(edit::move_edit_text(move(1, 0, 3, 2, 5, -1)), "move range 2:1-4:3 by rows=5 cols=-1");
}

TEST(MoveRange, TheMappingOfNotes) {
    // The mapping tells where a cell's note goes: `cell` is its new place, empty if the cell is
    // overwritten, and `moved` says whether the move touched it at all. B2 is in both source and
    // destination, and the source wins: it maps to B3 and is not dropped.
    const edit::CellMapping map = edit::move_mapping(move(0, 0, 1, 1, 1, 0));  // A1:B2 down one
    const auto at = [&](std::uint32_t r, std::uint32_t col) { return map(CellCoord{r, col}); };
    EXPECT_EQ(at(0, 0).cell, (CellCoord{1, 0}));  // moved
    EXPECT_EQ(at(1, 1).cell, (CellCoord{2, 1}));
    EXPECT_FALSE(at(2, 0).cell.has_value());  // overwritten
    EXPECT_TRUE(at(2, 0).moved);
    EXPECT_EQ(at(2, 2).cell, (CellCoord{2, 2}));  // elsewhere
    EXPECT_FALSE(at(2, 2).moved);
}

// Queued cells are shifted at once when the move is queued, so the overlay is keyed by positions
// after the move. Stored cells stay put, and reads map a current position back to a stored one.
TEST(MoveRange, TheQueuedOverlayMovesAsTheMoveIsQueued) {
    edit::EditModel model;
    const auto formula = [](std::string text) {
        write::CellInput v;
        v = write::cell::Formula{std::move(text)};
        return v;
    };
    edit::set_overlay_cell(model, "S", {0, 0}, write::cell::Number{5});
    edit::set_overlay_cell(model, "S", {1, 0}, formula("=A1*2"));
    edit::set_overlay_cell(model, "S", {10, 0}, write::cell::Number{7});  // overwritten
    edit::set_overlay_cell(model, "S", {29, 0}, write::cell::Number{9});  // elsewhere
    // A1:A2 goes down ten rows to A11:A12, with translation on. A11 already holds a queued 7,
    // which must give way.
    edit::push_range_move(model, "S", move(0, 0, 1, 0, 10, 0), true);
    edit::push_range_move(model, "S", move(0, 0, 0, 0, 0, 0), true);  // queues nothing
    ASSERT_EQ(model.edits.size(), 1u);
    const auto& cells = model.sheets.at("S").cells;
    // Four cells were set and one was overwritten, which leaves A11, A12 and A30.
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(std::get<write::cell::Number>(cells.at({10, 0})).value, 5.0);
    // The formula went from A2 to A12, so its relative A1 shifts by the same ten rows.
    EXPECT_EQ(write::formula_if(&cells.at({11, 0}))->text, "=A11*2");
    EXPECT_TRUE(cells.contains({29, 0}));
    // Reads: the destination reads the source's stored cell, the vacated source nothing.
    EXPECT_EQ(edit::stored_key(model, "S", {10, 0}), (edit::CellKey{0, 0}));
    // A1 was vacated, so it must not fall back to the cell still stored there.
    EXPECT_FALSE(edit::stored_key(model, "S", {0, 0}).has_value());
    EXPECT_EQ(edit::stored_key(model, "S", {29, 0}), (edit::CellKey{29, 0}));
    // Edits are kept per sheet, so another sheet's keys map to themselves.
    EXPECT_EQ(edit::stored_key(model, "Other", {0, 0}), (edit::CellKey{0, 0}));
    // The key is the stored position: A2 was moved ten rows down, so its text is translated by ten
    // rows.
    EXPECT_EQ(edit::stored_formula_after_edits(model, "S", {1, 0}, "A1+1"), "A11+1");
    // A5 did not move, so its formula keeps A1 although the content of A1 has gone to A11. A move
    // translates the formulas it carries and does not redirect others that point at the moved
    // cells.
    EXPECT_EQ(edit::stored_formula_after_edits(model, "S", {4, 0}, "A1+1"), "A1+1");
}
