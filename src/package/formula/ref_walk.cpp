// The reference walk: one pass over the bytes with a pending token (a span of the input,
// never copied). Operators and separators end the token; literals are skipped whole; an ended
// token is read as qualifier and A1 areas and offered to the mapping. Output is built only
// from the first rewrite on, as the input with the rewritten numbers spliced in.
#include "package/formula/ref_walk.hpp"

#include <charconv>

#include "base/cell_error.hpp"
#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_lexer_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// "1E" or "1.25E": a pending number whose exponent sign comes next.
bool is_mantissa_with_e(std::string_view t) {
    if (t.size() < 2 || t[0] < '1' || t[0] > '9' || (t.back() != 'E' && t.back() != 'e')) {
        return false;
    }
    if (t.size() == 2) return true;
    if (t[1] != '.' || t.size() < 4) return false;
    for (std::size_t i = 2; i + 1 < t.size(); ++i) {
        if (!is_ascii_digit(t[i])) return false;
    }
    return true;
}

// Tokens that are literals, never references.
bool is_literal_token(std::string_view t) {
    return t[0] == '"' || t[0] == '#' || t == "TRUE" || t == "FALSE" || is_float_text(t);
}

// The first (or last) `wanted` byte outside quoted names and brackets, or npos.
std::size_t find_top_level(std::string_view s, char wanted, bool last) {
    std::size_t found = npos;
    bool quoted = false;
    std::int64_t brackets = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'' && brackets <= 0) {
            quoted = !quoted;  // a doubled quote toggles twice
        } else if (quoted) {
            continue;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == wanted && brackets <= 0) {
            if (!last) return i;
            found = i;
        }
    }
    return found;
}

RefQualifier read_qualifier(std::string_view written) {
    RefQualifier q{SheetKind::Sheet, written};
    const std::string_view bare = written.starts_with('\'') ? written.substr(1) : written;
    if (bare.starts_with('['))
        q.kind = SheetKind::External;
    else if (written.find(':') != npos)  // no sheet name holds ':'
        q.kind = SheetKind::SheetSpan;
    return q;
}

// One side of an area between ':'s, with the qualifier it may write itself.
struct Piece {
    RefQualifier own;  // kind None when the piece has no qualifier of its own
    RefSide ref;
    const A1Side& side() const { return ref.side; }
    bool usable() const { return ref.side.in_grid && ref.side.shape != A1Shape::Invalid; }
};

