// The writer's rules on sheet settings and the elements written from them, below the Python
// readers: what the rules accept, what they refuse, and the text of the elements.
#include <gtest/gtest.h>

#include "write/model/rule_checks.hpp"
#include "write/model/sheet_rules.hpp"
#include "write/model/style_rules.hpp"
#include "write/sheet/page_elements.hpp"
#include "write/sheet/range_elements.hpp"
#include "write/sheet/rule_elements.hpp"

namespace belvo::write {
namespace {

// Exercises the checks a sheet's settings pass before writing, then the XML made from some of
// them. Checks that return a result are tested for a value on success and for the exact refusal
// message where two ranges clash. The settle functions also change their argument in place,
// sorting ranges, filling defaults or stripping formulas, so the tests look at the argument again
// after the call. The element writers append to a string, which is why it is cleared between
// cases.
TEST(LegacyPasswordHash, FourHexDigitsForEveryPassword) {
    EXPECT_EQ(legacy_password_hash("test"), "CBEB");
    EXPECT_EQ(legacy_password_hash("secret"), "DAA7");
    EXPECT_EQ(legacy_password_hash(""), "CE4B");
    // Characters beyond the Latin range and long passwords stay within 16 bits.
    for (std::string_view pw :
         {"\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x8E\x89", "abcdefghijklmnopqrstuvwxyz"}) {
        const std::string hash = legacy_password_hash(pw);
        EXPECT_EQ(hash.size(), 4u) << pw;
        EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << pw;
    }
    // A ready-made hash must be exactly four hex digits. Lower case is accepted and comes back in
    // upper case, while three digits, five digits or a letter past F are refused.
    EXPECT_EQ(check_password_hash("c0de").value(), "C0DE");
    EXPECT_FALSE(check_password_hash("C0D").has_value());
    EXPECT_FALSE(check_password_hash("C0DEX").has_value());
    EXPECT_FALSE(check_password_hash("G000").has_value());
}

TEST(SettleColDims, SortsRangesAndMovesTheirStylesAlong) {
    SheetSpec sheet;
    sheet.col_dims = {{.min = 5, .max = 7}, {.min = 1, .max = 2}, {.min = 3, .max = 3}};
    StyleSpec bold;
    bold.font = FontSpec{.b = true};
    // Each style is paired with an index into col_dims, not with a column number, so sorting the
    // ranges has to rewrite these indices. The pairs keep their own order: index 0 becomes 2 and
    // index 2 becomes 1.
    sheet.col_dim_styles = {{0, bold}, {2, StyleSpec{}}};
    ASSERT_TRUE(settle_col_dims(sheet).has_value());
    ASSERT_EQ(sheet.col_dims.size(), 3u);
    EXPECT_EQ(sheet.col_dims[0].min, 1u);
    EXPECT_EQ(sheet.col_dims[2].min, 5u);
    EXPECT_EQ(sheet.col_dim_styles[0].first, 2u);  // the 5..7 range, now last
    EXPECT_EQ(sheet.col_dim_styles[1].first, 1u);  // the 3..3 range

    // Both ends of a range are inclusive, so 5..7 and 7..9 clash on column 7 alone.
    sheet.col_dims.push_back({.min = 7, .max = 9});
    const auto refused = settle_col_dims(sheet);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "col_dims ranges 5..7 and 7..9 overlap");
}

TEST(CheckMerges, TouchingRangesPassOverlappingOnesAreNamedInInputOrder) {
    // Fields are first row, first column, last row, last column, counted from zero: a is A1:B2,
    // right is C1:D2, below is A3:B3 and inside is the single cell B2.
    const CellRange a{0, 0, 1, 1}, right{0, 2, 1, 3}, below{2, 0, 2, 1}, inside{1, 1, 1, 1};
    EXPECT_TRUE(check_merges(std::vector{a, right, below}).has_value());
    const auto refused = check_merges(std::vector{inside, right, a});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "merged ranges B2 and A1:B2 overlap");
}

