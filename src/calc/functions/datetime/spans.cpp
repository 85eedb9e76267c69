// Date arithmetic: day spans, steps by months, weekdays and week numbers, the 30/360 and
// actual day counts of DAYS360 and YEARFRAC.
#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/datetime/handlers.hpp"
#include "calc/functions/datetime/support.hpp"

namespace belvo::calc::datetime {

namespace {

using calendar::DateSystem;

struct Ymd {
    std::int64_t year;
    unsigned month;
    std::int64_t day;
};

Ymd split(std::int64_t serial, DateSystem system) {
    const calendar::Civil c = calendar::civil_from_serial(serial, system);
    return {c.year, c.month, static_cast<std::int64_t>(c.day)};
}

// The proleptic day count of a date whose day may run past its month's end.
std::int64_t day_number(const Ymd& d) {
    return calendar::days_from_civil(d.year, d.month, 1) + d.day - 1;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Monday 0 to Sunday 6.
unsigned monday_index(std::int64_t serial, DateSystem system) {
    return (calendar::weekday_of_serial(serial, system) + 6) % 7;
}

std::int64_t iso_week_number(std::int64_t s, DateSystem system) {
    const std::int64_t thursday = s + 3 - monday_index(s, system);
    const std::int64_t jan1 =
        calendar::serial_from_civil(split(thursday, system).year, 1, 1, system);
    const std::int64_t first_thursday = jan1 + floor_mod(3 - monday_index(jan1, system), 7);
    return (thursday - first_thursday) / 7 + 1;
}

// A start date and a count of months: the year and month reached, or #NUM! past the years.
struct MonthStep {
    Ymd from;
    std::int64_t year;
    unsigned month;
};

Expected<MonthStep, ErrorKind> step_months(const EvalFrame& frame, std::span<const Arg> args) {
    const auto start = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto months = BELVO_TRY(number_arg(frame, args[1]));
    if (std::fabs(months) > 10'000'000) return std::unexpected(ErrorKind::Num);
    const Ymd from = split(calendar::clamp_serial_day(start), date_system_of(frame));
    const std::int64_t j =
        12 * from.year + from.month - 1 + static_cast<std::int64_t>(std::trunc(months));
    const std::int64_t year = j >= 0 ? j / 12 : -((-j + 11) / 12);
    if (year < 0 || year > 9999) return std::unexpected(ErrorKind::Num);
    return MonthStep{from, year, static_cast<unsigned>(j - 12 * year) + 1};
}

EvalResult month_step_result(const EvalFrame& frame, std::int64_t year, unsigned month,
                             std::int64_t day) {
    const DateSystem system = date_system_of(frame);
    const std::int64_t serial = calendar::serial_from_civil(year, month, day, system);
    if (serial < 0 || serial > largest_serial(system)) return std::unexpected(ErrorKind::Num);
    return Value::number(static_cast<double>(serial));
}

// The return type of WEEKDAY and WEEKNUM: 1 when absent, an empty argument counting 0.
Expected<std::int64_t, ErrorKind> return_type_arg(const EvalFrame& frame,
                                                  std::span<const Arg> args) {
    const auto x = BELVO_TRY(optional_number_arg(frame, args, 1, 1, Fallback::IfAbsent));
    const double t = std::trunc(x);
    return std::fabs(t) > 1000 ? 0 : static_cast<std::int64_t>(t);
}

// DAYS360's method, TRUE for the European one: TRUE and FALSE as texts, but no number text
// and no empty argument.
constexpr BoolRule kMethodRule{BoolRule::Text::Words, BoolRule::Empty::Refused};

double thirty_360(const Ymd& a, const Ymd& b, std::int64_t d1, std::int64_t d2) {
    return static_cast<double>(
        360 * (b.year - a.year) +
        30 * (static_cast<std::int64_t>(b.month) - static_cast<std::int64_t>(a.month)) + d2 - d1);
}

bool is_last_of_february(const Ymd& d, DateSystem system) {
    return d.month == 2 && d.day == calendar::month_length(d.year, 2, system);
}

// The year length of basis 1 (actual/actual) for the span lo..hi.
double actual_year_length(const Ymd& lo, const Ymd& hi, DateSystem system) {
    const auto leap = [&](std::int64_t y) { return calendar::is_leap_year(y, system); };
    if (lo.year == hi.year) return leap(lo.year) ? 366 : 365;
    const bool within_a_year = hi.year == lo.year + 1 &&
                               (lo.month > hi.month || (lo.month == hi.month && lo.day >= hi.day));
    if (!within_a_year) {
        double total = 0;
        for (std::int64_t y = lo.year; y <= hi.year; ++y)
            total += leap(y) ? 366 : 365;
        return total / static_cast<double>(hi.year - lo.year + 1);
    }
    if (leap(lo.year)) return 366;
    const std::int64_t from = day_number(lo);
    const std::int64_t to = day_number(hi);
    for (std::int64_t y = lo.year; y <= hi.year; ++y) {
        if (!leap(y)) continue;
        const std::int64_t feb29 = calendar::days_from_civil(y, 3, 1) - 1;
        if (from < feb29 && feb29 < to) return 366;
    }
    if (hi.month == 2 && hi.day == 29) return 366;
    return 365;
}

}  // namespace

EvalResult days(const EvalFrame& frame, std::span<const Arg> args) {
    const auto end = BELVO_TRY(date_arg(frame, args[0]));
    const auto start = BELVO_TRY(date_arg(frame, args[1]));
    return number_result(std::trunc(end) - std::trunc(start));
}

EvalResult edate(const EvalFrame& frame, std::span<const Arg> args) {
    const auto step = BELVO_TRY(step_months(frame, args));
    const std::int64_t length =
        calendar::month_length(step.year, step.month, date_system_of(frame));
    return month_step_result(frame, step.year, step.month, std::min(step.from.day, length));
}

EvalResult eomonth(const EvalFrame& frame, std::span<const Arg> args) {
    const auto step = BELVO_TRY(step_months(frame, args));
    return month_step_result(frame, step.year, step.month,
                             calendar::month_length(step.year, step.month, date_system_of(frame)));
}

EvalResult datedif(const EvalFrame& frame, std::span<const Arg> args) {
    const auto start = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto end = BELVO_TRY(nonnegative_date_arg(frame, args[1]));
    const auto unit_text = BELVO_TRY(text_arg(frame, args[2]));
    const DateSystem system = date_system_of(frame);
    const std::int64_t s = calendar::clamp_serial_day(start);
    const std::int64_t e = calendar::clamp_serial_day(end);
    if (s > e) return std::unexpected(ErrorKind::Num);
    const Ymd a = split(s, system);
    const Ymd b = split(e, system);
    const std::string_view unit = trim_white_space(unit_text);
    const bool before_anniversary = 100 * b.month + b.day < 100 * a.month + a.day;
    const std::int64_t months_between =
        12 * (b.year - a.year) + static_cast<std::int64_t>(b.month) - a.month - (b.day < a.day);
    std::int64_t r;
    if (equals_ignoring_ascii_case(unit, "Y")) {
        r = b.year - a.year - before_anniversary;
    } else if (equals_ignoring_ascii_case(unit, "M")) {
        r = months_between;
    } else if (equals_ignoring_ascii_case(unit, "D")) {
        r = e - s;
    } else if (equals_ignoring_ascii_case(unit, "YM")) {
        r = floor_mod(months_between, 12);
    } else if (equals_ignoring_ascii_case(unit, "MD")) {
        r = b.day - a.day;
        if (r < 0) {
            const unsigned before = b.month == 1 ? 12 : b.month - 1;
            r += calendar::month_length(b.year, before, system);
        }
    } else if (equals_ignoring_ascii_case(unit, "YD")) {
        const std::int64_t y = b.year - before_anniversary;
        r = e - (calendar::serial_from_civil(y, a.month, 1, system) + a.day - 1);
    } else {
        return std::unexpected(ErrorKind::Num);
    }
    return Value::number(static_cast<double>(r));
}

EvalResult days360(const EvalFrame& frame, std::span<const Arg> args) {
    const auto start = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto end = BELVO_TRY(nonnegative_date_arg(frame, args[1]));
    const auto european =
        BELVO_TRY(optional_bool_arg(frame, args, 2, false, kMethodRule, Fallback::IfAbsent));
    const DateSystem system = date_system_of(frame);
    const Ymd a = split(calendar::clamp_serial_day(start), system);
    Ymd b = split(calendar::clamp_serial_day(end), system);
    std::int64_t d1 = a.day;
    std::int64_t d2 = b.day;
    if (european) {
        d1 = std::min<std::int64_t>(d1, 30);
        d2 = std::min<std::int64_t>(d2, 30);
    } else {
        if (d1 == calendar::month_length(a.year, a.month, system)) d1 = 30;
        if (d2 == 31) {
            if (d1 >= 30) {
                d2 = 30;
            } else {
                d2 = 1;
                if (++b.month > 12) {
                    b.month = 1;
                    ++b.year;
                }
            }
        }
    }
    return Value::number(thirty_360(a, b, d1, d2));
}

EvalResult weekday(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto type = BELVO_TRY(return_type_arg(frame, args));
    const std::int64_t w =
        calendar::weekday_of_serial(calendar::clamp_serial_day(s), date_system_of(frame));
    std::int64_t r;
    if (type == 1) {
        r = w + 1;
    } else if (type == 2) {
        r = (w + 6) % 7 + 1;
    } else if (type == 3) {
        r = (w + 6) % 7;
    } else if (type >= 11 && type <= 17) {
        r = floor_mod(w - (type - 10) % 7, 7) + 1;
    } else {
        return std::unexpected(ErrorKind::Num);
    }
    return Value::number(static_cast<double>(r));
}

EvalResult weeknum(const EvalFrame& frame, std::span<const Arg> args) {
    const auto serial = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto type = BELVO_TRY(return_type_arg(frame, args));
    const DateSystem system = date_system_of(frame);
    const std::int64_t s = calendar::clamp_serial_day(serial);
    if (type == 21) return Value::number(static_cast<double>(iso_week_number(s, system)));
    std::int64_t start;
    if (type == 1 || type == 17) {
        start = 0;
    } else if (type == 2) {
        start = 1;
    } else if (type >= 11 && type <= 16) {
        start = type - 10;
    } else {
        return std::unexpected(ErrorKind::Num);
    }
    const std::int64_t jan1 = calendar::serial_from_civil(split(s, system).year, 1, 1, system);
    const std::int64_t offset = floor_mod(calendar::weekday_of_serial(jan1, system) - start, 7);
    return Value::number(static_cast<double>((s - jan1 + offset) / 7 + 1));
}

EvalResult isoweeknum(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    return Value::number(
        static_cast<double>(iso_week_number(calendar::clamp_serial_day(s), date_system_of(frame))));
}

EvalResult yearfrac(const EvalFrame& frame, std::span<const Arg> args) {
    const auto first = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto second = BELVO_TRY(nonnegative_date_arg(frame, args[1]));
    const auto basis_value = BELVO_TRY(optional_number_arg(frame, args, 2, 0, Fallback::IfOmitted));
    const double basis = std::trunc(basis_value);
    if (!(basis >= 0 && basis <= 4)) return std::unexpected(ErrorKind::Num);
    const DateSystem system = date_system_of(frame);
    const std::int64_t lo = calendar::clamp_serial_day(std::min(first, second));
    const std::int64_t hi = calendar::clamp_serial_day(std::max(first, second));
    const Ymd a = split(lo, system);
    const Ymd b = split(hi, system);
    const auto days = static_cast<double>(hi - lo);
    std::int64_t d1 = a.day;
    std::int64_t d2 = b.day;
    switch (static_cast<int>(basis)) {
        case 0:
            if (d1 == 31) d1 = 30;
            if (d2 == 31 && d1 == 30) d2 = 30;
            if (is_last_of_february(a, system)) {
                if (is_last_of_february(b, system)) d2 = 30;
                d1 = 30;
            }
            return number_result(thirty_360(a, b, d1, d2) / 360);
        case 1:
            return number_result(days / actual_year_length(a, b, system));
        case 2:
            return number_result(days / 360);
        case 3:
            return number_result(days / 365);
        default:
            d1 = std::min<std::int64_t>(d1, 30);
            d2 = std::min<std::int64_t>(d2, 30);
            return number_result(thirty_360(a, b, d1, d2) / 360);
    }
}

}  // namespace belvo::calc::datetime
