// The static references a formula reads, as text: the body of Python's `dependencies`.
// Areas print as plain A1 without '$'; sheet names print as stored, never re-quoted.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "calc/expr.hpp"
#include "calc/parser.hpp"

namespace belvo::calc {

// "A1", "A1:B2" ("A1" when both corners are one cell), "1:3", "A:C".
std::string format_ref_for_python(const A1Area& area);

// One text per Ref node, in tree order.
std::vector<std::string> collect_static_refs(const Expr& tree);

// Parses `formula` and returns its reference texts sorted byte-wise, without duplicates.
[[nodiscard]] Expected<std::vector<std::string>, ParseError> formula_dependencies(
    std::string_view formula);

}  // namespace belvo::calc
