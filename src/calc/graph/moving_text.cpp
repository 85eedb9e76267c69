// Filled formulas recognised by their text (see moving_text.hpp).
#include "calc/graph/moving_text.hpp"

#include <algorithm>
#include <optional>

#include "base/grid.hpp"
#include "calc/refs.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::calc {

namespace {

// The cell side `s` of an area read from `text` at `at`; none for letters of mixed case,
// which a moved cell's letters could not be written in.
std::optional<CellPart> cell_part(std::string_view text, std::size_t at,
                                  const package::RefSide& s) {
    const package::A1Side& side = s.side;
    if (side.shape != package::A1Shape::Cell) return std::nullopt;
    const std::size_t from = at + s.at;
    const std::string_view letters =
        text.substr(from + side.letters_at, side.letters_end - side.letters_at);
    const bool upper = std::ranges::all_of(letters, [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool lower = std::ranges::all_of(letters, [](char c) { return c >= 'a' && c <= 'z'; });
    if (!upper && !lower) return std::nullopt;
    CellPart p;
    p.begin = static_cast<std::uint32_t>(from);
    p.digits = static_cast<std::uint32_t>(from + side.digits_at);
    p.end = static_cast<std::uint32_t>(from + side.digits_end);
    p.row = side.row - 1;
    p.col = side.col - 1;
    p.row_absolute = side.row_absolute;
    p.col_absolute = side.col_absolute;
    p.lower = lower;
    return p;
}

}  // namespace

// The parts of the moving references of `tree`, parsed from `text` at the node spans.
MovingText moving_text_of(const Expr& tree, std::string_view text) {
    MovingText out;
    for (NodeId id = 0; id < tree.size(); ++id) {
        const ExprNode& n = tree.node(id);
        if (n.kind != ExprKind::Ref) continue;
        const Reference& ref = tree.reference(n);
        const A1Area* area = nullptr;
        if (const auto* local = std::get_if<LocalAreaRef>(&ref)) area = &local->area;
        if (const auto* other = std::get_if<SheetAreaRef>(&ref)) area = &other->area;
        if (const auto* span = std::get_if<SheetSpanRef>(&ref)) area = &span->area;
        if (area == nullptr) continue;
        const auto* cell = std::get_if<A1Cell>(area);
        const auto* range = std::get_if<A1Range>(area);
        if (cell == nullptr && range == nullptr) continue;
        if (n.end > text.size() || n.start > n.end) return out;
        // The area follows the sheet's '!' (an area holds none).
        std::size_t at = n.start;
        const std::string_view span = text.substr(n.start, n.end - n.start);
        if (const std::size_t bang = span.rfind('!'); bang != std::string_view::npos)
            at += bang + 1;
        // The text must read as the very area the parser found, corners ordered as it orders
        // them.
        const package::A1AreaText read = package::read_a1_area(text.substr(at, n.end - at));
        if (read.reading != package::A1AreaText::Reading::Area || a1_area_of(read) != *area)
            return out;
        const auto a = cell_part(text, at, read.first);
        if (!a) return out;
        if (cell != nullptr) {
            out.parts.push_back(*a);
            continue;
        }
        const auto b = cell_part(text, at, read.last);
        if (!b) return out;
        CellPart pa = *a;
        pa.other = static_cast<std::int32_t>(out.parts.size() + 1);
        out.parts.push_back(pa);
        out.parts.push_back(*b);
    }
    std::ranges::sort(out.parts, {}, &CellPart::begin);
    // Re-point range corners after the sort.
    for (std::size_t i = 0; i + 1 < out.parts.size(); ++i)
        if (out.parts[i].other >= 0) out.parts[i].other = static_cast<std::int32_t>(i + 1);
    for (std::size_t i = 0; i + 1 < out.parts.size(); ++i)
        if (out.parts[i].end > out.parts[i + 1].begin) return out;
    out.usable = true;
    return out;
}

// Whether `text` is the shape's text (`anchor`) with its moving cells moved by (dr, dc); a
// range must keep the order of its corners, which the parser would otherwise swap. Runs once
// for nearly every formula filled down: each moved cell's letters are written into a small
// buffer and its row read in place, with no allocation.
bool is_moved_text(std::string_view text, std::string_view anchor, const MovingText& moving,
                   std::int64_t dr, std::int64_t dc) {
    if (!moving.usable) return false;
    std::size_t from = 0;  // in anchor
    std::size_t at = 0;    // in text
    const auto same = [&](const char* bytes, std::size_t n) {
        if (text.size() - at < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (text[at + i] != bytes[i]) return false;
        at += n;
        return true;
    };
    const auto& parts = moving.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CellPart& p = parts[i];
        const std::int64_t row = p.row_absolute ? p.row : p.row + dr;
        const std::int64_t col = p.col_absolute ? p.col : p.col + dc;
        if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxCols) return false;
        if (p.other >= 0) {
            const CellPart& q = parts[static_cast<std::size_t>(p.other)];
            const std::int64_t qrow = q.row_absolute ? q.row : q.row + dr;
            const std::int64_t qcol = q.col_absolute ? q.col : q.col + dc;
            // The parser takes the first corner's row (column) unless the second's is
            // smaller: the text read so must take the same corner the shape's did.
            if ((p.row <= q.row) != (row <= qrow) || (p.col <= q.col) != (col <= qcol))
                return false;
        }
        if (col == p.col) {
            // The column's text stays: the anchor's bytes up to the row's digits.
            if (!same(anchor.data() + from, p.digits - from)) return false;
        } else {
            // "$", up to three letters, "$", written for the moved column: by hand, as
            // column_letters would build a string for each moved cell.
            if (!same(anchor.data() + from, p.begin - from)) return false;
            char head[5];
            std::size_t len = 0;
            if (p.col_absolute) head[len++] = '$';
            const char a = p.lower ? 'a' : 'A';
            const auto c = static_cast<std::uint32_t>(col);
            if (c >= 702) head[len++] = static_cast<char>(a + (c - 702) / 676);
            if (c >= 26)
                head[len++] = static_cast<char>(a + (c >= 702 ? (c - 702) / 26 % 26 : c / 26 - 1));
            head[len++] = static_cast<char>(a + c % 26);
            if (p.row_absolute) head[len++] = '$';
            if (!same(head, len)) return false;
        }
        if (row == p.row) {
            // The row's digits stay too: they are compared with the bytes that follow.
            from = p.digits;
            continue;
        }
        // The digits written for the row, none more (the anchor's text goes on with no
        // digit after a cell) and no leading zero.
        if (at == text.size() || text[at] == '0') return false;
        std::uint32_t read = 0;
        std::size_t k = at;
        for (; k < text.size() && k - at < 8; ++k) {
            const auto digit = static_cast<std::uint32_t>(text[k] - '0');
            if (digit > 9) break;
            read = read * 10 + digit;
        }
        if (read != static_cast<std::uint32_t>(row) + 1) return false;
        at = k;
        from = p.end;
    }
    return same(anchor.data() + from, anchor.size() - from) && at == text.size();
}

}  // namespace belvo::calc
