// Sparse range storage: bounds under each header-row setting, lookups inside and outside the
// range, order-independent building, text kept by the range, shared text by reference, and a
// huge sparse rectangle that stays cheap.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reader/range.hpp"
#include "package/scan/shared_strings.hpp"

namespace belvo::reader {
namespace {

// A builder with no cells still finishes into a usable range: both sizes are zero, and a lookup at
// 0, 0 gives an empty cell instead of failing.
TEST(ReaderRange, EmptyRangeHasNoCells) {
    Range r = RangeBuilder().finish();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.height(), 0u);
    EXPECT_EQ(r.width(), 0u);
    EXPECT_TRUE(r.get(0, 0).is_empty());
    EXPECT_EQ(r.stored_row_count(), 0u);
}

// The cells arrive with rows 4, 2, 7, so the bounds must come from the minimum and maximum over
// all of them, not from the first or last one added. Rows 2 to 7 and columns 2 to 5, both ends
// included, give a height of 6 and a width of 4.
TEST(ReaderRange, FirstFilledRowStartsAtFirstCellAndLeftmostColumn) {
    RangeBuilder b;
    b.add(4, 3, Cell::from_int(1));
    b.add(2, 5, Cell::from_string("x"));
    b.add(7, 2, Cell::from_bool(true));
    Range r = std::move(b).finish(HeaderRowSetting::first_filled_row());
    EXPECT_EQ(r.start_row(), 2u);
    EXPECT_EQ(r.start_col(), 2u);
    EXPECT_EQ(r.end_row(), 7u);
    EXPECT_EQ(r.end_col(), 5u);
    EXPECT_EQ(r.height(), 6u);
    EXPECT_EQ(r.width(), 4u);
    // Lookups take offsets from the range's start, not sheet positions: sheet cell 2, 5 is found
    // at 2-2, 5-2, which is 0, 3.
    EXPECT_EQ(r.get(0, 3), Cell::from_string("x"));
    EXPECT_EQ(r.get(2, 1), Cell::from_int(1));
    EXPECT_EQ(r.get(5, 0), Cell::from_bool(true));
    EXPECT_TRUE(r.get(1, 1).is_empty());
    // Outside the range: empty, never a read out of bounds.
    EXPECT_TRUE(r.get(6, 0).is_empty());
    EXPECT_TRUE(r.get(0, 4).is_empty());
    EXPECT_FALSE(r.contains(6, 0));
    // The last corner lies inside the range although no cell was added there, so contains tests
    // the bounds and not whether a cell is filled.
    EXPECT_TRUE(r.contains(5, 3));
}

TEST(ReaderRange, FixedRowSettingKeepsEmptyRowsAndDropsRowsAbove) {
    // Finishing consumes the builder, so each setting needs a freshly built one.
    auto build = [](HeaderRowSetting s) {
        RangeBuilder b;
        b.add(1, 0, Cell::from_string("title"));
        b.add(5, 2, Cell::from_int(10));
        b.add(6, 2, Cell::from_int(11));
        return std::move(b).finish(s);
    };
    Range at3 = build(HeaderRowSetting::at_row(3));
    // Rows 3 and 4 hold nothing but still count, making the height 6-3+1 = 4. The title in row 1
    // falls above the header row and is dropped, which leaves two cells.
    EXPECT_EQ(at3.start_row(), 3u);
    EXPECT_EQ(at3.end_row(), 6u);
    EXPECT_EQ(at3.height(), 4u);
    // Only the dropped title stands in column 0, yet it still sets the left edge.
    EXPECT_EQ(at3.start_col(), 0u);  // columns follow the whole sheet
    EXPECT_EQ(at3.get(2, 2), Cell::from_int(10));
    EXPECT_EQ(at3.cell_count(), 2u);

    Range at0 = build(HeaderRowSetting::at_row(0));
    // A fixed row 0 is kept even though the first filled row is 1, so the title sits at offset 1.
    EXPECT_EQ(at0.start_row(), 0u);
    EXPECT_EQ(at0.get(1, 0), Cell::from_string("title"));

    // The last filled row is 6, so a header row of 7 leaves nothing.
    Range past = build(HeaderRowSetting::at_row(7));
    EXPECT_TRUE(past.empty());
}

TEST(ReaderRange, OutOfOrderCellsAreSortedAndLaterDuplicateWins) {
    RangeBuilder b;
    b.add(3, 1, Cell::from_int(31));
    b.add(0, 2, Cell::from_int(2));
    b.add(0, 0, Cell::from_int(0));
    // Same position as the first cell added, with another position in between, so the duplicate is
    // not adjacent in insertion order. Five adds therefore leave four cells.
    b.add(3, 1, Cell::from_int(99));
    b.add(3, 0, Cell::from_string("later"));
    Range r = std::move(b).finish();
    // Stored rows are counted by rows that hold cells: rows 1 and 2 take no slot, so index 1 is
    // sheet row 3.
    ASSERT_EQ(r.stored_row_count(), 2u);
    EXPECT_EQ(r.cell_count(), 4u);
    RowView row0 = r.stored_row(0);
    EXPECT_EQ(row0.row(), 0u);
    ASSERT_EQ(row0.size(), 2u);
    EXPECT_EQ(row0.column(0), 0u);
    // column(i) goes by position among the row's stored cells; the second one is in column 2
    // because column 1 is unfilled.
    EXPECT_EQ(row0.column(1), 2u);
    RowView row3 = r.stored_row(1);
    EXPECT_EQ(row3.row(), 3u);
    EXPECT_EQ(row3.get(1), Cell::from_int(99));
    EXPECT_EQ(row3.get(0), Cell::from_string("later"));
    EXPECT_TRUE(row3.get(2).is_empty());
}

TEST(ReaderRange, EveryKindRoundTripsAndTextIsOwned) {
    RangeBuilder b;
    std::string text = "owned text";
    b.add(0, 0, Cell::from_string(text));
    b.add(0, 1, Cell::from_float(2.5));
    b.add(0, 2, Cell::from_datetime({45000.25, DateTimeKind::DateTime, true}));
    b.add(0, 3, Cell::from_datetime({1.5, DateTimeKind::TimeDelta, false}));
    b.add(0, 4, Cell::from_error(CellErrorType::Div0));
    b.add(0, 5, Cell::from_iso_datetime("2024-03-01T10:00:00"));
    b.add(0, 6, Cell::from_iso_duration("PT1H"));
    b.add(0, 7, Cell::empty());  // ignored
    b.add(0, 8, Cell::from_int(-7));
    // Overwriting the source before finish shows that the builder already holds its own copy of
    // the text.
    text.assign("clobbered!");
    Range r = std::move(b).finish();
    EXPECT_EQ(r.cell_count(), 8u);
    EXPECT_EQ(r.get(0, 0).get_text(), "owned text");
    EXPECT_EQ(r.get(0, 0).kind(), CellKind::String);
    EXPECT_DOUBLE_EQ(r.get(0, 1).get_float(), 2.5);
    const ExcelDateTime dt = r.get(0, 2).get_datetime();
    EXPECT_DOUBLE_EQ(dt.serial, 45000.25);
    EXPECT_TRUE(dt.is_1904);
    EXPECT_FALSE(dt.is_duration());
    EXPECT_TRUE(r.get(0, 3).get_datetime().is_duration());
    EXPECT_EQ(r.get(0, 4).get_error(), CellErrorType::Div0);
    EXPECT_EQ(r.get(0, 5).kind(), CellKind::IsoDateTime);
    EXPECT_EQ(r.get(0, 5).get_text(), "2024-03-01T10:00:00");
    EXPECT_EQ(r.get(0, 6).kind(), CellKind::IsoDuration);
    // Column 8 is filled, so the ignored cell's column is still within the bounds and reads as
    // empty.
    EXPECT_TRUE(r.get(0, 7).is_empty());
    EXPECT_EQ(r.get(0, 8).get_int(), -7);
    EXPECT_FALSE(r.is_by_reference());

    // Copies and moves keep their text valid.
    Range copy = r;
    Range moved = std::move(r);
    EXPECT_EQ(copy.get(0, 0).get_text(), "owned text");
    EXPECT_EQ(moved.get(0, 0).get_text(), "owned text");
}

TEST(ReaderRange, SharedTextResolvesThroughTheTable) {
    auto sst = std::make_shared<package::SharedStrings>(
        package::parse_shared_strings("<sst><si><t>alpha</t></si><si><t>beta</t></si></sst>"));
    RangeBuilder b(sst);
    // The indexes run against the row order, so reading "beta" in row 0 proves the lookup goes by
    // index.
    b.add(0, 0, Cell::from_shared_text(1, {}));
    b.add(1, 0, Cell::from_shared_text(0, {}));
    Range r = std::move(b).finish();
    sst.reset();  // the range keeps the table alive
    EXPECT_TRUE(r.is_by_reference());
    const Cell c = r.get(0, 0);
    EXPECT_EQ(c.kind(), CellKind::SharedText);
    EXPECT_TRUE(c.is_text());
    EXPECT_EQ(c.shared_index(), 1u);
    EXPECT_EQ(c.get_text(), "beta");
    EXPECT_EQ(r.get(1, 0).get_text(), "alpha");
}

TEST(ReaderRange, FixedAreaKeepsItsShapeAndDropsCellsOutside) {
    RangeBuilder b;
    b.add(0, 0, Cell::from_int(1));  // outside
    b.add(2, 1, Cell::from_int(2));
    b.add(4, 3, Cell::from_int(3));                  // outside
    Range r = std::move(b).finish_area(3, 3, 1, 1);  // corners in any order
    EXPECT_EQ(r.start_row(), 1u);
    EXPECT_EQ(r.start_col(), 1u);
    // The area alone sets the shape: rows and columns 1 to 3 give 3 by 3, though one cell remains.
    EXPECT_EQ(r.height(), 3u);
    EXPECT_EQ(r.width(), 3u);
    EXPECT_EQ(r.cell_count(), 1u);
    EXPECT_EQ(r.get(1, 0), Cell::from_int(2));

    Range none = RangeBuilder().finish_area(0, 0, 4, 2);
    // Unlike a plain finish without cells, a requested area counts as non-empty even when nothing
    // fills it.
    EXPECT_FALSE(none.empty());
    EXPECT_EQ(none.height(), 5u);
    EXPECT_EQ(none.width(), 3u);
    EXPECT_TRUE(none.get(4, 2).is_empty());
}

// A dense block and a sparse tail: lookups agree with what was added, whichever row index
// (dense array or binary search) the range picked.
TEST(ReaderRange, LookupsMatchInsertedCellsDenseAndSparse) {
    // A gap of 1 gives 200 adjacent rows; a gap of 100000 spreads the same cells up to row
    // 19,900,000.
    for (std::uint32_t gap : {1u, 100000u}) {
        RangeBuilder b;
        for (std::uint32_t i = 0; i < 200; ++i) {
            // Even rows fill columns 0 to 4, odd rows only 0, 2 and 4. The value encodes the
            // position, so row 3, column 2 holds 32 and a misplaced cell is noticed.
            for (std::uint32_t c = 0; c < 5; c += (i % 2) + 1) {
                b.add(i * gap, c, Cell::from_int(std::int64_t{i} * 10 + c));
            }
        }
        Range r = std::move(b).finish();
        for (std::uint32_t i = 0; i < 200; ++i) {
            for (std::uint32_t c = 0; c < 5; ++c) {
                const Cell cell = r.get(std::uint64_t{i} * gap, c);
                const bool present = (i % 2 == 0) || (c % 2 == 0);
                ASSERT_EQ(cell.is_empty(), !present) << "row " << i << " col " << c;
                if (present) {
                    ASSERT_EQ(cell.get_int(), std::int64_t{i} * 10 + c);
                }
            }
            if (gap > 1) {
                // The row after a filled one is empty only when rows are spread out. For the last
                // row this probes just past the range's end.
                ASSERT_TRUE(r.get(std::uint64_t{i} * gap + 1, 0).is_empty());
            }
        }
    }
}

TEST(ReaderRange, OppositeCornersOfTheGridStayCheap) {
    RangeBuilder b;
    b.add(0, 0, Cell::from_int(1));
    b.add(1048575, 16383, Cell::from_int(2));
    Range r = std::move(b).finish();
    // The bounds span over 17 billion positions, so storage has to follow the two filled rows and
    // not the rectangle.
    EXPECT_EQ(r.height(), 1048576u);
    EXPECT_EQ(r.width(), 16384u);
    EXPECT_EQ(r.get(0, 0).get_int(), 1);
    EXPECT_EQ(r.get(1048575, 16383).get_int(), 2);
    EXPECT_TRUE(r.get(524288, 8000).is_empty());
    EXPECT_EQ(r.stored_row_count(), 2u);
}

}  // namespace
}  // namespace belvo::reader
