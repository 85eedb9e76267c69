// Rounding to digits and to multiples. Digit rounding decides on the number's decimal form;
// a multiple's quotient within a few ulps of a whole number is that number, and the
// multiple is given back at 15 significant digits, so FLOOR(0.3, 0.1) is 0.3.
#include <cmath>

#include "calc/coerce.hpp"
#include "calc/functions/common/rounding.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

EvalResult fail(ErrorKind kind) {
    return std::unexpected(kind);
}

// significance x q, with q already rounded.
EvalResult multiple(double significance, double q) {
    return number_result(round_to_15_digits(significance * q));
}

}  // namespace

EvalResult round_digits(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto digits = BELVO_TRY(optional_number_arg(frame, args, 1, 0, Fallback::IfAbsent));
    return number_result(
        round_decimal(x, saturating_int32(digits), static_cast<RoundMode>(variant)));
}

EvalResult int_(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<1>(frame, args, [](double x) { return number_result(std::floor(x)); });
}

EvalResult even(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<1>(frame, args, [](double x) {
        if (x == 0) return number_result(0);
        double c = x > 0 ? std::ceil(x) : std::floor(x);
        if (std::fmod(c, 2) != 0) c += x > 0 ? 1 : -1;
        return number_result(c);
    });
}

EvalResult odd(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<1>(frame, args, [](double x) {
        if (x == 0) return number_result(1);
        double c = x > 0 ? std::ceil(x) : std::floor(x);
        if (std::fmod(c, 2) != (x > 0 ? 1 : -1)) c += x > 0 ? 1 : -1;
        return number_result(c);
    });
}

EvalResult mround(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xm = BELVO_TRY(strict_number_arg(frame, args[0]));
    const auto mm = BELVO_TRY(strict_number_arg(frame, args[1]));
    const double x = xm;
    const double m = mm;
    if (x == 0) return Value::number(0);
    if (m == 0) return fail(ErrorKind::Div0);
    if ((x > 0 && m <= 0) || (m > 0 && x <= 0)) return fail(ErrorKind::Num);
    return multiple(m, std::round(snap_quotient(x / m)));
}

EvalResult ceiling(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double x, double s) -> EvalResult {
        if (x == 0 || s == 0) return Value::number(0);
        if (x > 0 && s < 0) return fail(ErrorKind::Num);
        // Up in the quotient: a negative number with a positive significance goes toward
        // +infinity, with a negative one away from zero.
        return multiple(s, std::ceil(snap_quotient(x / s)));
    });
}

EvalResult floor_(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double x, double s) -> EvalResult {
        if (x == 0) return Value::number(0);
        if (s == 0) return fail(ErrorKind::Div0);
        if (x > 0 && s < 0) return fail(ErrorKind::Num);
        return multiple(s, std::floor(snap_quotient(x / s)));
    });
}

// CEILING.MATH and FLOOR.MATH, and the .PRECISE forms, which have no mode (mode 0).
EvalResult math_form(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto significance = BELVO_TRY(optional_number_arg(frame, args, 1, 1, Fallback::IfAbsent));
    const auto mode = BELVO_TRY(optional_number_arg(frame, args, 2, 0, Fallback::IfAbsent));
    const double s = std::fabs(significance);
    if (x == 0 || s == 0) return Value::number(0);
    const double q = snap_quotient(x / s);
    // A non-zero mode turns negative numbers the other way: away from zero for the
    // ceiling, toward it for the floor.
    const bool up = static_cast<Toward>(variant) == Toward::Ceiling;
    const bool turn = x < 0 && mode != 0;
    return multiple(s, up != turn ? std::ceil(q) : std::floor(q));
}

}  // namespace belvo::calc::math
