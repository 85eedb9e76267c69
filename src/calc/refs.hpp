// A1 text of cell areas inside formulas: a whole area, the text of a cell, and apostrophe
// doubling for quoted sheet names. Pure byte scanning; positions are 0-based. Text beyond the grid is told apart from text that is no address at all, because
// the parser turns the first into #REF! and tries the second as a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/grid.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::calc {

// A cell as a formula names it: where it lies, and which of its parts a '$' fixes.
struct A1Cell : CellCoord {
    bool col_absolute = false;
    bool row_absolute = false;
    bool operator==(const A1Cell&) const = default;
};

struct A1Range {
    A1Cell first;  // top-left
    A1Cell last;   // bottom-right
    bool operator==(const A1Range&) const = default;
};

struct A1Rows {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const A1Rows&) const = default;
};

struct A1Columns {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool operator==(const A1Columns&) const = default;
};

// The kinds in their fixed order: Cell, Range, Rows, Columns.
using A1Area = std::variant<A1Cell, A1Range, A1Rows, A1Columns>;

struct A1OutOfRange {};
struct A1NotA1 {};
using A1AreaParse = std::variant<A1Area, A1OutOfRange, A1NotA1>;

// As package/formula/reference_text reads an area: one cell, or two sides of one shape.
A1AreaParse parse_a1_area(std::string_view text);

// The area an A1 text reads as, corners ordered (for a reading of an area).
A1Area a1_area_of(const package::A1AreaText& area);

// The top-left cell and size of an area: whole rows span every column, whole columns every
// row.
struct AreaBox {
    std::uint32_t top = 0;
    std::uint32_t left = 0;
    std::uint32_t height = 1;
    std::uint32_t width = 1;
};

AreaBox area_box(const A1Area& area);

// The cells of an area, corners ordered: whole rows span every column, whole columns every
// row.
CellRange area_range(const A1Area& area);

// The area of a box inside the grid: a cell, a range, or whole rows or columns where it spans
// the grid's width or height.
A1Area box_area(const AreaBox& box);

// "$C$10" for (row 9, col 2, both flags).
std::string reference_a1_text(const A1Cell& cell);

// Every apostrophe doubled, for a sheet name about to be quoted.
std::string escape_sheet_name(std::string_view name);

}  // namespace belvo::calc
