// Cell and column data types: the text rule, error cells, the widening rule, strict
// coercion and the fallback for samples of nulls.
#include <gtest/gtest.h>

#include "support/api_ranges.hpp"
#include "frame/dtype_infer.hpp"
#include "frame/excelsheet/columns.hpp"
#include "base/log.hpp"

namespace belvo {
namespace {

using namespace belvo::testing;

std::vector<std::string> g_records;
void capture(log::Level, std::string_view target, std::string_view message) {
    g_records.push_back(std::string(target) + "|" + std::string(message));
}

// The data type a load guesses for range column `column` from rows [start, end).
ModuleResult<DType> guessed(const reader::Range& range, std::uint64_t start, std::uint64_t end,
                            std::uint64_t column, CoercionMode mode = CoercionMode::Coerce,
                            bool ws = false) {
    const std::vector<ColumnInfoNoDtype> columns = {{"c", column, column}};
    auto typed =
        BELVO_TRY(assign_column_dtypes(columns, range, start, end, std::nullopt, mode, ws));
    EXPECT_EQ(typed[0].dtype_from, DTypeFrom::Guessed);
    return typed[0].dtype;
}

ModuleResult<DType> infer(const std::vector<reader::Cell>& cells,
                          CoercionMode mode = CoercionMode::Coerce, bool ws = false) {
    auto cols = column_of(0, 0, cells);
    cols.push_back({static_cast<std::uint32_t>(cells.size()), 1, I(0)});  // keeps the height
    auto range = range_of(cols);
    return guessed(range, 0, cells.size(), 0, mode, ws);
}

TEST(CellDType, TextRule) {
    for (const char* null_like :
         {"", "NA", "null", "#N/A", "NaN", "None", "n/a", "-1.#IND", "<NA>"})
        EXPECT_EQ(*infer_cell_dtype(S(null_like), false), DType::Null) << null_like;
    for (const char* text : {" NA", "na ", "TRUE", "12", "   "})
        EXPECT_EQ(*infer_cell_dtype(S(text), false), DType::String) << text;
    EXPECT_EQ(*infer_cell_dtype(S(" \t\u3000"), true), DType::Null);
}

TEST(CellDType, KindsAndErrorCells) {
    using reader::Cell;
    EXPECT_EQ(*infer_cell_dtype(
                  Cell::from_datetime({45000.5, reader::DateTimeKind::DateTime, false}), false),
              DType::DateTime);
    EXPECT_EQ(*infer_cell_dtype(Cell::from_datetime({1.5, reader::DateTimeKind::TimeDelta, false}),
                                false),
              DType::Duration);
    EXPECT_EQ(*infer_cell_dtype(Cell::from_iso_datetime("2024-03-01T10:00:00"), false),
              DType::DateTime);
    EXPECT_EQ(*infer_cell_dtype(Cell::from_iso_datetime("2024-03-01"), false), DType::Date);
    EXPECT_EQ(*infer_cell_dtype(Cell::from_iso_duration("PT1H"), false), DType::Duration);
    EXPECT_EQ(*infer_cell_dtype(Cell::from_error(reader::CellErrorType::Div0), false), DType::Null);
    auto name = infer_cell_dtype(Cell::from_error(reader::CellErrorType::Name), false);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().text(), "tessaron cell error: #NAME?");
    EXPECT_FALSE(infer_cell_dtype(Cell::from_error(reader::CellErrorType::GettingData), false));
}

TEST(ColumnDType, WideningRule) {
    using reader::Cell;
    const Cell dur = Cell::from_datetime({1.0, reader::DateTimeKind::TimeDelta, false});
    const Cell dt = Cell::from_datetime({45000.0, reader::DateTimeKind::DateTime, false});
    struct Case {
        std::vector<Cell> cells;
        DType expected;
    };
    const std::vector<Case> cases = {
        {{I(5), F(2.5), I(7)}, DType::Float},
        {{I(5), B(true)}, DType::Int},
        {{F(1.5), B(false)}, DType::Float},
        {{I(5), S("x")}, DType::String},
        {{S("NA"), S(""), S("null"), I(3)}, DType::Int},
        {{S(" NA"), I(3)}, DType::String},
        {{dt, Cell::from_iso_datetime("2024-03-01")}, DType::String},
        {{dt, I(1)}, DType::String},
        {{Cell::from_error(reader::CellErrorType::Div0), F(1.0)}, DType::Float},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = infer(cases[i].cells);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(*r, cases[i].expected) << i;
    }
    auto mixed = infer({dur, I(1)});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().text(), "unsupported column type combination: {Int, Duration}");
    EXPECT_EQ(*infer({S("   "), I(3)}, CoercionMode::Coerce, true), DType::Int);
}

TEST(ColumnDType, StrictRefusesAnyMix) {
    auto r = infer({I(1), F(1.5)}, CoercionMode::Strict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "unsupported column type combination: type coercion is strict and column contains "
              "{Int, Float}");
    EXPECT_EQ(*infer({I(1), I(2), S("NA")}, CoercionMode::Strict), DType::Int);
}

TEST(ColumnDType, NullSamplesAndEmptySamples) {
    log::install(&capture);
    g_records.clear();
    auto range = range_of({{0, 0, S("h")}, {0, 3, S("h")}, {2, 3, I(1)}});
    EXPECT_EQ(*guessed(range, 1, 3, 0), DType::String);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0],
              "belvo::types::dtype|Could not determine dtype for column 0, falling back to string");
    EXPECT_EQ(*guessed(range, 2, 2, 0), DType::Null);
    EXPECT_EQ(g_records.size(), 1u);
}

TEST(ColumnDType, OutsideTheRangeCannotBeRead) {
    auto range = range_of({{0, 0, I(1)}, {1, 0, I(2)}});
    auto col = guessed(range, 0, 2, 4);
    ASSERT_FALSE(col);
    EXPECT_EQ(col.error().text(), "cannot retrieve cell data at (0, 4)");
    auto row = guessed(range, 1, 5, 0);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().text(), "cannot retrieve cell data at (2, 0)");
    // An error cell inside the range is met before the rows beyond it.
    auto bad = range_of({{0, 0, reader::Cell::from_error(reader::CellErrorType::Name)}});
    EXPECT_EQ(guessed(bad, 0, 3, 0).error().text(),
              "tessaron cell error: #NAME?");
}

}  // namespace
}  // namespace belvo
