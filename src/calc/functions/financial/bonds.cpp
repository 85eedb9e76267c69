// Securities with regular coupons: the coupon calendar functions, price, yield, duration
// and accrued interest.
#include <algorithm>
#include <cmath>

#include "base/calendar.hpp"
#include "calc/functions/financial/bond_core.hpp"
#include "calc/functions/financial/daycount.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

// Settlement, maturity, frequency and basis of the six coupon calendar functions.
struct CouponArgs {
    double settlement, maturity;
    int frequency, basis;
};

Expected<CouponArgs, ErrorKind> read_coupon_args(const EvalFrame& frame,
                                                 std::span<const Arg> args) {
    const auto d = BELVO_TRY(read_numbers<2>(frame, args, date_positions(0, 1)));
    const auto f = BELVO_TRY(frequency_arg(frame, args[2]));
    const auto b = BELVO_TRY(basis_arg(frame, args, 3));
    return CouponArgs{d[0], d[1], f, b};
}

template <class F>
EvalResult with_schedule(const EvalFrame& frame, std::span<const Arg> args, F fn) {
    const auto a = BELVO_TRY(read_coupon_args(frame, args));
    const auto s =
        BELVO_TRY(coupon_schedule(a.frequency, frame.date1904, a.settlement, a.maturity));
    return number_result(fn(a, s));
}

// Five numbers, then the frequency (checked before the basis is read) and the basis.
struct BondArgs {
    std::array<double, 5> x;
    int frequency, basis;
};

Expected<BondArgs, ErrorKind> read_bond_args(const EvalFrame& frame, std::span<const Arg> args,
                                             std::size_t count) {
    BondArgs out{};
    for (std::size_t i = 0; i < count; ++i) {
        const Num v = i < 2 ? date_arg(frame, args[i]) : number_arg(frame, args[i]);
        BELVO_CHECK(v);
        out.x[i] = *v;
    }
    const auto f = BELVO_TRY(frequency_arg(frame, args[count]));
    const auto b = BELVO_TRY(basis_arg(frame, args, count + 1));
    out.frequency = f;
    out.basis = b;
    return out;
}

Expected<double, ErrorKind> macaulay(int f, int basis, std::uint8_t flags, double s_arg,
                                     double m_arg, double coupon, double yld) {
    const Serial s = whole_day(s_arg);
    const Serial m = whole_day(m_arg);
    if (s >= m) return std::unexpected(ErrorKind::Num);
    const Serial pcd = coupon_date_step(s, m, f, flags);
    const double a = days_by_basis(basis, flags, static_cast<double>(pcd), static_cast<double>(s));
    double e;
    if (basis == 1) {
        e = pcd < 0 && f == 1 ? 365.0
                              : static_cast<double>(add_months_eom(pcd, 12 / f, flags) - pcd);
    } else {
        e = coupon_period_days(basis, f, pcd, pcd);
    }
    if (e == 0) return std::unexpected(ErrorKind::Num);
    const std::int64_t n = coupons_between(s, m, f, flags);
    if (n == 0) return std::unexpected(ErrorKind::Num);
    const double u = (e - a) / e - 1;
    const double base = 1 + yld / f;
    double pv = 0, t = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        const double k = u + static_cast<double>(i);
        const double v = (100 * coupon / f) / std::pow(base, k);
        pv += v;
        t += k * v;
    }
    const double k = u + static_cast<double>(n);
    const double last = std::pow(base, k);
    const double weighted = k * 100 / last + t;
    const double d = 100 / last + pv;
    if (!std::isfinite(d) || d == 0 || !std::isfinite(weighted))
        return std::unexpected(ErrorKind::Num);
    return weighted / d / f;
}

// A 30/360 count carries no sign: the sign comes from the order of the dates.
double signed_days(std::uint8_t flags, Serial start, Serial end, bool eu) {
    const auto s = static_cast<double>(start);
    const auto e = static_cast<double>(end);
    const double n =
        static_cast<double>(eu ? days_30_360_eu(flags, s, e) : days_30_360_us(flags, s, e));
    return end < start ? -n : n;
}

