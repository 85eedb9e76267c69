// Securities whose first or last coupon period is irregular.
#include <algorithm>
#include <cmath>

#include "calc/functions/financial/bond_core.hpp"
#include "calc/functions/financial/daycount.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

// A day count by basis that is 0 when the span is empty.
double span_days(int basis, std::uint8_t flags, Serial start, Serial end) {
    if (start >= end) return 0;
    return days_by_basis(basis, flags, static_cast<double>(start), static_cast<double>(end));
}

// The cycle date after x on the anchor's cycle.
Serial next_on_cycle(Serial x, Serial anchor, int f, std::uint8_t flags) {
    return coupon_date_on_or_after(x + 1, anchor, f, flags);
}

// The length in days of the quasi period that starts at x on the anchor's cycle.
double quasi_length(int basis, int f, std::uint8_t flags, Serial x, Serial anchor) {
    if (basis == 1) {
        if (f == 1 && x < 0) return 365;
        return static_cast<double>(next_on_cycle(x, anchor, f, flags) - x);
    }
    return basis == 3 ? 365.0 / f : 360.0 / f;
}

struct OddArgs {
    double s, m, d3, d4, rate, x, redemption;  // d4 unused by the odd-last functions
    int frequency, basis;
};

// Settlement, maturity, `dates` further dates, rate, yield or price, redemption, then the
// frequency (checked before the basis is read) and the basis.
Expected<OddArgs, ErrorKind> read_odd_args(const EvalFrame& frame, std::span<const Arg> args,
                                           std::size_t dates) {
    const std::size_t count = 5 + dates;
    double v[7] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const Num x = i < 2 + dates ? date_arg(frame, args[i]) : number_arg(frame, args[i]);
        BELVO_CHECK(x);
        v[i] = *x;
    }
    const auto f = BELVO_TRY(frequency_arg(frame, args[count]));
    const auto b = BELVO_TRY(basis_arg(frame, args, count + 1));
    if (dates == 2) return OddArgs{v[0], v[1], v[2], v[3], v[4], v[5], v[6], f, b};
    return OddArgs{v[0], v[1], v[2], 0, v[3], v[4], v[5], f, b};
}

bool oddf_dates_ok(int f, std::uint8_t flags, Serial s, Serial m, Serial issue, Serial first) {
    return issue < s && s < first && first < m && on_coupon_cycle(first, m, f, flags) &&
           coupon_date_step(issue, m, f, flags) >= 0;
}

// The parts of an odd-first-period price that do not depend on the yield.
struct OddFirst {
    bool short_period;
    double coupon, e;
    double n;        // regular coupons: after settlement (short) or after the first coupon
    double dsc;      // short: settlement to first coupon in periods
    double dfc, a;   // short: issue to first coupon and issue to settlement, in days
    double u, nq;    // long: settlement to the first coupon is u + nq periods
    double sum_dc;   // long: the odd period in quasi periods
    double sum_a;    // long: accrued before settlement in quasi periods
};

Expected<OddFirst, ErrorKind> oddf_terms(int f, int basis, std::uint8_t flags, Serial s, Serial m,
                                         Serial issue, Serial first, double rate) {
    if (!oddf_dates_ok(f, flags, s, m, issue, first)) return std::unexpected(ErrorKind::Num);
    const Serial quasi = coupon_date_step(s, first, f, flags);
    const double e = quasi_length(basis, f, flags, quasi, first);
    if (e == 0) return std::unexpected(ErrorKind::Num);
    OddFirst t{};
    t.coupon = 100 * rate / f;
    t.e = e;
    t.dfc = span_days(basis, flags, issue, first);
    if (t.dfc < e) {
        t.short_period = true;
        t.n = static_cast<double>(coupons_between(s, m, f, flags));
        t.dsc = span_days(basis, flags, s, first) / e;
        t.a = span_days(basis, flags, issue, s);
        return t;
    }
    t.n = static_cast<double>(coupons_between(first, m, f, flags));
    const Serial next_quasi = next_on_cycle(quasi, first, f, flags);
    if (basis == 2 || basis == 3) {
        const Serial clamped = add_months_clamp(quasi, 12 / f, flags);
        t.u = s < clamped ? static_cast<double>(clamped - s) / e : 0;
    } else {
        t.u = (e - span_days(basis, flags, quasi, s)) / e;
    }
    // Whole quasi periods from the next quasi-coupon date to the first coupon, so that u + nq
    // is the distance from settlement to the first coupon in periods.
    t.nq = static_cast<double>(coupons_between(next_quasi, first, f, flags));
    const std::int64_t nc = coupons_between(issue, first, f, flags);
    Serial end = first;
    for (std::int64_t k = 1; k <= nc; ++k) {
        const Serial x = coupon_date_step(end - 1, first, f, flags);
        const double nl = basis == 1 ? static_cast<double>(end - x) : e;
        const double dc = k == nc ? span_days(basis, flags, issue, end) : nl;
        const double a = span_days(basis, flags, std::max(issue, x), std::min(s, end));
        t.sum_dc += dc / nl;
        t.sum_a += a / nl;
        end = x;
    }
    return t;
}

