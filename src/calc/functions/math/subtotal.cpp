// SUBTOTAL and AGGREGATE: their ranges gathered into one list of numbers and a COUNTA count
// by the element rules of the aggregations (text is never a number; COUNTA counts every
// value but Empty), then one statistic by its code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calc/coerce.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

struct Gathered {
    std::vector<double> numbers;
    double counta = 0;
};

// Appends the values of args[first, last) read as ranges; an Error value is skipped with
// `skip_errors`, else the result.
Expected<void, ErrorKind> gather(const EvalFrame& frame, std::span<const Arg> args,
                                 bool skip_errors, Gathered& out) {
    for (const Arg& arg : args) {
        const auto m = BELVO_TRY(matrix_arg(frame, arg));
        for (const Value& v : m.values()) {
            if (v.is_error()) {
                if (skip_errors) continue;
                return std::unexpected(v.as_error());
            }
            if (v.is_empty()) continue;
            ++out.counta;
            if (v.is_number()) out.numbers.push_back(v.as_number());
        }
    }
    return {};
}

double sum_of(const std::vector<double>& xs) {
    double total = 0;
    for (const double x : xs)
        total += x;
    return total;
}

// Welford's running mean and squared deviations; `sample` divides by n - 1.
EvalResult variance(const std::vector<double>& xs, bool sample, bool root) {
    const double n = static_cast<double>(xs.size());
    if (n < (sample ? 2 : 1)) return std::unexpected(ErrorKind::Div0);
    double mean = 0;
    double m2 = 0;
    double k = 0;
    for (const double x : xs) {
        ++k;
        const double d = x - mean;
        mean += d / k;
        m2 += d * (x - mean);
    }
    const double v = m2 / (sample ? n - 1 : n);
    return number_result(root ? std::sqrt(v) : v);
}

EvalResult median(std::vector<double> xs) {
    if (xs.empty()) return std::unexpected(ErrorKind::Num);
    std::sort(xs.begin(), xs.end());
    const std::size_t mid = xs.size() / 2;
    return number_result(xs.size() % 2 ? xs[mid] : (xs[mid - 1] + xs[mid]) * 0.5);
}

// The first number occurring most often (at least twice).
EvalResult mode_single(const std::vector<double>& xs) {
    std::size_t best_count = 1;
    double best = 0;
    for (const double x : xs) {
        std::size_t c = 0;
        for (const double y : xs)
            c += x == y ? 1 : 0;
        if (c > best_count) {
            best_count = c;
            best = x;
        }
    }
    if (best_count < 2) return std::unexpected(ErrorKind::NA);
    return Value::number(best);
}

EvalResult statistic(std::int64_t code, const Gathered& g) {
    const std::vector<double>& xs = g.numbers;
    switch (code) {
        case 1:
            if (xs.empty()) return std::unexpected(ErrorKind::Div0);
            return number_result(sum_of(xs) / static_cast<double>(xs.size()));
        case 2:
            return Value::number(static_cast<double>(xs.size()));
        case 3:
            return Value::number(g.counta);
        case 4:
            return Value::number(xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()));
        case 5:
            return Value::number(xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end()));
        case 6: {
            // With no numbers, 0, as PRODUCT gives.
            if (xs.empty()) return Value::number(0);
            double p = 1;
            for (const double x : xs)
                p *= x;
            return number_result(p);
        }
        case 7:
            return variance(xs, true, true);
        case 8:
            return variance(xs, false, true);
        case 9:
            return number_result(sum_of(xs));
        case 10:
            return variance(xs, true, false);
        case 11:
            return variance(xs, false, false);
        case 12:
            return median(xs);
        case 13:
            return mode_single(xs);
        default:
            return std::unexpected(ErrorKind::Value);
    }
}

// PERCENTILE.INC on sorted numbers.
EvalResult percentile_inc(const std::vector<double>& xs, double k) {
    if (xs.empty() || k < 0 || k > 1) return std::unexpected(ErrorKind::Num);
    const double h = k * static_cast<double>(xs.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(h));
    if (i + 1 >= xs.size()) return number_result(xs[i]);
    return number_result(xs[i] + (h - static_cast<double>(i)) * (xs[i + 1] - xs[i]));
}

