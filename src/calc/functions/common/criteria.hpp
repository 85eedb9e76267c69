// The criteria of the conditional aggregations (and, with the "begins with" mode, of the
// database functions): an operator and a typed operand. Matching is typed: a number
// operand tests number cells, a text operand text cells (wildcards included), a boolean
// operand boolean cells; an empty cell matches only the empty-text equality and every
// "not equal" to something non-empty.
//
// The begins-with mode is the database functions' own reading: only a number cell states a
// number test and only a boolean cell a boolean one (typed text such as 5 or TRUE is text to
// begin with); ="x" and <>"x" compare whole texts; =, <> and a lone ordering operator state
// blank, not blank and nothing; every test holds only for cells of its own type, and an
// Error cell fails the test instead of being returned.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "calc/value.hpp"
#include "calc/wildcard.hpp"

namespace belvo::calc {

enum class CriterionOp : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

enum class CriterionMode : std::uint8_t {
    Whole,       // text equality is the whole text against the pattern
    BeginsWith,  // the database functions' reading (above)
};

struct Criterion {
    // Blank, NotBlank and Never come only from the begins-with mode.
    enum class Kind : std::uint8_t { Number, Text, Bool, Blank, NotBlank, Never };
    CriterionOp op = CriterionOp::Equal;
    Kind kind = Kind::Text;
    CriterionMode mode = CriterionMode::Whole;
    double number = 0;       // Number; Bool as 1 or 0
    std::string text;        // Text, trimmed
    bool wildcards = false;  // the text holds '*', '?' or '~'
    // Begins-with mode: ="x" or <>"x", compared as whole texts.
    bool whole_text = false;
    // Made once for the per-cell tests: the text as a value (for ordering) and the pattern
    // (with wildcards; in the begins-with mode the text and a '*').
    Value text_value;
    std::optional<WildcardPattern> pattern;
};

// The criterion a value states: its text form (a number by its 15-digit text), trimmed, an
// operator prefix ("<=", ">=", "<>", "<", "=", ">"; none is "="), then the trimmed rest: a
// decimal number, TRUE or FALSE (any case), or else text. Errors are their kind, arrays
// #VALUE!.
[[nodiscard]] Expected<Criterion, ErrorKind> parse_criterion(
    const Value& v, CriterionMode mode = CriterionMode::Whole);

// An Error cell is its kind, whatever the criterion.
[[nodiscard]] Expected<bool, ErrorKind> criterion_matches(const Value& cell,
                                                          const Criterion& criterion);

}  // namespace belvo::calc