double accrint_core(int f, int basis, std::uint8_t flags, Serial issue, Serial first, Serial s,
                    bool calc_method) {
    const int period = 12 / f;
    const Serial pcd = coupon_date_step(s, first, f, flags);
    if (pcd < 1) return 0;
    const Serial w = calc_method && s > first ? coupon_date_on_or_after(s, first, f, flags)
                                              : add_months_eom(first, -period, flags);
    const Serial start = std::max(w, issue);
    double g;
    if (basis == 0 || basis == 4) {
        g = signed_days(flags, start, s, basis == 4) / (360.0 / f);
    } else {
        const double days =
            pcd < issue ? static_cast<double>(s - start) : signed_days(flags, start, s, true);
        double length;
        if (basis == 2) {
            length = 360.0 / f;
        } else if (basis == 3) {
            length = 365.0 / f;
        } else {
            const Serial u = coupon_date_step(w, first, f, flags);
            length =
                u < 0 && f == 1 ? 365.0 : static_cast<double>(add_months_eom(u, period, flags) - u);
        }
        g = days / length;
    }
    const auto day = [](Serial x) { return static_cast<double>(x); };
    Serial x = w;
    // A period spans at least 28 days a month, so this many steps reach back to any issue.
    const Serial steps = x > issue ? (x - issue) / (28 * period) + 2 : 0;
    for (Serial step = 0; step < steps && x > issue; ++step) {
        const Serial j = coupon_date_step(x - 1, first, f, flags);
        if (j >= issue) {
            if (calc_method) g += 1;
        } else {
            switch (basis) {
                case 0:
                    g += static_cast<double>(days_30_360_us(flags, day(issue), day(x))) /
                         (360.0 / f);
                    break;
                case 4:
                    g += static_cast<double>(days_30_360_eu(flags, day(issue), day(x))) /
                         static_cast<double>(days_30_360_eu(flags, day(j), day(x)));
                    break;
                case 3:
                    g += static_cast<double>(x - issue) / (365.0 / f);
                    break;
                default:
                    g += static_cast<double>(x - issue) / static_cast<double>(x - j);
                    break;
            }
        }
        x = j;
    }
    return g;
}

}  // namespace

EvalResult coupdays(const EvalFrame& frame, std::span<const Arg> args) {
    return with_schedule(frame, args, [](const CouponArgs& a, const CouponSchedule& s) {
        return coupon_period_days(a.basis, a.frequency, s.previous, s.next);
    });
}

EvalResult coupdaybs(const EvalFrame& frame, std::span<const Arg> args) {
    const std::uint8_t flags = frame.date1904;
    return with_schedule(frame, args, [flags](const CouponArgs& a, const CouponSchedule& s) {
        return days_by_basis(a.basis, flags, static_cast<double>(s.previous), a.settlement);
    });
}

EvalResult coupdaysnc(const EvalFrame& frame, std::span<const Arg> args) {
    const std::uint8_t flags = frame.date1904;
    return with_schedule(frame, args, [flags](const CouponArgs& a, const CouponSchedule& s) {
        return days_by_basis(a.basis, flags, a.settlement, static_cast<double>(s.next));
    });
}

EvalResult coupnum(const EvalFrame& frame, std::span<const Arg> args) {
    return with_schedule(frame, args, [](const CouponArgs&, const CouponSchedule& s) {
        return static_cast<double>(s.count);
    });
}

EvalResult coupncd(const EvalFrame& frame, std::span<const Arg> args) {
    return with_schedule(frame, args, [](const CouponArgs&, const CouponSchedule& s) {
        return static_cast<double>(s.next);
    });
}

