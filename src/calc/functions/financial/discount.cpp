// Securities without periodic coupons: discounted securities, Treasury bills, and interest
// paid at maturity.
#include <cmath>

#include "calc/functions/financial/daycount.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

// The days of a Treasury bill, which may run up to one calendar year.
Expected<double, ErrorKind> bill_days(std::uint8_t flags, double s_arg, double m_arg,
                                      double third) {
    // The third value is the discount or the price of the calling function; both must be positive.
    if (std::trunc(s_arg) >= std::trunc(m_arg) || third <= 0)
        return std::unexpected(ErrorKind::Num);
    const Serial s = whole_day(s_arg);
    const Serial m = whole_day(m_arg);
    // The limit is a date, not a day count, so a span over 29 February may have 366 days.
    if (m > add_months_clamp(s, 12, flags)) return std::unexpected(ErrorKind::Num);
    return static_cast<double>(m - s);
}

struct MaturityArgs {
    // x is the yield in pricemat and the price per 100 in yieldmat.
    double s, m, issue, rate, x;
    int basis;
};

Expected<MaturityArgs, ErrorKind> read_maturity_args(const EvalFrame& frame,
                                                     std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<5>(frame, args, date_positions(0, 1, 2)));
    const auto basis = BELVO_TRY(basis_arg(frame, args, 5));
    return MaturityArgs{a[0], a[1], a[2], a[3], a[4], basis};
}

// Day counts from issue, settlement and maturity, and the year length, of the at-maturity
// functions; basis 1 takes the settlement year's own length.
struct MaturityDays {
    // Days from settlement to maturity, issue to maturity and issue to settlement, then the year
    // length. Callers unpack them by position, so the order matters.
    double dsm, dim, a, b;
};

MaturityDays maturity_days(const MaturityArgs& x, std::uint8_t flags) {
    const auto count = [&](double from, double to) {
        return days_by_basis(x.basis, flags, from, to);
    };
    double b = 360;
    // Unlike year_days_by_basis, no average is taken: settlement in 2023 with maturity in 2024
    // gives 365, not 365.5.
    if (x.basis == 1) b = leap_year_of(flags, x.s) ? 366 : 365;
    if (x.basis == 3) b = 365;
    return {count(x.s, x.m), count(x.issue, x.m), count(x.issue, x.s), b};
}

bool maturity_dates_ok(const MaturityArgs& x) {
    return std::trunc(x.s) < std::trunc(x.m) && std::trunc(x.m) > std::trunc(x.issue);
}

}  // namespace

EvalResult discounted(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const auto kind = static_cast<Discounted>(variant);
    const auto a = BELVO_TRY(read_numbers<4>(frame, args, date_positions(0, 1)));
    const auto basis = BELVO_TRY(basis_arg(frame, args, 4));
    // The last two change meaning with the variant: price or investment and redemption for Disc,
    // Intrate and Yielddisc, discount and redemption for Pricedisc, investment and discount for
    // Received.
    const auto [s, m, p3, p4] = a;
    if (std::trunc(s) >= std::trunc(m) || p3 <= 0 || p4 <= 0) return num_error();
    const std::uint8_t flags = frame.date1904;
    const double dsm = days_by_basis(basis, flags, s, m);
    const double b = year_days_by_basis(basis, flags, s, m);
    switch (kind) {
        case Discounted::Disc:
            // The count can be 0 although the dates differ: 30 to 31 January is no day at all in
            // 30/360.
            if (dsm == 0) return div_error();
            // The gain is measured against redemption here and against the price in the next two:
            // 98 to 100 over 90 of 360 days gives 0.08 here and about 0.0816 there.
            return number_result((p4 - p3) / p4 * b / dsm);
        case Discounted::Intrate:
            if (dsm == 0) return div_error();
            return number_result((p4 - p3) / p3 * b / dsm);
        case Discounted::Yielddisc:
            if (dsm == 0) return div_error();
            return number_result((p4 - p3) / p3 * b / dsm);
        case Discounted::Pricedisc:
            return number_result(p4 - p3 * p4 * dsm / b);
        case Discounted::Received: {
            // Undoes the discount: 98 at 0.08 over 90 of 360 days is 98 / 0.98 = 100. A discount
            // of 4 over the same days would make this 0.
            const double den = 1 - p4 * dsm / b;
            if (den == 0) return div_error();
            return number_result(p3 / den);
        }
    }
    // Reached only by a variant outside the enum.
    return num_error();
}

