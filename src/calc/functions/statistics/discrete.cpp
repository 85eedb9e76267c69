// The discrete distributions: binomial, hypergeometric, negative binomial and Poisson.
// Masses are binomial and Poisson masses in Loader's saddle-point form, which keeps its
// digits at counts where differences of ln Γ would not (a mass above 1 at a billion trials);
// the cumulative binomial and Poisson probabilities come from the incomplete beta and gamma
// functions. Every argument is read before any domain
// check, and counts are truncated toward zero.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calc/functions/common/transcendental.hpp"
#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// Sums of masses longer than this take the distribution function instead (binomial and
// negative binomial) or are refused (hypergeometric): a sum term by term would run for
// minutes on counts near 2^53.
constexpr std::int64_t kMaxTerms = 1'000'000;
constexpr double kMaxExactCount = 0x1.0p53;

double whole(std::int64_t n) {
    return static_cast<double>(n);
}

// P(X = s) for X binomial(n, p).
double binomial_term(double n, double s, double p) {
    return binomial_density(s, n, p, 1 - p);
}

}  // namespace

double hypergeom_pmf(std::int64_t big_k, std::int64_t n, std::int64_t big_n, std::int64_t k) {
    if (k < 0 || k > big_k || k > n || n - k > big_n - big_k) return 0;
    // C(K, k) C(N - K, n - k) / C(N, n) as three binomial masses of one p, whose powers of
    // p and q cancel.
    const double N = whole(big_n);
    const double p = whole(n) / N;
    const double q = whole(big_n - n) / N;
    return binomial_density(whole(k), whole(big_k), p, q) *
           binomial_density(whole(n - k), whole(big_n - big_k), p, q) /
           binomial_density(whole(n), N, p, q);
}

double negbinom_pmf(std::int64_t r, std::int64_t f, double p) {
    if (f < 0) return 0;
    // r = 0 has no mass function (its ln Γ(0)).
    if (r == 0) return NAN;
    // C(f + r - 1, f) p^r q^f = r / (r + f) times the binomial mass of r in r + f.
    const double rr = whole(r);
    const double total = rr + whole(f);
    return rr / total * binomial_density(rr, total, p, 1 - p);
}

EvalResult binom_dist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const double s = whole(truncate_count(a[0]));
    const double n = whole(truncate_count(a[1]));
    const double p = a[2];
    if (s < 0 || s > n || p < 0 || p > 1) return error_result(ErrorKind::Num);
    if (a[3] == 0) return number_result(binomial_term(n, s, p));
    if (s >= n || p == 0) return Value::number(1);
    if (p == 1) return Value::number(0);
    return number_result(beta_regularized(n - s, s + 1, 1 - p));
}

EvalResult binom_dist_range(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const double n = whole(truncate_count(a[0]));
    const double p = a[1];
    const double s1 = whole(truncate_count(a[2]));
    const double s2 = args.size() >= 4 ? whole(truncate_count(a[3])) : s1;
    if (n < 0 || s2 > n || p < 0 || p > 1 || s1 < 0 || s1 > n || s2 < s1)
        return error_result(ErrorKind::Num);
    if (s2 - s1 >= kMaxTerms) {
        if (p == 0 || p == 1) {
            const double only = p == 0 ? 0 : n;
            return Value::number(s1 <= only && only <= s2 ? 1 : 0);
        }
        auto cdf = [&](double s) {
            return s < 0 ? 0.0 : s >= n ? 1.0 : beta_regularized(n - s, s + 1, 1 - p);
        };
        return number_result(cdf(s2) - cdf(s1 - 1));
    }
    // Counted in integers: past 2^53 a double counter stops moving.
    const auto terms = static_cast<std::int64_t>(s2 - s1) + 1;
    double total = 0;
    for (std::int64_t i = 0; i < terms; ++i)
        total += binomial_term(n, s1 + whole(i), p);
    return number_result(total);
}

