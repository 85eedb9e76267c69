// The handlers of the text family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "calc/eval.hpp"

namespace belvo::calc::text {

// Lengths, pieces and joining (basic.cpp).
EvalResult len(const EvalFrame& frame, std::span<const Arg> args);
EvalResult left(const EvalFrame& frame, std::span<const Arg> args);
EvalResult right(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mid(const EvalFrame& frame, std::span<const Arg> args);
EvalResult rept(const EvalFrame& frame, std::span<const Arg> args);
EvalResult exact(const EvalFrame& frame, std::span<const Arg> args);
EvalResult concatenate(const EvalFrame& frame, std::span<const Arg> args);
EvalResult concat(const EvalFrame& frame, std::span<const Arg> args);
EvalResult textjoin(const EvalFrame& frame, std::span<const Arg> args);

// Searching and replacing (search.cpp).
// FIND and SEARCH: the variant a Seek (SEARCH ignores case and knows wildcards).
enum class Seek : std::uint8_t { Find, Search };
EvalResult find_search_engine(const EvalFrame& frame, std::span<const Arg> args,
                              std::uint8_t variant);
EvalResult replace(const EvalFrame& frame, std::span<const Arg> args);
EvalResult substitute(const EvalFrame& frame, std::span<const Arg> args);
// TEXTBEFORE and TEXTAFTER: the variant a Side.
enum class Side : std::uint8_t { Before, After };
EvalResult text_split_engine(const EvalFrame& frame, std::span<const Arg> args,
                             std::uint8_t variant);

// Characters and case (characters.cpp).
EvalResult code(const EvalFrame& frame, std::span<const Arg> args);
EvalResult char_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult unicode(const EvalFrame& frame, std::span<const Arg> args);
EvalResult unichar(const EvalFrame& frame, std::span<const Arg> args);
EvalResult upper(const EvalFrame& frame, std::span<const Arg> args);
EvalResult lower(const EvalFrame& frame, std::span<const Arg> args);
EvalResult proper(const EvalFrame& frame, std::span<const Arg> args);
EvalResult trim(const EvalFrame& frame, std::span<const Arg> args);
EvalResult clean(const EvalFrame& frame, std::span<const Arg> args);
EvalResult asc(const EvalFrame& frame, std::span<const Arg> args);
EvalResult dbcs(const EvalFrame& frame, std::span<const Arg> args);

// Conversions (conversions.cpp).
EvalResult value(const EvalFrame& frame, std::span<const Arg> args);
EvalResult numbervalue(const EvalFrame& frame, std::span<const Arg> args);
EvalResult valuetotext(const EvalFrame& frame, std::span<const Arg> args);
EvalResult arraytotext(const EvalFrame& frame, std::span<const Arg> args);
EvalResult t(const EvalFrame& frame, std::span<const Arg> args);

// A value as display text; `strict` quotes texts (doubling their quotes).
std::string value_display_text(const Value& v, bool strict);

}  // namespace belvo::calc::text
