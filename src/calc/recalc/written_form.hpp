// How a normal formula is written. The engine computes a normal formula as a dynamic-array
// formula (it lifts and spills); the application reads a formula stored plainly the legacy
// way (implicit intersection, no spill). A formula whose two readings could differ is
// written as a dynamic-array formula: one that may give an array, one that passes several
// cells or an array where an operator or a parameter takes one value (the function rows'
// parameter shapes decide, as the call step's lifting does), and one that holds `@`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calc/expr.hpp"

namespace belvo::calc {

[[nodiscard]] bool needs_dynamic_array_form(const Expr& tree);

// Parses `text` (a leading '=' allowed); a text that does not parse is written as given.
[[nodiscard]] bool needs_dynamic_array_form(std::string_view text);

// The text as the application shows a formula stored without dynamic-array metadata: `@`
// before each value of several elements that the legacy reading intersects (an operand, a
// parameter that takes one value, the whole formula), except inside the parameters that
// reading evaluates as arrays. Nullopt when nothing is intersected or the text does not
// parse. What measurements against the application's cached values evaluate.
[[nodiscard]] std::optional<std::string> legacy_text_with_at(std::string_view text);

}  // namespace belvo::calc
