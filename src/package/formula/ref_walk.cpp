// The reference walk: one pass over the bytes with a pending token (a span of the input,
// never copied). Operators and separators end the token; literals are skipped whole; an ended
// token is read as qualifier and A1 areas and offered to the mapping. Output is built only
// from the first rewrite on, as the input with the rewritten numbers spliced in.
#include "package/formula/ref_walk.hpp"

#include <charconv>
#include <vector>

#include "base/cell_error.hpp"
#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/reference_text.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// Formula text as a part stores it, decoded as the XML readers decode it, with the stored
// bytes each decoded byte comes from: [begin[i], end[i]). A character reference gives all its
// bytes the whole reference; one that decodes to nothing leaves a gap that stays stored.
struct StoredText {
    std::string_view raw;
    std::string text;
    std::vector<std::size_t> begin, end;

    explicit StoredText(std::string_view stored) : raw(stored) {
        text.reserve(raw.size());
        begin.reserve(raw.size());
        end.reserve(raw.size());
        std::string scratch;
        std::size_t pos = 0;
        for (std::size_t amp = raw.find('&'); amp != npos; amp = raw.find('&', pos)) {
            const std::size_t semi = raw.find(';', amp + 1);
            if (semi == npos) break;
            as_stored(pos, amp);
            const std::string_view piece = raw.substr(amp, semi + 1 - amp);
            const std::string_view decoded = decode_xml_text(piece, scratch);
            // A reference the decoder does not know stays as stored, line ends normalised.
            std::string kept;
            append_lines(kept, piece);
            if (decoded == kept) {
                as_stored(amp, semi + 1);
            } else {
                for (const char c : decoded)
                    push(c, amp, semi + 1);
            }
            pos = semi + 1;
        }
        as_stored(pos, raw.size());
    }

  private:
    void push(char c, std::size_t from, std::size_t to) {
        text.push_back(c);
        begin.push_back(from);
        end.push_back(to);
    }
    // XML's end-of-line handling: CR LF and a lone CR read as LF.
    static void append_lines(std::string& out, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            out.push_back(s[i] == '\r' ? '\n' : s[i]);
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        }
    }
    void as_stored(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (raw[i] == '\r') {
                const std::size_t next = i + 1 < to && raw[i + 1] == '\n' ? i + 2 : i + 1;
                push('\n', i, next);
                i = next - 1;
            } else {
                push(raw[i], i, i + 1);
            }
        }
    }
};

// Reads one token as qualifier and areas and writes what the mapping makes of it. Output
// goes through a splicer: the input up to an edit is copied once, then the edit.
class Rewriter {
  public:
    Rewriter(std::string_view src, AreaMapping map, const void* context, std::string& out,
             const StoredText* stored = nullptr)
        : src_(src),
          raw_(stored ? stored->raw : src),
          stored_(stored),
          map_(map),
          ctx_(context),
          out_(out) {}

    // Offers the token [begin, end) of the source to the mapping, as the shared-formula
    // dialect reads it.
    TokenRewrite token(std::size_t begin, std::size_t end);

    // Offers the operand [begin, end) of the source, which reads as `r`, to the mapping.
    void operand(const ReferenceText& r, std::size_t begin, std::size_t end);

    bool changed() const { return changed_; }
    // Appends the rest of the source when something changed.
    void finish() {
        if (changed_) out_.append(raw_.substr(copied_));
    }

  private:
    // Replaces the read bytes [at, at + len) (len > 0): the stored bytes before them are
    // copied as stored, theirs are left out.
    void splice(std::size_t at, std::size_t len) {
        const std::size_t from = stored_ ? stored_->begin[at] : at;
        out_.append(raw_.substr(copied_, from - copied_));
        copied_ = stored_ ? stored_->end[at + len - 1] : at + len;
        changed_ = true;
    }
    bool write_side(const RefSide& s, const SideEdit& e);
    bool area(const RefQualifier& q, const Piece& a, const Piece* b, bool& ref_error);
    Piece read_piece(std::size_t begin, std::size_t end) const;

    std::string_view src_;
    std::string_view raw_;      // the bytes copied to the output
    const StoredText* stored_;  // where each read byte lies in them; none when the same
    AreaMapping map_;
    const void* ctx_;
    std::string& out_;
    std::size_t copied_ = 0;  // into raw_
    bool changed_ = false;
};

