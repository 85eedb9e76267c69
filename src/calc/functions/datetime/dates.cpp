// Dates and times built from parts and split into parts, the clock, and date and time texts.
#include <chrono>
#include <cmath>

#include "calc/coerce.hpp"
#include "calc/functions/datetime/handlers.hpp"
#include "calc/functions/datetime/support.hpp"

namespace belvo::calc::datetime {

namespace {

using calendar::DateSystem;

constexpr std::int64_t kSecondsPerDay = 86'400;

// The whole seconds of a serial's time of day, the last half second rounding to midnight.
std::int64_t seconds_of_day(double serial) {
    // Subtracting the floor leaves a fraction from 0 up to 1, of which only the time of day is
    // kept.
    const double fraction = serial - std::floor(serial);
    const auto n = static_cast<std::int64_t>(std::round(fraction * kSecondsPerDay));
    // A fraction of 0.999999 is 86399.9 seconds and rounds to 86400, which would read as hour 24.
    // It wraps to 0, and no day is carried to the caller.
    return n == kSecondsPerDay ? 0 : n;
}

// The date of a date argument: one field of it.
template <class Field>
EvalResult date_field(const EvalFrame& frame, std::span<const Arg> args, Field field) {
    const auto s = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const YearMonthDay ymd = date_serial_to_ymd(frame.date1904, s);
    return Value::number(static_cast<double>(field(ymd)));
}

// Hands `field` a whole number of seconds from 0 to 86399, so the callers can split it by plain
// integer division.
template <class Field>
EvalResult time_field(const EvalFrame& frame, std::span<const Arg> args, Field field) {
    const auto s = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    return Value::number(static_cast<double>(field(seconds_of_day(s))));
}

// The clock now as a serial of the frame's system, in UTC.
Expected<double, ErrorKind> clock_serial(const EvalFrame& frame) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 is refused, which also keeps the quotient and remainder below from
    // going negative.
    if (nanos < 0) return std::unexpected(ErrorKind::Num);
    // The serial of 1 January 1970 in each date system; the two differ by 1462 days.
    const double epoch = date_system_of(frame) == DateSystem::k1904 ? 24107.0 : 25569.0;
    // Whole seconds and the nanosecond remainder are converted apart, because a present-day
    // nanosecond count is beyond the integers a double holds exactly.
    const double serial = epoch + (static_cast<double>(nanos / 1'000'000'000) +
                                   static_cast<double>(nanos % 1'000'000'000) / 1e9) /
                                      static_cast<double>(kSecondsPerDay);
    if (!std::isfinite(serial)) return std::unexpected(ErrorKind::Num);
    return serial;
}

// The text of a DATEVALUE or TIMEVALUE argument parsed; #VALUE! when it is neither a date
// nor a time.
Expected<calendar::DateTimeText, ErrorKind> date_time_text_arg(const EvalFrame& frame,
                                                               const Arg& arg) {
    const auto text = BELVO_TRY(text_arg(frame, arg));
    const auto parsed = calendar::parse_date_time_text(text, date_system_of(frame), {});
    if (!parsed) return std::unexpected(ErrorKind::Value);
    return *parsed;
}

}  // namespace

// An error from date_arg passes through unchanged; only a good but negative serial becomes #NUM!.
Expected<double, ErrorKind> nonnegative_date_arg(const EvalFrame& frame, const Arg& arg) {
    const auto s = date_arg(frame, arg);
    if (s && *s < 0) return std::unexpected(ErrorKind::Num);
    return s;
}

// Month and day may lie outside their usual ranges and carry into the year and month. The month is
// settled first, and the day is then added as a plain offset from the first of that month.
EvalResult date(const EvalFrame& frame, std::span<const Arg> args) {
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto x = BELVO_TRY(number_arg(frame, args[i]));
        parts[i] = std::trunc(x);
    }
    double y = parts[0];
    // Years 0 to 1899 count from 1900: 99 gives 1999 and 1899 gives 3799, while 1900 is taken as
    // written.
    if (y >= 0 && y <= 1899) y += 1900;
    if (!(y >= 0 && y <= 9999)) return std::unexpected(ErrorKind::Num);
    // Months counted from year 0, with January as 0. Year 2024 and month 14 give 24301, hence year
    // 2025 and month 2; month 0 gives 24287, hence December 2023. The floor makes negative months
    // borrow from the year.
    const double j = 12 * y + parts[1] - 1;
    const double year = std::floor(j / 12);
    // Checked again because the month can move the year out of range, and before the casts below,
    // which need a finite value in range.
    if (!(year >= 0 && year <= 9999)) return std::unexpected(ErrorKind::Num);
    const auto month = static_cast<unsigned>(j - 12 * year) + 1;
    const DateSystem system = date_system_of(frame);
    const double serial = static_cast<double>(calendar::serial_from_civil(
                              static_cast<std::int64_t>(year), month, 1, system)) +
                          parts[2] - 1;
    // The day is added in floating point, so a huge day number is caught here and not wrapped. Day
    // 0 gives the last day of the month before.
    if (!(serial >= 0 && serial <= static_cast<double>(largest_serial(system))))
        return std::unexpected(ErrorKind::Num);
    return Value::number(serial);
}

// Adds the parts as seconds and keeps the remainder of a day, so parts may exceed their usual
// range: 25 hours are 90000 seconds, which leaves 3600 and gives 1/24.
EvalResult time(const EvalFrame& frame, std::span<const Arg> args) {
    static constexpr double kScale[] = {3600, 60, 1};
    double seconds = 0;
    for (int i = 0; i < 3; ++i) {
        const auto x = BELVO_TRY(number_arg(frame, args[i]));
        // Tested before truncation, so -0.5 is an error although it would truncate to zero.
        if (x < 0) return std::unexpected(ErrorKind::Num);
        seconds += std::trunc(x) * kScale[i];
    }
    // Whole seconds wrap at a day before they become a fraction, so that MINUTE and SECOND
    // give every part back.
    return number_result(std::fmod(seconds, kSecondsPerDay) / kSecondsPerDay);
}

EvalResult year(const EvalFrame& frame, std::span<const Arg> args) {
    return date_field(frame, args, [](const YearMonthDay& d) { return d.year; });
}
EvalResult month(const EvalFrame& frame, std::span<const Arg> args) {
    return date_field(frame, args, [](const YearMonthDay& d) { return d.month; });
}
EvalResult day(const EvalFrame& frame, std::span<const Arg> args) {
    return date_field(frame, args, [](const YearMonthDay& d) { return d.day; });
}
EvalResult hour(const EvalFrame& frame, std::span<const Arg> args) {
    return time_field(frame, args, [](std::int64_t n) { return n / 3600; });
}
EvalResult minute(const EvalFrame& frame, std::span<const Arg> args) {
    // For 45296 seconds, which is 12:34:56, the division gives 754 minutes and the remainder 34.
    return time_field(frame, args, [](std::int64_t n) { return n / 60 % 60; });
}
EvalResult second(const EvalFrame& frame, std::span<const Arg> args) {
    return time_field(frame, args, [](std::int64_t n) { return n % 60; });
}

EvalResult now(const EvalFrame& frame, std::span<const Arg>) {
    const auto s = BELVO_TRY(clock_serial(frame));
    return Value::number(s);
}

EvalResult today(const EvalFrame& frame, std::span<const Arg>) {
    const auto s = BELVO_TRY(clock_serial(frame));
    // Dropping the fraction gives the current day in UTC, which can differ from the local date
    // near midnight.
    return Value::number(std::floor(s));
}

EvalResult datevalue(const EvalFrame& frame, std::span<const Arg> args) {
    const auto parsed = BELVO_TRY(date_time_text_arg(frame, args[0]));
    // A negative serial is #VALUE!, while one past the end of the date system is #NUM!.
    if (parsed.date_serial < 0) return std::unexpected(ErrorKind::Value);
    if (parsed.date_serial > largest_serial(date_system_of(frame)))
        return std::unexpected(ErrorKind::Num);
    return Value::number(static_cast<double>(parsed.date_serial));
}

EvalResult timevalue(const EvalFrame& frame, std::span<const Arg> args) {
    const auto parsed = BELVO_TRY(date_time_text_arg(frame, args[0]));
    // Only the time part is used; a date in the same text is not range-checked as DATEVALUE does.
    return number_result(parsed.time);
}

}  // namespace belvo::calc::datetime
