// Byte walks over formula text that need no tokens: quoted and bracketed runs skipped whole,
// an A1 side read in one pass with its number checked against 64 bits before the grid.
#include "package/formula/lexical.hpp"

#include "base/grid.hpp"
#include "base/text.hpp"

namespace belvo::package {

namespace {
constexpr std::size_t npos = std::string_view::npos;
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

}  // namespace belvo::package