EvalResult binom_inv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const std::int64_t n = truncate_count(a[0]);
    const double p = a[1];
    const double alpha = a[2];
    if (n < 0 || p < 0 || alpha >= 1 || p > 1 || alpha <= 0) return error_result(ErrorKind::Num);
    // Past 2^53 trials the answer is a count no double holds exactly.
    if (std::trunc(a[0]) > kMaxExactCount) return error_result(ErrorKind::Num);
    std::int64_t lo = 0;
    std::int64_t hi = n;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const double cdf = beta_regularized(whole(n - mid), whole(mid) + 1, 1 - p);
        // A distribution function that does not converge decides nothing.
        if (std::isnan(cdf)) return error_result(ErrorKind::Num);
        if (cdf < alpha)
            lo = mid + 1;
        else
            hi = mid;
    }
    return Value::number(whole(lo));
}

EvalResult hypgeom_dist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<5>(frame, args));
    // Counts past 2^53 are no longer whole numbers a double tells apart; saturating them
    // would give masses of a population that was not asked about.
    for (std::size_t i = 0; i < 4; ++i)
        if (std::abs(a[i]) > kMaxExactCount) return error_result(ErrorKind::Num);
    const std::int64_t s = truncate_count(a[0]);
    const std::int64_t n = truncate_count(a[1]);
    const std::int64_t big_k = truncate_count(a[2]);
    const std::int64_t big_n = truncate_count(a[3]);
    if (s < 0 || n < 0 || big_k < 0 || big_n < 0 || s > n || big_k > big_n || n > big_n)
        return error_result(ErrorKind::Num);
    if (a[4] == 0) return number_result(hypergeom_pmf(big_k, n, big_n, s));
    // Below the support every mass is 0.
    const std::int64_t first = std::max<std::int64_t>(0, n - (big_n - big_k));
    if (s - first >= kMaxTerms) return error_result(ErrorKind::Num);
    const std::int64_t terms = s < first ? 0 : s - first + 1;
    double total = 0;
    for (std::int64_t i = 0; i < terms; ++i)
        total += hypergeom_pmf(big_k, n, big_n, first + i);
    return number_result(total);
}

EvalResult negbinom_dist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const std::int64_t f = truncate_count(a[0]);
    const std::int64_t r = truncate_count(a[1]);
    const double p = a[2];
    const bool cumulative = a[3] != 0;
    if (f < 0 || r < 0 || p < 0 || p > 1) return error_result(ErrorKind::Num);
    // At both ends every trial decides at once: no failure is certain.
    if (p == 0 || p == 1) return Value::number(cumulative || f == 0 ? 1 : 0);
    if (!cumulative) return number_result(negbinom_pmf(r, f, p));
    if (f >= kMaxTerms) return number_result(beta_regularized(whole(r), whole(f) + 1, p));
    double total = 0;
    for (std::int64_t i = 0; i <= f; ++i)
        total += negbinom_pmf(r, i, p);
    return number_result(total);
}

EvalResult poisson_dist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const double k = whole(truncate_count(a[0]));
    const double mean = a[1];
    if (k < 0 || mean < 0) return error_result(ErrorKind::Num);
    if (a[2] != 0) return number_result(gamma_q(k + 1, mean));
    return number_result(poisson_density(k, mean));
}

// The older names of the mass functions: the current handler with FALSE appended.
EvalResult with_cumulative_false(const EvalFrame& frame, std::span<const Arg> args,
                                 FunctionHandler target) {
    std::vector<Arg> extended(args.begin(), args.end());
    Arg flag;
    flag.value = Value::boolean(false);
    extended.push_back(std::move(flag));
    return target(frame, extended);
}

EvalResult hypgeomdist(const EvalFrame& frame, std::span<const Arg> args) {
    return with_cumulative_false(frame, args, &hypgeom_dist);
}

EvalResult negbinomdist(const EvalFrame& frame, std::span<const Arg> args) {
    return with_cumulative_false(frame, args, &negbinom_dist);
}

}  // namespace belvo::calc::statistics
