// ASCII text predicates and case folding shared by every layer: only the ASCII letters
// fold, so UTF-8 bytes pass through unchanged and no locale is consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo {

inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII case folding: only A-Z and a-z change, every other byte (UTF-8 included) stays.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Full Unicode case folding of UTF-8 text, for comparing names without regard to case
// ("Straße" folds as "strasse"); ill-formed bytes fold as U+FFFD.
std::string fold_case(std::string_view text);

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Names equal under full Unicode case folding; ASCII pairs without folding.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// Decimal floating-point text as a float parser reads it: [sign] digits [. digits]
// [e [sign] digits] with at least one mantissa digit, or [sign] inf / infinity / nan in
// any letter case.
bool is_float_text(std::string_view s);

// A signed 64-bit decimal: an optional '+' or '-', then ASCII digits only, within range.
std::optional<std::int64_t> parse_i64(std::string_view s);

// True for a character with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Text made only of White_Space characters (the empty text too); UTF-8, an ill-formed
// sequence counting as a character that is not white space.
bool is_whitespace_only(std::string_view text);
// `text` without White_Space characters at either end. The last character starts at the
// nearest byte before the end that is not a UTF-8 continuation byte.
std::string_view trim_white_space(std::string_view text);

}  // namespace belvo
