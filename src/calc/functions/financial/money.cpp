// The time value of money: annuities, their rate, and the small rate conversions.
#include <algorithm>
#include <cmath>

#include "calc/functions/common/root_finder.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

// Rate, periods and a third amount, then the optional fourth amount and the timing.
struct Annuity {
    double r, n, x, y;
    bool begin;
};

Expected<Annuity, ErrorKind> read_annuity(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const Num y = optional_number_arg(frame, args, 3, 0, Fallback::IfAbsent);
    BELVO_CHECK(y);
    const auto begin = BELVO_TRY(timing_arg(frame, args, 4));
    return Annuity{a[0], a[1], a[2], *y, begin};
}

// The level payment that turns pv into fv; log1p and expm1 keep small rates exact.
double split_payment(bool begin, double r, double n, double pv, double fv) {
    if (n == 0) return NAN;
    if (r == 0) return -(pv + fv) / n;
    const double l = std::log1p(r);
    const double h = std::exp(n * l);
    const double d = begin ? std::expm1((n + 1) * l) - r : std::expm1(n * l);
    return -(r * (fv + pv * h)) / d;
}

// The interest part of period `per` of a level payment.
double period_interest(bool begin, double r, double per, double pv, double pmt) {
    if (per == 1) return begin ? 0 : -pv * r;
    if (r == 0) return 0;
    if (begin) {
        const double g = std::pow(1 + r, per - 2);
        return r * (-(pv * g + (g - 1) * (1 + r) * pmt / r) - pmt);
    }
    const double g = std::pow(1 + r, per - 1);
    return r * -(pv * g + (g - 1) * pmt / r);
}

// Spans of more periods than this are summed in closed form, so that a call stays quick.
constexpr double kSummedPeriods = 1'000'000;

// The interest of periods first..last (rate above 0) as geometric sums of the per-period
// formulas: at the end of each period -G (r pv + pmt) + pmt with G = (1 + r)^(i - 1), at the
// beginning 0 for period 1 and -G (r pv + (1 + r) pmt) + pmt with G = (1 + r)^(i - 2).
double interest_over(bool begin, double r, double first, double last, double pv, double pmt) {
    if (begin) first = std::max(first, 2.0);
    if (first > last) return 0;
    const double shift = begin ? 2 : 1;
    // Sum over i of (1 + r)^(i - shift); expm1 of log1p keeps tiny rates exact.
    const double l = std::log1p(r);
    const double powers =
        (std::expm1((last - shift + 1) * l) - std::expm1((first - shift) * l)) / r;
    const double level = begin ? r * pv + (1 + r) * pmt : r * pv + pmt;
    return -powers * level + (last - first + 1) * pmt;
}

// The level payment that pays off pv.
double annuity_payment(bool begin, double r, double n, double pv) {
    if (n == 0) return NAN;
    if (r == 0) return -pv / n;
    const double l = std::log1p(r);
    const double numerator = r * pv * std::exp(n * l);
    return begin ? -numerator / (std::expm1((n + 1) * l) - r) : -numerator / std::expm1(n * l);
}

// 10 raised to the digits of the fraction's whole part: the denominator's decimal scale.
double fraction_scale(double fraction) {
    return std::pow(10.0, std::ceil(std::log10(fraction)));
}

}  // namespace

EvalResult pv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_annuity(frame, args));
    const auto [r, n, pmt, fv, begin] = a;
    if (r == 0) return number_result(-(n * pmt + fv));
    const double f = std::pow(1 + r, n);
    return number_result(-(fv + (f - 1) / r * pmt * (1 + r * begin)) / f);
}

EvalResult fv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_annuity(frame, args));
    const auto [r, n, pmt, pv, begin] = a;
    if (r == -1 && n == 0) return num_error();
    if (r == 0) return number_result(-(n * pmt + pv));
    const double f = std::pow(1 + r, n);
    return number_result(-(f * pv + (f - 1) / r * pmt * (1 + r * begin)));
}

EvalResult pmt(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_annuity(frame, args));
    const auto [r, n, pv, fv, begin] = a;
    // No periods, no payment: the application's #NUM!.
    if (n == 0) return num_error();
    if (1 + r > 0) return number_result(split_payment(begin, r, n, pv, fv));
    // A rate below -1 has no logarithm; pow keeps the sign of its odd powers.
    const double f = std::pow(1 + r, n);
    return number_result(-(r * (f * pv + fv)) / ((f - 1) * (1 + r * begin)));
}

EvalResult nper(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_annuity(frame, args));
    const auto [r, pmt, pv, fv, begin] = a;
    if (pv + fv == 0) return number_result(0);
    if (r == 0) {
        if (pmt == 0) return div_error();
        return number_result(-(pv + fv) / pmt);
    }
    if (1 + r <= 0) return num_error();
    const double p = pmt * (1 + r * begin);
    if (r * pv + p == 0) return div_error();
    const double x = (p - r * fv) / (r * pv + p);
    if (x <= 0) return num_error();
    // ln x over ln(1 + r) as log1p of x - 1 and of r: a tiny rate keeps its digits.
    return number_result(std::log1p(-r * (pv + fv) / (r * pv + p)) / std::log1p(r));
}

