// Range text outside formulas under row and column shifts, and range moves' destinations
// (see range_text.hpp).
#include "edit/range_text.hpp"

#include <algorithm>

#include "base/grid.hpp"
#include "package/formula/lexical.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::A1Shape;
using package::A1Side;

// The side as the writer writes a reference token.
write::AnchoredRef anchored(const A1Side& side) {
    switch (side.shape) {
        case A1Shape::Row:
            return write::AnchoredRow{side.row, side.row_absolute};
        case A1Shape::Column:
            return write::AnchoredColumn{side.col, side.col_absolute};
        default:
            return write::AnchoredCell{side.row, side.col, side.row_absolute, side.col_absolute};
    }
}

}  // namespace

SpanShift shift_span_with(std::uint32_t first, std::uint32_t last, const AxisEdit& edit,
                          DeletePolicy policy) {
    // Values of the grid lie below `limit`.
    const std::uint64_t limit = edit.is_column ? kMaxCols : kMaxRows;
    const std::uint64_t at = edit.first;
    if (edit.delta >= 0) {
        const SpanShift moved = shift_span(first, last, edit);
        if (moved.fate != SpanShift::Fate::PastGrid) return moved;
        if (policy != DeletePolicy::Collapse) return {SpanShift::Fate::Deleted, 0, 0};
        const auto edge = static_cast<std::uint32_t>(limit - 1);
        return {SpanShift::Fate::Moved, edge, edge};
    }
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta);
    const std::uint64_t end = at + std::min<std::uint64_t>(n, limit + 1);
    const bool first_in = first >= at && first < end;
    const bool last_in = last >= at && last < end;
    if (first_in && last_in) {
        if (policy != DeletePolicy::Collapse) return {SpanShift::Fate::Deleted, 0, 0};
        // The row or column before the band; the first when the band starts the grid.
        const auto before = static_cast<std::uint32_t>(at == 0 ? 0 : at - 1);
        if (before == first && before == last) return {SpanShift::Fate::Unchanged, first, last};
        return {SpanShift::Fate::Moved, before, before};
    }
    if (first_in && policy == DeletePolicy::Strict) return {SpanShift::Fate::Deleted, 0, 0};
    return shift_span(first, last, edit);
}

RefShift shift_ref_text(std::string_view text, const AxisEdit& edit, DeletePolicy policy) {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
        return {};
    A1Side first = package::read_a1_side(text.substr(0, colon));
    A1Side last =
        colon == std::string_view::npos ? first : package::read_a1_side(text.substr(colon + 1));
    if (first.shape == A1Shape::Invalid || !first.in_grid || !last.in_grid ||
        last.shape != first.shape) {
        return {};
    }
    // A cell names both axes; whole rows only rows, whole columns only columns.
    if (first.shape == (edit.is_column ? A1Shape::Row : A1Shape::Column)) return {};
    // The text's numbers count from 1; a reference of the grid has no 0 on the edit's axis.
    const auto value = [&](const A1Side& s) { return (edit.is_column ? s.col : s.row) - 1; };
    const std::uint32_t a = value(first);
    const std::uint32_t b = value(last);
    if (colon != std::string_view::npos && spans_axis(std::min(a, b), std::max(a, b), edit))
        return {};
    const SpanShift moved = shift_span_with(std::min(a, b), std::max(a, b), edit, policy);
    if (moved.fate == SpanShift::Fate::Unchanged) return {};
    if (moved.fate == SpanShift::Fate::Deleted) return {RefShift::Fate::Deleted, {}};
    const auto set = [&](A1Side& s, std::uint32_t v) { (edit.is_column ? s.col : s.row) = v + 1; };
    set(first, a <= b ? moved.first : moved.last);
    set(last, a <= b ? moved.last : moved.first);
    std::string out = write::format_anchored_cell_ref(anchored(first));
    if (colon != std::string_view::npos) {
        out.push_back(':');
        out += write::format_anchored_cell_ref(anchored(last));
    }
    if (out == text) return {};
    return {RefShift::Fate::Replaced, std::move(out)};
}

std::optional<std::string> shift_ref_list(std::string_view list, const AxisEdit& edit,
                                          DeletePolicy policy, bool drop_deleted) {
    std::string out;
    bool changed = false;
    bool any = false;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view piece = list.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        RefShift shifted = shift_ref_text(piece, edit, policy);
        if (shifted.fate == RefShift::Fate::Deleted && drop_deleted) {
            changed = true;
            continue;
        }
        if (any) out.push_back(' ');
        any = true;
        if (shifted.fate == RefShift::Fate::Replaced) {
            out += shifted.text;
            changed = true;
        } else {
            out += piece;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

std::optional<CellRange> move_destination(const RangeMove& move) {
    const CellRange& s = move.source;
    if (s.first_row > s.last_row || s.first_col > s.last_col || s.last_row >= kMaxRows ||
        s.last_col >= kMaxCols)
        return std::nullopt;
    // Distances past the grid's size leave it whatever the corner; the bound keeps the
    // sums below from overflowing.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    if (move.rows > kFar || move.rows < -kFar || move.cols > kFar || move.cols < -kFar)
        return std::nullopt;
    const std::int64_t top = std::int64_t{s.first_row} + move.rows;
    const std::int64_t bottom = std::int64_t{s.last_row} + move.rows;
    const std::int64_t left = std::int64_t{s.first_col} + move.cols;
    const std::int64_t right = std::int64_t{s.last_col} + move.cols;
    if (top < 0 || left < 0 || bottom >= kMaxRows || right >= kMaxCols) return std::nullopt;
    return CellRange{static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(left),
                     static_cast<std::uint32_t>(bottom), static_cast<std::uint32_t>(right)};
}

}  // namespace belvo::edit
