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

// Every lexer failure is #VALUE! with this span.
struct LexError {
    std::uint64_t start;
    std::uint64_t end;
};

// Lexes a formula whose leading white space is already removed; one leading '=' is skipped.
[[nodiscard]] Expected<std::vector<Token>, LexError> lex_formula(std::string_view text);

using package::number_literal_len;
using package::unquote_string_literal;

}  // namespace belvo::calc
