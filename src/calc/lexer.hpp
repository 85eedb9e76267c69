// The formula lexer: one pass over the bytes, tokens as (kind, span) views into the text,
// nothing copied. It knows no functions, sheets or addresses: every name-like run (a cell,
// a sheet-qualified reference, a defined name, a table reference, a function name) is one
// Name token and the parser decides what it is. Offsets are bytes into the text given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace belvo::calc {

enum class TokenKind : std::uint8_t {
    Number,
    String,
    Boolean,
    Error,
    Name,
    At,
    Plus,
    Minus,
    Star,
    Slash,
    Caret,
    Ampersand,
    Percent,
    Equal,
    NotEqual,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    Comma,
    Semicolon,
    Colon,
    Intersection,
};

struct Token {
    std::uint64_t start;
    std::uint64_t end;
    TokenKind kind;
    std::uint8_t payload;  // Boolean: 1 for TRUE; Error: the ErrorKind; else nothing

    std::string_view text(std::string_view source) const {
        return source.substr(start, end - start);
    }
};

// Every lexer failure is #VALUE! with this span.
struct LexError {
    std::uint64_t start;
    std::uint64_t end;
};

// Lexes a formula whose leading white space is already removed; one leading '=' is skipped.
[[nodiscard]] Expected<std::vector<Token>, LexError> lex_formula(std::string_view text);

// Bytes of the number literal at `start` (a digit, or a '.' before a digit), scanning below
// `limit`: digits, one '.', digits, and an exponent only when digits follow it. No sign.
std::size_t number_literal_len(std::string_view text, std::size_t start, std::size_t limit);

// Lexes the name at `start` (quoted and bracketed parts may hold delimiters), appends a Name
// or Boolean token, and returns the offset after it.
[[nodiscard]] Expected<std::size_t, LexError> lex_name_token(std::string_view text,
                                                             std::size_t start,
                                                             std::vector<Token>& tokens);

// The content of the String token spanning [start, end): quotes removed, "" made one '"'.
std::string unquote_string_literal(std::string_view text, std::size_t start, std::size_t end);

}  // namespace belvo::calc