void append_column_letters(std::string& out, std::uint32_t column) {
    char buf[8];
    std::size_t n = 0;
    while (column > 0) {
        const std::uint32_t rem = (column - 1) % 26;
        buf[n++] = static_cast<char>('A' + rem);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out.push_back(buf[--n]);
}

void append_decimal(std::string& out, std::uint32_t value) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// Reads one token as qualifier and areas and writes what the mapping makes of it. Output
// goes through a splicer: the input up to an edit is copied once, then the edit.
class Rewriter {
  public:
    Rewriter(std::string_view src, FormulaDialect dialect, AreaMapping map, const void* context,
             std::string& out)
        : src_(src), trim_(dialect == FormulaDialect::Lexer), map_(map), ctx_(context), out_(out) {}

    // Offers the token [begin, end) of the source to the mapping.
    TokenRewrite token(std::size_t begin, std::size_t end);

    bool changed() const { return changed_; }
    // Appends the rest of the source when something changed.
    void finish() {
        if (changed_) out_.append(src_.substr(copied_));
    }

  private:
    void splice(std::size_t at, std::size_t len) {
        out_.append(src_.substr(copied_, at - copied_));
        copied_ = at + len;
        changed_ = true;
    }
    bool write_side(const RefSide& s, const SideEdit& e);
    bool area(const RefQualifier& q, const Piece& a, const Piece* b, bool& ref_error);
    Piece read_piece(std::size_t begin, std::size_t end) const;

    std::string_view src_;
    bool trim_;
    AreaMapping map_;
    const void* ctx_;
    std::string& out_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

Piece Rewriter::read_piece(std::size_t begin, std::size_t end) const {
    if (trim_) {
        while (begin < end && is_lexer_space(src_[begin]))
            ++begin;
        while (end > begin && is_lexer_space(src_[end - 1]))
            --end;
    }
    Piece p;
    std::string_view text = src_.substr(begin, end - begin);
    // A later piece of a range may name its own sheet (Sheet1!A1:Sheet1!B2).
    if (const std::size_t bang = find_top_level(text, '!', true); bang != npos) {
        p.own = read_qualifier(text.substr(0, bang));
        begin += bang + 1;
        text = text.substr(bang + 1);
    }
    p.ref = RefSide{read_a1_side(text), begin};
    return p;
}

bool Rewriter::write_side(const RefSide& s, const SideEdit& e) {
    bool wrote = false;
    if (e.col && s.side.letters_end > s.side.letters_at) {
        splice(s.at + s.side.letters_at, s.side.letters_end - s.side.letters_at);
        append_column_letters(out_, *e.col);
        wrote = true;
    }
    if (e.row && s.side.digits_end > s.side.digits_at) {
        splice(s.at + s.side.digits_at, s.side.digits_end - s.side.digits_at);
        append_decimal(out_, *e.row);
        wrote = true;
    }
    return wrote;
}

// Maps one area; false when it is kept.
bool Rewriter::area(const RefQualifier& q, const Piece& a, const Piece* b, bool& ref_error) {
    RefArea ref;
    ref.qualifier = a.own.kind != SheetKind::None ? a.own : q;
    ref.first = a.ref;
    if (b != nullptr) ref.last = b->ref;
    const AreaEdit edit = map_(ref, ctx_);
    switch (edit.action) {
        case AreaEdit::Action::Keep:
            return false;
        case AreaEdit::Action::RefError:
            ref_error = true;
            return false;
        case AreaEdit::Action::Write: {
            bool wrote = write_side(ref.first, edit.first);
            if (b != nullptr) wrote = write_side(ref.last, edit.last) || wrote;
            return wrote;
        }
    }
    return false;
}

TokenRewrite Rewriter::token(std::size_t begin, std::size_t end) {
    const std::string_view t = src_.substr(begin, end - begin);
    if (t.empty() || is_literal_token(t)) return TokenRewrite::Kept;

    RefQualifier q;
    std::size_t rest = begin;
    if (const std::size_t bang = find_top_level(t, '!', false); bang != npos) {
        q = read_qualifier(t.substr(0, bang));
        rest = begin + bang + 1;
    }

    // Undo point: one area mapped to #REF! turns the whole token into #REF!.
    const std::size_t out_size = out_.size();
    const std::size_t copied = copied_;
    const bool was_changed = changed_;

    bool ref_error = false;
    bool wrote = false;
    // Two pieces of one shape are one area; in a longer chain only cells pair up, each with
    // the next unless that one names a sheet of its own. A lone cell is an area too.
    const std::string_view r = src_.substr(rest, end - rest);
    const std::size_t colon = find_top_level(r, ':', false);
    const bool two = colon != npos && find_top_level(r.substr(colon + 1), ':', false) == npos;
    std::optional<Piece> pending;  // a usable piece waiting for its partner
    for (std::size_t at = rest;;) {
        const std::size_t stop = find_top_level(src_.substr(at, end - at), ':', false);
        const std::size_t piece_end = stop == npos ? end : at + stop;
        const Piece p = read_piece(at, piece_end);
        bool paired = false;
        if (pending) {
            if (p.usable() && p.own.kind == SheetKind::None &&
                p.side().shape == pending->side().shape &&
                (two || p.side().shape == A1Shape::Cell)) {
                wrote = area(q, *pending, &p, ref_error) || wrote;
                paired = true;
            } else if (pending->side().shape == A1Shape::Cell) {
                wrote = area(q, *pending, nullptr, ref_error) || wrote;
            }
            pending.reset();
        }
        if (ref_error) break;
        if (!paired && p.usable()) pending = p;
        if (stop == npos) break;
        at = piece_end + 1;
    }
    if (!ref_error && pending && pending->side().shape == A1Shape::Cell)
        wrote = area(q, *pending, nullptr, ref_error) || wrote;
    if (ref_error) {
        out_.resize(out_size);
        copied_ = copied;
        changed_ = was_changed;
        splice(begin, end - begin);
        out_.append(cell_error_literal(CellErrorKind::Ref));
        return TokenRewrite::RefError;
    }
    return wrote ? TokenRewrite::Rewritten : TokenRewrite::Kept;
}

PackageError lex_error(std::string_view what, std::size_t at) {
    return PackageError::format(cat(what, " at byte ", at));
}

}  // namespace

A1Side read_a1_side(std::string_view text) {
    A1Side s;
    std::size_t i = 0;
    bool leading_dollar = false;
    if (i < text.size() && text[i] == '$') leading_dollar = true, ++i;
    s.letters_at = i;
    while (i < text.size() && is_ascii_letter(text[i]))
        ++i;
    s.letters_end = i;
    bool middle_dollar = false;
    if (i < text.size() && text[i] == '$') middle_dollar = true, ++i;
    s.digits_at = i;
    while (i < text.size() && is_ascii_digit(text[i]))
        ++i;
    s.digits_end = i;
    const std::size_t letters = s.letters_end - s.letters_at;
    const std::size_t digits = s.digits_end - s.digits_at;
    if (i < text.size() || (letters == 0 && digits == 0) || letters > 3) return A1Side{};
    // "A$", and "$$5": a whole row or column carries at most its leading '$'.
    if ((digits == 0 || letters == 0) && middle_dollar) return A1Side{};

    std::uint64_t row = 0;
    if (digits > 0) {
        if (text[s.digits_at] == '0') return A1Side{};
        for (std::size_t k = s.digits_at; k < s.digits_end; ++k) {
            const auto d = static_cast<std::uint64_t>(text[k] - '0');
            if (row > (UINT64_MAX - d) / 10) return A1Side{};
            row = row * 10 + d;
        }
    }
    const std::uint64_t col =
        letters > 0 ? *column_number_unbounded(text.substr(s.letters_at, letters)) : 0;
    s.shape = letters == 0 ? A1Shape::Row : digits == 0 ? A1Shape::Column : A1Shape::Cell;
    s.in_grid = row <= kMaxRows && col <= kMaxCols;
    if (s.in_grid) {
        s.row = static_cast<std::uint32_t>(row);
        s.col = static_cast<std::uint32_t>(col);
    }
    if (s.shape == A1Shape::Row) {
        s.row_absolute = leading_dollar;
    } else {
        s.col_absolute = leading_dollar;
        s.row_absolute = middle_dollar;
    }
    return s;
}

std::size_t formula_quoted_end(std::string_view text, std::size_t open) {
    const char q = text[open];
    std::size_t k = open + 1;
    while (k < text.size()) {
        if (text[k] == q) {
            if (k + 1 < text.size() && text[k + 1] == q) {
                k += 2;
                continue;
            }
            return k + 1;
        }
        ++k;
    }
    return npos;
}

std::size_t formula_bracket_end(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t k = open; k < text.size(); ++k) {
        if (text[k] == '[') ++depth;
        if (text[k] == ']' && --depth == 0) return k + 1;
    }
    return npos;
}

