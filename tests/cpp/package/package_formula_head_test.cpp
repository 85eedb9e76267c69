// A cell formula's head as the span walk hands it out, a group's index as `si` writes it, the
// shared-group index built from the heads, a member written as its own formula, and the most a
// member's text can take.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/scan/shared_formulas.hpp"
#include "package/scan/shared_groups.hpp"
#include "package/scan/sheet_spans.hpp"

using namespace belvo::package;

namespace {

struct Heads {
    std::string_view part;
    std::vector<FormulaHead> heads;
    SharedGroupIndex groups{true};

    bool row(const RowSpan&) { return true; }
    bool row_close(std::size_t, std::size_t) { return true; }
    bool cell(const CellSpan& c) {
        if (!c.has_formula) return true;
        heads.push_back(c.formula_head());
        (void)groups.add(c, heads.back());
        return true;
    }
};

std::string sheet(std::string_view rows) {
    return "<worksheet><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

SharedGroupKey key(std::uint64_t value) {
    return {value, {}};
}

}  // namespace

TEST(FormulaHead, ReadsEveryKindWhateverTheOrderAndQuotes) {
    const std::string part = sheet(
        "<row r=\"1\"><c r=\"A1\"><f ref='A1:A3' t=\"shared\" si=\"0\">B1*2</f><v>2</v></c>"
        "<c r=\"B1\"><x:f t=\"array\" ref=\"B1:B2\">{1;2}</x:f></c>"
        "<c r=\"C1\"><f t=\"dataTable\" ref=\"C1:D2\" r1=\"E1\" r2='E2' dt2D=\"1\"/></c>"
        "<c r=\"D1\"><f t=\"other\">1+1</f></c>"
        "<c r=\"E1\"><f t=\"shared\" si=\"x\"/></c></row>");
    Heads h{part};
    ASSERT_EQ(walk_sheet_spans(part, h).end, WalkEnd::Closed);
    ASSERT_EQ(h.heads.size(), 5u);

    const FormulaHead& master = h.heads[0];
    EXPECT_EQ(master.kind, FormulaKind::Shared);
    EXPECT_EQ(master.group(), key(0));
    EXPECT_EQ(master.ref, "A1:A3");
    EXPECT_EQ(master.text, "B1*2");
    EXPECT_EQ(part.substr(master.lt, 3), "<f ");
    EXPECT_FALSE(master.fills());

    EXPECT_EQ(h.heads[1].kind, FormulaKind::Array);
    EXPECT_TRUE(h.heads[1].fills());
    EXPECT_EQ(part.substr(h.heads[1].lt, 4), "<x:f");
    EXPECT_EQ(h.heads[1].text, "{1;2}");
    EXPECT_FALSE(h.heads[1].group());

    const FormulaHead& table = h.heads[2];
    EXPECT_EQ(table.kind, FormulaKind::DataTable);
    EXPECT_EQ(table.r1, "E1");
    EXPECT_EQ(table.r2, "E2");
    EXPECT_TRUE(table.text.empty());

    // Another `t` is a plain formula; a shared one whose `si` is no number is of no group, and
    // holds no formula.
    EXPECT_EQ(h.heads[3].kind, FormulaKind::Normal);
    EXPECT_EQ(h.heads[3].t, "other");
    EXPECT_TRUE(h.heads[3].holds_formula());
    EXPECT_EQ(h.heads[4].kind, FormulaKind::Shared);
    EXPECT_EQ(h.heads[4].group(), std::nullopt);
    EXPECT_FALSE(h.heads[4].holds_formula());
    EXPECT_TRUE(master.holds_formula());
    EXPECT_TRUE(table.holds_formula());
    EXPECT_EQ(h.groups.find(key(0))->cells, 1u);
    EXPECT_TRUE(master.offers_master());
    EXPECT_FALSE(h.heads[4].offers_master());
    EXPECT_FALSE(h.heads[1].offers_master());  // an array's `ref` is its own
}

TEST(FormulaHead, ReadsValuesWrittenWithReferencesAsTheirPlainTwins) {
    const std::string part = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"&#115;hared\" ref=\"&#65;1:A3\" si=\"&#x30;\">B1</f></c>"
        "<c r=\"B1\"><f t='arr&#x61;y' ref='B1:B&#50;'>{1;2}</f></c>"
        "<c r=\"C1\"><f t=\"dataTable\" ref=\"C1:D2\" r1=\"&#69;1\" r2=\"E2\"/></c>"
        // White space XML reads as a space is no part of a kind's name.
        "<c r=\"D1\"><f t=\"shared&#9;\" si=\"0\">1</f></c></row>");
    Heads h{part};
    ASSERT_EQ(walk_sheet_spans(part, h).end, WalkEnd::Closed);
    ASSERT_EQ(h.heads.size(), 4u);
    // A copy outlives the head it was taken from, its values with it.
    const FormulaHead master = [&] { return FormulaHead(h.heads[0]); }();
    h.heads.erase(h.heads.begin());
    EXPECT_EQ(master.kind, FormulaKind::Shared);
    EXPECT_EQ(master.t, "shared");
    EXPECT_EQ(master.ref, "A1:A3");
    EXPECT_EQ(master.si, "0");
    EXPECT_EQ(master.group(), key(0));
    EXPECT_TRUE(master.offers_master());
    // As written, where a rewrite replaces them: views into the part.
    EXPECT_EQ(master.written_ref, "&#65;1:A3");
    EXPECT_EQ(master.written_si, "&#x30;");
    EXPECT_EQ(master.written_ref->data(), part.data() + part.find("&#65;1:A3"));
    EXPECT_EQ(h.groups.find(key(0))->ref, "A1:A3");

