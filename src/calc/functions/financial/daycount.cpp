// Day counts of the five bases, year lengths and the coupon calendar on whole-day serials.
#include "calc/functions/financial/daycount.hpp"

#include <algorithm>
#include <cmath>

#include "base/calendar.hpp"
#include "calc/args.hpp"

namespace belvo::calc::financial {

namespace {

// Splits serials into year, month and day, counts the days between two dates under a basis, and
// places days on a coupon cycle. The 30/360 counts adjust the split dates, while the actual counts
// subtract whole-day serials. Coupon dates rest on cycle_floor_index, which numbers the cycle
// dates from an anchor, negative before it; callers turn that number back into a date with
// add_months_eom. No state is kept between calls, so the same flags must go with all the serials
// of one calculation.
constexpr double kClamp = 10'000'000;

calendar::DateSystem system_of(std::uint8_t flags) {
    return calendar::date_system((flags & 1) != 0);
}

bool month_end(const YearMonthDay& d, std::uint8_t flags) {
    return d.day == static_cast<std::int64_t>(calendar::month_length(
                        d.year, static_cast<unsigned>(d.month), system_of(flags)));
}

bool before(const YearMonthDay& a, const YearMonthDay& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

std::int64_t months_apart(const YearMonthDay& from, const YearMonthDay& to) {
    return (to.year - from.year) * 12 + (to.month - from.month);
}

// C++ division truncates toward zero, which would place days before the anchor one period too
// late: -7 / 6 gives -1, and this gives -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The cycle index k of the latest date anchor + k x period months on or before d.
std::int64_t cycle_floor_index(Serial d, Serial anchor, int frequency, std::uint8_t flags) {
    // The frequency must divide 12 evenly; one above 12 would make the period 0 and the division
    // below fail.
    const int period = 12 / frequency;
    const YearMonthDay a = date_serial_to_ymd(flags, static_cast<double>(anchor));
    const YearMonthDay t = date_serial_to_ymd(flags, static_cast<double>(d));
    std::int64_t k = floor_div(months_apart(a, t), period);
    // The month count ignores the day, so the estimate may be a period off. With anchor 31 Aug
    // 2024, two coupons a year and d 10 Feb 2023, -18 months give k = -3, which is 28 Feb 2023 and
    // too late; k becomes -4, 31 Aug 2022.
    while (add_months_eom(anchor, k * period, flags) > d)
        --k;
    while (add_months_eom(anchor, (k + 1) * period, flags) <= d)
        ++k;
    return k;
}

}  // namespace

Serial whole_day(double serial) {
    // A NaN would pass through the clamp, and casting it to an integer is undefined.
    if (std::isnan(serial)) return 0;
    return static_cast<Serial>(std::clamp(std::trunc(serial), -kClamp, kClamp));
}

std::int64_t days_30_360_us(std::uint8_t flags, double a, double b) {
    YearMonthDay s = date_serial_to_ymd(flags, a);
    YearMonthDay e = date_serial_to_ymd(flags, b);
    if (s == e) return 0;
    if (before(e, s)) std::swap(s, e);
    // Both February tests must read the days before they are changed below.
    const bool start_feb_end = s.month == 2 && month_end(s, flags);
    const bool end_feb_end = e.month == 2 && month_end(e, flags);
    if (s.day == 31) s.day = 30;
    if (s.day == 30 && e.day == 31) e.day = 30;
    // Comes after the 31st rule so that a February start doesn't shorten the end: 28 Feb to 31 Mar
    // 2023 counts 30 + 31 - 30 = 31 days, against 32 in the European count.
    if (start_feb_end) {
        if (end_feb_end) e.day = 30;
        s.day = 30;
    }
    return (e.year - s.year) * 360 + (e.month - s.month) * 30 + e.day - s.day;
}

std::int64_t days_30_360_eu(std::uint8_t flags, double a, double b) {
    YearMonthDay s = date_serial_to_ymd(flags, a);
    YearMonthDay e = date_serial_to_ymd(flags, b);
    if (s == e) return 0;
    if (before(e, s)) std::swap(s, e);
    if (s.day == 31) s.day = 30;
    if (e.day == 31) e.day = 30;
    return (e.year - s.year) * 360 + (e.month - s.month) * 30 + e.day - s.day;
}

double days_by_basis(int basis, std::uint8_t flags, double start, double end) {
    if (basis == 0) return static_cast<double>(days_30_360_us(flags, start, end));
    if (basis > 3) return static_cast<double>(days_30_360_eu(flags, start, end));
    return static_cast<double>(whole_day(end) - whole_day(start));
}

YearLength actual_year_length(std::uint8_t flags, double a, double b) {
    const std::int64_t ya = date_serial_to_ymd(flags, a).year;
    const std::int64_t yb = date_serial_to_ymd(flags, b).year;
    const std::int64_t lo = std::min(ya, yb);
    const std::int64_t hi = std::max(ya, yb);
    // Last day minus first day leaves one day out, hence the 1 added below. From 1900 in the 1900
    // system the serials already hold one day too many, which makes up for it.
    std::int64_t total =
        ymd_to_date_serial(hi, 12, 31, flags) - ymd_to_date_serial(lo, 1, 1, flags);
    // The invented 1900-02-29 is no day of the year.
    if (!((flags & 1) == 0 && lo == 1900)) total += 1;
    const double t = static_cast<double>(total);
    return {t / static_cast<double>(hi - lo + 1), t};
}

double year_days_by_basis(int basis, std::uint8_t flags, double start, double end) {
    switch (basis) {
        case 0:
        case 2:
        case 4:
            return 360;
        case 3:
            return 365;
        default:
            // Depends on the years alone: dates in 2023 and 2024 give 731 / 2 = 365.5.
            return actual_year_length(flags, start, end).average;
    }
}

bool leap_year_of(std::uint8_t flags, double serial) {
    const std::int64_t y = date_serial_to_ymd(flags, serial).year;
    return calendar::month_length(y, 2, system_of(flags)) == 29;
}

// Differs from add_months_clamp when a short month ends: 30 Apr plus one month is 31 May here and
// 30 May there.
Serial add_months_eom(Serial date, std::int64_t months, std::uint8_t flags) {
    return calendar::add_months_clamped(date, months, true, system_of(flags));
}

Serial add_months_clamp(Serial date, std::int64_t months, std::uint8_t flags) {
    return calendar::add_months_clamped(date, months, false, system_of(flags));
}

Serial coupon_date_step(Serial d, Serial anchor, int frequency, std::uint8_t flags) {
    const std::int64_t k = cycle_floor_index(d, anchor, frequency, flags);
    // Counted from the anchor in one move, since stepping from date to date would lose the day: 30
    // Aug back to 28 Feb and forward again would end on 31 Aug.
    return add_months_eom(anchor, k * (12 / frequency), flags);
}

Serial coupon_date_on_or_after(Serial d, Serial anchor, int frequency, std::uint8_t flags) {
    const std::int64_t k = cycle_floor_index(d, anchor, frequency, flags);
    const Serial floor = add_months_eom(anchor, k * (12 / frequency), flags);
    return floor == d ? floor : add_months_eom(anchor, (k + 1) * (12 / frequency), flags);
}

std::int64_t coupons_between(Serial earlier, Serial later, int frequency, std::uint8_t flags) {
    if (later <= earlier) return 0;
    // The later date is the anchor, so the index is negative and its size is the number of steps.
    return -cycle_floor_index(earlier, later, frequency, flags);
}

bool on_coupon_cycle(Serial a, Serial b, int frequency, std::uint8_t flags) {
    const YearMonthDay x = date_serial_to_ymd(flags, static_cast<double>(a));
    const YearMonthDay y = date_serial_to_ymd(flags, static_cast<double>(b));
    const bool same_day = x.day == y.day || (month_end(x, flags) && month_end(y, flags));
    // The remainder is only compared with 0, so the order of the two dates doesn't matter.
    return same_day && months_apart(x, y) % (12 / frequency) == 0;
}

Expected<CouponSchedule, ErrorKind> coupon_schedule(int frequency, std::uint8_t flags,
                                                    double settlement, double maturity) {
    if (!(std::trunc(settlement) < std::trunc(maturity))) return std::unexpected(ErrorKind::Num);
    const Serial s = whole_day(settlement);
    const Serial m = whole_day(maturity);
    // Different dates beyond the clamp become equal, so the order is tested again.
    if (s >= m) return std::unexpected(ErrorKind::Num);
    // Settlement 25 Jan 2025 and maturity 15 Nov 2026 at two a year give k = -4: previous 15 Nov
    // 2024, next 15 May 2025, four coupons left. A settlement on a coupon date is itself the
    // previous date.
    const std::int64_t k = cycle_floor_index(s, m, frequency, flags);
    const int period = 12 / frequency;
    return CouponSchedule{add_months_eom(m, (k + 1) * period, flags),
                          add_months_eom(m, k * period, flags), -k};
}

double coupon_period_days(int basis, int frequency, Serial previous, Serial next) {
    if (basis == 1) return static_cast<double>(next - previous);
    if (basis == 3) return 365.0 / frequency;
    return 360.0 / frequency;
}

}  // namespace belvo::calc::financial
