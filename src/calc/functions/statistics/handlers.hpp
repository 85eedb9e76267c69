// The handlers of the statistical family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::statistics {

// Variances, deviations, means and shape (descriptive.cpp).
// The variances and standard deviations: the variant a Spread, whose bits say a sample
// (not a population), the A-mode reading of texts and booleans, and the square root.
inline constexpr std::uint8_t kSpreadSample = 1, kSpreadAMode = 2, kSpreadRoot = 4;
enum class Spread : std::uint8_t {
    VarP = 0,
    VarS = kSpreadSample,
    VarPA = kSpreadAMode,
    VarA = kSpreadAMode | kSpreadSample,
    StdevP = kSpreadRoot,
    StdevS = kSpreadRoot | kSpreadSample,
    StdevPA = kSpreadRoot | kSpreadAMode,
    StdevA = kSpreadRoot | kSpreadAMode | kSpreadSample,
};
EvalResult variance_of(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult averagea(const EvalFrame& frame, std::span<const Arg> args);
EvalResult extreme_a(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult avedev(const EvalFrame& frame, std::span<const Arg> args);
EvalResult devsq(const EvalFrame& frame, std::span<const Arg> args);
EvalResult geomean(const EvalFrame& frame, std::span<const Arg> args);
EvalResult harmean(const EvalFrame& frame, std::span<const Arg> args);
EvalResult skew(const EvalFrame& frame, std::span<const Arg> args);
EvalResult skew_p(const EvalFrame& frame, std::span<const Arg> args);
EvalResult kurt(const EvalFrame& frame, std::span<const Arg> args);
EvalResult trimmean(const EvalFrame& frame, std::span<const Arg> args);
EvalResult countblank(const EvalFrame& frame, std::span<const Arg> args);
EvalResult standardize(const EvalFrame& frame, std::span<const Arg> args);
EvalResult fisher(const EvalFrame& frame, std::span<const Arg> args);
EvalResult fisherinv(const EvalFrame& frame, std::span<const Arg> args);

// Order statistics (order.cpp).
EvalResult median(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mode_sngl(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mode_mult(const EvalFrame& frame, std::span<const Arg> args);
// LARGE and SMALL, MAXA and MINA, MAXIFS and MINIFS: the variant an Extreme.
enum class Extreme : std::uint8_t { Smallest, Largest };
EvalResult kth(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
// The .INC and .EXC forms of PERCENTILE, QUARTILE and PERCENTRANK: the variant a Bounds.
enum class Bounds : std::uint8_t { Inclusive, Exclusive };
EvalResult percentile(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult quartile(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult percentrank(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
// RANK.EQ and RANK.AVG: the variant a Ties, how equal numbers rank.
enum class Ties : std::uint8_t { Highest, Averaged };
EvalResult rank(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// Conditional and frequency aggregates (aggregates.cpp).
EvalResult extreme_ifs(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult frequency(const EvalFrame& frame, std::span<const Arg> args);
EvalResult prob(const EvalFrame& frame, std::span<const Arg> args);

// Two samples taken pairwise (paired.cpp).
// COVARIANCE.P and COVARIANCE.S: the variant a Divisor.
enum class Divisor : std::uint8_t { Population, Sample };
EvalResult covariance(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult slope(const EvalFrame& frame, std::span<const Arg> args);
EvalResult intercept(const EvalFrame& frame, std::span<const Arg> args);
EvalResult forecast_linear(const EvalFrame& frame, std::span<const Arg> args);
EvalResult correl(const EvalFrame& frame, std::span<const Arg> args);
EvalResult rsq(const EvalFrame& frame, std::span<const Arg> args);
EvalResult steyx(const EvalFrame& frame, std::span<const Arg> args);

// Discrete distributions (discrete.cpp).
EvalResult binom_dist(const EvalFrame& frame, std::span<const Arg> args);
EvalResult binom_dist_range(const EvalFrame& frame, std::span<const Arg> args);
EvalResult binom_inv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult hypgeom_dist(const EvalFrame& frame, std::span<const Arg> args);
EvalResult negbinom_dist(const EvalFrame& frame, std::span<const Arg> args);
EvalResult poisson_dist(const EvalFrame& frame, std::span<const Arg> args);
EvalResult hypgeomdist(const EvalFrame& frame, std::span<const Arg> args);
EvalResult negbinomdist(const EvalFrame& frame, std::span<const Arg> args);

// Significance tests (hypothesis.cpp).
EvalResult t_test(const EvalFrame& frame, std::span<const Arg> args);
EvalResult z_test(const EvalFrame& frame, std::span<const Arg> args);
EvalResult f_test(const EvalFrame& frame, std::span<const Arg> args);
EvalResult chisq_test(const EvalFrame& frame, std::span<const Arg> args);

// Least squares (regression.cpp).
// LINEST and LOGEST, TREND and GROWTH: the variant a Curve.
enum class Curve : std::uint8_t { Linear, Exponential };
EvalResult report(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult predictions(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// The probability of k successes in a sample of n drawn from N holding K successes.
double hypergeom_pmf(std::int64_t big_k, std::int64_t n, std::int64_t big_n, std::int64_t k);
// The probability of f failures before the r-th success, 0 < p < 1.
double negbinom_pmf(std::int64_t r, std::int64_t f, double p);

}  // namespace belvo::calc::statistics