    EXPECT_EQ(h.heads[0].kind, FormulaKind::Array);
    EXPECT_EQ(h.heads[0].ref, "B1:B2");
    EXPECT_EQ(h.heads[1].r1, "E1");
    EXPECT_EQ(h.heads[1].written_r1, "&#69;1");
    // A value written plainly is the part's own bytes.
    EXPECT_EQ(h.heads[1].r2->data(), part.data() + part.find("E2\""));
    EXPECT_EQ(h.heads[2].t, "shared\t");
    EXPECT_EQ(h.heads[2].kind, FormulaKind::Normal);
}

TEST(FormulaHead, ADataTablesTextIsItsAttributesAsTheyRead) {
    const std::string plain = " t=\"dataTable\" ref=\"B4\" r1=\"A1\"/";
    EXPECT_EQ(data_table_text(plain), plain);
    EXPECT_EQ(data_table_text(" t='data&#84;able'\nref = \"&#66;4\" r1=\"A1\" /"), plain);
    EXPECT_EQ(data_table_text(" t=\"dataTable\" ref=\"B4\" r1=\"A1\""),
              plain.substr(0, plain.size() - 1));
}

TEST(FormulaHead, AGroupIndexIsTheDecimalValueItWrites) {
    // None where `si` is no index: the cell is of no group.
    struct Case {
        std::optional<std::string_view> si;
        std::optional<SharedGroupKey> key;
    };
    const SharedGroupKey wide{0, "18446744073709551616"};
    const Case cases[] = {
        {"7", key(7)},
        {"007", key(7)},
        {"0004294967295", key(4294967295u)},
        {"4294967296", key(4294967296u)},
        {"4294967297", key(4294967297u)},
        {"18446744073709551615", key(UINT64_MAX)},
        // Past 64 bits an index keeps its digits, leading zeros aside.
        {"18446744073709551616", wide},
        {"00018446744073709551616", wide},
        {"0000", key(0)},
        // Read as XML reads an unsigned integer: white space around it, one leading '+'.
        {"+1", key(1)},
        {"1 ", key(1)},
        {" \t+007\n", key(7)},
        {"&#49;", key(1)},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_shared_group_key(c.si), c.key) << c.si.value_or("(absent)");
    EXPECT_FALSE(key(4294967295u).past_32_bits());
    EXPECT_TRUE(key(4294967296u).past_32_bits());
    EXPECT_TRUE(wide.past_32_bits());

    // One number per index, in the order first met: "1" and 2^32 + 1 stay apart.
    SharedGroupNumbers numbers;
    const std::string_view written[] = {
        "1",          "4294967297",           "001", "18446744073709551617",
        "4294967297", "18446744073709551617", "1"};
    std::vector<std::uint32_t> got;
    for (const std::string_view si : written)
        got.push_back(numbers.number(*read_shared_group_key(si)));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 2, 0}));
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers.key(2).digits, "18446744073709551617");
}

