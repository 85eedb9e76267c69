// Cells to record batches: the value of each kind of cell for each data type, date serial
// rules, widening of guessed columns with their warnings, strict coercion, nullability,
// the error-collecting conversion, and memory that follows the cells.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/cell_errors.hpp"
#include "frame/cell_values.hpp"
#include "frame/column_cells.hpp"
#include "base/calendar.hpp"
#include "base/text.hpp"
#include "frame/to_arrow.hpp"
#include "support/api_ranges.hpp"

namespace belvo {
namespace {

using namespace belvo::testing;
using reader::Cell;

Cell serial(double s, bool is_1904 = false,
            reader::DateTimeKind kind = reader::DateTimeKind::DateTime) {
    return Cell::from_datetime({s, kind, is_1904});
}

ColumnInfo column(std::string name, std::uint64_t index, DType dtype,
                  DTypeFrom from = DTypeFrom::Guessed) {
    return {std::move(name), index, index, ColumnNameFrom::LookedUp, from, dtype};
}

RowSelection span(std::uint64_t a, std::uint64_t b) {
    return {RowSelection::Span{a, b}};
}

TEST(CellValues, NumbersAndText) {
    using cellval::FloatToInt;
    EXPECT_EQ(cellval::to_int(F(3.7), FloatToInt::Truncate), 3);
    EXPECT_EQ(cellval::to_int(F(-3.7), FloatToInt::Truncate), -3);
    EXPECT_EQ(cellval::to_int(F(NAN), FloatToInt::Truncate), 0);
    EXPECT_EQ(cellval::to_int(F(1e300), FloatToInt::Truncate), INT64_MAX);
    EXPECT_EQ(cellval::to_int(F(3.7), FloatToInt::WholeOnly), std::nullopt);
    EXPECT_EQ(cellval::to_int(F(3.0), FloatToInt::WholeOnly), 3);
    EXPECT_EQ(cellval::to_int(F(1e300), FloatToInt::WholeOnly), std::nullopt);
    for (const char* bad : {"+1", " 1", "1.0", "", "-", "99999999999999999999"})
        EXPECT_EQ(cellval::parse_int_text(bad), std::nullopt) << bad;
    EXPECT_EQ(cellval::parse_int_text("-012"), -12);

    EXPECT_EQ(cellval::parse_float_text("1.5"), 1.5);
    EXPECT_EQ(cellval::parse_float_text("+.5e1"), 5.0);
    EXPECT_EQ(cellval::parse_float_text("-Infinity"), -INFINITY);
    EXPECT_TRUE(std::isnan(*cellval::parse_float_text("nan")));
    EXPECT_EQ(cellval::parse_float_text("1e400"), INFINITY);
    EXPECT_EQ(cellval::parse_float_text("0.001e-400"), 0.0);
    EXPECT_EQ(cellval::parse_float_text("0.0001e500"), INFINITY);
    for (const char* bad : {"NA", " 1", "1 ", "1e", "e5", ".", "1,5", "0x10", "infx"})
        EXPECT_EQ(cellval::parse_float_text(bad), std::nullopt) << bad;

    EXPECT_EQ(cellval::to_bool(F(NAN)), true);
    EXPECT_EQ(cellval::to_bool(F(-0.0)), false);
    EXPECT_EQ(cellval::to_bool(I(2)), true);
    EXPECT_EQ(cellval::to_bool(S("true")), std::nullopt);
}

TEST(CellValues, StringRendering) {
    std::string scratch;
    auto text = [&](const Cell& c) {
        return std::string(cellval::to_text(c, scratch).value_or("<none>"));
    };
    EXPECT_EQ(text(F(3.0)), "3");
    EXPECT_EQ(text(F(0.1 + 0.2)), "0.3");
    EXPECT_EQ(text(F(2.5)), "2.5");
    EXPECT_EQ(text(F(1e-10)), "0");
    EXPECT_EQ(text(F(-0.0)), "-0");
    EXPECT_EQ(text(F(NAN)), "NaN");
    EXPECT_EQ(text(F(-INFINITY)), "-inf");
    EXPECT_EQ(text(F(1e20)), "100000000000000000000");
    EXPECT_EQ(text(I(-42)), "-42");
    EXPECT_EQ(text(B(true)), "true");
    EXPECT_EQ(text(serial(45000.25)), "2023-03-15 06:00:00");
    EXPECT_EQ(text(serial(45000.5 + 0.25 / 86400)), "2023-03-15 12:00:00.250");
    EXPECT_EQ(text(serial(1e12)), "<none>");
    EXPECT_EQ(text(Cell::from_iso_duration("PT1H")), "<none>");
    EXPECT_EQ(text(Cell::from_iso_datetime("2024-01-01")), "2024-01-01");
}

TEST(Dates, SerialRules) {
    auto day = [](double s, bool is_1904 = false) {
        return calendar::format_datetime_ms(*calendar::serial_to_unix_ms(s, is_1904));
    };
    EXPECT_EQ(day(1), "1900-01-01 00:00:00");
    EXPECT_EQ(day(59), "1900-02-28 00:00:00");
    EXPECT_EQ(day(60), "1900-02-28 00:00:00");
    EXPECT_EQ(day(61), "1900-03-01 00:00:00");
    EXPECT_EQ(day(0, true), "1904-01-01 00:00:00");
    EXPECT_EQ(day(-600000), "0257-04-03 00:00:00");
    EXPECT_EQ(calendar::serial_to_unix_ms(NAN, false), std::nullopt);
    EXPECT_EQ(calendar::serial_to_unix_ms(1e300, false), std::nullopt);
    EXPECT_EQ(calendar::format_datetime_ms(-62198755200000), "-0001-01-01 00:00:00");

    EXPECT_EQ(cellval::to_duration_ms(serial(1.5)), 129'600'000);
    EXPECT_EQ(cellval::to_duration_ms(Cell::from_iso_duration("PT01H30M00S")), 5'400'000);
    EXPECT_EQ(cellval::to_duration_ms(Cell::from_iso_duration("PT12H30M15.5S")), 45'015'500);
    EXPECT_EQ(cellval::to_duration_ms(Cell::from_iso_duration("PT24H00M00S")), std::nullopt);
    EXPECT_EQ(cellval::to_duration_ms(I(5)), std::nullopt);
    EXPECT_EQ(cellval::to_datetime_ms(Cell::from_iso_datetime("2024-03-01T10:00:00.5")),
              calendar::days_from_civil(2024, 3, 1) * calendar::kMsPerDay + 36'000'500);
    EXPECT_EQ(cellval::to_datetime_ms(Cell::from_iso_datetime("2024-02-30T10:00:00")),
              std::nullopt);
    EXPECT_EQ(cellval::to_date_days(Cell::from_iso_datetime("2024-03-01")),
              calendar::days_from_civil(2024, 3, 1));
    EXPECT_EQ(cellval::to_date_days(serial(-1.5)), calendar::days_from_civil(1899, 12, 29));
}

TEST(SheetToBatch, GuessedColumnsWidenWithOneWarningEach) {
    // a: int from the sample, then a fraction; b: int, then text; c: given int, text is null.
    auto range = range_of({{0, 0, I(1)},
                           {0, 1, I(1)},
                           {0, 2, I(1)},
                           {1, 0, I(2)},
                           {1, 1, I(2)},
                           {1, 2, S("x")},
                           {2, 0, F(3.7)},
                           {2, 1, S("x")},
                           {2, 2, F(3.7)}});
    const std::vector<ColumnInfo> cols = {column("a", 0, DType::Int), column("b", 1, DType::Int),
                                          column("c", 2, DType::Int, DTypeFrom::ProvidedByName)};
    DtypeWarnings warnings;
    auto batch =
        sheet_to_record_batch(range, cols, span(0, 3), false, CoercionMode::Coerce, warnings);
    ASSERT_TRUE(batch) << batch.error().full_message();
    EXPECT_EQ(batch->column(0)->id(), arrow::TypeId::Float64);
    EXPECT_EQ(batch->column(0)->values<double>()[2], 3.7);
    EXPECT_EQ(batch->column(1)->id(), arrow::TypeId::Utf8);
    EXPECT_EQ(batch->column(1)->string_value(0), "1");
    EXPECT_EQ(batch->column(2)->id(), arrow::TypeId::Int64);
    EXPECT_TRUE(batch->column(2)->is_null(1));
    EXPECT_EQ(batch->column(2)->values<std::int64_t>()[2], 3);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(dtype_promotion_message(warnings[1], "sheet \"S\""),
              "column \"b\" of sheet \"S\" was inferred as int from a sample of the column, but "
              "holds values that do not fit it; the column was read as string instead. Pass an "
              "explicit dtype, or raise schema_sample_rows, to silence this.");
    // Nullable exactly where a null is present.
    EXPECT_FALSE(batch->schema().fields[0].nullable);
    EXPECT_TRUE(batch->schema().fields[2].nullable);
    EXPECT_TRUE(sheet_schema(cols).fields[0].nullable);

    DtypeWarnings none;
    auto strict = sheet_to_record_batch(range, cols, span(0, 3), false, CoercionMode::Strict, none);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().text(),
              "unsupported column type combination: type coercion is strict and column \"a\" "
              "contains values that do not fit its inferred dtype int (holding them requires "
              "float). The dtype was inferred from a sample of the column: consider raising "
              "schema_sample_rows or specifying the dtype explicitly");
    EXPECT_TRUE(none.empty());
}

TEST(SheetToBatch, WhitespaceAndNullLikeTexts) {
    auto range = range_of({{0, 0, F(1.5)},
                           {1, 0, S("nan")},
                           {2, 0, S("NA")},
                           {3, 0, S(" ")},
                           {0, 1, S("a")},
                           {1, 1, S(" ")}});
    DtypeWarnings w;
    auto batch =
        sheet_to_record_batch(range, {column("f", 0, DType::Float), column("s", 1, DType::String)},
                              span(0, 3), false, CoercionMode::Coerce, w);
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(std::isnan(batch->column(0)->values<double>()[1]));
    EXPECT_TRUE(batch->column(0)->is_null(2));
    EXPECT_EQ(batch->column(1)->string_value(1), " ");

    // A blank text widens a guessed float column unless blanks are null.
    auto widened = sheet_to_record_batch(range, {column("f", 0, DType::Float)}, span(0, 4), false,
                                         CoercionMode::Coerce, w);
    EXPECT_EQ(widened->column(0)->id(), arrow::TypeId::Utf8);
    DtypeWarnings quiet;
    auto kept =
        sheet_to_record_batch(range, {column("f", 0, DType::Float), column("s", 1, DType::String)},
                              span(0, 4), true, CoercionMode::Coerce, quiet);
    EXPECT_TRUE(quiet.empty());
    EXPECT_EQ(kept->column(0)->id(), arrow::TypeId::Float64);
    EXPECT_TRUE(kept->column(1)->is_null(1));
}

TEST(SheetToBatch, ShapesAndSelections) {
    auto range = range_of({{0, 0, I(1)}, {1, 0, I(2)}, {2, 0, I(3)}});
    DtypeWarnings w;
    auto none = sheet_to_record_batch(range, {}, span(0, 3), false, CoercionMode::Coerce, w);
    EXPECT_EQ(none->num_columns(), 0u);
    EXPECT_EQ(none->num_rows(), 0);
    auto empty = sheet_to_record_batch(range, {column("a", 0, DType::Int)}, span(2, 1), false,
                                       CoercionMode::Coerce, w);
    EXPECT_EQ(empty->num_rows(), 0);
    EXPECT_EQ(empty->column(0)->id(), arrow::TypeId::Int64);
    auto rows = sheet_to_record_batch(
        range,
        {column("a", 0, DType::Int), column("n", 0, DType::Null, DTypeFrom::ProvidedForAll),
         column("g", 0, DType::Null)},
        RowSelection{RowSelection::Rows{{0, 2}}}, false, CoercionMode::Coerce, w);
    EXPECT_EQ(rows->num_rows(), 2);
    EXPECT_EQ(rows->column(0)->values<std::int64_t>()[1], 3);
    EXPECT_EQ(rows->column(1)->null_count(), 2);
    EXPECT_TRUE(rows->schema().fields[1].nullable);
    // A guessed null column that meets values is read with their type.
    EXPECT_EQ(rows->column(2)->id(), arrow::TypeId::Int64);
    EXPECT_EQ(w.size(), 1u);
}

TEST(SheetToBatch, SparseCornersShareTheAllNullBuffer) {
    // A1 and XFD1048576: 16384 columns of 1,048,575 rows, almost all of them empty.
    auto range = range_of({{0, 0, S("x")}, {1048575, 16383, I(7)}});
    std::vector<ColumnInfo> cols;
    for (std::uint64_t i = 0; i < range.width(); ++i)
        cols.push_back(column(cat("c", i), i, DType::String));
    cols.back().dtype = DType::Int;
    DtypeWarnings w;
    auto batch =
        sheet_to_record_batch(range, cols, span(1, range.height()), false, CoercionMode::Coerce, w);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->num_rows(), 1048575);
    // Two empty columns point at the same zero block.
    EXPECT_EQ(batch->column(1)->buffers()[1].data(), batch->column(2)->buffers()[1].data());
    EXPECT_EQ(batch->column(16383)->values<std::int64_t>()[1048574], 7);
}

