// The formula parser: a Pratt (binding-power) parser over the lexer's tokens that builds the
// arena tree of expr.hpp, or a ParseError (lexer.hpp) with a message and a byte span. It resolves
// nothing: sheet, defined and function names stay text; only A1 areas are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "calc/expr.hpp"
#include "calc/lexer.hpp"

namespace belvo::calc {

// Nesting deeper than this (parentheses, calls, prefix operators, operands of higher
// precedence, arrays) is refused with "formula is nested too deeply": the parser recurses
// once per level, and the bound keeps its stack use small on any thread (about 1 MiB at
// the limit in a release build, where each level's frames hold no text). It is twice the
// evaluator's deepest nesting, so that the evaluator's limit is the one a formula meets.
inline constexpr std::size_t kMaxParseDepth = 2048;

[[nodiscard]] Expected<Expr, ParseError> parse_formula(std::string_view text);

// Outcomes of reading a name token's text as a reference.
struct NotAddress {};    // A1-shaped but beyond the grid: the parser's #REF!
struct Unrecognised {};  // neither a reference nor a valid name
using ReferenceParse = std::variant<Reference, NotAddress, Unrecognised>;

ReferenceParse parse_reference(std::string_view text);

// A defined name: an alphabetic character, '_' or '\' first; then also digits (Unicode
// numeric), '.' and '?'.
bool is_valid_name(std::string_view text);

}  // namespace belvo::calc