EvalResult rate(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_annuity(frame, args));
    const Num guess = optional_number_arg(frame, args, 5, 0.1, Fallback::IfAbsent);
    BELVO_CHECK(guess);
    const auto [n, pmt, pv, fv, begin] = a;
    if (n <= 0) return num_error();
    const double t = begin ? 1 : 0;
    const auto objective = [&](double r) -> NewtonPoint {
        if (r == 0) return {n * pmt + pv + fv, n * pv + pmt * (n * (n - 1) / 2 + n * t)};
        // (1 + r)^n - 1 by expm1 of log1p: near a zero rate the objective keeps its digits.
        const double l = std::log1p(r);
        const double f = std::exp(n * l);
        const double g = std::expm1(n * l);
        const double f1 = std::exp((n - 1) * l);
        const double value = pv * f + pmt * (1 + r * t) * g / r + fv;
        const double slope =
            n * pv * f1 + pmt * (1 + r * t) * (r * n * f1 - g) / (r * r) + pmt * t * g / r;
        return {value, slope};
    };
    const double guesses[] = {*guess, 0.1, 0.5, -0.5, 2.0};
    const auto root = newton_solve(guesses, objective);
    if (!root) return num_error();
    return number_result(*root);
}

EvalResult ipmt_or_ppmt(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool principal = static_cast<Part>(variant) == Part::Principal;
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const auto [r, per, n, pv] = a;
    const Num fv = optional_number_arg(frame, args, 4, 0, Fallback::IfAbsent);
    BELVO_CHECK(fv);
    const auto begin = BELVO_TRY(timing_arg(frame, args, 5));
    if (per < 1 || per > n) return num_error();
    const double pmt = split_payment(begin, r, n, pv, *fv);
    const double interest = period_interest(begin, r, per, pv, pmt);
    return number_result(principal ? pmt - interest : interest);
}

EvalResult cumulative(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool principal = static_cast<Part>(variant) == Part::Principal;
    const auto a = BELVO_TRY(read_numbers<5>(frame, args));
    const auto begin = BELVO_TRY(timing_arg(frame, args, 5));
    const auto [r, n, pv, start_arg, end_arg] = a;
    const double last = std::trunc(end_arg);
    if (n < last || n <= 0 || r <= 0 || pv <= 0) return num_error();
    const double first = std::trunc(start_arg);
    if (first < 1 || last < first) return num_error();
    const double pmt = annuity_payment(begin, r, n, pv);
    if (last - first >= kSummedPeriods) {
        const double interest = interest_over(begin, r, first, last, pv, pmt);
        return number_result(principal ? (last - first + 1) * pmt - interest : interest);
    }
    double sum = 0;
    for (double i = first; i <= last; ++i) {
        const double interest = period_interest(begin, r, i, pv, pmt);
        sum += principal ? pmt - interest : interest / r;
    }
    return number_result(principal ? sum : sum * r);
}

EvalResult ispmt(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const auto [r, per, n, pv] = a;
    if (n == 0) return div_error();
    return number_result((per / n - 1) * (r * pv));
}

EvalResult pduration(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const auto [r, pv, fv] = a;
    if (r <= -1 || r == 0 || pv <= 0 || fv <= 0) return num_error();
    return number_result(std::log(fv / pv) / std::log(1 + r));
}

EvalResult rri(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const auto [n, pv, fv] = a;
    if (n <= 0 || pv == 0 || fv / pv <= 0) return num_error();
    return number_result(std::pow(fv / pv, 1 / n) - 1);
}

EvalResult effect(const EvalFrame& frame, std::span<const Arg> args) {
    const Num nominal = number_arg(frame, args[0]);
    BELVO_CHECK(nominal);
    const Num periods = strict_number_arg(frame, args[1]);
    BELVO_CHECK(periods);
    const double m = std::trunc(*periods);
    if (*nominal < 0 || m < 1) return num_error();
    if (*nominal == 0) return number_result(0);
    return number_result(std::pow(1 + *nominal / m, m) - 1);
}

EvalResult nominal(const EvalFrame& frame, std::span<const Arg> args) {
    const Num effective = number_arg(frame, args[0]);
    BELVO_CHECK(effective);
    const Num periods = strict_number_arg(frame, args[1]);
    BELVO_CHECK(periods);
    const double m = std::trunc(*periods);
    if (*effective <= 0 || m < 1) return num_error();
    return number_result(m * (std::pow(1 + *effective, 1 / m) - 1));
}

EvalResult dollar_fraction(const EvalFrame& frame, std::span<const Arg> args,
                           std::uint8_t variant) {
    const bool to_decimal = static_cast<DollarTo>(variant) == DollarTo::Decimal;
    const Num x = number_arg(frame, args[0]);
    BELVO_CHECK(x);
    const Num f = strict_number_arg(frame, args[1]);
    BELVO_CHECK(f);
    const double fraction = std::trunc(*f);
    if (fraction < 0) return num_error();
    if (fraction < 1) return div_error();
    const double scale = fraction_scale(fraction);
    const double magnitude = std::fabs(*x);
    const double whole = std::floor(magnitude);
    const double part = magnitude - whole;
    const double converted =
        whole + (to_decimal ? part * scale / fraction : part * fraction / scale);
    return number_result(*x < 0 ? -converted : converted);
}

}  // namespace belvo::calc::financial
