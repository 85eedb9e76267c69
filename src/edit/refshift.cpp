// Reference shifts of the editor: the row and column mapping of the formula walk, sheet-aware,
// and the range-text moves of a range move.
#include "edit/refshift.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/scan/a1.hpp"

namespace belvo::edit {

namespace {

using package::A1Shape;
using package::AreaEdit;
using package::RefArea;
using package::SheetKind;

struct ShiftContext {
    AxisEdit edit;
    std::string_view edited_sheet;
    bool on_edited_sheet = false;  // the formula lives on the edited sheet

    bool names_edited_sheet(std::string_view written) const {
        if (!written.starts_with('\'')) return equals_ignoring_case(written, edited_sheet);
        return equals_ignoring_case(package::unquote_sheet_name(written), edited_sheet);
    }
};

AreaEdit shift_area(const RefArea& area, const ShiftContext& ctx) {
    AreaEdit edit;
    switch (area.qualifier.kind) {
        case SheetKind::None:
            if (!ctx.on_edited_sheet) return edit;
            break;
        case SheetKind::Sheet:
            if (!ctx.names_edited_sheet(area.qualifier.written)) return edit;
            break;
        case SheetKind::SheetSpan:
        case SheetKind::External:
            return edit;
    }
    const bool cols = ctx.edit.is_column;
    const A1Shape shape = area.first.side.shape;
    if (shape == (cols ? A1Shape::Row : A1Shape::Column)) return edit;

    // The text's numbers count from 1; an area of the grid has no 0 on the edit's axis.
    const auto value = [&](const package::A1Side& s) { return (cols ? s.col : s.row) - 1; };
    const std::uint32_t a = value(area.first.side);
    const std::uint32_t b = area.is_range() ? value(area.last.side) : a;
    const std::uint32_t lo = std::min(a, b);
    const std::uint32_t hi = std::max(a, b);
    if (area.is_range() && spans_axis(lo, hi, ctx.edit)) return edit;
    const SpanShift moved = shift_span(lo, hi, ctx.edit);
    switch (moved.fate) {
        case SpanShift::Fate::Unchanged:
            return edit;
        case SpanShift::Fate::Deleted:
        case SpanShift::Fate::PastGrid:
            edit.action = AreaEdit::Action::RefError;
            return edit;
        case SpanShift::Fate::Moved:
            break;
    }
    // A range written backwards stays backwards: each side keeps its end of the span.
    const std::uint32_t new_a = a <= b ? moved.first : moved.last;
    const std::uint32_t new_b = a <= b ? moved.last : moved.first;
    const auto set = [&](package::SideEdit& side, std::uint32_t was, std::uint32_t now) {
        if (was == now) return;
        (cols ? side.col : side.row) = now + 1;
    };
    edit.action = AreaEdit::Action::Write;
    set(edit.first, a, new_a);
    if (area.is_range()) set(edit.last, b, new_b);
    return edit;
}

}  // namespace

SpanShift shift_span(std::uint32_t first, std::uint32_t last, const AxisEdit& edit) {
    // Values of the grid lie below `limit`.
    const std::uint64_t limit = edit.is_column ? kMaxCols : kMaxRows;
    const std::uint64_t at = edit.first;
    SpanShift out{SpanShift::Fate::Unchanged, first, last};
    if (edit.delta > 0) {
        // Past the grid's size every moved value leaves it; the clamp keeps the sums small.
        const std::uint64_t n = std::min<std::uint64_t>(edit.delta, limit + 1);
        const std::uint64_t f = first >= at ? first + n : first;
        const std::uint64_t l = last >= at ? last + n : last;
        if (l == last) return out;
        if (f >= limit) return {SpanShift::Fate::PastGrid, 0, 0};
        // A last value pushed past the grid stays on its edge.
        const std::uint64_t held = std::min(l, limit - 1);
        if (f == first && held == last) return out;
        return {SpanShift::Fate::Moved, static_cast<std::uint32_t>(f),
                static_cast<std::uint32_t>(held)};
    }
    if (edit.delta == 0) return out;
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta);
    // The first value after the band.
    const std::uint64_t end = at + std::min<std::uint64_t>(n, limit + 1);
    const auto in_band = [&](std::uint64_t v) { return v >= at && v < end; };
    if (in_band(first) && in_band(last)) return {SpanShift::Fate::Deleted, 0, 0};
    const auto after = [&](std::uint64_t v, std::uint64_t band_value) {
        return v < at ? v : v >= end ? v - (end - at) : band_value;
    };
    const std::uint64_t f = after(first, at);
    // A last value inside the band has a first before it, so the band starts past 0.
    const std::uint64_t l = after(last, at - 1);
    if (f == first && l == last) return out;
    return {SpanShift::Fate::Moved, static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(l)};
}

bool spans_axis(std::uint32_t first, std::uint32_t last, const AxisEdit& edit) {
    return first == 0 && last == (edit.is_column ? kMaxCols : kMaxRows) - 1;
}

namespace {

package::PackageResult<std::optional<std::string>> shift(
    std::string_view text, bool stored, std::optional<std::string_view> formula_sheet,
    std::string_view edited_sheet, const AxisEdit& edit) {
    ShiftContext ctx{edit, edited_sheet,
                     formula_sheet && equals_ignoring_case(*formula_sheet, edited_sheet)};
    std::string out;
    const auto walk = stored ? package::rewrite_stored_formula_refs : package::rewrite_formula_refs;
    if (!BELVO_TRY(walk(text, [&](const RefArea& area) { return shift_area(area, ctx); }, out)))
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
}

}  // namespace

package::PackageResult<std::optional<std::string>> shift_formula_refs(
    std::string_view formula, std::optional<std::string_view> formula_sheet,
    std::string_view edited_sheet, const AxisEdit& edit) {
    return shift(formula, false, formula_sheet, edited_sheet, edit);
}

package::PackageResult<std::optional<std::string>> shift_stored_formula_refs(
    std::string_view stored, std::optional<std::string_view> formula_sheet,
    std::string_view edited_sheet, const AxisEdit& edit) {
    return shift(stored, true, formula_sheet, edited_sheet, edit);
}

std::optional<std::string> translate_ref_if_inside(std::string_view ref, const RangeMove& move) {
    const auto range = package::parse_a1_reference(ref);
    if (!range) return std::nullopt;
    const CellRange& s = move.source;
    if (range->first_row < s.first_row || range->last_row > s.last_row ||
        range->first_col < s.first_col || range->last_col > s.last_col)
        return std::nullopt;
    const std::int64_t top = std::int64_t{range->first_row} + move.rows;
    const std::int64_t bottom = std::int64_t{range->last_row} + move.rows;
    const std::int64_t left = std::int64_t{range->first_col} + move.cols;
    const std::int64_t right = std::int64_t{range->last_col} + move.cols;
    if (top < 0 || left < 0 || bottom >= kMaxRows || right >= kMaxCols)
        internal_failure("translate_ref_if_inside: a move whose destination leaves the grid");
    std::string text = package::a1_range_text(
        CellRange{static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(left),
                  static_cast<std::uint32_t>(bottom), static_cast<std::uint32_t>(right)});
    if (text == ref) return std::nullopt;
    return text;
}

std::optional<std::string> translate_sqref_if_inside(std::string_view list, const RangeMove& move) {
    std::string out;
    bool moved = false;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view piece = list.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        if (auto shifted = translate_ref_if_inside(piece, move)) {
            out += *shifted;
            moved = true;
        } else {
            out += piece;
        }
    }
    if (!moved) return std::nullopt;
    return out;
}

}  // namespace belvo::edit