// PERCENTILE.EXC on sorted numbers.
EvalResult percentile_exc(const std::vector<double>& xs, double k) {
    const double n = static_cast<double>(xs.size());
    if (xs.empty() || k <= 1 / (n + 1) || k >= n / (n + 1)) return std::unexpected(ErrorKind::Num);
    const double h = k * (n + 1);
    const auto g = static_cast<std::size_t>(std::floor(h));
    if (g >= xs.size()) return number_result(xs[g - 1]);
    return number_result(xs[g - 1] + (h - static_cast<double>(g)) * (xs[g] - xs[g - 1]));
}

std::int64_t truncated(double x) {
    const double t = std::trunc(x);
    if (!(t > -9.2e18)) return INT64_MIN;
    if (t > 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(t);
}

// `xs` sorted.
EvalResult rank_statistic(std::int64_t code, const std::vector<double>& xs, double k) {
    const auto n = static_cast<std::int64_t>(xs.size());
    const std::int64_t g = truncated(k);
    switch (code) {
        case 14:
            if (g < 1 || g > n) return std::unexpected(ErrorKind::Num);
            return Value::number(xs[static_cast<std::size_t>(n - g)]);
        case 15:
            if (g < 1 || g > n) return std::unexpected(ErrorKind::Num);
            return Value::number(xs[static_cast<std::size_t>(g - 1)]);
        case 16:
            return percentile_inc(xs, k);
        case 17:
            if (g < 0 || g > 4) return std::unexpected(ErrorKind::Num);
            return percentile_inc(xs, static_cast<double>(g) / 4);
        case 18:
            return percentile_exc(xs, k);
        case 19:
            if (g < 1 || g > 3) return std::unexpected(ErrorKind::Num);
            return percentile_exc(xs, static_cast<double>(g) / 4);
        default:
            return std::unexpected(ErrorKind::Value);
    }
}

}  // namespace

EvalResult subtotal(const EvalFrame& frame, std::span<const Arg> args) {
    const auto number = BELVO_TRY(number_arg(frame, args[0]));
    std::int64_t code = truncated(number);
    // No hidden rows here: 101 to 111 are 1 to 11.
    if (code >= 101 && code <= 111) code -= 100;
    if (code < 1 || code > 11) return std::unexpected(ErrorKind::Value);
    Gathered g;
    BELVO_CHECK(gather(frame, args.subspan(1), false, g));
    return statistic(code, g);
}

EvalResult aggregate(const EvalFrame& frame, std::span<const Arg> args) {
    const auto fo = BELVO_TRY(read_numbers<2>(frame, args));
    const std::int64_t code = truncated(fo[0]);
    const std::int64_t options = truncated(fo[1]);
    if (code < 1 || code > 19 || options < 0 || options > 7)
        return std::unexpected(ErrorKind::Value);
    const bool ranked = code >= 14;
    if (ranked && args.size() < 4) return std::unexpected(ErrorKind::Value);
    // Of the options only skipping errors has a meaning without hidden rows and nesting.
    const bool skip_errors = options == 2 || options == 3 || options == 6 || options == 7;
    Gathered g;
    const auto ranges = args.subspan(2, args.size() - 2 - (ranked ? 1 : 0));
    BELVO_CHECK(gather(frame, ranges, skip_errors, g));
    if (!ranked) return statistic(code, g);
    // k takes one value: an array of them lifts the call over the numbers sorted once.
    EvalResult k = evaluate_scalar_argument(args.back(), frame);
    if (!k) return k;
    if (k->is_array() && k->as_array().values.size() == 1) {
        Value only = k->as_array().values.front();
        k = std::move(only);
    }
    if (!k->is_array()) BELVO_CHECK(value_to_number(*k));
    std::sort(g.numbers.begin(), g.numbers.end());
    return map_elements(*k, [&](const Value& e) -> EvalResult {
        const auto x = BELVO_TRY(value_to_number(e));
        return rank_statistic(code, g.numbers, x);
    });
}

}  // namespace belvo::calc::math
