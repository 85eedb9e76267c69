// Small ranges for the reader-API tests: cells given row by row as sheet coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/range.hpp"

namespace belvo::testing {

struct At {
    std::uint32_t row, col;
    reader::Cell cell;
};

inline reader::Range range_of(
    const std::vector<At>& cells,
    reader::HeaderRowSetting setting = reader::HeaderRowSetting::first_filled_row()) {
    reader::RangeBuilder b;
    for (const auto& c : cells)
        b.add(c.row, c.col, c.cell);
    return std::move(b).finish(setting);
}

// A column of cells from sheet row `first_row` down, in sheet column `col`.
inline std::vector<At> column_of(std::uint32_t col, std::uint32_t first_row,
                                 const std::vector<reader::Cell>& cells) {
    std::vector<At> out;
    for (std::size_t i = 0; i < cells.size(); ++i)
        out.push_back({first_row + static_cast<std::uint32_t>(i), col, cells[i]});
    return out;
}

inline reader::Cell S(const char* text) {
    return reader::Cell::from_string(text);
}
inline reader::Cell I(std::int64_t v) {
    return reader::Cell::from_int(v);
}
inline reader::Cell F(double v) {
    return reader::Cell::from_float(v);
}
inline reader::Cell B(bool v) {
    return reader::Cell::from_bool(v);
}
inline reader::Cell E() {
    return reader::Cell::empty();
}

}  // namespace belvo::testing