TEST(SharedGroupIndex, TheFirstCellWithARefAndTextIsTheMaster) {
    // B1 comes before the master; B2 has a `ref` and no text; C2 holds text of its own; C3
    // carries a `ref` and text after the master. Each stands for the master's text moved.
    const std::string part = sheet(
        "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"4\"/></c></row>"
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"Z9\" si=\"4\"></f></c>"
        "<c r=\"C2\"><f t=\"shared\" ref=\"B1:C3\" si=\"004\">D2+1</f></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"4\">Z9</f></c>"
        "<c r=\"C3\"><f t=\"shared\" ref=\"Z9\" si=\"4\">B3*100</f></c>"
        "<c r=\"D3\"><f t=\"shared\" si=\"7\"/></c></row>"
        "<row r=\"5\"><c r=\"F5\"><f t=\"shared\" si=\"7\"/></c></row>");
    Heads h{part};
    ASSERT_EQ(walk_sheet_spans(part, h).end, WalkEnd::Closed);

    const SharedGroup* g = h.groups.find(key(4));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->masters, 2u);
    EXPECT_EQ(g->refs, 3u);
    EXPECT_TRUE(g->member_first);
    EXPECT_FALSE(g->plain());
    ASSERT_TRUE(g->master);
    EXPECT_EQ(g->master->row, 2u);
    EXPECT_EQ(g->master->col, 3u);
    EXPECT_EQ(part.substr(g->master->formula_lt, 3), "<f ");
    EXPECT_EQ(part.substr(g->master->end - 4, 4), "</c>");
    EXPECT_EQ(g->ref, "B1:C3");
    EXPECT_EQ(g->text, "D2+1");
    EXPECT_EQ(g->cells, 5u);
    ASSERT_EQ(g->members.size(), 4u);
    std::vector<std::string> members;
    for (const SharedCell& m : g->members) {
        EXPECT_FALSE(g->is_master(m));
        members.push_back(std::to_string(m.row) + "," + std::to_string(m.col) + " " +
                          g->text_at(m.row, m.col));
    }
    EXPECT_EQ(members, (std::vector<std::string>{"1,2 C1+1", "2,2 C2+1", "3,2 C3+1", "3,3 D3+1"}));
    EXPECT_TRUE(g->is_master(*g->master));
    EXPECT_EQ(g->lo_row, 1u);
    EXPECT_EQ(g->hi_row, 3u);
    EXPECT_EQ(g->lo_col, 2u);
    EXPECT_EQ(g->hi_col, 3u);
    // By the master's range and by every cell (0-based rectangles).
    EXPECT_FALSE(g->reaches_outside({0, 1, 2, 2}));
    EXPECT_TRUE(g->reaches_outside({0, 1, 1, 2}));

    // Without a master the group's own cells decide (D3 and F5).
    const SharedGroup* loose = h.groups.find(key(7));
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(loose->master);
    EXPECT_FALSE(loose->reaches_outside({2, 3, 4, 5}));
    EXPECT_TRUE(loose->reaches_outside({2, 3, 3, 5}));
    EXPECT_EQ(h.groups.find(key(9)), nullptr);

    // An index that does not keep members still counts them.
    SharedGroupIndex lean;
    CellSpan one;
    one.row = one.col = 1;
    for (const FormulaHead& f : h.heads)
        (void)lean.add(one, f);
    EXPECT_TRUE(lean.find(key(4))->members.empty());
    EXPECT_EQ(lean.find(key(4))->cells, 5u);
}

