// Column-letter parsing, the two forms of the `use_columns` text, and the resolution of a
// selection against the available columns.
#include <gtest/gtest.h>

#include "frame/load_options.hpp"

namespace belvo {
namespace {

std::vector<std::uint64_t> indices_of(const UseColumnsSpec& spec) {
    std::vector<std::uint64_t> out;
    for (const auto& d : std::get<UseColumnsSpec::Listed>(spec.value).columns)
        out.push_back(d.index());
    return out;
}

// The one column that `use_columns` text of one part names.
ModuleResult<std::uint64_t> column_named(std::string_view text) {
    const auto spec = BELVO_TRY(parse_column_ranges(text));
    const std::vector<std::uint64_t> named = indices_of(spec);
    if (named.size() != 1) {
        ADD_FAILURE() << text << " names " << named.size() << " columns";
        return 0;
    }
    return named[0];
}

std::vector<ColumnInfoNoDtype> columns(std::uint64_t first, std::vector<std::string> names) {
    std::vector<ColumnInfoNoDtype> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back({names[i], i, first + i, ColumnNameFrom::LookedUp});
    return out;
}

std::vector<std::uint64_t> absolute_of(const std::vector<ColumnInfoNoDtype>& cols) {
    std::vector<std::uint64_t> out;
    for (const auto& c : cols)
        out.push_back(c.absolute_index);
    return out;
}

std::string message_of(const ModuleError& e) {
    return e.full_message();
}

TEST(ColumnLetters, ReadsBaseTwentySixWithoutZero) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"A", 0},   {"Z", 25},   {"AA", 26},   {"AZ", 51},
        {"BA", 52}, {"ZZ", 701}, {"AAA", 702}, {"XFD", 16383}};
    for (const auto& [text, expected] : cases) {
        auto r = column_named(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(*r, expected) << text;
    }
}

TEST(ColumnLetters, RefusesEmptyBadCharactersAndOverflow) {
    EXPECT_EQ(column_named("").error().text(),
              "invalid parameters: a column should have at least one character, got none");
    // The rightmost bad character is named.
    EXPECT_EQ(column_named("1A2").error().text(),
              "invalid parameters: Char is not a valid column name: 2");
    EXPECT_EQ(column_named("A-").error().text(),
              "invalid parameters: Char is not a valid column name: -");
    // Past 64 bits the text is refused rather than wrapped onto a real column.
    auto big = column_named(std::string(20, 'Z'));
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().text().find("Char is not a valid column name: Z"), std::string::npos);
    EXPECT_TRUE(column_named("ZZZZZZZZZZZZZ"));  // 13 letters still fit
}

TEST(ColumnRanges, ClosedFormIsSortedAndDeduplicated) {
    EXPECT_EQ(indices_of(*parse_column_ranges("a:c")), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(indices_of(*parse_column_ranges("C,A,B:D")),
              (std::vector<std::uint64_t>{0, 1, 2, 3}));
    // ß upper-cases to SS, column 512.
    EXPECT_EQ(indices_of(*parse_column_ranges("ß")), (std::vector<std::uint64_t>{512}));
}

TEST(ColumnRanges, HugeClosedRangeStaysSmallAndFailsAtTheSameColumn) {
    auto spec = parse_column_ranges("A:ZZZZZZZZZZZZ");
    ASSERT_TRUE(spec);
    const auto idx = indices_of(*spec);
    EXPECT_LE(idx.size(), 16385u);
    auto resolved = resolve_selected_columns(*spec, columns(0, {"a", "b", "c"}));
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().text(), "column at index 3 not found");
}

TEST(ColumnRanges, DeferredFormKeepsOrderAndExpandsAgainstLastColumn) {
    auto spec = parse_column_ranges("C:,A");
    ASSERT_TRUE(spec);
    auto cols = columns(0, {"a", "b", "c", "d", "e", "f"});
    auto r = resolve_selected_columns(*spec, cols);
    ASSERT_TRUE(r);
    EXPECT_EQ(absolute_of(*r), (std::vector<std::uint64_t>{2, 3, 4, 5, 0}));

    auto through = resolve_selected_columns(*parse_column_ranges(":B,D"), cols);
    ASSERT_TRUE(through);
    EXPECT_EQ(absolute_of(*through), (std::vector<std::uint64_t>{0, 1, 3}));
}

TEST(ColumnRanges, DeferredFormOnASheetWithoutColumns) {
    auto open_start = resolve_selected_columns(*parse_column_ranges(":C"), {});
    ASSERT_FALSE(open_start);
    EXPECT_EQ(open_start.error().text(), "column at index 0 not found");
    EXPECT_EQ(open_start.error().context, std::vector<std::string>{"available columns are: []"});
    auto open_end = resolve_selected_columns(*parse_column_ranges("C:"), {});
    ASSERT_TRUE(open_end);
    EXPECT_TRUE(open_end->empty());
}

