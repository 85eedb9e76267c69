// The handlers of the date and time family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::datetime {

// Building and splitting dates and times, the clock, date and time texts (dates.cpp).
EvalResult date(const EvalFrame& frame, std::span<const Arg> args);
EvalResult time(const EvalFrame& frame, std::span<const Arg> args);
EvalResult year(const EvalFrame& frame, std::span<const Arg> args);
EvalResult month(const EvalFrame& frame, std::span<const Arg> args);
EvalResult day(const EvalFrame& frame, std::span<const Arg> args);
EvalResult hour(const EvalFrame& frame, std::span<const Arg> args);
EvalResult minute(const EvalFrame& frame, std::span<const Arg> args);
EvalResult second(const EvalFrame& frame, std::span<const Arg> args);
EvalResult now(const EvalFrame& frame, std::span<const Arg> args);
EvalResult today(const EvalFrame& frame, std::span<const Arg> args);
EvalResult datevalue(const EvalFrame& frame, std::span<const Arg> args);
EvalResult timevalue(const EvalFrame& frame, std::span<const Arg> args);

// Date arithmetic: spans, month steps, weeks and year fractions (spans.cpp).
EvalResult days(const EvalFrame& frame, std::span<const Arg> args);
EvalResult edate(const EvalFrame& frame, std::span<const Arg> args);
EvalResult eomonth(const EvalFrame& frame, std::span<const Arg> args);
EvalResult datedif(const EvalFrame& frame, std::span<const Arg> args);
EvalResult days360(const EvalFrame& frame, std::span<const Arg> args);
EvalResult weekday(const EvalFrame& frame, std::span<const Arg> args);
EvalResult weeknum(const EvalFrame& frame, std::span<const Arg> args);
EvalResult isoweeknum(const EvalFrame& frame, std::span<const Arg> args);
EvalResult yearfrac(const EvalFrame& frame, std::span<const Arg> args);

// Working days (workdays.cpp).
// NETWORKDAYS and WORKDAY, and their .INTL forms: the variant a Weekend, Saturday and
// Sunday or the weekend argument.
enum class Weekend : std::uint8_t { SaturdaySunday, Argument };
EvalResult count_days(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult shift_days(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

}  // namespace belvo::calc::datetime
