// The scan's columns to Arrow (adoption without copies, one dictionary per sheet, the text
// of mixed columns, repair of invalid UTF-8), the translation of formula cells across
// block boundaries, and the sparse batches built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/strcat.hpp"
#include "turbo/arrow/formula_cells.hpp"
#include "turbo/arrow/sheet_columns.hpp"
#include "turbo/arrow/sparse_batches.hpp"

namespace belvo::turbo {
namespace {

using arrow::TypeId;

// Checks how hand-built scan data comes out as Arrow arrays and batches. The column tests fill a
// ChunkScan, move it through this helper into columns_to_arrow and compare types, null counts and
// values, and in places buffer addresses. The formula tests number a group, offer master formulas,
// add records in sheet order, and then call resolve_masters before translate_formula_cells. The
// batch tests check the schemas and row counts built from columns, formula records and cell
// errors, including empty input.
ArrowColumns convert(ChunkScan scan, std::uint64_t nrows, std::uint64_t ncols) {
    auto columns = columns_to_arrow(std::move(scan), nrows, ncols);
    EXPECT_TRUE(columns.has_value()) << columns.error().message;
    return std::move(*columns);
}

TEST(TurboColumns, NumberAndTextColumnsAdoptTheScanVectors) {
    ChunkScan scan;
    scan.columns.resize(3);
    scan.columns[0].set_number(0, 1.5);
    scan.columns[0].set_number(2, -2.0);
    scan.columns[1].set_text_id(0, scan.strings.intern("x"));
    scan.columns[1].set_text_id(1, scan.strings.intern("y"));
    scan.columns[1].set_text_id(2, scan.strings.intern("x"));
    scan.columns[2].set_text_id(1, scan.strings.intern("z"));
    scan.columns[2].pad(3);
    // These addresses are taken before the scan is moved. If the arrays later report the same
    // ones, the vectors and the string pool were adopted and not copied.
    const double* numbers = scan.columns[0].numbers.data();
    const std::uint32_t* ids = scan.columns[1].ids.data();
    const char* pool = scan.strings.bytes().data();

    ArrowColumns out = convert(std::move(scan), 3, 3);
    ASSERT_EQ(out.arrays.size(), 3u);
    const arrow::Array& num = *out.arrays[0];
    EXPECT_EQ(num.id(), TypeId::Float64);
    EXPECT_EQ(num.values<double>(), numbers);
    // Only rows 0 and 2 were set, so the gap at row 1 must come back as the single null.
    EXPECT_EQ(num.null_count(), 1);
    EXPECT_TRUE(num.is_null(1));
    EXPECT_EQ(num.values<double>()[2], -2.0);

    const arrow::Array& text = *out.arrays[1];
    EXPECT_EQ(text.id(), TypeId::Dictionary);
    EXPECT_EQ(text.values<std::uint32_t>(), ids);
    EXPECT_EQ(text.null_count(), 0);
    // Both text columns share the sheet's one dictionary, which is the pool's own bytes.
    EXPECT_EQ(out.arrays[2]->dictionary(), text.dictionary());
    // A string array keeps its validity bits, offsets and bytes in that order, so buffer 2 is the
    // text itself.
    EXPECT_EQ(reinterpret_cast<const char*>(text.dictionary()->buffers()[2].data()), pool);
    EXPECT_EQ(text.dictionary()->string_value(text.integer_value(2)), "x");
    // The one cell is at row 1; row 0 was skipped and row 2 came from pad(3), which makes two
    // nulls.
    EXPECT_EQ(out.arrays[2]->null_count(), 2);
    EXPECT_EQ(text.dictionary()->string_value(out.arrays[2]->integer_value(1)), "z");
}

// The caller asks for 1000 rows and 4 columns, more than the scan holds in either direction, and
// the result must still have exactly that shape.
TEST(TurboColumns, ShortAndMissingColumnsArePaddedWithNulls) {
    ChunkScan scan;
    scan.header = {"a", "", "c"};
    scan.columns.resize(2);
    scan.columns[0].set_number(0, 7);
    // Column 1 stays Empty; column 2 and 3 lie beyond the scan's columns.
    ArrowColumns out = convert(std::move(scan), 1000, 4);
    // The header has three names for four columns; the missing one comes out as an empty string,
    // just like the name given as empty.
    EXPECT_EQ(out.column_names, (std::vector<std::string>{"a", "", "c", ""}));
    for (const auto& array : out.arrays)
        EXPECT_EQ(array->length(), 1000);
    EXPECT_EQ(out.arrays[0]->null_count(), 999);
    // Columns without a single cell have no type of their own and come out as Float64 with every
    // row null.
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(out.arrays[c]->id(), TypeId::Float64);
        EXPECT_EQ(out.arrays[c]->null_count(), 1000);
    }
    // Empty columns cost nothing of their own: they share one zero block.
    EXPECT_EQ(out.arrays[1]->buffers()[1].data(), out.arrays[3]->buffers()[1].data());
}

// Columns of a few cells over the whole grid, stored sparsely by the scan: each kind comes
// back with its cells at their rows and nulls everywhere else.
TEST(TurboColumns, SparseColumnsKeepTheirCellsInPlace) {
    constexpr std::uint64_t kRows = 1048575;
    ChunkScan scan;
    scan.columns.resize(3);
    const std::uint32_t x = scan.strings.intern("x"), y = scan.strings.intern("y");
    // Row 700000 is set before row 3 on purpose: cells may arrive out of row order, and each must
    // still land at its own row.
    scan.columns[0].set_number(700000, 2.5);
    scan.columns[0].set_number(3, -1);
    scan.columns[1].set_text_id(kRows - 1, y);
    scan.columns[1].set_text_id(90000, x);
    scan.columns[2].set_number(500000, 0.5);
    scan.columns[2].set_text_id(kRows - 1, x);
    // A precondition of the test: if the scan had stored these columns densely, the checks below
    // would no longer exercise the sparse path.
    for (const auto& c : scan.columns)
        EXPECT_TRUE(c.sparse);
    ArrowColumns out = convert(std::move(scan), kRows, 3);

    const arrow::Array& num = *out.arrays[0];
    EXPECT_EQ(num.id(), TypeId::Float64);
    // Two cells are set, so 1048575 - 2 = 1048573 rows are null.
    EXPECT_EQ(num.null_count(), static_cast<std::int64_t>(kRows) - 2);
    EXPECT_EQ(num.values<double>()[3], -1);
    EXPECT_EQ(num.values<double>()[700000], 2.5);
    EXPECT_TRUE(num.is_null(4));

    const arrow::Array& text = *out.arrays[1];
    EXPECT_EQ(text.id(), TypeId::Dictionary);
    EXPECT_EQ(text.null_count(), static_cast<std::int64_t>(kRows) - 2);
    EXPECT_EQ(text.dictionary()->string_value(text.integer_value(90000)), "x");
    EXPECT_EQ(text.dictionary()->string_value(text.integer_value(kRows - 1)), "y");
    EXPECT_TRUE(text.is_null(0));

    // One number and one text make the column mixed, so it becomes plain Utf8 without a dictionary
    // and the number is written out as text.
    const arrow::Array& mixed = *out.arrays[2];
    EXPECT_EQ(mixed.id(), TypeId::Utf8);
    EXPECT_EQ(mixed.null_count(), static_cast<std::int64_t>(kRows) - 2);
    EXPECT_EQ(mixed.string_value(500000), "0.5");
    EXPECT_EQ(mixed.string_value(kRows - 1), "x");
    EXPECT_TRUE(mixed.is_null(499999));
}

TEST(TurboColumns, MixedColumnText) {
    // The cases sit on both sides of the switch to exponent form: 1e-5 is written out but 1e-6 is
    // not, and 9999999999999998 is written out but 1e16 is not. Whole numbers in plain form keep a
    // trailing ".0", and negative zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {123456.0, "123456.0"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {-0.0, "-0.0"},
        {-2.25, "-2.25"},
        {9999999999999998.0, "9999999999999998.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    ChunkScan scan;
    scan.columns.resize(1);
    ScanColumn& col = scan.columns[0];
    // The text at row 0 is what turns the column Mixed once numbers follow; with numbers alone it
    // would become Float64 and no text would be produced.
    col.set_text_id(0, scan.strings.intern("s"));
    std::size_t row = 1;
    for (const auto& c : cases)
        col.set_number(row++, c.value);
    ASSERT_EQ(col.kind, ScanColumn::Kind::Mixed);
    // The 14 cases fill rows 1 to 14 and leave row at 15, so asking for 16 rows adds one empty row
    // at the end.
    ArrowColumns out = convert(std::move(scan), row + 1, 1);
    const arrow::Array& array = *out.arrays[0];
    ASSERT_EQ(array.id(), TypeId::Utf8);
    EXPECT_EQ(array.string_value(0), "s");
    row = 1;
    for (const auto& c : cases)
        EXPECT_EQ(array.string_value(static_cast<std::int64_t>(row++)), c.text) << c.text;
    // The second walk has brought row back to 15, the padded row, which must be null and not an
    // empty string.
    EXPECT_TRUE(array.is_null(static_cast<std::int64_t>(row)));
}

// Each string ends in a byte that is invalid there: 0xFF never occurs in UTF-8, 0xC3 lacks its
// continuation byte, and 0x80 is a continuation without a lead. Each becomes one U+FFFD, the bytes
// EF BF BD.
TEST(TurboColumns, InvalidUtf8IsReplaced) {
    ChunkScan scan;
    scan.header = {"h\xff"};
    scan.columns.resize(2);
    scan.columns[0].set_text_id(0, scan.strings.intern("a\xc3"));
    scan.columns[1].set_text_id(0, scan.strings.intern("b\x80"));
    // The number makes this column mixed, so repair is checked for directly written text as well
    // as for header names and the dictionary.
    scan.columns[1].set_number(1, 2);
    ArrowColumns out = convert(std::move(scan), 2, 2);
    EXPECT_EQ(out.column_names[0], "h\xef\xbf\xbd");
    const arrow::Array& text = *out.arrays[0];
    EXPECT_EQ(text.dictionary()->string_value(text.integer_value(0)), "a\xef\xbf\xbd");
    EXPECT_EQ(out.arrays[1]->string_value(0), "b\xef\xbf\xbd");
    EXPECT_EQ(out.arrays[1]->string_value(1), "2.0");
}

TEST(TurboColumns, SheetBatch) {
    ChunkScan scan;
    scan.header = {"n", "n"};
    scan.columns.resize(2);
    scan.columns[0].set_number(0, 1);
    scan.columns[0].set_number(1, 2);
    scan.columns[1].set_number(0, 3);
    ArrowColumns out = convert(std::move(scan), 2, 2);
    auto batch = assemble_sheet_batch(out);
    ASSERT_TRUE(batch.has_value()) << batch.error().message;
    // Two columns may share a name. Only the second is nullable, because it has a cell in just one
    // of its two rows.
    EXPECT_EQ(batch->schema().fields[0], (arrow::Field{"n", TypeId::Float64, false}));
    EXPECT_EQ(batch->schema().fields[1], (arrow::Field{"n", TypeId::Float64, true}));
    EXPECT_EQ(batch->column(0), out.arrays[0]);

    // With no arrays to take a length from, the row count has to come from nrows.
    ArrowColumns none;
    none.nrows = 5;
    auto empty = assemble_sheet_batch(none);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->num_rows(), 5);
    EXPECT_EQ(empty->num_columns(), 0u);
}

// ---- formulas ------------------------------------------------------------------------

// A shared record of the group numbered `group` at (row, col), data rows counted from 0.
FormulaRecord shared_child(std::uint32_t group, std::uint32_t row, std::uint32_t col) {
    // No text is set here: a shared record gets its formula from the group's master, moved by the
    // distance between the two cells.
    FormulaRecord r;
    r.kind = FormulaKind::Shared;
    r.si = group;
    r.row = row;
    r.col = col;
    return r;
}

// The group of index `si` in `set`, numbered as the scan numbers it.
std::uint32_t group(FormulaSet& set, std::uint64_t si) {
    return set.groups.number({si, {}});
}

TEST(TurboFormulas, BlocksKeepRecordOrder) {
    // The sizes fall just below, on and just above one block, and then inside a fourth, so that
    // the joins between blocks are covered.
    for (std::size_t n :
         {kFormulaBlock - 1, kFormulaBlock, kFormulaBlock + 1, 3 * kFormulaBlock + 7}) {
        FormulaSet set;
        // The records below name group 0 directly, which relies on the first group numbered in a
        // set getting 0.
        set.masters.push_back({group(set, 0), set.texts.intern("A1+$B$1"), 0, 0});
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 3 == 0) {
                FormulaRecord plain;
                plain.text_id = set.texts.intern(cat("P", i));
                set.records.push_back(plain);
            } else {
                set.records.push_back(shared_child(0, static_cast<std::uint32_t>(i), 1));
            }
        }
        resolve_masters(set);
        const FormulaTexts texts = translate_formula_cells(set);
        ASSERT_EQ(texts.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            // The master is at row 0, column 0. Record 4 is at row 4, column 1, so A1 moves to B5
            // while $B$1 stays, giving "B5+$B$1". As each text carries its index, a swapped or
            // lost record shows up.
            const std::string want = i % 3 == 0 ? cat("P", i) : cat("B", i + 1, "+$B$1");
            ASSERT_EQ(texts.get(i), want) << "record " << i << " of " << n;
        }
    }
}