TEST(ColumnRanges, ErrorsWithTheirContextLines) {
    struct Case {
        std::string text;
        std::string message;
        std::vector<std::string> context;
    };
    const std::vector<Case> cases = {
        {"A:A", "invalid parameters: empty range: \"A:A\"", {}},
        {"B:A", "invalid parameters: end of range is before start: \"B:A\"", {}},
        {"A,,B", "invalid parameters: a column should have at least one character, got none", {}},
        {"A, B", "invalid parameters: Char is not a valid column name:  ", {}},
        {"A1", "invalid parameters: Char is not a valid column name: 1", {}},
        {"a::b",
         "invalid parameters: expected range to contain exactly 2 elements, got 3: \"A::B\"",
         {}},
        {":", "invalid parameters: cannot have both start and end empty in range: \":\"", {}},
        {"A1:C",
         "invalid parameters: Char is not a valid column name: 1",
         {"invalid start element for range \"A1:C\""}},
        {"A:C1",
         "invalid parameters: Char is not a valid column name: 1",
         {"invalid end element for range \"A:C1\""}},
        {":C1",
         "invalid parameters: Char is not a valid column name: 1",
         {"invalid end element for range \":C1\""}},
    };
    for (const auto& c : cases) {
        auto r = parse_column_ranges(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
        EXPECT_EQ(r.error().context, c.context) << c.text;
    }
}

TEST(ColumnRanges, UseColumnsContextLines) {
    auto e = with_use_columns_context(ModuleError::invalid_parameters("x"), "A:A", "'A:A'");
    EXPECT_EQ(e.context, (std::vector<std::string>{
                             "could not determine selected columns from provided object: A:A",
                             "expected selected columns to be list[str] | list[int] | str | "
                             "Callable[[ColumnInfo], bool] | None, got Some('A:A')"}));
}

TEST(ResolveSelection, ListedKeepsFirstDesignationOrderAndDropsRepeats) {
    auto cols = columns(2, {"a", "b", "a", "d"});
    UseColumnsSpec spec{
        UseColumnsSpec::Listed{{IdxOrName{std::uint64_t{5}}, IdxOrName{std::string("a")},
                                IdxOrName{std::uint64_t{2}}, IdxOrName{std::string("b")}}}};
    auto r = resolve_selected_columns(spec, cols);
    ASSERT_TRUE(r);
    // "a" names the first column called a (absolute 2), which index 2 names again.
    EXPECT_EQ(absolute_of(*r), (std::vector<std::uint64_t>{5, 2, 3}));
}

TEST(ResolveSelection, MissingColumnListsTheAvailableOnes) {
    auto cols = columns(2, {"x\"y"});
    UseColumnsSpec spec{UseColumnsSpec::Listed{{IdxOrName{std::uint64_t{0}}}}};
    auto r = resolve_selected_columns(spec, cols);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_of(r.error()),
              "column at index 0 not found\nContext:\n    0: available columns are: "
              "[ColumnInfoNoDtype { name: \"x\\\"y\", index: 0, absolute_index: 2, "
              "column_name_from: LookedUp }]\n");
    UseColumnsSpec by_name{UseColumnsSpec::Listed{{IdxOrName{std::string("X\"Y")}}}};
    EXPECT_EQ(resolve_selected_columns(by_name, cols).error().text(),
              "column with name \"X\"Y\" not found");
}

TEST(ResolveSelection, CallableFiltersInOrderAndStopsAtFirstError) {
    auto cols = columns(0, {"a", "b", "c"});
    std::vector<std::string> asked;
    UseColumnsSpec keep_odd{
        UseColumnsSpec::ByCallable{[&](const ColumnInfoNoDtype& c) -> ModuleResult<bool> {
            asked.push_back(c.name);
            return c.index % 2 == 0;
        }}};
    auto r = resolve_selected_columns(keep_odd, cols);
    ASSERT_TRUE(r);
    EXPECT_EQ(absolute_of(*r), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));

    asked.clear();
    UseColumnsSpec failing{
        UseColumnsSpec::ByCallable{[&](const ColumnInfoNoDtype& c) -> ModuleResult<bool> {
            asked.push_back(c.name);
            if (c.name == "b") return std::unexpected(ModuleError::invalid_parameters("boom"));
            return true;
        }}};
    EXPECT_FALSE(resolve_selected_columns(failing, cols));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
}

TEST(RowSkip, EachFormAnswersByWindowPosition) {
    RowSkipSpec count{RowSkipSpec::Count{2}};
    EXPECT_TRUE(*row_is_skipped(count, 1));
    EXPECT_FALSE(*row_is_skipped(count, 2));
    EXPECT_EQ(count.skip_count(), 2u);
    RowSkipSpec set{RowSkipSpec::Indices{{0, 2}}};
    EXPECT_TRUE(*row_is_skipped(set, 2));
    EXPECT_FALSE(*row_is_skipped(set, 1));
    EXPECT_EQ(set.skip_count(), 0u);
    EXPECT_FALSE(*row_is_skipped(RowSkipSpec{}, 0));
}

TEST(LoadOptionsDefaults, MatchAnAbsentKeyword) {
    LoadOptions o;
    EXPECT_EQ(o.header_row, std::optional<std::uint64_t>{0});
    EXPECT_TRUE(o.skip_rows.is_leading_empty_rows());
    EXPECT_EQ(o.schema_sample_rows, std::optional<std::uint64_t>{1000});
    EXPECT_TRUE(check_schema_sample_rows(o));
    o.schema_sample_rows = 0;
    EXPECT_EQ(check_schema_sample_rows(o).error().text(),
              "invalid parameters: schema_sample_rows cannot be 0, as it would prevent dtype "
              "inferring");
}

}  // namespace
}  // namespace belvo