TEST(SheetToBatch, SparseColumnsOfEveryTypeHoldTheirCells) {
    // 10,000 rows, a handful of cells per column: every column takes the sparse road.
    using reader::DateTimeKind;
    auto range = range_of({{1, 0, I(5)},
                           {5000, 0, F(2.5)},  // widens the guessed int column
                           {2, 1, F(1.5)},
                           {9999, 1, F(-3)},
                           {3, 2, B(true)},
                           {4, 2, B(false)},
                           {10, 3, serial(45000.5)},
                           {11, 4, serial(45000.0)},
                           {12, 5, serial(1.5, false, DateTimeKind::TimeDelta)},
                           {0, 6, S("a")},
                           {100, 6, S(" ")},  // null: blanks are null here
                           {9000, 6, S("xyz")},
                           {9500, 6, I(7)},
                           {20, 7, S("not a number")}});
    const std::vector<ColumnInfo> cols = {
        column("i", 0, DType::Int),      column("f", 1, DType::Float),
        column("b", 2, DType::Bool),     column("dt", 3, DType::DateTime),
        column("d", 4, DType::Date),     column("du", 5, DType::Duration),
        column("s", 6, DType::String),   column("given", 7, DType::Int, DTypeFrom::ProvidedByName)};
    DtypeWarnings w;
    auto batch = sheet_to_record_batch(range, cols, span(0, 10000), true, CoercionMode::Coerce, w);
    ASSERT_TRUE(batch) << batch.error().full_message();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].read_as, DType::Float);
    const std::int64_t n = 10000;
    const std::vector<std::int64_t> nulls{n - 2, n - 2, n - 2, n - 1, n - 1, n - 1, n - 3, n};
    for (std::size_t j = 0; j < cols.size(); ++j)
        EXPECT_EQ(batch->column(j)->null_count(), nulls[j]) << cols[j].name;

    const auto& c = batch->columns();
    EXPECT_EQ(c[0]->id(), arrow::TypeId::Float64);
    EXPECT_EQ(c[0]->values<double>()[1], 5.0);
    EXPECT_EQ(c[0]->values<double>()[5000], 2.5);
    EXPECT_EQ(c[1]->values<double>()[9999], -3.0);
    EXPECT_TRUE(c[2]->bool_value(3));
    EXPECT_FALSE(c[2]->is_null(4));
    EXPECT_FALSE(c[2]->bool_value(4));
    EXPECT_EQ(c[3]->values<std::int64_t>()[10], *cellval::to_datetime_ms(serial(45000.5)));
    EXPECT_EQ(c[4]->values<std::int32_t>()[11], *cellval::to_date_days(serial(45000.0)));
    EXPECT_EQ(c[5]->values<std::int64_t>()[12], 36 * 3'600'000);
    EXPECT_EQ(c[6]->string_value(0), "a");
    EXPECT_TRUE(c[6]->is_null(100));
    EXPECT_EQ(c[6]->string_value(9000), "xyz");
    EXPECT_EQ(c[6]->string_value(9500), "7");
    EXPECT_EQ(c[6]->string_value(9999), "");
    EXPECT_EQ(c[7]->id(), arrow::TypeId::Int64);
    EXPECT_TRUE(c[7]->is_null(20));
}