double oddf_price(const OddFirst& t, double yld, double redemption, int f) {
    const double base = 1 + yld / f;
    const double c = t.coupon;
    double price;
    if (t.short_period) {
        price = redemption / std::pow(base, t.n - 1 + t.dsc) +
                c * t.dfc / t.e / std::pow(base, t.dsc) - c * t.a / t.e;
        for (double i = 2; i <= t.n; ++i) price += c / std::pow(base, t.dsc + i - 1);
    } else {
        const double to_first = t.u + t.nq;
        price = redemption / std::pow(base, t.n + to_first) +
                c * t.sum_dc / std::pow(base, to_first) - c * t.sum_a;
        for (double j = 1; j <= t.n; ++j) price += c / std::pow(base, to_first + j);
    }
    return std::isfinite(price) ? price : NAN;
}

// Coupon periods, with fractions, from start to end on the anchor's cycle.
double coupon_period_fraction(Serial start, Serial end, Serial anchor, int f, int basis,
                              std::uint8_t flags) {
    const auto part = [&](Serial from, Serial to, Serial period_start) {
        const double length = quasi_length(basis, f, flags, period_start, anchor);
        return length == 0 ? 0.0 : span_days(basis, flags, from, to) / length;
    };
    const Serial c0 = coupon_date_step(start, anchor, f, flags);
    Serial d = next_on_cycle(c0, anchor, f, flags);
    if (d >= end) return part(start, end, c0);
    double sum = part(start, d, c0);
    for (Serial next = next_on_cycle(d, anchor, f, flags); next < end;
         next = next_on_cycle(d, anchor, f, flags)) {
        sum += 1;
        d = next;
    }
    return sum + part(d, end, d);
}

struct OddLast {
    double a, dc, x;
};

Expected<OddLast, ErrorKind> oddl_fractions(int f, int basis, std::uint8_t flags, Serial s,
                                            Serial m, Serial last) {
    if (!(s < m && last < s) || coupon_date_step(last, m, f, flags) < 0)
        return std::unexpected(ErrorKind::Num);
    const Serial r = coupon_date_on_or_after(m, last, f, flags);
    return OddLast{coupon_period_fraction(last, s, r, f, basis, flags),
                   coupon_period_fraction(last, m, r, f, basis, flags),
                   coupon_period_fraction(s, m, r, f, basis, flags)};
}

}  // namespace

EvalResult oddfprice(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_odd_args(frame, args, 2));
    if (a.rate < 0 || a.x < 0 || a.redemption <= 0) return num_error();
    const auto t = BELVO_TRY(oddf_terms(a.frequency, a.basis, frame.date1904, whole_day(a.s),
                                        whole_day(a.m), whole_day(a.d3), whole_day(a.d4), a.rate));
    return number_result(oddf_price(t, a.x, a.redemption, a.frequency));
}

EvalResult oddfyield(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_odd_args(frame, args, 2));
    if (a.rate < 0 || a.x <= 0 || a.redemption <= 0) return num_error();
    const std::uint8_t flags = frame.date1904;
    const auto t = BELVO_TRY(oddf_terms(a.frequency, a.basis, flags, whole_day(a.s), whole_day(a.m),
                                        whole_day(a.d3), whole_day(a.d4), a.rate));
    const double dsm = days_by_basis(a.basis, flags, a.s, a.m);
    const double pr = a.x;
    const double guesses[] = {
        (a.rate * dsm * 100 - (pr - 100)) / (dsm * 100 + (2 * dsm + 1) * (pr - 100) / 4), 0.1, 0.05,
        0.01, 0.5};
    const auto price_at = [&](double y) { return oddf_price(t, y, a.redemption, a.frequency); };
    const auto y = solve_yield(pr, guesses, price_at);
    if (!y) return num_error();
    return number_result(*y);
}

EvalResult oddlprice(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_odd_args(frame, args, 1));
    if (a.rate < 0 || a.x < 0 || a.redemption <= 0) return num_error();
    const int f = a.frequency;
    const auto q = BELVO_TRY(oddl_fractions(f, a.basis, frame.date1904, whole_day(a.s),
                                            whole_day(a.m), whole_day(a.d3)));
    const double yld = a.x;
    const double den = yld * q.x + f;
    if (den == 0) return num_error();
    return number_result((a.redemption * f + 100 * a.rate * (q.dc - q.a * (yld * q.x / f + 1))) /
                         den);
}

EvalResult oddlyield(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_odd_args(frame, args, 1));
    if (a.rate < 0 || a.x <= 0 || a.redemption <= 0) return num_error();
    const int f = a.frequency;
    const auto q = BELVO_TRY(oddl_fractions(f, a.basis, frame.date1904, whole_day(a.s),
                                            whole_day(a.m), whole_day(a.d3)));
    const double pr = a.x;
    const double den = pr * q.x + 100 * a.rate * q.a * q.x / f;
    if (den == 0) return num_error();
    return number_result(((a.redemption - pr) * f + 100 * a.rate * (q.dc - q.a)) / den);
}

}  // namespace belvo::calc::financial
