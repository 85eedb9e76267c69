// Operand text read as the formula parser reads it: the sheet qualifier up to the first '!'
// outside quotes and brackets, then an area, a table reference or a name.
#include "package/formula/reference_text.hpp"

#include "base/text.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// `s` without white space at either end. Most operands have none: ends that are ASCII other
// than white space say so without decoding.
std::string_view trimmed(std::string_view s) {
    const auto plain = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && !is_white_space(b);
    };
    if (s.empty() || (plain(s.front()) && plain(s.back()))) return s;
    return trim_white_space(s);
}

// `part` trimmed, and where it starts in `whole`.
std::size_t trimmed_at(std::string_view whole, std::string_view& part) {
    part = trimmed(part);
    return static_cast<std::size_t>(part.data() - whole.data());
}

// One enclosing pair of brackets removed (when longer than one byte), trimmed on both sides.
std::string_view strip_brackets(std::string_view piece) {
    piece = trim_white_space(piece);
    if (piece.size() > 1 && piece.front() == '[' && piece.back() == ']')
        piece = trim_white_space(piece.substr(1, piece.size() - 2));
    return piece;
}

// The offset of the first `wanted` byte at bracket depth 0, or npos.
std::size_t find_at_depth_zero(std::string_view s, char wanted) {
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '[')
            ++depth;
        else if (s[i] == ']')
            --depth;
        else if (s[i] == wanted && depth == 0)
            return i;
    }
    return npos;
}

std::optional<StructuredItem> special_item(std::string_view word) {
    std::string w(word);
    for (char& c : w)
        c = ascii_lower(c);
    if (w == "all") return StructuredItem::All;
    if (w == "data") return StructuredItem::Data;
    if (w == "headers") return StructuredItem::Headers;
    if (w == "totals") return StructuredItem::Totals;
    if (w == "this row") return StructuredItem::ThisRow;
    return std::nullopt;
}

// `text` holds an A1 area, a table reference or a name, after the qualifier `q` (its kind
// None, Sheet or SheetSpan), at `at` in the operand.
void read_rest(ReferenceText& r, std::string_view text, std::size_t at) {
    r.rest = text;
    r.area = read_a1_area(text);
    r.area.first.at += at;
    if (r.area.is_range()) r.area.last.at += at;
    switch (r.area.reading) {
        case A1AreaText::Reading::Area:
            r.kind = ReferenceText::Kind::Area;
            return;
        case A1AreaText::Reading::OutOfGrid:
            r.kind = ReferenceText::Kind::OutOfGrid;
            return;
        case A1AreaText::Reading::NotA1:
            break;
    }
    if (r.qualifier.kind == SheetKind::SheetSpan) return;
    if (text.find('[') != npos) {
        r.structured = read_structured_reference(text);
        if (r.structured) r.kind = ReferenceText::Kind::Structured;
        return;
    }
    r.kind = ReferenceText::Kind::Name;
}

}  // namespace

A1AreaText read_a1_area(std::string_view text) {
    using Reading = A1AreaText::Reading;
    A1AreaText out;
    std::string_view t = text;
    const std::size_t t_at = trimmed_at(text, t);
    const std::size_t colon = t.find(':');
    if (colon == npos) {
        const A1Side s = read_a1_side(t);
        if (s.shape != A1Shape::Cell) return out;
        out.reading = s.in_grid ? Reading::Area : Reading::OutOfGrid;
        out.first = RefSide{s, t_at};
        return out;
    }
    std::string_view a_text = t.substr(0, colon);
    std::string_view b_text = t.substr(colon + 1);
    const std::size_t a_at = trimmed_at(text, a_text);
    const std::size_t b_at = trimmed_at(text, b_text);
    const A1Side a = read_a1_side(a_text);
    const A1Side b = read_a1_side(b_text);
    if (a.shape != A1Shape::Invalid && !a.in_grid) {
        out.reading = Reading::OutOfGrid;
        return out;
    }
    if (b.shape != A1Shape::Invalid && b.in_grid) {
        if (a.shape != b.shape) return out;
        out.reading = Reading::Area;
        out.first = RefSide{a, a_at};
        out.last = RefSide{b, b_at};
        return out;
    }
    if (b.shape != A1Shape::Invalid) out.reading = Reading::OutOfGrid;
    return out;
}

std::optional<StructuredText> read_structured_reference(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == npos || text.empty() || text.back() != ']') return std::nullopt;
    StructuredText out;
    out.table = std::string(trim_white_space(text.substr(0, open)));
    if (out.table.empty() || text.size() - 1 < open + 1) return std::nullopt;
    std::string_view inner = text.substr(open + 1, text.size() - 1 - (open + 1));
    for (;;) {
        const std::size_t comma = find_at_depth_zero(inner, ',');
        std::string_view piece = trim_white_space(inner.substr(0, comma));
        if (!piece.empty()) {
            if (const std::size_t colon = find_at_depth_zero(piece, ':'); colon != npos) {
                out.columns.push_back(
                    ColumnSpec{std::string(strip_brackets(piece.substr(0, colon))),
                               std::string(strip_brackets(piece.substr(colon + 1)))});
            } else {
                bool skip = false;
                if (piece.front() == '@') {
                    out.items.push_back(StructuredItem::ThisRow);
                    piece = trim_white_space(piece.substr(1));
                    skip = piece.empty();
                }
                if (!skip) piece = strip_brackets(piece);
                if (!skip && !piece.empty()) {
                    if (piece.front() == '#') {
                        const auto item = special_item(piece.substr(1));
                        if (!item) return std::nullopt;
                        out.items.push_back(*item);
                    } else {
                        out.columns.push_back(ColumnSpec{std::string(piece), std::nullopt});
                    }
                }
            }
        }
        if (comma == npos) break;
        inner.remove_prefix(comma + 1);
    }
    return out;
}