std::vector<std::pair<std::uint64_t, std::int64_t>> visited(const ColumnCells& cells,
                                                            std::size_t j) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    cells.for_each(j, [&](std::uint64_t p, const Cell& c) { out.emplace_back(p, c.get_int()); });
    return out;
}

TEST(ColumnCellsTest, DenseAndSparseWalksSeeTheSameCells) {
    // Rows 0-5 of column 0 are full; column 3 holds one cell; column 9 none.
    std::vector<At> at;
    for (std::uint32_t r = 0; r < 6; ++r)
        at.push_back({r, 0, I(r)});
    at.push_back({4, 3, I(40)});
    at.push_back({5, 9, E()});
    at.push_back({7, 12, I(99)});
    const auto range = range_of(at);
    const RowSelection rows{RowSelection::Rows{{1, 2, 4, 5}}};
    const std::vector<std::uint64_t> dense_cols = {0, 3};
    const std::vector<std::uint64_t> sparse_cols = {0, 3, 9, 10, 11, 5, 6, 7, 8, 40};
    const ColumnCells dense(range, dense_cols, rows), sparse(range, sparse_cols, rows);
    using V = std::vector<std::pair<std::uint64_t, std::int64_t>>;
    EXPECT_EQ(visited(dense, 0), (V{{0, 1}, {1, 2}, {2, 4}, {3, 5}}));
    EXPECT_EQ(visited(sparse, 0), visited(dense, 0));
    EXPECT_EQ(visited(dense, 1), (V{{2, 40}}));
    EXPECT_EQ(visited(sparse, 1), visited(dense, 1));
    EXPECT_EQ(sparse.count(2), 0u);
    EXPECT_EQ(sparse.count(9), 0u);  // outside the range
    EXPECT_TRUE(visited(sparse, 9).empty());
}