TEST(SharedGroupIndex, APlainGroupAndOneWithACellOutsideItsRange) {
    const std::string part = sheet(
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">B1</f></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>"
        "<row r=\"9\"><c r=\"A9\"><f t=\"shared\" si=\"0\"/></c></row>");
    Heads h{part};
    ASSERT_EQ(walk_sheet_spans(part, h).end, WalkEnd::Closed);
    const SharedGroup& g = *h.groups.find(key(0));
    EXPECT_TRUE(g.plain());
    EXPECT_EQ(g.text_at(9, 1), "B9");
    // A9 lies outside the master's range: a rectangle holding the range alone cuts the group.
    EXPECT_TRUE(g.reaches_outside({0, 0, 1, 0}));
    EXPECT_FALSE(g.reaches_outside({0, 0, 8, 0}));
}

TEST(SharedGroupIndex, AMemberWrittenAsItsOwnFormula) {
    const std::string part =
        "<x:c r=\"B2\"><x:f t=\"shared\" ca = '1' si=\"3\" ref=\"B2:B9\" aca=\"0\">A1</x:f></x:c>";
    const std::size_t lt = part.find("<x:f");
    EXPECT_EQ(own_formula_element(part, lt, "A2&amp;\"x\""),
              "<x:f ca = '1' aca=\"0\">A2&amp;\"x\"</x:f>");
    EXPECT_EQ(own_formula_element("<f t=\"shared\" si=\"1\"/>", 0, "C1"), "<f>C1</f>");
    // A start tag cut off gives nothing to write.
    EXPECT_FALSE(own_formula_element("<f t=\"shared\" si=\"1", 0, "C1"));
}

TEST(SharedGroupIndex, AFormulaElementWrittenAnewKeepsItsAttributesAndCloses) {
    struct Case {
        std::string_view part, escaped;
        std::optional<std::string_view> ref;
        std::string_view want;
    };
    const Case cases[] = {
        // A new range in the quotes it was written in; the rest as written.
        {"<x:f t=\"shared\" ref='A1:A3' si=\"0\">B1</x:f>", "C1", "B1:B3",
         "<x:f t=\"shared\" ref='B1:B3' si=\"0\">C1</x:f>"},
        // Self-closing while it holds nothing; closed once it holds text.
        {"<f t=\"shared\" ref=\"A5:A7\" si=\"3\"/>", "", "B5:B7",
         "<f t=\"shared\" ref=\"B5:B7\" si=\"3\"/>"},
        {"<f t=\"array\" ref=\"A1\"/>", "1+1", std::nullopt, "<f t=\"array\" ref=\"A1\">1+1</f>"},
        // Left open in its cell: written closed.
        {"<f>A1<v>1</v>", "A2", std::nullopt, "<f>A2</f>"},
    };
    for (const Case& c : cases) {
        FormulaTagEdit edit;
        edit.ref = c.ref;
        EXPECT_EQ(write_formula_element(c.part, 0, c.escaped, edit), c.want) << c.part;
    }
    // A tag XML refuses is none to write anew (the worksheet walk refuses its cell first).
    for (const std::string_view part : {"<f t=shared ref=A1:A3 si=0>B1</f>", "<f t=\"array\" ref>"})
        EXPECT_EQ(write_formula_element(part, 0, "C1", {}), std::nullopt) << part;
}

