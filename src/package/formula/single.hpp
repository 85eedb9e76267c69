// `@` (implicit intersection) in formula text and its stored form. A file writes `@x` as
// `_xlfn.SINGLE(x)` inside a formula that carries dynamic-array metadata; the text a caller
// sees and gives holds `@`. Both directions read the formula's tokens, so literals, quoted
// names and brackets stay whole (`Table[@Col]` stays); they run without recursion and leave
// text that is no token stream (unbalanced parentheses) as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

// `@x` as `_xlfn.SINGLE(x)`, x being the operand the `@` applies to (a reference or range,
// a name, a call, a parenthesised expression). Nullopt when the text holds no `@` operator.
std::optional<std::string> at_to_single(std::string_view formula);

// `_xlfn.SINGLE(x)` (any case) as `@x`, or `@(x)` where x is more than one operand.
// Nullopt when the text holds no such call.
std::optional<std::string> single_to_at(std::string_view formula);

}  // namespace belvo::package
