// The aggregations. A direct argument converts like an operand (text to its number, an
// error is the result); inside arrays and ranges only numbers count and the first error
// element is the result. Ranges are read in place, never copied.
#include <cmath>

#include "base/expected.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

// Calls take(x) for every number the SUM rules take, in reading order; the first error
// ends the walk.
template <class F>
Expected<void, ErrorKind> for_each_number(const EvalFrame& frame, std::span<const Arg> args,
                                               F&& take) {
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        if (!v->is_array()) {
            const auto x = BELVO_TRY(value_to_number(*v));
            take(x);
            continue;
        }
        for (const Value& e : v->as_array().values) {
            if (e.is_number()) {
                take(e.as_number());
            } else if (e.is_error()) {
                return std::unexpected(e.as_error());
            }
        }
    }
    return {};
}

// MAX and MIN: the first value taken, then `pick` of it and each further one (a NaN never
// wins); no value at all is 0.
template <class Pick>
EvalResult extreme(const EvalFrame& frame, std::span<const Arg> args, Pick pick) {
    double best = 0;
    bool any = false;
    BELVO_CHECK(for_each_number(frame, args, [&](double x) {
        best = any ? pick(best, x) : x;
        any = true;
    }));
    return Value::number(best);
}

// COUNT and COUNTA: which values they count; never an error from the data.
template <class Counts>
EvalResult count_values(const EvalFrame& frame, std::span<const Arg> args, Counts counts) {
    double n = 0;
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        if (!v->is_array()) {
            n += counts(*v, true) ? 1 : 0;
            continue;
        }
        for (const Value& e : v->as_array().values)
            n += counts(e, false) ? 1 : 0;
    }
    return Value::number(n);
}

template <class Term>
EvalResult pairwise_sum(const EvalFrame& frame, std::span<const Arg> args, Term term) {
    const auto x = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto y = BELVO_TRY(matrix_arg(frame, args[1]));
    // Shapes are compared before any element is looked at.
    if (!x.same_shape(y)) return std::unexpected(ErrorKind::Value);
    const auto xs = x.values();
    const auto ys = y.values();
    double total = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i].is_error()) return std::unexpected(xs[i].as_error());
        if (ys[i].is_error()) return std::unexpected(ys[i].as_error());
        if (xs[i].is_number() && ys[i].is_number())
            total += term(xs[i].as_number(), ys[i].as_number());
    }
    return number_result(total);
}

// Euclid's algorithm on the floating-point remainder, which is exact, so whole finite
// operands take at most as many steps as the Fibonacci numbers below the largest double
// (about 1,480); a non-finite operand gives NaN at once instead of remainders that never
// reach zero.
double gcd_of(double a, double d) {
    constexpr int kMaxSteps = 2000;
    if (!std::isfinite(a) || !std::isfinite(d)) return std::nan("");
    for (int step = 0; step < kMaxSteps; ++step) {
        const double r = std::fmod(a, d);
        if (r == 0) return d;
        a = d;
        d = r;
    }
    return std::nan("");
}

// The collected numbers truncated toward zero; a negative one is #NUM!.
Expected<std::vector<double>, ErrorKind> whole_non_negative(const EvalFrame& frame,
                                                                 std::span<const Arg> args) {
    auto numbers = collect_numbers(frame, args, false);
    if (!numbers) return numbers;
    for (double& x : *numbers) {
        x = std::trunc(x);
        if (x < 0) return std::unexpected(ErrorKind::Num);
    }
    return numbers;
}

}  // namespace

double binomial_product(double n, double k) {
    const double m = std::min(k, n - k);
    if (m <= 0) return 1;
    double p = 1;
    for (double j = 0; j < m && std::isfinite(p); ++j)
        p *= (n - j) / (m - j);
    // The quotients carry rounding; a coefficient the doubles hold exactly is whole.
    return p < 0x1.0p53 ? std::round(p) : p;
}

EvalResult sum(const EvalFrame& frame, std::span<const Arg> args) {
    double total = 0;
    // A first reference's total may be one the context keeps: the same additions from 0.
    if (!args.empty() && args[0].kind == Arg::Kind::Ref)
        if (const auto kept =
                frame.context.reference_sum(frame.sheet, *args[0].tree, args[0].node)) {
            if (!*kept) return std::unexpected(kept->error());
            total = **kept;
            args = args.subspan(1);
        }
    BELVO_CHECK(for_each_number(frame, args, [&](double x) { total += x; }));
    return number_result(total);
}

EvalResult product(const EvalFrame& frame, std::span<const Arg> args) {
    double p = 1;
    bool any = false;
    BELVO_CHECK(for_each_number(frame, args, [&](double x) {
        p *= x;
        any = true;
    }));
    return number_result(any ? p : 0);
}

EvalResult average(const EvalFrame& frame, std::span<const Arg> args) {
    double total = 0;
    double n = 0;
    BELVO_CHECK(for_each_number(frame, args, [&](double x) {
        total += x;
        ++n;
    }));
    if (n == 0) return std::unexpected(ErrorKind::Div0);
    return number_result(total / n);
}

