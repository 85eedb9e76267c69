// The formula lexer: the token stream of package/formula/tokens, as the parser reads it.
// It knows no functions, sheets or addresses: every name-like run (a cell, a sheet-qualified
// reference, a defined name, a table reference, a function name) is one Name token and the
// parser decides what it is. Offsets are bytes into the text given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::calc {

using TokenKind = package::FormulaTokenKind;
using Token = package::FormulaToken;

// A formula the lexer or the parser refuses: which of the two, a message and the span of
// text at fault. Every lexer failure is "lex error #VALUE!".
struct ParseError {
    enum class Kind : std::uint8_t { Lex, Syntax };
    std::string message;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Kind kind = Kind::Syntax;
    bool operator==(const ParseError&) const = default;
};
using LexError = ParseError;

// Lexes a formula whose leading white space is already removed; one leading '=' is skipped.
[[nodiscard]] Expected<std::vector<Token>, ParseError> lex_formula(std::string_view text);

using package::number_literal_len;
using package::unquote_string_literal;

}  // namespace belvo::calc
