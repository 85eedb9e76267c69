// The rules a pivot table's input must meet, shared by the input reader (which refuses a
// bad pivot) and the pivot writer (which skips one whose source changed since it was read).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/grid.hpp"
#include "write/error.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::write {

// One source cell as a pivot sees it.
namespace pivot_value {
struct Blank {};
struct Number {
    double value = 0.0;
};
struct Date {
    double serial = 0.0;
};
struct Text {
    std::string text;
};
}  // namespace pivot_value
using PivotValue =
    std::variant<pivot_value::Blank, pivot_value::Number, pivot_value::Date, pivot_value::Text>;

// Case and spaces or hyphens do not matter: "Count Nums", "AVG", "std-dev".
[[nodiscard]] std::optional<PivotAggregation> parse_pivot_aggregation(std::string_view text);

// "b3" -> row 2, column 1 (0-based): cell text as parse_cell_text reads it, inside the grid.
[[nodiscard]] WriteResult<CellCoord> parse_pivot_cell_ref(std::string_view text);

// The corners of a source range as written, not ordered; a text without ':' is one cell.
[[nodiscard]] WriteResult<CellRange> parse_pivot_source(std::string_view range);

// The cell at 1-based `row` and `col`, as the sheet model numbers them.
[[nodiscard]] PivotValue pivot_source_value(std::span<const RowSpec> rows, std::uint32_t row,
                                            std::uint32_t col);

// The key two equal items of a pivot field share: the kind, then the bytes of the value.
// None for NaN, which equals no other item.
[[nodiscard]] std::optional<std::string> pivot_item_key(const PivotValue& v);

// Whole numbers below 2^53 without a fraction, others as every part writes them.
void append_pivot_number(std::string& out, double v);
[[nodiscard]] std::string pivot_number_text(double v);

// One name per source column: blank headers are "Column<n>", numbers their text.
[[nodiscard]] std::vector<std::string> pivot_header_names(std::span<const RowSpec> rows,
                                                          std::uint32_t header_row,
                                                          std::uint32_t first_col,
                                                          std::uint32_t count);

// The cache's field names: the headers made non-empty and unique, a repeated name taking
// the first free suffix 2, 3, ...
[[nodiscard]] std::vector<std::string> pivot_cache_field_names(
    std::span<const std::string> headers);

// The columns a pivot is built from: its source rectangle (0-based, in order) cut back to the
// last row and the last column where the sheet has a cell, so that a source of the whole grid
// costs what its cells cost. The header row and the first column always stay, and so does
// every column a field names (`keep`). Its headers are those of `pivot_header_names`.
struct PivotColumns {
    CellRange range;
    std::vector<std::string> headers;  // one per column of `range`
    std::uint32_t source_width = 0;    // the columns of the rectangle as given

    // Widens `range` to hold the column at 0-based `position` of the source.
    void keep(std::uint32_t position);
};
[[nodiscard]] PivotColumns pivot_columns(std::span<const RowSpec> rows, const CellRange& source);

// The 0-based source position a field names. A position or a "Column<n>" name past the
// columns that hold cells resolves inside the rectangle as given.
[[nodiscard]] WriteResult<std::uint32_t> resolve_pivot_field(const PivotFieldRef& ref,
                                                             const PivotColumns& columns);

// The last cell (0-based) of a pivot table's location at `target`, from the number of
// distinct row and column tuples of its source; it may lie beyond the grid.
struct PivotAxes {
    bool rows = false, cols = false;  // whether the axis has fields
    std::uint64_t row_tuples = 0, col_tuples = 0;
    std::uint64_t data_fields = 0;
};
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> pivot_table_end(CellCoord target,
                                                                      const PivotAxes& axes);

// Nothing when the pivot fits its sheet, else a refusal naming the first fault.
[[nodiscard]] WriteResult<void> validate_pivot_spec(const PivotSpec& pivot, const SheetSpec& sheet);

}  // namespace belvo::write
