// Routines the statistical handlers share: the ascending sort, running moments, and the lift
// of a scalar argument over an array.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/sort.hpp"

namespace belvo::calc::statistics {

using Numbers = std::vector<double>;

// Ascending by plain less-than: insertion up to 20 numbers, a stable merge sort above.
inline void sort_numbers(Numbers& xs) {
    stable_sort_by(xs, [](double a, double b) { return a < b; });
}

// Welford's running mean and sum of squared deviations.
struct Moments {
    double n = 0;
    double mean = 0;
    double m2 = 0;
    void add(double x) {
        ++n;
        const double d = x - mean;
        const double next = mean + d / n;
        m2 += d * (x - next);
        mean = next;
    }
};

inline Moments moments_of(std::span<const double> xs) {
    Moments m;
    for (const double x : xs)
        m.add(x);
    return m;
}

inline double sum_of(std::span<const double> xs) {
    double total = 0;
    for (const double x : xs)
        total += x;
    return total;
}

// Applies fn (double -> EvalResult) to the argument's number, or element by element to an
// array argument, each element read by the number rule; a failure in an array becomes that
// element's Error.
template <class F>
EvalResult lift_number(const EvalFrame& frame, const Arg& arg, F&& fn) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    return map_elements(*v, [&](const Value& e) -> EvalResult {
        const auto x = BELVO_TRY(value_to_number(e));
        return fn(x);
    });
}

// A sample argument as a matrix; a scalar Error value is the failure, not a 1 x 1 matrix.
inline Expected<MatrixArg, ErrorKind> sample_matrix(const EvalFrame& frame, const Arg& arg) {
    auto m = matrix_arg(frame, arg);
    BELVO_CHECK(m);
    if (m->rows() == 1 && m->cols() == 1 && m->values()[0].is_error())
        return std::unexpected(m->values()[0].as_error());
    return m;
}

// Rounds half away from zero, saturating to the signed 64-bit range.
inline std::int64_t round_half_away(double x) {
    const double r = std::round(x);
    if (!(r > -9.2e18)) return INT64_MIN;
    if (r > 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(r);
}

inline EvalResult error_result(ErrorKind kind) {
    return std::unexpected(kind);
}

}  // namespace belvo::calc::statistics
