// What the date functions share: the date system of the frame, date arguments read as
// serials (numbers, or date and time texts), and the range of dates a result may take.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "base/calendar.hpp"
#include "base/date_text.hpp"
#include "base/expected.hpp"
#include "calc/args.hpp"
#include "calc/eval.hpp"

namespace belvo::calc::datetime {

inline calendar::DateSystem date_system_of(const EvalFrame& frame) {
    return calendar::date_system((frame.date1904 & 1) != 0);
}

// 9999-12-31 in the frame's system.
inline std::int64_t largest_serial(calendar::DateSystem system) {
    return calendar::last_spreadsheet_serial(system);
}

// A date argument (date_arg of the kit) with a negative serial refused (#NUM!).
[[nodiscard]] Expected<double, ErrorKind> nonnegative_date_arg(const EvalFrame& frame,
                                                               const Arg& arg);

// The whole serials of a holiday argument, sorted and without duplicates.
[[nodiscard]] Expected<std::vector<std::int64_t>, ErrorKind> holiday_arg(const EvalFrame& frame,
                                                                         std::span<const Arg> args,
                                                                         std::size_t i);

}  // namespace belvo::calc::datetime
