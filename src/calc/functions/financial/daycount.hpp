// Day counts of the five bases and the coupon calendar. Dates are serials of the frame's
// date system (`flags` bit 0: 1904), truncated to whole days and clamped to +-10,000,000.
#pragma once

#include <cstdint>
#include <expected>

#include "base/expected.hpp"
#include "calc/value.hpp"

namespace belvo::calc::financial {

using Serial = std::int64_t;

// A serial truncated toward zero and clamped to +-10,000,000 (NaN reads as 0).
Serial whole_day(double serial);

// 30/360 counts, never negative: the earlier date is the start whatever the order.
std::int64_t days_30_360_us(std::uint8_t flags, double a, double b);
std::int64_t days_30_360_eu(std::uint8_t flags, double a, double b);
// Basis 0: US 30/360; 1 to 3: actual days end minus start (signed); 4: European 30/360.
double days_by_basis(int basis, std::uint8_t flags, double start, double end);
// The average length of the calendar years the two dates span, and their total days.
struct YearLength {
    double average;
    double total;
};
YearLength actual_year_length(std::uint8_t flags, double a, double b);
// 360, the average actual year, 360, 365, 360 for bases 0 to 4.
double year_days_by_basis(int basis, std::uint8_t flags, double start, double end);
// Whether the year of the serial has 366 days (1900 does in the 1900 system).
bool leap_year_of(std::uint8_t flags, double serial);

// A serial moved by whole months; a month's last day stays a month's last day.
Serial add_months_eom(Serial date, std::int64_t months, std::uint8_t flags);
// A serial moved by whole months, the day clamped to the target month.
Serial add_months_clamp(Serial date, std::int64_t months, std::uint8_t flags);

// The coupon cycle of an anchor: the dates anchor +- k x 12 / frequency months, with the
// end-of-month rule (every date is a month end when the anchor is).
// The latest cycle date on or before d.
Serial coupon_date_step(Serial d, Serial anchor, int frequency, std::uint8_t flags);
// The earliest cycle date on or after d.
Serial coupon_date_on_or_after(Serial d, Serial anchor, int frequency, std::uint8_t flags);
// The coupon steps back from `later` (on its own cycle) needed to reach `earlier` or before.
std::int64_t coupons_between(Serial earlier, Serial later, int frequency, std::uint8_t flags);
// Same day of month (or both month ends) and months apart by a multiple of the period.
bool on_coupon_cycle(Serial a, Serial b, int frequency, std::uint8_t flags);

struct CouponSchedule {
    Serial next;
    Serial previous;
    std::int64_t count;  // coupons after settlement up to and including maturity
};
// #NUM! when settlement is not before maturity.
Expected<CouponSchedule, ErrorKind> coupon_schedule(int frequency, std::uint8_t flags,
                                                    double settlement, double maturity);

// The length in days of the coupon period from `previous` to `next` by basis: 360 / f for
// 0, 2 and 4, 365 / f for 3, the actual days for 1.
double coupon_period_days(int basis, int frequency, Serial previous, Serial next);

}  // namespace belvo::calc::financial
