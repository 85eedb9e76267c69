// Working days: counted per weekday class, never day by day, and shifted by whole weeks with
// a correction for the holidays the shift passed; so every span and count costs a few
// divisions and passes over the holiday list.
#include <algorithm>
#include <array>
#include <cmath>

#include "calc/coerce.hpp"
#include "calc/functions/datetime/handlers.hpp"
#include "calc/functions/datetime/support.hpp"

namespace belvo::calc::datetime {

namespace {

using calendar::DateSystem;

// Monday first: true for a weekend day.
using WeekendMask = std::array<bool, 7>;

constexpr WeekendMask kSaturdaySunday = {false, false, false, false, false, true, true};

unsigned monday_index(std::int64_t serial, DateSystem system) {
    return (calendar::weekday_of_serial(serial, system) + 6) % 7;
}

struct Week {
    WeekendMask weekend;
    DateSystem system;
    std::int64_t working_per_week;

    bool works(std::int64_t serial) const { return !weekend[monday_index(serial, system)]; }

    // The working days of the mask in [lo, hi], by weekday class.
    std::int64_t count(std::int64_t lo, std::int64_t hi) const {
        if (lo > hi) return 0;
        std::int64_t n = 0;
        const unsigned first = monday_index(lo, system);
        for (unsigned k = 0; k < 7; ++k) {
            if (weekend[k]) continue;
            const std::int64_t e = lo + (k + 7 - first) % 7;
            if (e <= hi) n += (hi - e) / 7 + 1;
        }
        return n;
    }

    // The working-day holidays in [lo, hi].
    std::int64_t holidays_in(std::span<const std::int64_t> holidays, std::int64_t lo,
                             std::int64_t hi) const {
        std::int64_t n = 0;
        for (auto it = std::lower_bound(holidays.begin(), holidays.end(), lo);
             it != holidays.end() && *it <= hi; ++it)
            n += works(*it) ? 1 : 0;
        return n;
    }

    // The n-th working day after (direction 1) or before (-1) s, n > 0.
    std::int64_t step(std::int64_t s, std::int64_t n, int direction) const {
        const std::int64_t q = (n - 1) / working_per_week;
        std::int64_t r = n - q * working_per_week;
        s += direction * 7 * q;
        while (r > 0) {
            s += direction;
            r -= works(s) ? 1 : 0;
        }
        return s;
    }
};

Expected<Week, ErrorKind> week_arg(const EvalFrame& frame, std::span<const Arg> args,
                                   std::size_t i) {
    Week week{kSaturdaySunday, date_system_of(frame), 5};
    if (i >= args.size()) return week;
    const EvalResult v = evaluate_argument(args[i], frame);
    BELVO_CHECK(v);
    if (v->is_error()) return std::unexpected(v->as_error());
    if (v->is_number()) {
        const double code = std::trunc(v->as_number());
        week.weekend = {};
        if (code >= 1 && code <= 7) {
            // Two days from Saturday (code 1), a day later each code.
            const auto first = static_cast<unsigned>(code + 4) % 7;
            week.weekend[first] = week.weekend[(first + 1) % 7] = true;
        } else if (code >= 11 && code <= 17) {
            week.weekend[static_cast<unsigned>(code - 11 + 6) % 7] = true;
        } else {
            return std::unexpected(ErrorKind::Value);
        }
    } else if (v->is_text() && v->as_text().size() == 7) {
        const std::string_view t = v->as_text();
        for (unsigned k = 0; k < 7; ++k) {
            if (t[k] != '0' && t[k] != '1') return std::unexpected(ErrorKind::Value);
            week.weekend[k] = t[k] == '1';
        }
    } else {
        return std::unexpected(ErrorKind::Value);
    }
    week.working_per_week = std::count(week.weekend.begin(), week.weekend.end(), false);
    // A week without a working day would never reach one.
    if (week.working_per_week == 0) return std::unexpected(ErrorKind::Value);
    return week;
}

// The m-th working day after (or before) start that is not a holiday. Each pass extends
// the range by the holidays the last extension took in, so the passes are bounded by the
// number of holidays plus one.
std::int64_t shift(std::int64_t start, std::int64_t n, const Week& week,
                   std::span<const std::int64_t> holidays) {
    if (n == 0) return start;
    const int direction = n > 0 ? 1 : -1;
    const std::int64_t m = n > 0 ? n : -n;
    std::int64_t h = week.step(start, m, direction);
    while (true) {
        const std::int64_t lo = direction > 0 ? start + 1 : h;
        const std::int64_t hi = direction > 0 ? h : start - 1;
        const std::int64_t c = week.count(lo, hi) - week.holidays_in(holidays, lo, hi);
        if (c >= m) return h;
        h = week.step(h, m - c, direction);
    }
}

}  // namespace

Expected<std::vector<std::int64_t>, ErrorKind> holiday_arg(const EvalFrame& frame,
                                                           std::span<const Arg> args,
                                                           std::size_t i) {
    std::vector<std::int64_t> out;
    if (i >= args.size()) return out;
    const EvalResult v = evaluate_argument(args[i], frame);
    BELVO_CHECK(v);
    const MatrixArg holidays(*v);
    out.reserve(holidays.values().size());
    for (const Value& h : holidays.values()) {
        if (h.is_number()) {
            out.push_back(calendar::clamp_serial_day(h.as_number()));
        } else if (h.is_error()) {
            return std::unexpected(h.as_error());
        } else if (!h.is_empty()) {
            return std::unexpected(ErrorKind::Value);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

EvalResult count_days(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool intl = static_cast<Weekend>(variant) == Weekend::Argument;
    const auto start = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto end = BELVO_TRY(nonnegative_date_arg(frame, args[1]));
    const auto week = BELVO_TRY(week_arg(frame, args, intl ? 2 : args.size()));
    const auto holidays = BELVO_TRY(holiday_arg(frame, args, intl ? 3 : 2));
    const std::int64_t a = calendar::clamp_serial_day(start);
    const std::int64_t b = calendar::clamp_serial_day(end);
    const std::int64_t lo = std::min(a, b);
    const std::int64_t hi = std::max(a, b);
    const std::int64_t n = week.count(lo, hi) - week.holidays_in(holidays, lo, hi);
    return Value::number(static_cast<double>(b < a ? -n : n));
}

EvalResult shift_days(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool intl = static_cast<Weekend>(variant) == Weekend::Argument;
    const auto start = BELVO_TRY(nonnegative_date_arg(frame, args[0]));
    const auto days = BELVO_TRY(number_arg(frame, args[1]));
    const auto week = BELVO_TRY(week_arg(frame, args, intl ? 2 : args.size()));
    const auto holidays = BELVO_TRY(holiday_arg(frame, args, intl ? 3 : 2));
    const double n = std::trunc(days);
    if (std::fabs(n) > 1e9) return std::unexpected(ErrorKind::Num);
    const DateSystem system = date_system_of(frame);
    const std::int64_t r =
        shift(calendar::clamp_serial_day(start), static_cast<std::int64_t>(n), week, holidays);
    const std::int64_t lowest = system == DateSystem::k1904 ? 0 : 1;
    if (n != 0 && (r < lowest || r > largest_serial(system)))
        return std::unexpected(ErrorKind::Num);
    return Value::number(static_cast<double>(r));
}

}  // namespace belvo::calc::datetime
