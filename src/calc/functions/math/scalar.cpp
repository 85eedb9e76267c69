// The functions of one or two numbers, the factorials and combinations, and the random
// draws. Every argument converts like an operand; a result that is not finite is #NUM!.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/functions/common/random.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"
#include "calc/number_operators.hpp"

namespace belvo::calc::math {

namespace {

constexpr double kPi = std::numbers::pi;
// The trigonometric reciprocals refuse arguments from 2^27 on.
constexpr double kTrigLimit = 134217728;

EvalResult num(double x) {
    return number_result(x);
}

EvalResult fail(ErrorKind kind) {
    return std::unexpected(kind);
}

// 1 / f(x), #DIV/0! where f(x) is 0.
EvalResult reciprocal(double fx) {
    return fx == 0 ? fail(ErrorKind::Div0) : num(1 / fx);
}

// The reciprocal of a circular function of x, refused from 2^27 on.
EvalResult trig_reciprocal(double x, double fx) {
    return std::fabs(x) >= kTrigLimit ? fail(ErrorKind::Num) : reciprocal(fx);
}

}  // namespace

// A handler of one number x whose body computes the result.
#define BELVO_UNARY(name, body)                                               \
    EvalResult name(const EvalFrame& frame, std::span<const Arg> args) {      \
        return with_numbers<1>(frame, args, [](double x) -> EvalResult body); \
    }

BELVO_UNARY(abs_, { return num(std::fabs(x)); })
BELVO_UNARY(sign, { return num(x < 0 ? -1 : (x > 0 ? 1 : 0)); })
BELVO_UNARY(sqrt_, { return x < 0 ? fail(ErrorKind::Num) : num(std::sqrt(x)); })
BELVO_UNARY(sqrtpi, { return x < 0 ? fail(ErrorKind::Num) : num(std::sqrt(x * kPi)); })
BELVO_UNARY(exp_, { return num(std::exp(x)); })
BELVO_UNARY(ln, { return x <= 0 ? fail(ErrorKind::Num) : num(std::log(x)); })
BELVO_UNARY(log10_, { return x <= 0 ? fail(ErrorKind::Num) : num(std::log10(x)); })
BELVO_UNARY(sin_, { return num(std::sin(x)); })
BELVO_UNARY(cos_, { return num(std::cos(x)); })
BELVO_UNARY(tan_, { return num(std::tan(x)); })
BELVO_UNARY(csc, { return trig_reciprocal(x, std::sin(x)); })
BELVO_UNARY(sec, { return trig_reciprocal(x, std::cos(x)); })
BELVO_UNARY(cot, { return trig_reciprocal(x, std::tan(x)); })
BELVO_UNARY(asin_, { return std::fabs(x) > 1 ? fail(ErrorKind::Num) : num(std::asin(x)); })
BELVO_UNARY(acos_, { return std::fabs(x) > 1 ? fail(ErrorKind::Num) : num(std::acos(x)); })
BELVO_UNARY(atan_, { return num(std::atan(x)); })
BELVO_UNARY(acot, { return num(x == 0 ? kPi / 2 : std::atan(1 / x) + (x < 0 ? kPi : 0)); })
BELVO_UNARY(sinh_, { return num(std::sinh(x)); })
BELVO_UNARY(cosh_, { return num(std::cosh(x)); })
BELVO_UNARY(tanh_, { return num(std::tanh(x)); })
BELVO_UNARY(csch, { return reciprocal(std::sinh(x)); })
BELVO_UNARY(sech, { return num(1 / std::cosh(x)); })
BELVO_UNARY(coth, { return reciprocal(std::tanh(x)); })
// The library's inverse hyperbolics keep their digits near 0 and do not overflow for
// large arguments, as the closed formulas do.
BELVO_UNARY(asinh_, { return num(std::asinh(x)); })
BELVO_UNARY(acosh_, { return x < 1 ? fail(ErrorKind::Num) : num(std::acosh(x)); })
BELVO_UNARY(atanh_, { return x < -1 || x >= 1 ? fail(ErrorKind::Num) : num(std::atanh(x)); })
BELVO_UNARY(acoth, {
    return std::fabs(x) <= 1 ? fail(ErrorKind::Num) : num(0.5 * std::log((x + 1) / (x - 1)));
})
BELVO_UNARY(degrees, { return num(x * 57.29577951308232); })
BELVO_UNARY(radians, { return num(x * 0.017453292519943295); })
BELVO_UNARY(fact, {
    const double n = std::trunc(x);
    if (n < 0 || n > 170) return fail(ErrorKind::Num);
    double p = 1;
    for (double f = 2; f <= n; ++f)
        p *= f;
    return num(p);
})
BELVO_UNARY(factdouble, {
    const double n = std::trunc(x);
    if (n < 0) return fail(ErrorKind::Num);
    double p = 1;
    for (double f = std::fmod(n, 2) == 0 ? 2 : 1; f <= n && std::isfinite(p); f += 2)
        p *= f;
    return num(p);
})

#undef BELVO_UNARY

EvalResult pi(const EvalFrame&, std::span<const Arg>) {
    return Value::number(kPi);
}

EvalResult log_(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    if (x <= 0) return fail(ErrorKind::Num);  // before the base is read
    const auto base = BELVO_TRY(optional_number_arg(frame, args, 1, 10, Fallback::IfAbsent));
    if (base <= 0) return fail(ErrorKind::Num);
    if (base == 1) return fail(ErrorKind::Div0);
    return num(std::log(x) / std::log(base));
}

EvalResult mod(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double d) -> EvalResult {
        if (d == 0) return fail(ErrorKind::Div0);
        if (std::fabs(n) >= 1099511627776.0) return fail(ErrorKind::Num);
        double r = std::fmod(n, d);
        if (r != 0 && ((r < 0) != (d < 0))) r += d;
        return num(r);
    });
}

