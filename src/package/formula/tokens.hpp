// The one token stream of formula text: one pass over the bytes, tokens as (kind, span) views
// into the text, nothing copied. It knows no functions, sheets or addresses: every name-like
// run (a cell, a sheet-qualified reference, a defined name, a table reference, a function
// name) is one Name token and the reader decides what it is. The formula parser reads it,
// and so does the reference walk, so a shift and a parse always cut the text alike.
// Offsets are bytes into the text given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace belvo::package {

enum class FormulaTokenKind : std::uint8_t {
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
    Intersection,  // white space between two operands
};

struct FormulaToken {
    std::uint64_t start;
    std::uint64_t end;
    FormulaTokenKind kind;
    std::uint8_t payload;  // Boolean: 1 for TRUE; Error: the CellErrorKind; else nothing

    std::string_view text(std::string_view source) const {
        return source.substr(start, end - start);
    }
};

// Why text is no token stream.
enum class FormulaTokenFault : std::uint8_t {
    UnterminatedString,   // span: the '"' to the end
    UnterminatedQuote,    // a quoted name; span: the quote to the end
    UnterminatedBracket,  // span: the '[' to the end
    UnmatchedClose,       // a ')' or '}' with nothing open; span: that byte
    UnclosedParen,        // span: the last '(' or '{' opened to the end
    UnclosedBrace,
};

struct FormulaTokenError {
    FormulaTokenFault fault;
    std::uint64_t start;
    std::uint64_t end;
    bool operator==(const FormulaTokenError&) const = default;
};

// "unclosed '(' at byte 13": what is wrong and where; for an unclosed group, where the text
// ends.
std::string describe(const FormulaTokenError& error, std::string_view text);

// Strict refuses text that is no token stream. Lenient reads every text as far as the
// strict stream would and on: an unterminated literal, quoted name or bracket runs to the
// end, a ')' or '}' with nothing open is a token, and a group may stay open.
enum class FormulaTokenPolicy : std::uint8_t { Strict, Lenient };

// Tokens of a formula: one leading '=' is skipped; white space separates tokens and is a
// token of its own (Intersection) only between an operand's end and an operand's start.
// Fails only under the strict policy.
[[nodiscard]] Expected<std::vector<FormulaToken>, FormulaTokenError> tokenize_formula(
    std::string_view text, FormulaTokenPolicy policy = FormulaTokenPolicy::Strict);

// As `tokenize_formula`, into `tokens` (emptied first), so that a caller reading many
// formulas reuses one buffer.
[[nodiscard]] Expected<void, FormulaTokenError> tokenize_formula_into(
    std::string_view text, std::vector<FormulaToken>& tokens,
    FormulaTokenPolicy policy = FormulaTokenPolicy::Strict);

// Bytes of the number literal at `start` (a digit, or a '.' before a digit), scanning below
// `limit`: digits, one '.', digits, and an exponent only when digits follow it. No sign.
std::size_t number_literal_len(std::string_view text, std::size_t start, std::size_t limit);

// Reads the name at `start` (quoted and bracketed parts may hold delimiters), appends a Name
// or Boolean token, and returns the offset after it.
[[nodiscard]] Expected<std::size_t, FormulaTokenError> read_name_token(
    std::string_view text, std::size_t start, std::vector<FormulaToken>& tokens,
    FormulaTokenPolicy policy = FormulaTokenPolicy::Strict);

// The content of the String token spanning [start, end): quotes removed, "" made one '"'.
std::string unquote_string_literal(std::string_view text, std::size_t start, std::size_t end);

// Whether the formula, read as tokens, holds the error literal #REF! (a reference that was
// cut); text that is no token stream is searched outside its string literals.
bool formula_holds_ref_error(std::string_view text);

}  // namespace belvo::package
