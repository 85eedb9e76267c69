// The writer's grid rules: cell text read with a bound however long it is, and the keys
// that name a cell, a row or a column refused past the grid.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "write/model/grid_rules.hpp"

namespace belvo::write {
namespace {

// Coordinates come back zero-based with the row first, so "aa+10" reads as row 9, column 26: AA is
// the 27th column, and letters count in either case. Each refusal carries one of three faults, and
// the table pins which one a text gets, not merely that it fails.
TEST(GridRules, CellTextIsLettersAnOptionalPlusThenTheRow) {
    using F = CellTextFault;
    struct Case {
        std::string text;
        // Left empty in the failing cases, where it is never compared.
        CellCoord cell;  // when the fault is none
        std::optional<F> fault;
    };
    // XFD is 24*676 + 6*26 + 4 = 16384, so XFD1048576 is the last cell, and XFE2 and A1048577 each
    // step one past it. A4294967296 has row 2^32, which would wrap to 0 in 32 bits; it must read
    // as Beyond and not as RowZero. The two texts of over 100,000 characters hold the same rule
    // for letters and digits of extreme length.
    const std::vector<Case> cases = {
        {"B2", {1, 1}, {}},
        {"aa+10", {9, 26}, {}},
        {"XFD1048576", {1048575, 16383}, {}},
        {"A0", {}, F::RowZero},
        {"XFE2", {}, F::Beyond},
        {"A1048577", {}, F::Beyond},
        {"A4294967296", {}, F::Beyond},
        {"ZZZZZ3", {}, F::Beyond},
        {std::string(100000, 'A') + "1", {}, F::Beyond},
        {"A" + std::string(100000, '9'), {}, F::Beyond},
        {"B", {}, F::Malformed},
        {"2", {}, F::Malformed},
        {"B2 ", {}, F::Malformed},
        {"", {}, F::Malformed},
        {"$B2", {}, F::Malformed},
        {"B-2", {}, F::Malformed},
    };
    for (const Case& c : cases) {
        const auto read = parse_cell_text(c.text);
        if (c.fault) {
            // The assertion stops the test before error() is asked of a result that holds a value.
            // The text is clipped to 20 characters because some cases are over 100,000 long.
            ASSERT_FALSE(read.has_value()) << c.text.substr(0, 20);
            EXPECT_EQ(read.error(), *c.fault) << c.text.substr(0, 20);
        } else {
            ASSERT_TRUE(read.has_value()) << c.text;
            EXPECT_EQ(*read, c.cell) << c.text;
        }
    }
}

TEST(GridRules, KeysPastTheGridAreRefusedByName) {
    // The message quotes the refused text and names the argument, so a caller can tell which input
    // was at fault. These checks compare the whole wording.
    EXPECT_EQ(check_freeze_panes("XFE2").error().message,
              "invalid freeze_panes 'XFE2': expected the first unfrozen cell, such as B2, inside "
              "A1:XFD1048576");
    EXPECT_TRUE(check_freeze_panes("B2").has_value());
    EXPECT_EQ(check_cell_input("dataTable formula r1", "A1048577").error().message,
              "invalid dataTable formula r1 'A1048577': expected a cell such as B2 inside "
              "A1:XFD1048576");
    // Dollar signs are accepted by this check, although parse_cell_text above refuses "$B2" as
    // malformed.
    EXPECT_EQ(check_cell_input("r1", "$B$2").value(), (CellCoord{1, 1}));
    // Positions are zero-based, so 1048576 is the first row outside the grid and 1048575 the last
    // one inside.
    EXPECT_EQ(check_grid_position("formula position", {1048576, 0}).error().message,
              "formula position (1048576, 0) is beyond the grid: rows are 0 to 1048575, columns "
              "0 to 16383");
    EXPECT_TRUE(check_grid_position("formula position", {1048575, 16383}).has_value());
    // Column and row numbers are one-based, unlike positions: 16384 is the last column, and 0 is
    // refused as a row.
    EXPECT_EQ(check_column_number("cell_styles col", 16385).error().message,
              "invalid cell_styles col 16385: expected 1 to 16384");
    EXPECT_EQ(check_row_number("row_dims row", 0).error().message,
              "invalid row_dims row 0: expected 1 to 1048576");
    // A count may equal the limit, so 1048576 rows pass and one more fails.
    EXPECT_EQ(check_row_count(1048577).error().message,
              "row count 1048577 exceeds Excel limit of 1048576");
    EXPECT_TRUE(check_row_count(1048576).has_value());
    EXPECT_EQ(check_column_count(16385).error().message,
              "column count 16385 exceeds Excel limit of 16384");
    EXPECT_EQ(check_row_cells(3, 16385).error().message,
              "rows[3] has 16385 cells, exceeding Excel's column limit of 16384");
}

}  // namespace
}  // namespace belvo::write