TEST(SharedGroupIndex, UnsharingACellRewritesItsFormulaElementAlone) {
    constexpr std::size_t npos = std::string_view::npos;
    struct Case {
        std::string part;
        std::size_t cell_end;  // where the cell ends; npos: the part is not cut
        std::optional<std::string> want;
    };
    const std::string open_member = "<c r=\"B3\"><f t=\"shared\" si=\"0\">B2</c>";
    const Case cases[] = {
        // Every attribute stays but the group's, the prefix too.
        {"<x:c r=\"B3\"><x:f t=\"shared\" ca=\"1\" si=\"0\"/><x:v>1</x:v></x:c>", npos,
         "<x:c r=\"B3\"><x:f ca=\"1\">A3&amp;\"x\"</x:f><x:v>1</x:v></x:c>"},
        {"<c r=\"B2\"><f t=\"shared\" ref=\"B2:B4\" aca='0' si=\"0\" bx=\"1\">A2</f></c>", npos,
         "<c r=\"B2\"><f aca='0' bx=\"1\">A3&amp;\"x\"</f></c>"},
        // An element left open in its cell ends with its text, never at a later cell's close:
        // the un-share looks no further than its cell, whatever part it is given.
        {open_member + "<c r=\"B4\"><f>1</f></c>", open_member.size(),
         "<c r=\"B3\"><f>A3&amp;\"x\"</f></c><c r=\"B4\"><f>1</f></c>"},
        {"<c r=\"B3\"><f t=\"shared\" si=\"0\">B2<v>1</v></c>", npos,
         "<c r=\"B3\"><f>A3&amp;\"x\"</f><v>1</v></c>"},
        {"<c r=\"B3\"><f t=\"shared\" si=\"0", npos, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string_view part = c.part;
        const std::size_t end = c.cell_end == npos ? part.size() : c.cell_end;
        const SharedCell cell{3, 2, 0, part.rfind('<', part.find("f ")), end};
        const auto edit = unshare_cell(part, cell, "A3&amp;\"x\"");
        ASSERT_EQ(edit.has_value(), c.want.has_value()) << c.part;
        if (!edit) continue;
        std::string out = c.part;
        out.replace(edit->offset, edit->length, edit->replacement);
        EXPECT_EQ(out, *c.want);
    }
}

TEST(SharedFormulaTexts, AMembersTextNeverPassesItsBound) {
    const std::string_view formulas[] = {"A1",
                                         "$A$1",
                                         "a1",
                                         "A1:B2",
                                         "A:A",
                                         "1:1",
                                         "$A:B",
                                         "Sheet1!A1",
                                         "'My Sheet'!XFD1048576",
                                         "A1+B2*C3",
                                         "SUM(A1:A10)+$B1+C$1",
                                         "=A1",
                                         "\"A1\"&A1",
                                         "IF(A1>0,AB12,ZZ99)",
                                         "1+2"};
    // Distances from a master in the grid's middle, to its edges and past them.
    const std::pair<std::int64_t, std::int64_t> distances[] = {
        {0, 0},       {1, 0},  {9, 0},           {99999, 0},    {548576, 0}, {-1, 0},
        {-499999, 0}, {0, 1},  {0, 25},          {0, 26},       {0, 700},    {0, 8384},
        {-5, -5},     {5, 30}, {-499999, -7999}, {548576, 8384}};
    constexpr std::uint32_t kRow = 500000, kCol = 8000;
    SharedFormulaTexts texts;
    for (std::uint32_t g = 0; g < std::size(formulas); ++g)
        EXPECT_TRUE(texts.offer_master(g, std::string(formulas[g]), kRow, kCol));
    texts.measure();
    for (std::uint32_t g = 0; g < std::size(formulas); ++g) {
        const SharedFormulaTexts::Master& m = *texts.master(g);
        EXPECT_EQ(m.member_size_bound(kRow, kCol), formulas[g].size());
        for (const auto& [dr, dc] : distances) {
            const auto row = static_cast<std::uint32_t>(kRow + dr);
            const auto col = static_cast<std::uint32_t>(kCol + dc);
            const std::string text = *texts.member_text(g, row, col);
            EXPECT_LE(text.size(), m.member_size_bound(row, col))
                << formulas[g] << " moved by " << dr << "," << dc << ": " << text;
        }
    }
    // Counted once: two moving rows and columns in one area; the whole row moves its rows only.
    EXPECT_EQ(texts.master(3)->moving_rows, 2u);
    EXPECT_EQ(texts.master(3)->moving_cols, 2u);
    EXPECT_EQ(texts.master(3)->moving_areas, 1u);
    EXPECT_EQ(texts.master(5)->moving_cols, 0u);
    EXPECT_EQ(texts.master(1)->moving_areas, 0u);  // $A$1 never moves
}

TEST(SharedFormulaTexts, TheFirstMasterOfferedStays) {
    SharedFormulaTexts texts;
    EXPECT_TRUE(texts.offer_master(0, "B1*2", 1, 1));
    EXPECT_FALSE(texts.offer_master(0, "B3*100", 3, 1));
    EXPECT_EQ(texts.member_text(0, 3, 1), "B3*2");
    EXPECT_EQ(texts.member_text(1, 3, 1), std::nullopt);
}

TEST(SharedGroupNumbers, AGroupWithoutAMasterReadsTheFirstOfTheIndicesLibreOfficeReadsAs0) {
    // Offered in document order: 2^32 + 1, then 0, then 5. Index 0 keeps its own master; 2^31
    // and 2^64 have none and read the first master of an index read as 0; 2^31 - 1 and 7 read
    // none.
    const std::string_view offered[] = {"4294967297", "0", "5"};
    const std::string_view loose[] = {"2147483648", "18446744073709551616", "2147483647", "7"};
    SharedGroupNumbers numbers;
    for (std::uint32_t i = 0; i < std::size(offered); ++i)
        EXPECT_TRUE(numbers.offer_master(numbers.number(*read_shared_group_key(offered[i])), i));
    EXPECT_FALSE(numbers.offer_master(numbers.number(*read_shared_group_key("00")), 9));
    const auto master = [&](std::string_view si) {
        return numbers.master(numbers.number(*read_shared_group_key(si)));
    };
    EXPECT_EQ(master("4294967297"), 0u);
    EXPECT_EQ(master("0"), 1u);
    EXPECT_EQ(master("5"), 2u);
    EXPECT_EQ(master(loose[0]), 0u);
    EXPECT_EQ(master(loose[1]), 0u);
    EXPECT_EQ(master(loose[2]), std::nullopt);
    EXPECT_EQ(master(loose[3]), std::nullopt);
    EXPECT_FALSE(numbers.owns_master(*numbers.find(*read_shared_group_key(loose[0]))));

    // Without a master of an index read as 0, there is none to read.
    SharedGroupNumbers none;
    EXPECT_TRUE(none.offer_master(none.number(key(5)), 0));
    EXPECT_EQ(none.master(none.number(key(0))), std::nullopt);
}

TEST(SharedGroupIndex, CellsReadingAnotherIndexsMasterAreThatGroupsCells) {
    // B1 (index 0, before any master), then the master of 2^32 in B2, then more of index 0 and
    // a cell of 2^31 with a `ref` and no text; index 3 has no master and stays as it is.
    const std::string part = sheet(
        "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\"/></c></row>"
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"4294967296\">A2*2</f></c>"
        "<c r=\"C2\"><f t=\"shared\" si=\"3\"/></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c>"
        "<c r=\"D3\"><f t=\"shared\" ref=\"D3\" si=\"2147483648\"/></c></row>");
    Heads h{part};
    ASSERT_EQ(walk_sheet_spans(part, h).end, WalkEnd::Closed);
    h.groups.settle();

    const SharedGroup* g = h.groups.find(*read_shared_group_key("4294967296"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(h.groups.find(key(0)), g);
    EXPECT_EQ(h.groups.find(key(2147483648)), g);
    EXPECT_TRUE(g->other_indices);
    EXPECT_TRUE(g->member_first);
    EXPECT_FALSE(g->plain());
    EXPECT_EQ(g->cells, 4u);
    EXPECT_EQ(g->refs, 2u);
    EXPECT_EQ(g->extent(), (belvo::CellRange{0, 1, 2, 3}));
    std::vector<std::string> members;
    for (const SharedCell& m : g->members)
        members.push_back(std::to_string(m.row) + "," + std::to_string(m.col) + " " +
                          g->text_at(m.row, m.col));
    EXPECT_EQ(members, (std::vector<std::string>{"1,2 A1*2", "3,2 A3*2", "3,4 C3*2"}));

    const SharedGroup* loose = h.groups.find(key(3));
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(loose->master);
    EXPECT_EQ(loose->cells, 1u);
    // The groups whose cells went are left empty.
    std::uint32_t empty = 0;
    for (const SharedGroup& group : h.groups)
        empty += group.cells == 0;
    EXPECT_EQ(empty, 2u);
}
