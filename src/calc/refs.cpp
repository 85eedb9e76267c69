// An area is read as the reference walk reads it (package/formula/reference_text): sides of an
// area accept a lone row or column ("A", "5"), a text without ':' only a whole cell, and a
// long run of digits is either beyond the grid or, past 64 bits, not an address.
#include "calc/refs.hpp"

#include <algorithm>

#include "base/grid.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::calc {

namespace {

// Corner a's flag goes with the smaller value; on a tie the first takes a's, the last b's.
template <class N>
void order_pair(N a, bool a_abs, N b, bool b_abs, N& first, bool& first_abs, N& last,
                bool& last_abs) {
    // With rows 9 (fixed by '$') and 4 (not), first becomes 4 without the flag and last becomes 9
    // with it: a '$' travels with its number, not with its corner.
    if (b < a) {
        first = b, first_abs = b_abs, last = a, last_abs = a_abs;
    } else {
        first = a, first_abs = a_abs, last = b, last_abs = b_abs;
    }
}

// Rows and columns are ordered apart, so two opposite corners in either slant come out as top-left
// and bottom-right: "B$1:A3" becomes "A$1:B3".
A1Range normalise(const A1Cell& a, const A1Cell& b) {
    A1Range r;
    order_pair(a.row, a.row_absolute, b.row, b.row_absolute, r.first.row, r.first.row_absolute,
               r.last.row, r.last.row_absolute);
    order_pair(a.col, a.col_absolute, b.col, b.col_absolute, r.first.col, r.first.col_absolute,
               r.last.col, r.last.col_absolute);
    return r;
}

}  // namespace

A1Area a1_area_of(const package::A1AreaText& area) {
    using package::A1Shape;
    // Text sides count from 1 and A1Cell from 0. The initialiser follows A1Cell's layout: the
    // coordinates of its base first, then the column's flag before the row's.
    const auto cell = [](const package::A1Side& s) {
        return A1Cell{{s.row - 1, s.col - 1}, s.col_absolute, s.row_absolute};
    };
    const package::A1Side& a = area.first.side;
    if (!area.is_range()) return cell(a);
    const package::A1Side& b = area.last.side;
    // The first side's shape decides for both, as a range has two sides of one shape. Lone rows
    // and columns lose their '$' here, since A1Rows and A1Columns carry no flags.
    switch (a.shape) {
        case A1Shape::Row:
            // "7:3" gives rows 2 to 6: ordered first, then made 0-based.
            return A1Rows{std::min(a.row, b.row) - 1, std::max(a.row, b.row) - 1};
        case A1Shape::Column:
            return A1Columns{static_cast<std::uint16_t>(std::min(a.col, b.col) - 1),
                             static_cast<std::uint16_t>(std::max(a.col, b.col) - 1)};
        default:
            return normalise(cell(a), cell(b));
    }
}

A1AreaParse parse_a1_area(std::string_view text) {
    const package::A1AreaText area = package::read_a1_area(text);
    switch (area.reading) {
        case package::A1AreaText::Reading::Area:
            return a1_area_of(area);
        case package::A1AreaText::Reading::OutOfGrid:
            return A1OutOfRange{};
        case package::A1AreaText::Reading::NotA1:
            break;
    }
    return A1NotA1{};
}

std::string reference_a1_text(const A1Cell& cell) {
    std::string out;
    if (cell.col_absolute) out.push_back('$');
    out += column_letters(cell.col + 1);
    if (cell.row_absolute) out.push_back('$');
    // Widened before the addition, so the largest 32-bit row cannot wrap to 0.
    out += std::to_string(static_cast<std::uint64_t>(cell.row) + 1);
    return out;
}

std::string escape_sheet_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // "Bob's" becomes "Bob''s"; the enclosing quotes are left to the caller.
    for (char c : name) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

AreaBox area_box(const A1Area& area) {
    if (const auto* cell = std::get_if<A1Cell>(&area)) return {cell->row, cell->col, 1, 1};
    // Both ends are inclusive, so rows 4 to 9 give height 6. The corners must be ordered, or the
    // unsigned differences wrap.
    if (const auto* range = std::get_if<A1Range>(&area))
        return {range->first.row, range->first.col, range->last.row - range->first.row + 1,
                range->last.col - range->first.col + 1};
    if (const auto* rows = std::get_if<A1Rows>(&area))
        return {rows->first, 0, rows->last - rows->first + 1, kMaxCols};
    const auto& cols = std::get<A1Columns>(area);
    return {0, cols.first, kMaxRows, static_cast<std::uint32_t>(cols.last - cols.first + 1)};
}

CellRange area_range(const A1Area& area) {
    const AreaBox box = area_box(area);
    // Undoes area_box's "+ 1"; a height or width of 0 would wrap.
    return CellRange{box.top, box.left, box.top + box.height - 1, box.left + box.width - 1};
}

A1Area box_area(const AreaBox& box) {
    // Full height is tested before full width, so a box covering the whole grid comes back as
    // columns, not rows.
    if (box.top == 0 && box.height >= kMaxRows)
        return A1Columns{static_cast<std::uint16_t>(box.left),
                         static_cast<std::uint16_t>(box.left + box.width - 1)};
    if (box.left == 0 && box.width >= kMaxCols) return A1Rows{box.top, box.top + box.height - 1};
    // A box has no '$' flags, so the corners come out relative.
    A1Cell first;
    first.row = box.top;
    first.col = box.left;
    if (box.height == 1 && box.width == 1) return first;
    A1Cell last;
    last.row = box.top + box.height - 1;
    last.col = box.left + box.width - 1;
    return A1Range{first, last};
}

}  // namespace belvo::calc