EvalResult tbillprice(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args, date_positions(0, 1)));
    const auto [s, m, discount] = a;
    const auto d = BELVO_TRY(bill_days(frame.date1904, s, m, discount));
    // A discount of 0.05 over 90 days gives 98.75; tbillyield relates the same gain of 1.25 to
    // that price, about 0.0506.
    return number_result(100 * (1 - discount * d / 360));
}

EvalResult tbillyield(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args, date_positions(0, 1)));
    const auto [s, m, pr] = a;
    const auto d = BELVO_TRY(bill_days(frame.date1904, s, m, pr));
    return number_result((100 - pr) / pr * 360 / d);
}

EvalResult tbilleq(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args, date_positions(0, 1)));
    const auto [s, m, discount] = a;
    if (std::trunc(s) >= std::trunc(m) || discount <= 0) return num_error();
    const double year = leap_year_of(frame.date1904, s) ? 366 : 365;
    const double d = std::trunc(m) - std::trunc(s);
    // Stricter than bill_days in one case: 1 Mar 2023 to 1 Mar 2024 is 366 days, but the
    // settlement year has 365.
    if (d > year) return num_error();
    if (360 - d * discount == 0) return div_error();
    double result;
    if (d <= 182) {
        result = 365 * discount / (360 - d * discount);
    } else {
        const double h = d / 365;
        const double price = 100 * (1 - discount * d / 360);
        // The positive root y of (1 + y/2)(1 + y(h - 1/2)) = 100 / price, that is, half a year's
        // interest and then simple interest for the rest. As d is at least 183 here, h - 0.5 stays
        // above 0.
        result = (std::sqrt(h * h - (2 * h - 1) * (1 - 100 / price)) - h) / (h - 0.5);
        // A large discount can make the price negative and put a negative number under the root.
        if (!std::isfinite(result)) return num_error();
    }
    // A short bill gets here when days times discount exceed 360.
    if (result < 0) return num_error();
    return number_result(result);
}

EvalResult pricemat(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(read_maturity_args(frame, args));
    if (x.rate < 0 || x.x < 0 || !maturity_dates_ok(x)) return num_error();
    const auto [dsm, dim, a, b] = maturity_days(x, frame.date1904);
    const double den = 1 + dsm / b * x.x;
    if (den == 0) return num_error();
    // Par and the interest from issue to maturity, discounted at simple yield, less the interest
    // accrued up to settlement. Rate 0.06, yield 0.05, a year from issue to maturity and
    // settlement halfway give 106 / 1.025 - 3, about 100.41.
    return number_result((100 + dim / b * x.rate * 100) / den - a / b * x.rate * 100);
}

EvalResult yieldmat(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(read_maturity_args(frame, args));
    if (x.rate < 0 || x.x <= 0 || !maturity_dates_ok(x)) return num_error();
    const auto [dsm, dim, a, b] = maturity_days(x, frame.date1904);
    if (dsm == 0) return num_error();
    // What the buyer pays per 1 of par, price plus accrued interest; the growth from there to
    // maturity is then scaled to a year.
    const double den = x.x / 100 + x.rate * a / b;
    if (den == 0) return num_error();
    return number_result(((1 + dim / b * x.rate) / den - 1) / (dsm / b));
}

EvalResult accrintm(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args, date_positions(0, 1)));
    const auto basis = BELVO_TRY(basis_arg(frame, args, 4));
    const auto [issue, s, rate, par] = a;
    if (rate <= 0 || par <= 0 || std::trunc(issue) >= std::trunc(s)) return num_error();
    const std::uint8_t flags = frame.date1904;
    // Basis 1 uses the average length of the years spanned here, not the settlement year as in
    // pricemat.
    const double fraction =
        days_by_basis(basis, flags, issue, s) / year_days_by_basis(basis, flags, issue, s);
    return number_result(rate * par * fraction);
}

}  // namespace belvo::calc::financial