TEST(CellErrors, EachMisfitIsANullAndAnError) {
    auto range = range_of({{0, 0, S("h")},
                           {1, 0, I(1)},
                           {2, 0, S("x")},
                           {4, 0, F(3.7)},
                           {5, 0, S("12")},
                           {1, 1, reader::Cell::from_error(reader::CellErrorType::Div0)},
                           {2, 1, S("yes")}});
    const std::vector<ColumnInfo> cols = {column("a", 0, DType::Int), column("b", 1, DType::Bool),
                                          column("n", 1, DType::Null)};
    auto r = sheet_to_record_batch_with_errors(range, cols, span(1, 6), 1, false);
    ASSERT_TRUE(r);
    const auto& a = *r->batch.column(0);
    EXPECT_EQ(a.values<std::int64_t>()[0], 1);
    EXPECT_TRUE(a.is_null(1) && a.is_null(2) && a.is_null(3));
    EXPECT_EQ(a.values<std::int64_t>()[4], 12);
    ASSERT_EQ(r->errors.errors.size(), 4u);
    EXPECT_EQ(r->errors.errors[0], (CellError{"Expected int but got 'String(\"x\")'", 2, 0, 1}));
    EXPECT_EQ(r->errors.errors[1].detail, "Expected int but got 'Float(3.7)'");
    EXPECT_EQ(r->errors.errors[2].detail, "Expected boolean but got 'Error(#DIV/0!)'");
    EXPECT_EQ(r->errors.errors[3].detail, "Expected boolean but got 'String(\"yes\")'");
    EXPECT_EQ(cell_error_repr(r->errors.errors[0]),
              "CellError(position=(2, 0), offset_position=(1, 0), row_offset=1, "
              "detail=\"Expected int but got 'String(\\\"x\\\")'\")");
    EXPECT_EQ(cell_errors_repr(CellErrors{}), "CellErrors(errors=[])");

    // The list form of skip_rows applies here too.
    auto skipped = sheet_to_record_batch_with_errors(
        range, {cols[0]}, RowSelection{RowSelection::Rows{{1, 5}}}, 1, false);
    EXPECT_EQ(skipped->batch.num_rows(), 2);
    EXPECT_TRUE(skipped->errors.errors.empty());
}


