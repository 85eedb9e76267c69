// Rules that keep what a caller gives the writer inside the sheet grid: counts of rows and
// columns, 1-based numbers and 0-based positions given for a key, and the cell text of the
// keys that name one cell (a pivot's corners and target, a frozen pane's first cell). Each
// refusal names the key and the value.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/grid.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::write {

// How many rows or columns of data a sheet may be given.
[[nodiscard]] WriteResult<void> check_row_count(std::uint64_t rows);
[[nodiscard]] WriteResult<void> check_column_count(std::uint64_t columns);
// The cells of the row at 0-based `index` of a sheet's `rows`.
[[nodiscard]] WriteResult<void> check_row_cells(std::uint64_t index, std::uint64_t cells);

// 1-based row and column numbers; `what` names the key in the refusal.
[[nodiscard]] WriteResult<void> check_row_number(std::string_view what, std::uint32_t row);
[[nodiscard]] WriteResult<void> check_column_number(std::string_view what, std::uint32_t col);

// A 0-based (row, column) position such as a formula's key.
[[nodiscard]] WriteResult<CellCoord> check_grid_position(std::string_view what, CellCoord at);

// One cell of A1 text inside the grid ("B2", "$B$2"); `what` names the key in the refusal.
[[nodiscard]] WriteResult<CellCoord> check_cell_input(std::string_view what, std::string_view text);

// One cell as text: letters in either case, an optional '+', then the row number. No '$'
// and no sheet name. "b3" is row 2, column 1.
enum class CellTextFault : std::uint8_t {
    Malformed,  // not letters followed by a row number
    RowZero,    // the row is 0
    Beyond,     // past column XFD or row 1,048,576
};
[[nodiscard]] Expected<CellCoord, CellTextFault> parse_cell_text(std::string_view text);

// The first unfrozen cell of a frozen pane, as parse_cell_text reads it.
[[nodiscard]] WriteResult<CellCoord> check_freeze_panes(std::string_view text);

}  // namespace belvo::write