EvalResult couppcd(const EvalFrame& frame, std::span<const Arg> args) {
    return with_schedule(frame, args, [](const CouponArgs&, const CouponSchedule& s) {
        return s.previous < 0 ? 0.0 : static_cast<double>(s.previous);
    });
}

Expected<double, ErrorKind> bond_price(int f, int basis, std::uint8_t flags, double settlement,
                                       double maturity, double rate, double yld,
                                       double redemption) {
    const auto s = BELVO_TRY(coupon_schedule(f, flags, settlement, maturity));
    const auto pcd = static_cast<double>(s.previous);
    const auto ncd = static_cast<double>(s.next);
    const double a = days_by_basis(basis, flags, pcd, settlement);
    const double e = coupon_period_days(basis, f, s.previous, s.next);
    const double dsc = days_by_basis(basis, flags, settlement, ncd);
    if (e == 0) return std::unexpected(ErrorKind::Num);
    const double coupon = 100 * rate / f;
    const double x = dsc / e;
    const double y = yld / f;
    double price;
    if (s.count == 1) {
        const double den = y * x + 1;
        if (den == 0) return std::unexpected(ErrorKind::Num);
        price = (redemption + coupon) / den - coupon * a / e;
    } else {
        const auto n = static_cast<double>(s.count);
        price = -coupon * a / e;
        for (std::int64_t k = 0; k < s.count; ++k)
            price += coupon / std::pow(1 + y, x + static_cast<double>(k));
        price += redemption / std::pow(1 + y, x + n - 1);
    }
    if (!std::isfinite(price)) return std::unexpected(ErrorKind::Num);
    return price;
}

EvalResult price(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_bond_args(frame, args, 5));
    const auto [s, m, rate, yld, redemption] = a.x;
    if (rate < 0 || yld < 0 || redemption <= 0) return num_error();
    const auto p =
        BELVO_TRY(bond_price(a.frequency, a.basis, frame.date1904, s, m, rate, yld, redemption));
    return number_result(p);
}

EvalResult yield(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_bond_args(frame, args, 5));
    const auto [s, m, rate, pr, redemption] = a.x;
    if (rate < 0 || pr <= 0 || redemption <= 0) return num_error();
    const std::uint8_t flags = frame.date1904;
    const auto price_at = [&](double y) {
        const auto p = bond_price(a.frequency, a.basis, flags, s, m, rate, y, redemption);
        return p ? *p : NAN;
    };
    const double guesses[] = {0.1, rate, 0.05, 0.01, 0.5};
    const auto y = solve_yield(pr, guesses, price_at);
    if (!y) return num_error();
    return number_result(*y);
}

EvalResult duration_of(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool modified = static_cast<Duration>(variant) == Duration::Modified;
    const auto a = BELVO_TRY(read_bond_args(frame, args, 4));
    const auto [s, m, coupon, yld, unused] = a.x;
    if (coupon < 0 || yld < 0) return num_error();
    const auto d = BELVO_TRY(macaulay(a.frequency, a.basis, frame.date1904, s, m, coupon, yld));
    return number_result(modified ? d / (1 + yld / a.frequency) : d);
}

EvalResult accrint(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<6>(frame, args, date_positions(0, 1, 2)));
    const auto [issue, first, s, rate, par, frequency] = a;
    const auto basis = BELVO_TRY(basis_arg(frame, args, 6));
    const Num method = optional_number_arg(frame, args, 7, 1, Fallback::IfAbsent);
    BELVO_CHECK(method);
    const double f = std::trunc(frequency);
    if (rate <= 0 || par <= 0 || (f != 1 && f != 2 && f != 4) ||
        std::trunc(issue) >= std::trunc(first) || std::trunc(issue) >= std::trunc(s))
        return num_error();
    const int freq = static_cast<int>(f);
    const double g = accrint_core(freq, basis, frame.date1904, whole_day(issue), whole_day(first),
                                  whole_day(s), *method != 0);
    return number_result(rate * par / f * g);
}

}  // namespace belvo::calc::financial