Piece Rewriter::read_piece(std::size_t begin, std::size_t end) const {
    Piece p;
    std::string_view text = src_.substr(begin, end - begin);
    // A later piece of a range may name its own sheet (Sheet1!A1:Sheet1!B2).
    if (const std::size_t bang = find_outside_quotes(text, '!', true); bang != npos) {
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

void Rewriter::operand(const ReferenceText& r, std::size_t begin, std::size_t end) {
    const bool external =
        r.kind == ReferenceText::Kind::External && r.area.reading == A1AreaText::Reading::Area;
    if (r.kind != ReferenceText::Kind::Area && !external) return;
    RefArea ref;
    ref.qualifier = r.qualifier;
    ref.first = r.area.first;
    ref.first.at += begin;
    if (r.area.is_range()) {
        ref.last = r.area.last;
        ref.last.at += begin;
    }
    const AreaEdit edit = map_(ref, ctx_);
    switch (edit.action) {
        case AreaEdit::Action::Keep:
            return;
        case AreaEdit::Action::RefError:
            splice(begin, end - begin);
            out_.append(cell_error_literal(CellErrorKind::Ref));
            return;
        case AreaEdit::Action::Write:
            write_side(ref.first, edit.first);
            if (ref.is_range()) write_side(ref.last, edit.last);
            return;
    }
}

TokenRewrite Rewriter::token(std::size_t begin, std::size_t end) {
    const std::string_view t = src_.substr(begin, end - begin);
    if (t.empty() || is_literal_token(t)) return TokenRewrite::Kept;

    RefQualifier q;
    std::size_t rest = begin;
    if (const std::size_t bang = find_outside_quotes(t, '!', false); bang != npos) {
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
    const std::size_t colon = find_outside_quotes(r, ':', false);
    const bool two = colon != npos && find_outside_quotes(r.substr(colon + 1), ':', false) == npos;
    std::optional<Piece> pending;  // a usable piece waiting for its partner
    for (std::size_t at = rest;;) {
        const std::size_t stop = find_outside_quotes(src_.substr(at, end - at), ':', false);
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

}  // namespace

std::size_t find_outside_quotes(std::string_view s, char wanted, bool last) {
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
    Rewriter w(token, map, context, out);
    const TokenRewrite result = w.token(0, token.size());
    if (result != TokenRewrite::Kept) w.finish();
    return result;
}

namespace {

// The shared-formula dialect: the byte tokenizer, which reads every text.
void walk_shared_formula(std::string_view f, Rewriter& w) {
    std::size_t token = npos;  // where the pending token starts
    // A token right after "#N/" is left as written: rewritten to start with A, it would read
    // as the literal #N/A (which this dialect finds anywhere) and what follows.
    std::size_t glued = npos;
    const auto flush = [&](std::size_t at) {
        if (token != npos && token != glued) w.token(token, at);
        if (token != npos && at < f.size() && f[at] == '/' &&
            f.substr(token, at - token).ends_with("#N"))
            glued = at + 1;
        token = npos;
    };
    const auto extend = [&](std::size_t at) {
        if (token == npos) token = at;
    };
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        switch (c) {
            case ' ':
            case '\n':
            case '%':
            case '&':
            case '*':
            case '/':
            case '=':
            case '^':
            case ',':
            case ';':
            case ')':
            case '}':
                flush(i);
                ++i;
                break;
            case '@':
                extend(i);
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
                if (token == npos || !is_mantissa_with_e(f.substr(token, i - token))) flush(i);
                ++i;
                break;
            case '(':
            case '{':
                // The pending token names a function (or opens an array): never a reference.
                token = npos;
                ++i;
                break;
            case '"': {
                flush(i);
                const std::size_t end = formula_quoted_end(f, i);
                i = end == npos ? f.size() : end;
                break;
            }
            case '\'':
            case '[': {
                extend(i);
                const std::size_t end =
                    c == '\'' ? formula_quoted_end(f, i) : formula_bracket_end(f, i);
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
}

// The lexer's dialect: each operand as the parser takes it.
PackageResult<void> walk_tokens(std::string_view text, Rewriter& w) {
    return for_each_operand(text, [&](const FormulaOperand& op) {
        if (!op.call && !op.glued) w.operand(op.reading, op.begin, op.end);
    });
}

PackageResult<bool> walk(std::string_view f, FormulaDialect dialect, Rewriter& w) {
    if (dialect == FormulaDialect::Lexer) {
        BELVO_CHECK(walk_tokens(f, w));
    } else {
        walk_shared_formula(f, w);
    }
    w.finish();
    return w.changed();
}

}  // namespace

PackageResult<bool> rewrite_formula_refs(std::string_view f, FormulaDialect dialect,
                                         AreaMapping map, const void* context, std::string& out) {
    Rewriter w(f, map, context, out);
    return walk(f, dialect, w);
}

PackageResult<bool> rewrite_stored_formula_refs(std::string_view stored, FormulaDialect dialect,
                                                AreaMapping map, const void* context,
                                                std::string& out) {
    if (stored.find('&') == npos && stored.find('\r') == npos)
        return rewrite_formula_refs(stored, dialect, map, context, out);
    const StoredText text(stored);
    Rewriter w(text.text, map, context, out, &text);
    return walk(text.text, dialect, w);
}

PackageResult<std::optional<std::string>> edit_stored_formula(std::string_view stored,
                                                              const DecodedEdits& find) {
    if (stored.find('&') == npos && stored.find('\r') == npos) {
        auto edits = BELVO_TRY(find(stored));
        if (edits.empty()) return std::optional<std::string>();
        return std::optional<std::string>(splice_bytes(stored, edits));
    }
    const StoredText text(stored);
    auto edits = BELVO_TRY(find(text.text));
    if (edits.empty()) return std::optional<std::string>();
    for (ByteEdit& e : edits) {
        const std::size_t from = e.offset < text.text.size() ? text.begin[e.offset] : stored.size();
        const std::size_t to = e.length == 0 ? from : text.end[e.offset + e.length - 1];
        e.offset = from;
        e.length = to - from;
    }
    return std::optional<std::string>(splice_bytes(stored, edits));
}

}  // namespace belvo::package
