// Plain range texts under a row or column insert or delete (see range_shift.hpp).
#include "edit/fixup/range_shift.hpp"

#include <algorithm>

#include "package/scan/a1.hpp"

namespace belvo::edit {

RangeShift shift_range(const CellRange& range, const AxisEdit& edit) {
    const bool cols = edit.is_column;
    // shift_span counts 1-based.
    const std::uint32_t first = (cols ? range.first_col : range.first_row) + 1;
    const std::uint32_t last = (cols ? range.last_col : range.last_row) + 1;
    const SpanShift moved = shift_span(first, last, edit);
    RangeShift out{RangeShift::Fate::Unchanged, range};
    std::uint32_t new_first = 0;
    std::uint32_t new_last = 0;
    switch (moved.fate) {
        case SpanShift::Fate::Unchanged:
            return out;
        case SpanShift::Fate::Deleted:
            out.fate = RangeShift::Fate::Deleted;
            return out;
        case SpanShift::Fate::Moved:
            new_first = moved.first;
            new_last = moved.last;
            break;
        case SpanShift::Fate::PastGrid: {
            // Only an insert pushes past the grid: the range is cut at the edge.
            const std::uint64_t limit = cols ? kMaxCols : kMaxRows;
            const std::uint64_t n = static_cast<std::uint64_t>(edit.delta);
            const std::uint64_t f = first >= edit.idx ? std::uint64_t{first} + std::min(n, limit)
                                                      : std::uint64_t{first};
            if (f > limit) {
                out.fate = RangeShift::Fate::Deleted;
                return out;
            }
            new_first = static_cast<std::uint32_t>(f);
            new_last = static_cast<std::uint32_t>(limit);
            break;
        }
    }
    out.fate = RangeShift::Fate::Moved;
    (cols ? out.range.first_col : out.range.first_row) = new_first - 1;
    (cols ? out.range.last_col : out.range.last_row) = new_last - 1;
    return out;
}

std::optional<RangeTextShift> shift_range_text(std::string_view text, const AxisEdit& edit) {
    const auto range = package::parse_a1_reference(text);
    if (!range) return std::nullopt;
    RangeTextShift out{shift_range(*range, edit), {}};
    if (out.shift.fate == RangeShift::Fate::Moved) {
        out.new_text = package::a1_range_text(out.shift.range);
        // A range whose numbers are as they were but whose '$' or case differ stays as written.
        if (out.shift.range == *range) out.shift.fate = RangeShift::Fate::Unchanged;
    }
    return out;
}

std::optional<std::string> shift_sqref(std::string_view list, const AxisEdit& edit) {
    std::string out;
    bool changed = false;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view piece = list.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        const auto shifted = shift_range_text(piece, edit);
        std::string_view kept = piece;
        if (shifted) {
            if (shifted->shift.fate == RangeShift::Fate::Deleted) {
                changed = true;
                continue;
            }
            if (shifted->shift.fate == RangeShift::Fate::Moved) {
                kept = shifted->new_text;
                changed = true;
            }
        }
        if (!out.empty()) out.push_back(' ');
        out += kept;
    }
    if (!changed) return std::nullopt;
    return out;
}

CellShift shift_cell(CellCoord cell, const AxisEdit& edit) {
    const RangeShift s = shift_range(CellRange{cell.row, cell.col, cell.row, cell.col}, edit);
    switch (s.fate) {
        case RangeShift::Fate::Unchanged:
            return {false, cell};
        case RangeShift::Fate::Moved:
            return {true, CellCoord{s.range.first_row, s.range.first_col}};
        case RangeShift::Fate::Deleted:
            break;
    }
    return {true, std::nullopt};
}

}  // namespace belvo::edit