EvalResult power(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double x, double y) -> EvalResult {
        return evaluated(power_function(x, y));
    });
}

EvalResult atan2_(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double x, double y) -> EvalResult {
        if (x == 0 && y == 0) return fail(ErrorKind::Div0);
        return num(std::atan2(y, x));
    });
}

EvalResult quotient(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double d) -> EvalResult {
        if (d == 0) return fail(ErrorKind::Div0);
        return num(std::trunc(n / d));
    });
}

EvalResult combin(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double k) -> EvalResult {
        n = std::trunc(n);
        k = std::trunc(k);
        if (k > n || n < 0 || k < 0) return fail(ErrorKind::Num);
        return num(k == 0 ? 1 : binomial_product(n, k));
    });
}

EvalResult combina(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double k) -> EvalResult {
        n = std::trunc(n);
        k = std::trunc(k);
        if (n < 0 || k < 0) return fail(ErrorKind::Num);
        if (k == 0) return num(1);
        const double total = n + k - 1;
        if (k > total) return num(0);
        // The smaller side, C(n + k - 1, k) = C(n + k - 1, n - 1), is taken from the
        // arguments: once n + k - 1 is past 2^53 it no longer tells them apart.
        return num(binomial_product(total, std::min(k, n - 1)));
    });
}

EvalResult permut(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double k) -> EvalResult {
        n = std::trunc(n);
        k = std::trunc(k);
        if (k > n || n < 0 || k < 0) return fail(ErrorKind::Num);
        double p = 1;
        for (double j = 0; j < k && std::isfinite(p); ++j)
            p *= n - j;
        return num(p);
    });
}

EvalResult permutationa(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double n, double k) -> EvalResult {
        n = std::trunc(n);
        k = std::trunc(k);
        if (n < 0 || k < 0) return fail(ErrorKind::Num);
        return num(std::pow(n, k));
    });
}

EvalResult rand_(const EvalFrame&, std::span<const Arg>) {
    return Value::number(next_random_unit(rand_state()));
}

EvalResult randbetween(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](double bottom, double top) -> EvalResult {
        const double lo = std::round(bottom);
        const double hi = std::round(top);
        if (lo > hi) return fail(ErrorKind::Num);
        return num(lo + std::floor((hi - lo + 1) * next_random_unit(rand_state())));
    });
}

}  // namespace belvo::calc::math
