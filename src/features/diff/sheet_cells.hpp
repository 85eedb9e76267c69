// The rows and cells of a worksheet's <sheetData> body as the cell diff compares them: raw
// slices of the cell's type, formula and value, found by substring search in place. Kept to
// this one file so that the walk can move onto the general worksheet walk unchanged in
// meaning.
//
// A row or cell without a usable reference follows the one before it (the row after the
// previous row, the column after the previous cell), as every reader of the format does. A
// row beyond 1,048,576 or a cell beyond column XFD is a format error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "package/error.hpp"

namespace belvo::features {

struct DiffRow {
    std::string_view body;  // between the open tag and </row>; empty when self-closing
    std::size_t next = 0;   // just past the row
    std::uint32_t row = 0;  // 0-based
};

struct DiffCell {
    std::optional<std::string_view> t;        // raw `t` value
    std::optional<std::string_view> formula;  // raw <f> text; empty for a self-closing <f>
    std::optional<std::string_view> value;    // raw <v> text, or the inline string's <t> text
    std::uint32_t column = 0;                 // 0-based
};

// The row at or after `offset` of the body; `next_row` (0-based) is the row a row without a
// readable `r` takes, and becomes the row found + 1. None when no row is left.
[[nodiscard]] package::PackageResult<std::optional<DiffRow>> next_diff_row(std::string_view body,
                                                                           std::size_t offset,
                                                                           std::uint32_t& next_row);

// The cell at or after `offset` of a row body; `offset` moves past it and `next_column`
// becomes its column + 1. None when no cell is left.
[[nodiscard]] package::PackageResult<std::optional<DiffCell>> next_diff_cell(
    std::string_view row_body, std::size_t& offset, std::uint32_t& next_column);

}  // namespace belvo::features