TEST(TurboFormulas, MastersAndBrokenText) {
    FormulaSet set;
    const std::uint32_t one = group(set, 1), two = group(set, 2), seven = group(set, 7);
    set.masters.push_back({one, set.texts.intern("C3"), 4, 2});
    set.masters.push_back({one, set.texts.intern("D4"), 5, 2});  // the first offered is the master
    set.masters.push_back({two, set.texts.intern("E5\xff"), 0, 0});
    set.records.push_back(shared_child(one, 4, 2));
    set.records.push_back(shared_child(one, 2, 1));
    set.records.push_back(shared_child(one, 0, 2));    // moved above row 1
    set.records.push_back(shared_child(seven, 0, 0));  // a group without a master
    set.records.push_back(shared_child(two, 0, 0));    // its master's text is not UTF-8
    FormulaRecord plain;
    plain.text_id = set.texts.intern("\"\xfe\"");
    set.records.push_back(plain);
    resolve_masters(set);
    // Three masters were offered, two of them for one group, so one is dropped.
    EXPECT_EQ(set.masters.size(), 2u);
    const FormulaTexts texts = translate_formula_cells(set);
    // From the master C3 at (4, 2), the record at (2, 1) moves two rows up and one column left to
    // B1, and the one at (0, 2) would need row -1. Had D4 at (5, 2) won, the first text would be
    // D3. A broken byte in a plain formula is repaired, while a broken master leaves its records
    // empty.
    const std::vector<std::string> want = {"C3", "B1", "#REF!", "", "", "\"\xef\xbf\xbd\""};
    ASSERT_EQ(texts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(texts.get(i), want[i]) << i;
}

TEST(TurboFormulas, Batches) {
    FormulaSet set;
    FormulaRecord array;
    array.kind = FormulaKind::Array;
    array.row = 4;
    array.col = 2;
    array.text_id = set.texts.intern("A1:A2*2");
    array.ref = {4, 2, 5, 2};
    FormulaRecord table;
    table.kind = FormulaKind::DataTable;
    table.text_id = set.texts.intern(" t=\"dataTable\"/");
    set.records = {array, table, array};
    auto batch = formulas_batch(set);
    ASSERT_TRUE(batch.has_value()) << batch.error().message;
    ASSERT_EQ(batch->num_rows(), 3);
    const arrow::Array& kind = *batch->column(2);
    // Three records of two kinds give a dictionary of two entries, and the repeated array kind
    // reuses code 0.
    EXPECT_EQ(kind.dictionary()->length(), 2);
    EXPECT_EQ(kind.dictionary()->string_value(kind.integer_value(1)), "dataTable");
    EXPECT_EQ(kind.integer_value(2), 0);
    // The range counts from 0, so rows 4 to 5 of column 2 read C5:C6, while the row column below
    // keeps the 4 unchanged.
    EXPECT_EQ(batch->column(4)->string_value(0), "C5:C6");
    EXPECT_TRUE(batch->column(4)->is_null(1));
    EXPECT_EQ(batch->column(0)->values<std::uint32_t>()[0], 4u);

    // No records still give a batch with all five columns, so the schema does not depend on the
    // data.
    auto empty = formulas_batch(FormulaSet{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->num_rows(), 0);
    EXPECT_EQ(empty->num_columns(), 5u);

    auto errors =
        cell_errors_batch({{CellErrorKind::NA, 3, 1}, {CellErrorKind::GettingData, 4, 0}});
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(errors->column(2)->string_value(0), "#N/A");
    EXPECT_EQ(errors->column(2)->string_value(1), "#GETTING_DATA");
    EXPECT_FALSE(errors->schema().fields[2].nullable);
}

}  // namespace
}  // namespace belvo::turbo
