// Number-format codes: their tokens, the built-in formats a format id stands for, and the
// rules that tell from a code whether a number shows as a date, a time or an elapsed time.
// Every reader, the writer's style registry and the TEXT function work from these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace belvo::package::numfmt {

enum class TokenKind : std::uint8_t {
    Literal,     // one character shown as it is (a UTF-8 sequence, or one stray byte)
    Quoted,      // "text", quotes included; unclosed, it runs to the end of the code
    Escaped,     // a backslash and the character it shows
    Fill,        // '*' and the character repeated to fill the cell: never a token itself
    Space,       // '_' and the character whose width is left blank
    Section,     // ';'
    Color,       // [Red], [Color12]
    Condition,   // [<=100]
    Locale,      // [$-409], [$€-407]
    Elapsed,     // [h], [mm], [SS]: one letter repeated, either case
    Bracket,     // any other bracket, or an unclosed one (to the end of the code)
    General,     // "General", either case
    Text,        // '@'
    Zero,        // '0'
    Hash,        // '#'
    Question,    // '?'
    Point,       // '.'
    Comma,       // ','
    Percent,     // '%'
    Slash,       // '/'
    Exponent,    // E+ E- e+ e-
    Year,        // y or Y, repeated
    Month,       // m or M, repeated, not minutes
    Day,         // d or D, repeated
    Hour,        // h or H, repeated
    Minute,      // m or M, repeated, after an hour or before a second; mm or m with elapsed time
    Second,      // s or S, repeated
    AmPm,        // AM/PM or A/P, either case
};

// A token: its kind and the bytes of the code it covers.
struct Token {
    TokenKind kind;
    std::uint32_t begin;
    std::uint32_t size;

    std::string_view text(std::string_view code) const { return code.substr(begin, size); }
};

// The tokens of a code, in order, covering every byte of it. Never fails: a byte that
// starts no token is a Literal.
[[nodiscard]] std::vector<Token> tokenize(std::string_view code);

// The tokens of the first section: up to the first Section token.
[[nodiscard]] std::span<const Token> first_section(std::span<const Token> tokens);

// The built-in codes with a fixed text (ids 0-22 and 37-49), byte for byte as the format's
// reference list gives them (44 has no ';' between sections, 47 no ':').
[[nodiscard]] std::optional<std::string_view> builtin_code(std::uint32_t id);
// The id of a built-in code given byte for byte.
[[nodiscard]] std::optional<std::uint32_t> builtin_id(std::string_view code);

enum class FormatClass : std::uint8_t { Number, DateTime, Duration };

// What a built-in id shows: dates and times (14-22, 45, 47, and the East Asian dates 27-36
// and 50-58, whose codes follow the locale), elapsed time (46), else numbers.
[[nodiscard]] FormatClass builtin_class(std::uint32_t id);

// The two rules on codes. Both read the first section only (the one that shows positive
// numbers, as dates are), and count date and time tokens and elapsed brackets.
// - Values (the reader that turns numbers into dates): an elapsed bracket makes the code a
//   duration, whatever else it holds.
// - Labels (the fast reader, which only labels formats): a date or not; an elapsed bracket
//   counts only with one or two letters.
enum class DatePolicy : std::uint8_t { Values, Labels };

[[nodiscard]] FormatClass classify(std::string_view code, DatePolicy policy);

}  // namespace belvo::package::numfmt