EvalResult max(const EvalFrame& frame, std::span<const Arg> args) {
    return extreme(frame, args, [](double a, double b) { return std::fmax(a, b); });
}

EvalResult min(const EvalFrame& frame, std::span<const Arg> args) {
    return extreme(frame, args, [](double a, double b) { return std::fmin(a, b); });
}

EvalResult count(const EvalFrame& frame, std::span<const Arg> args) {
    return count_values(frame, args, [](const Value& v, bool direct) {
        if (!direct) return v.is_number();
        switch (v.tag()) {
            case ValueTag::Number:
                return std::isfinite(v.as_number());
            case ValueTag::Text:
                return text_to_number(v.as_text()).has_value();
            case ValueTag::Bool:
            case ValueTag::Empty:
                return true;
            default:
                return false;
        }
    });
}

EvalResult counta(const EvalFrame& frame, std::span<const Arg> args) {
    return count_values(frame, args, [](const Value& v, bool) { return !v.is_empty(); });
}

EvalResult sumsq(const EvalFrame& frame, std::span<const Arg> args) {
    const auto numbers = BELVO_TRY(collect_numbers(frame, args, false));
    double total = -0.0;
    for (const double x : numbers)
        total += x * x;
    return number_result(total);
}

EvalResult gcd(const EvalFrame& frame, std::span<const Arg> args) {
    const auto numbers = BELVO_TRY(whole_non_negative(frame, args));
    double g = 0;
    for (const double x : numbers)
        if (g == 0) {
            g = x;
        } else if (x != 0) {
            g = gcd_of(g, x);
        }
    return number_result(g);
}

EvalResult lcm(const EvalFrame& frame, std::span<const Arg> args) {
    const auto numbers = BELVO_TRY(whole_non_negative(frame, args));
    double l = 1;
    bool overflow = false;
    for (const double x : numbers) {
        if (x == 0) return Value::number(0);
        // Past the largest double the multiple is lost; a later zero still decides.
        if (!overflow) l = x * (l / gcd_of(l, x));
        overflow = overflow || !std::isfinite(l);
    }
    if (overflow) return std::unexpected(ErrorKind::Num);
    return number_result(l);
}

EvalResult multinomial(const EvalFrame& frame, std::span<const Arg> args) {
    const auto numbers = BELVO_TRY(whole_non_negative(frame, args));
    double n = -0.0;
    for (const double x : numbers)
        n += x;
    double r = 1;
    for (const double x : numbers) {
        r *= x == 0 ? 1 : (x > n ? 0 : binomial_product(n, x));
        n -= x;
    }
    return number_result(r);
}

EvalResult sumproduct(const EvalFrame& frame, std::span<const Arg> args) {
    std::vector<MatrixArg> matrices;
    matrices.reserve(args.size());
    for (const Arg& arg : args) {
        auto m = BELVO_TRY(matrix_arg(frame, arg));
        matrices.push_back(std::move(m));
    }
    for (const MatrixArg& m : matrices)
        if (!m.same_shape(matrices.front())) return std::unexpected(ErrorKind::Value);
    const std::size_t size = matrices.front().values().size();
    double total = 0;
    for (std::size_t i = 0; i < size; ++i) {
        double p = 1;
        for (const MatrixArg& m : matrices) {
            const Value& e = m.values()[i];
            if (e.is_error()) return std::unexpected(e.as_error());
            p *= e.is_number() ? e.as_number() : (e.is_bool() && e.as_bool() ? 1 : 0);
        }
        total += p;
    }
    return number_result(total);
}

EvalResult sumx2my2(const EvalFrame& frame, std::span<const Arg> args) {
    return pairwise_sum(frame, args, [](double x, double y) { return x * x - y * y; });
}

EvalResult sumx2py2(const EvalFrame& frame, std::span<const Arg> args) {
    return pairwise_sum(frame, args, [](double x, double y) { return x * x + y * y; });
}

EvalResult sumxmy2(const EvalFrame& frame, std::span<const Arg> args) {
    return pairwise_sum(frame, args, [](double x, double y) { return (x - y) * (x - y); });
}

EvalResult seriessum(const EvalFrame& frame, std::span<const Arg> args) {
    double xnm[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = BELVO_TRY(number_arg(frame, args[i]));
        xnm[i] = v;
    }
    const auto coefficients = BELVO_TRY(matrix_arg(frame, args[3]));
    if (coefficients.rows() > 1 && coefficients.cols() > 1)
        return std::unexpected(ErrorKind::Value);
    double total = 0;
    double i = 0;
    for (const Value& e : coefficients.values()) {
        if (e.is_error()) return std::unexpected(e.as_error());
        const double a = e.is_number() ? e.as_number() : 0;
        total += std::pow(xnm[0], xnm[1] + xnm[2] * i) * a;
        ++i;
    }
    return number_result(total);
}

}  // namespace belvo::calc::math
