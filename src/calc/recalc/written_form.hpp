// How a normal formula is written. The engine computes a normal formula as a dynamic-array
// formula (it lifts and spills); the application reads a formula stored plainly the legacy
// way (implicit intersection, no spill). A formula whose two readings could differ is
// written as a dynamic-array formula: one that may give an array, one that passes several
// cells or an array where an operator or a parameter takes one value (the function rows'
// parameter shapes decide, as the call step's lifting does), and one that holds `@`.
#pragma once

#include <string_view>

#include "calc/expr.hpp"

namespace belvo::calc {

[[nodiscard]] bool needs_dynamic_array_form(const Expr& tree);

// Parses `text` (a leading '=' allowed); a text that does not parse is written as given.
[[nodiscard]] bool needs_dynamic_array_form(std::string_view text);

}  // namespace belvo::calc
