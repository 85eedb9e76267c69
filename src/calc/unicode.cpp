// Range tables searched by bisection; ASCII, by far the common case, is answered first.
#include "calc/unicode.hpp"

#include <algorithm>
#include <cstdint>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace belvo::calc {

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "calc/unicode_name_classes.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
    const CodeRange* it =
        std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                         [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= (it - 1)->last;
}

// The start of the character that ends just before `end`; a stray continuation byte counts
// as a character of its own, as the decoder reads it.
std::size_t previous_char_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    const std::size_t floor = end >= 4 ? end - 4 : 0;
    while (start > floor && is_utf8_continuation(text[start]))
        --start;
    if (decode_utf8_char(text, start).length == end - start) return start;
    return end - 1;
}

}  // namespace

bool is_white_space(char32_t cp) {
    return belvo::is_white_space(cp);
}

bool is_alphabetic(char32_t cp) {
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    return in_ranges(kAlphabetic, cp);
}

bool is_numeric(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return in_ranges(kNumeric, cp);
}

std::string_view trim_leading_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char ch = decode_utf8_char(text, i);
        if (!ch.well_formed || !is_white_space(ch.code_point)) break;
        i += ch.length;
    }
    return text.substr(i);
}

std::string_view trim_white_space(std::string_view text) {
    text = trim_leading_white_space(text);
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = previous_char_start(text, end);
        const Utf8Char ch = decode_utf8_char(text, start);
        if (!ch.well_formed || !is_white_space(ch.code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace belvo::calc
