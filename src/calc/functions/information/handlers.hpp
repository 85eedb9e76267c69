// The handlers of the information family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/registry.hpp"

namespace belvo::calc::information {

// Questions about a value (types.cpp).
EvalResult isblank(const EvalFrame& frame, std::span<const Arg> args);
EvalResult isnumber(const EvalFrame& frame, std::span<const Arg> args);
EvalResult istext(const EvalFrame& frame, std::span<const Arg> args);
EvalResult isnontext(const EvalFrame& frame, std::span<const Arg> args);
EvalResult islogical(const EvalFrame& frame, std::span<const Arg> args);
EvalResult iserror(const EvalFrame& frame, std::span<const Arg> args);
EvalResult iserr(const EvalFrame& frame, std::span<const Arg> args);
EvalResult isna(const EvalFrame& frame, std::span<const Arg> args);
// ISEVEN and ISODD: the variant a Parity.
enum class Parity : std::uint8_t { Even, Odd };
EvalResult parity_test(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult na(const EvalFrame& frame, std::span<const Arg> args);
EvalResult n(const EvalFrame& frame, std::span<const Arg> args);
EvalResult type(const EvalFrame& frame, std::span<const Arg> args);
EvalResult error_type(const EvalFrame& frame, std::span<const Arg> args);

// Questions about a reference or the formula's place (position.cpp).
EvalResult isref(const EvalFrame& frame, std::span<const Arg> args);
EvalResult isformula(const EvalFrame& frame, std::span<const Arg> args);
// ROW and COLUMN, ROWS and COLUMNS: the variant a Lines.
EvalResult position(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult count_rows_or_columns(const EvalFrame& frame, std::span<const Arg> args,
                                 std::uint8_t variant);
EvalResult sheet(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sheets(const EvalFrame& frame, std::span<const Arg> args);
EvalResult cell(const EvalFrame& frame, std::span<const Arg> args);
EvalResult info(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::information
