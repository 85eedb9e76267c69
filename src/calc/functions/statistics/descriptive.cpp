// Variances and standard deviations, the A-mode aggregations, deviations, means, shape
// statistics, the trimmed mean, COUNTBLANK and the scalar transformations.
#include <cmath>

#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// The running moments of the numbers with their sample variance; fewer than `least`
// numbers or no spread is #DIV/0!.
Expected<Moments, ErrorKind> spread(const Numbers& xs, double least) {
    const Moments m = moments_of(xs);
    if (m.n < least) return std::unexpected(ErrorKind::Div0);
    if (m.m2 / (m.n - 1) == 0) return std::unexpected(ErrorKind::Div0);
    return m;
}

}  // namespace

EvalResult variance_of(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool sample = (variant & kSpreadSample) != 0;
    const bool a_mode = (variant & kSpreadAMode) != 0;
    const bool root = (variant & kSpreadRoot) != 0;
    const auto xs = BELVO_TRY(collect_numbers(frame, args, a_mode));
    const Moments m = moments_of(xs);
    if (m.n < (sample ? 2 : 1)) return error_result(ErrorKind::Div0);
    const double v = m.m2 / (sample ? m.n - 1 : m.n);
    return number_result(root ? std::sqrt(v) : v);
}

EvalResult averagea(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, true));
    if (xs.empty()) return error_result(ErrorKind::Div0);
    double total = -0.0;
    for (const double x : xs)
        total += x;
    return number_result(total / static_cast<double>(xs.size()));
}

// MAXA and MINA: 0 for no numbers; a NaN operand never wins over a number.
EvalResult extreme_a(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool largest = static_cast<Extreme>(variant) == Extreme::Largest;
    const auto xs = BELVO_TRY(collect_numbers(frame, args, true));
    if (xs.empty()) return Value::number(0);
    double best = xs[0];
    for (const double x : xs)
        best = largest ? std::fmax(best, x) : std::fmin(best, x);
    return Value::number(best);
}

EvalResult avedev(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.empty()) return error_result(ErrorKind::Div0);
    const double n = static_cast<double>(xs.size());
    const double mean = sum_of(xs) / n;
    double total = 0;
    for (const double x : xs)
        total += std::fabs(x - mean);
    return number_result(total / n);
}

EvalResult devsq(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.empty()) return error_result(ErrorKind::Div0);
    const double mean = sum_of(xs) / static_cast<double>(xs.size());
    double total = 0;
    for (const double x : xs)
        total += (x - mean) * (x - mean);
    return number_result(total);
}

EvalResult geomean(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.empty()) return error_result(ErrorKind::Num);
    double logs = 0;
    for (const double x : xs) {
        if (x <= 0) return error_result(ErrorKind::Num);
        logs += std::log(x);
    }
    return number_result(std::exp(logs / static_cast<double>(xs.size())));
}

EvalResult harmean(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.empty()) return error_result(ErrorKind::Num);
    double inverses = 0;
    for (const double x : xs) {
        if (x <= 0) return error_result(ErrorKind::Num);
        inverses += 1 / x;
    }
    return number_result(static_cast<double>(xs.size()) / inverses);
}

EvalResult skew(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    const auto m = BELVO_TRY(spread(xs, 3));
    const double s = std::sqrt(m.m2 / (m.n - 1));
    double cubes = 0;
    for (const double x : xs) {
        const double z = (x - m.mean) / s;
        cubes += z * z * z;
    }
    return number_result(m.n / ((m.n - 1) * (m.n - 2)) * cubes);
}

EvalResult skew_p(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.size() < 3) return error_result(ErrorKind::Div0);
    const double n = static_cast<double>(xs.size());
    const double mean = sum_of(xs) / n;
    double s2 = 0;
    double s3 = 0;
    for (const double x : xs) {
        const double d = x - mean;
        s2 += d * d;
        s3 += d * d * d;
    }
    const double v = s2 / n;
    if (v == 0) return error_result(ErrorKind::Div0);
    const double h = std::sqrt(v);
    return number_result((s3 / n) / (h * h * h));
}

EvalResult kurt(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    const auto m = BELVO_TRY(spread(xs, 4));
    const double n = m.n;
    const double s = std::sqrt(m.m2 / (n - 1));
    double fourths = 0;
    for (const double x : xs) {
        const double z = (x - m.mean) / s;
        fourths += z * z * z * z;
    }
    return number_result((n + 1) * n / ((n - 3) * (n - 1) * (n - 2)) * fourths +
                         (n - 1) * (-3 * (n - 1)) / ((n - 2) * (n - 3)));
}

EvalResult trimmean(const EvalFrame& frame, std::span<const Arg> args) {
    auto xs = BELVO_TRY(collect_numbers(frame, args.first(1), false));
    sort_numbers(xs);
    const Numbers& sorted = xs;
    return lift_number(frame, args[1], [&](double percent) -> EvalResult {
        if (percent < 0 || percent > 1) return error_result(ErrorKind::Num);
        const double n = static_cast<double>(sorted.size());
        const double drop = std::floor(percent * n * 0.5) * 2;
        const double keep = n - drop;
        if (keep < 1) return error_result(ErrorKind::Num);
        const auto first = static_cast<std::size_t>(drop / 2);
        const auto count = static_cast<std::size_t>(keep);
        return number_result(sum_of(std::span(sorted).subspan(first, count)) / keep);
    });
}

EvalResult countblank(const EvalFrame& frame, std::span<const Arg> args) {
    auto blank = [](const Value& v) {
        return v.is_empty() || (v.is_text() && v.as_text().empty());
    };
    double n = 0;
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        if (v->is_array()) {
            for (const Value& e : v->as_array().values)
                n += blank(e) ? 1 : 0;
            continue;
        }
        // An Error reached through a reference is a cell's content, not a failure.
        if (v->is_error() && arg.kind == Arg::Kind::Literal) return error_result(v->as_error());
        n += blank(*v) ? 1 : 0;
    }
    return Value::number(n);
}

EvalResult standardize(const EvalFrame& frame, std::span<const Arg> args) {
    double xs[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto x = BELVO_TRY(number_arg(frame, args[i]));
        xs[i] = x;
    }
    if (xs[2] <= 0) return error_result(ErrorKind::Num);
    return number_result((xs[0] - xs[1]) / xs[2]);
}

EvalResult fisher(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    if (std::fabs(x) >= 1) return error_result(ErrorKind::Num);
    return number_result(std::log((1 + x) / (1 - x)) * 0.5);
}

EvalResult fisherinv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto y = BELVO_TRY(number_arg(frame, args[0]));
    return number_result(std::tanh(y));
}

}  // namespace belvo::calc::statistics
