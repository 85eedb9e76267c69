// Number-text predicates, integer parsing, white space, and full Unicode case folding.
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "base/utf8.hpp"

namespace belvo {

bool is_float_text(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string_view word = s.substr(i);
    if (equals_ignoring_ascii_case(word, "inf") || equals_ignoring_ascii_case(word, "infinity") ||
        equals_ignoring_ascii_case(word, "nan"))
        return true;
    std::size_t digits = 0;
    while (i < s.size() && is_ascii_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_ascii_digit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_ascii_digit(s[i]))
            ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == s.size();
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range also holds INT64_MIN.
    std::int64_t n = 0;
    for (char c : s) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const int d = c - '0';
        if (n < (INT64_MIN + d) / 10) return std::nullopt;
        n = n * 10 - d;
    }
    if (negative) return n;
    if (n == INT64_MIN) return std::nullopt;
    return -n;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_whitespace_only(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            if (!is_white_space(b0)) return false;
            ++i;
            continue;
        }
        const Utf8Char c = decode_utf8_char(text, i);
        if (!c.well_formed || !is_white_space(c.code_point)) return false;
        i += c.length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        const Utf8Char first = decode_utf8_char(s, 0);
        if (!is_white_space(first.code_point)) break;
        s.remove_prefix(first.length);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && is_utf8_continuation(s[start]))
            --start;
        if (!is_white_space(decode_utf8_char(s, start).code_point)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

namespace {

struct Folding {
    char32_t from;
    std::array<char32_t, 3> to;  // 0 pads
};

constexpr Folding kFoldings[] = {
#include "base/unicode_casefold.inc"
};

}  // namespace

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        std::ranges::transform(text, std::back_inserter(out), ascii_lower);
        return out;
    }
    for (const char32_t cp : decode_utf8(text)) {
        const auto* it = std::ranges::lower_bound(kFoldings, cp, {}, &Folding::from);
        if (it == std::end(kFoldings) || it->from != cp) {
            append_utf8(out, cp);
            continue;
        }
        for (const char32_t to : it->to)
            if (to != 0) append_utf8(out, to);
    }
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto ascii = [](std::string_view s) {
        return std::ranges::none_of(s, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (ascii(a) && ascii(b)) return equals_ignoring_ascii_case(a, b);
    return fold_case(a) == fold_case(b);
}

}  // namespace belvo