std::pair<std::string_view, std::string_view> ReferenceText::sheet_span() const {
    const std::string_view names = sheet;
    const std::size_t colon = names.find(':');
    if (colon == npos) return {trim_white_space(names), {}};
    return {trim_white_space(names.substr(0, colon)), trim_white_space(names.substr(colon + 1))};
}

ReferenceText read_reference_text(std::string_view text) {
    ReferenceText r;
    std::string_view t = text;
    const std::size_t t_at = trimmed_at(text, t);
    if (t.empty()) return r;
    const std::size_t bang = find_outside_quotes(t, '!');
    if (bang == npos) {
        if (t.find('[') != npos) {
            r.rest = t;
            r.structured = read_structured_reference(t);
            if (r.structured) r.kind = ReferenceText::Kind::Structured;
            return r;
        }
        read_rest(r, t, t_at);
        return r;
    }
    std::string_view written = t.substr(0, bang);
    std::string_view rest = t.substr(bang + 1);
    const std::size_t rest_at = trimmed_at(text, rest);
    written = trimmed(written);
    r.sheet = unquote_sheet_name(written);
    if (r.sheet.empty() || rest.empty()) return r;
    r.qualifier = RefQualifier{SheetKind::Sheet, written};
    if (r.sheet.front() == '[') {
        if (r.sheet.find(']') == npos) return r;
        r.qualifier.kind = SheetKind::External;
        r.kind = ReferenceText::Kind::External;
        r.rest = rest;
        r.area = read_a1_area(rest);
        r.area.first.at += rest_at;
        if (r.area.is_range()) r.area.last.at += rest_at;
        return r;
    }
    if (r.sheet.find(':') != npos) r.qualifier.kind = SheetKind::SheetSpan;
    read_rest(r, rest, rest_at);
    return r;
}

PackageResult<void> for_each_operand(std::string_view text,
                                     const std::function<void(const FormulaOperand&)>& visit,
                                     FormulaTokenPolicy policy) {
    const std::size_t lead = static_cast<std::size_t>(trim_white_space(text).data() - text.data());
    // The walk runs once per formula, often over many formulas: one buffer a thread.
    thread_local std::vector<FormulaToken> buffer;
    std::vector<FormulaToken> t = std::move(buffer);
    if (const auto read = tokenize_formula_into(text.substr(lead), t, policy); !read) {
        FormulaTokenError e = read.error();
        e.start += lead;
        e.end += lead;
        buffer = std::move(t);
        return std::unexpected(PackageError::format(describe(e, text)));
    }
    for (FormulaToken& token : t) {
        token.start += lead;
        token.end += lead;
    }
    const auto kind = [&](std::size_t k) {
        return k < t.size() ? std::optional<FormulaTokenKind>(t[k].kind) : std::nullopt;
    };
    // A name that is no call, or a number.
    const auto operand = [&](std::size_t k) {
        return kind(k) == FormulaTokenKind::Number ||
               (kind(k) == FormulaTokenKind::Name && kind(k + 1) != FormulaTokenKind::LeftParen);
    };
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != FormulaTokenKind::Name && t[k].kind != FormulaTokenKind::Number) continue;
        FormulaOperand op;
        const bool touching = k >= 1 && t[k].start == t[k - 1].end;
        op.glued = touching && (t[k - 1].kind == FormulaTokenKind::Number ||
                                (k >= 2 && t[k - 1].kind == FormulaTokenKind::Slash &&
                                 t[k - 1].start == t[k - 2].end &&
                                 equals_ignoring_ascii_case(t[k - 2].text(text), "#N")));
        if (t[k].kind == FormulaTokenKind::Name && !operand(k)) {
            op.call = true;
            op.begin = t[k].start;
            op.end = t[k].end;
            visit(op);
            continue;
        }
        if (!operand(k)) continue;
        if (kind(k + 1) == FormulaTokenKind::Colon && operand(k + 2)) {
            op.begin = t[k].start;
            op.end = t[k + 2].end;
            op.reading = read_reference_text(text.substr(op.begin, op.end - op.begin));
            if (op.reading.joins()) {
                visit(op);
                k += 2;
                continue;
            }
        }
        if (t[k].kind != FormulaTokenKind::Name) continue;
        op.begin = t[k].start;
        op.end = t[k].end;
        op.reading = read_reference_text(t[k].text(text));
        visit(op);
    }
    buffer = std::move(t);
    return {};
}

}  // namespace belvo::package