// Long dense columns convert in blocks of rows on the pool: every row's value, null and
// text must land where a row-by-row conversion puts it, across block edges, runs of
// missing rows and a selection that skips rows; misfits come out in row order and a guessed
// column still widens on one late misfit.
TEST(SheetToBatch, LongColumnsMatchCellByCellValues) {
    using reader::CellErrorType;
    using reader::DateTimeKind;
    constexpr std::uint32_t kRows = 40'000;
    const auto cell_at = [](std::uint32_t r, std::uint32_t c) -> Cell {
        if (r >= 8'180 && r < 8'210) return E();  // missing rows across a block edge
        const std::string text = "t" + std::to_string(r);
        switch ((r * 7 + c * 3) % 11) {
            case 0:
                return E();
            case 1:
                return I(static_cast<std::int64_t>(r) - 20'000);
            case 2:
                return F(r + 0.5);
            case 3:
                return B(r % 2 == 0);
            case 4:
                return Cell::from_string(text);
            case 5:
                return S("  ");
            case 6:
                return serial(40'000 + r * 0.25);
            case 7:
                return serial(r * 0.001, false, DateTimeKind::TimeDelta);
            case 8:
                return Cell::from_error(CellErrorType::Div0);
            case 9:
                return F(static_cast<double>(r));
            default:
                return S("");
        }
    };
    std::vector<At> at;
    for (std::uint32_t r = 0; r < kRows; ++r)
        for (std::uint32_t c = 0; c < 3; ++c)
            if (Cell cell = cell_at(r, c); !cell.is_empty()) at.push_back({r, c, std::move(cell)});
    const auto range = range_of(at, reader::HeaderRowSetting::at_row(0));
    const std::vector<DType> dtypes = {DType::Int,  DType::Float,    DType::Bool,  DType::DateTime,
                                       DType::Date, DType::Duration, DType::String};
    std::vector<ColumnInfo> cols;
    for (std::size_t j = 0; j < dtypes.size(); ++j)
        cols.push_back(
            column("c" + std::to_string(j), j % 3, dtypes[j], DTypeFrom::ProvidedByName));

    std::vector<std::uint64_t> most;
    for (std::uint64_t r = 0; r < kRows; ++r)
        if (r % 5 != 0) most.push_back(r);
    for (const RowSelection& rows : {span(0, kRows), RowSelection{RowSelection::Rows{most}}}) {
        for (bool blanks_null : {false, true}) {
            DtypeWarnings w;
            auto batch =
                sheet_to_record_batch(range, cols, rows, blanks_null, CoercionMode::Coerce, w);
            ASSERT_TRUE(batch) << batch.error().full_message();
            EXPECT_TRUE(w.empty());
            auto with_errors = sheet_to_record_batch_with_errors(range, cols, rows, 0, blanks_null);
            ASSERT_TRUE(with_errors);
            std::size_t e = 0;
            std::string scratch;
            for (std::size_t j = 0; j < cols.size(); ++j) {
                const arrow::Array& a = *batch->column(j);
                const arrow::Array& b = *with_errors->batch.column(j);
                for (std::uint64_t p = 0; p < rows.size(); ++p) {
                    const Cell cell = range.get(rows.row_at(p), j % 3);
                    const auto i = static_cast<std::int64_t>(p);
                    std::optional<std::string> want;  // the value as text, or null
                    bool misfit = false;
                    auto take = [&](const auto& v) {
                        misfit = !v && !cell.is_empty();
                        if (v) want = std::to_string(*v);
                    };
                    switch (dtypes[j]) {
                        case DType::Int:
                            take(cellval::to_int(cell, cellval::FloatToInt::Truncate));
                            break;
                        case DType::Float:
                            take(cellval::to_float(cell));
                            break;
                        case DType::Bool:
                            take(cellval::to_bool(cell));
                            break;
                        case DType::DateTime:
                            take(cellval::to_datetime_ms(cell));
                            break;
                        case DType::Date:
                            take(cellval::to_date_days(cell));
                            break;
                        case DType::Duration:
                            take(cellval::to_duration_ms(cell));
                            break;
                        default: {
                            const auto t = cellval::to_text(cell, scratch);
                            misfit = !t && !cell.is_empty();
                            if (t && !(blanks_null && is_whitespace_only(*t)))
                                want = std::string(*t);
                        }
                    }
                    std::optional<std::string> got;
                    if (!a.is_null(i)) {
                        switch (dtypes[j]) {
                            case DType::Int:
                            case DType::DateTime:
                            case DType::Duration:
                                got = std::to_string(a.values<std::int64_t>()[i]);
                                break;
                            case DType::Float:
                                got = std::to_string(a.values<double>()[i]);
                                break;
                            case DType::Bool:
                                got = std::to_string(a.bool_value(i));
                                break;
                            case DType::Date:
                                got = std::to_string(a.values<std::int32_t>()[i]);
                                break;
                            default:
                                got = std::string(a.string_value(i));
                        }
                    }
                    ASSERT_EQ(got, want) << "column " << j << ", position " << p;
                    // Reporting errors, an integer column takes whole numbers only.
                    if (dtypes[j] == DType::Int) {
                        want.reset();
                        take(cellval::to_int(cell, cellval::FloatToInt::WholeOnly));
                    }
                    ASSERT_EQ(b.is_null(i), !want) << "column " << j << ", position " << p;
                    if (misfit) {
                        ASSERT_LT(e, with_errors->errors.errors.size());
                        const CellError& err = with_errors->errors.errors[e++];
                        ASSERT_EQ(err.row, rows.row_at(p)) << "column " << j << ", position " << p;
                        ASSERT_EQ(err.column, j % 3);
                    }
                }
            }
            EXPECT_EQ(e, with_errors->errors.errors.size());
        }
    }

    // A guessed integer column widens on the one fraction it meets, far down.
    std::vector<At> whole;
    for (std::uint32_t r = 0; r < kRows; ++r)
        whole.push_back({r, 0, r == 30'001 ? F(2.5) : I(r)});
    DtypeWarnings w;
    auto widened = sheet_to_record_batch(range_of(whole), {column("n", 0, DType::Int)},
                                         span(0, kRows), false, CoercionMode::Coerce, w);
    ASSERT_TRUE(widened);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].read_as, DType::Float);
    EXPECT_EQ(widened->column(0)->values<double>()[30'001], 2.5);
    EXPECT_EQ(widened->column(0)->values<double>()[39'999], 39'999.0);
    EXPECT_EQ(widened->column(0)->null_count(), 0);
}

}  // namespace
}  // namespace belvo