TEST(CheckMerges, RangesThatStartFarApartStillMeet) {
    // A tall range beside short ones, then one that reaches into it deep down.
    std::vector<CellRange> merges{{0, 0, 1048575, 0}};
    for (std::uint32_t r = 0; r < 1000; ++r)
        merges.push_back({r, 2, r, 3});
    EXPECT_TRUE(check_merges(merges).has_value());
    merges.push_back({900000, 1, 900001, 2});  // meets neither the tall one nor a short one
    EXPECT_TRUE(check_merges(merges).has_value());
    // This is A1000:B1000. It shares A1000 with the tall range that opened 999 rows earlier, and
    // stops one column short of the block in C:D, so there is just one pair to name.
    merges.push_back({999, 0, 999, 1});
    EXPECT_EQ(check_merges(merges).error().message,
              "merged ranges A1:A1048576 and A1000:B1000 overlap");
    // An earlier range that closed before a later one starts frees its columns.
    EXPECT_TRUE(
        check_merges(std::vector<CellRange>{{0, 0, 4, 4}, {5, 0, 9, 4}, {2, 5, 7, 5}}).has_value());
    // The ranges are A6:E10, F3:F8 and E1:E6, and the clash is the cell E6. E1:E6 starts highest
    // on the sheet yet is named second, because the message follows the input order.
    EXPECT_EQ(check_merges(std::vector<CellRange>{{5, 0, 9, 4}, {2, 5, 7, 5}, {0, 4, 5, 4}})
                  .error()
                  .message,
              "merged ranges A6:E10 and E1:E6 overlap");
}

TEST(SettleCfRule, DefaultsAndStrippedFormulas) {
    package::CfRule bar{.sqref = "A1:A9", .type = "dataBar"};
    bar.data_bar = package::DataBar{};
    ASSERT_TRUE(settle_cf_rule(bar).has_value());
    ASSERT_EQ(bar.data_bar->cfvo.size(), 2u);
    EXPECT_EQ(bar.data_bar->cfvo[0].type, "min");

    package::CfRule icons{.sqref = "A1", .type = "iconSet"};
    icons.icon_set = package::IconSet{.icon_set = "4Rating"};
    ASSERT_TRUE(settle_cf_rule(icons).has_value());
    std::vector<std::string> vals;
    for (const auto& v : icons.icon_set->cfvo)
        vals.push_back(v.val.value_or(""));
    // With no thresholds given, the four icons of the set split 100 evenly: 0, 25, 50 and 75.
    EXPECT_EQ(vals, (std::vector<std::string>{"0", "25", "50", "75"}));

    package::CfRule cell_is{.sqref = "A1 B2:C3", .type = "cellIs", .operator_ = "between"};
    cell_is.formulas = {"=1", "==2"};
    ASSERT_TRUE(settle_cf_rule(cell_is).has_value());
    // One leading equals sign is dropped and no more, so "==2" keeps its second one.
    EXPECT_EQ(cell_is.formulas, (std::vector<std::string>{"1", "=2"}));
}

TEST(SheetElements, TextOfBreaksHeadersAndGroupedRules) {
    std::string out;
    const std::vector<std::uint32_t> rows{5, 10};
    // The empty column list produces no colBreaks element. The max of 16383 is the last of 16384
    // columns counted from zero.
    write_sheet_breaks(out, rows, {});
    EXPECT_EQ(out,
              "<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"5\" max=\"16383\" "
              "man=\"1\"/><brk id=\"10\" max=\"16383\" man=\"1\"/></rowBreaks>");

    out.clear();
    package::HeaderFooter hf;
    // A part that is nullopt is left out with its code, so no &L appears, while an empty string
    // still writes its bare &R. The ampersand inside the text is escaped for XML but not doubled.
    hf.odd_header = header_footer_text(std::nullopt, "A&B <p>\x01", std::string());
    write_header_footer(out, hf);
    EXPECT_EQ(out,
              "<headerFooter><oddHeader>&amp;CA&amp;B &lt;p&gt;_x0001_&amp;R</oddHeader>"
              "</headerFooter>");

    out.clear();
    package::CfRule one{.sqref = "A1", .type = "expression", .priority = 1};
    one.formulas = {"A1<2"};
    package::CfRule two = one, three = one;
    two.priority = 2;
    three.sqref = "B1";
    write_conditional_formatting(out, std::vector{one, two, three});
    EXPECT_EQ(out.find("<conditionalFormatting sqref=\"A1\">"), 0u);
    EXPECT_NE(out.find("<formula>A1&lt;2</formula>"), std::string::npos);
    // Searching from position 1 skips the first opening tag, and closing tags do not match because
    // of their slash. The next opening tag must be the one for B1, so both A1 rules share one
    // element.
    EXPECT_EQ(out.find("<conditionalFormatting", 1),
              out.find("<conditionalFormatting sqref=\"B1\">"));
}

}  // namespace
}  // namespace belvo::write