std::string undouble_quotes(std::string_view inner, char quote) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    return out;
}

std::string unquote_sheet_name(std::string_view written) {
    if (written.size() < 2 || written.front() != '\'' || written.back() != '\'')
        return std::string(written);
    return undouble_quotes(written.substr(1, written.size() - 2), '\'');
}

TokenRewrite rewrite_ref_token(std::string_view token, AreaMapping map, const void* context,
                               std::string& out) {
    Rewriter w(token, FormulaDialect::SharedFormula, map, context, out);
    const TokenRewrite result = w.token(0, token.size());
    if (result != TokenRewrite::Kept) w.finish();
    return result;
}

PackageResult<bool> rewrite_formula_refs(std::string_view f, FormulaDialect dialect,
                                         AreaMapping map, const void* context, std::string& out) {
    const bool lexer = dialect == FormulaDialect::Lexer;
    Rewriter w(f, dialect, map, context, out);
    std::size_t token = npos;  // where the pending token starts
    const auto flush = [&](std::size_t at) {
        if (token != npos) w.token(token, at);
        token = npos;
    };
    const auto extend = [&](std::size_t at) {
        if (token == npos) token = at;
    };
    std::int64_t parens = 0, braces = 0;
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (lexer ? is_lexer_space(c) : (c == ' ' || c == '\n')) {
            if (!lexer) {
                flush(i);
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < f.size() && is_lexer_space(f[j]))
                ++j;
            if (token != npos && j < f.size() && f[j] == '(') {
                token = npos;  // a function name, however far from its '('
            } else if (token != npos && ((j < f.size() && f[j] == ':') || f[i - 1] == ':')) {
                // white space around ':' stays inside the range
            } else {
                flush(i);
            }
            i = j;
            continue;
        }
        switch (c) {
            case '%':
            case '&':
            case '*':
            case '/':
            case '=':
            case '^':
            case ',':
            case ';':
                flush(i);
                ++i;
                break;
            case ')':
            case '}':
                flush(i);
                if (lexer && --(c == ')' ? parens : braces) < 0)
                    return std::unexpected(lex_error(cat("unmatched '", c, "'"), i));
                ++i;
                break;
            case '@':
                if (lexer) {
                    flush(i);
                } else {
                    extend(i);
                }
                ++i;
                break;
            case '<':
            case '>': {
                flush(i);
                const bool pair =
                    i + 1 < f.size() && (f[i + 1] == '=' || (c == '<' && f[i + 1] == '>'));
                i += pair ? 2 : 1;
                break;
            }
            case '+':
            case '-':
                if (token != npos && is_mantissa_with_e(f.substr(token, i - token))) {
                    ++i;
                } else {
                    flush(i);
                    ++i;
                }
                break;
            case '(':
            case '{':
                // The pending token names a function (or opens an array): never a reference.
                token = npos;
                if (lexer) ++(c == '(' ? parens : braces);
                ++i;
                break;
            case '"': {
                flush(i);
                const std::size_t end = formula_quoted_end(f, i);
                if (end == npos && lexer)
                    return std::unexpected(lex_error("unterminated string literal", i));
                i = end == npos ? f.size() : end;
                break;
            }
            case '\'':
            case '[': {
                extend(i);
                const std::size_t end =
                    c == '\'' ? formula_quoted_end(f, i) : formula_bracket_end(f, i);
                if (end == npos && lexer)
                    return std::unexpected(lex_error(
                        c == '\'' ? "unterminated quoted sheet name" : "unterminated '['", i));
                i = end == npos ? f.size() : end;
                break;
            }
            case '#': {
                // The eight errors with a binary code are the literals formula text can hold;
                // one ends the pending token, which is copied as it stands.
                const auto kind = leading_cell_error_literal(f.substr(i));
                if (kind && cell_error_info(*kind).binary_code) {
                    token = npos;
                    i += cell_error_literal(*kind).size();
                } else {
                    extend(i);
                    ++i;
                }
                break;
            }
            default:
                extend(i);
                ++i;
                break;
        }
    }
    flush(f.size());
    if (lexer && (parens != 0 || braces != 0))
        return std::unexpected(lex_error(parens != 0 ? "unclosed '('" : "unclosed '{'", f.size()));
    w.finish();
    return w.changed();
}

}  // namespace belvo::package
