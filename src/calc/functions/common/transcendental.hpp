// The transcendental functions under the distributions and the engineering functions: log-gamma
// and gamma, the regularised incomplete gamma and beta functions, the error function, the
// standard normal distribution function and its inverse, and the bisection searches that
// invert the others. Pure functions of doubles; a value outside a function's domain comes
// back as NaN, and callers check their domains first. A series or continued fraction that
// does not converge within its cap is NaN too, never its last partial value.
#pragma once

#include <cmath>

namespace belvo::calc {

// ln Γ(x); NaN for x <= 0.
double log_gamma(double x);
// Γ(x); NaN at 0 and at the negative whole numbers, infinite above about 171.6.
double gamma_function(double x);

// P(a, x) and Q(a, x) = 1 - P(a, x) for a > 0; each is computed directly where it is small,
// so a tail keeps its relative precision.
double gamma_p(double a, double x);
double gamma_q(double a, double x);

// The continued fraction of the incomplete beta function, and I_x(a, b) for a, b > 0.
double beta_cf(double a, double b, double x);
double beta_regularized(double a, double b, double x);

// ln B(a, b) = ln Γ(a) + ln Γ(b) - ln Γ(a + b).
double log_beta(double a, double b);

// k · ln x, where a zero exponent contributes 0 even at x = 0: the log form of x^k.
inline double exponent_log(double k, double x) {
    return k == 0 ? 0.0 : k * std::log(x);
}

// erf(x) and erfc(x) = 1 - erf(x) for any x: the Maclaurin series up to |x| = 1 and the
// continued fraction of erfc beyond, which keeps erfc's relative precision in its tail.
double error_function(double x);
double error_function_complement(double x);

// Φ(z), the standard normal distribution function, as erfc(-z / √2) / 2 over Q(1/2, z² / 2).
double normal_cdf(double z);
// Φ(z) - 0.5, which keeps its relative precision near 0.
double normal_cdf_centred(double z);
// Φ⁻¹(p) for 0 < p < 1.
double normal_quantile(double p);

// The x in [0, 1] with I_x(a, b) = p: the midpoint of the bracket after 100 halvings; NaN
// where I_x(a, b) is.
double beta_quantile(double a, double b, double p);


// The t >= 0 with f(t) = target for f increasing on t >= 0: the upper end starts at
// max(start, 1) and doubles at most 64 times until f reaches the target (a bracket that
// never closes keeps its last end), then 100 halvings of [0, hi]; the last midpoint. A
// decreasing tail function is searched as its negation against the negated target. NaN
// when f gives NaN on the way.
template <class F>
double bracket_bisect(F&& f, double target, double start) {
    double hi = start >= 1 ? start : 1;  // a NaN start gives 1
    for (int i = 0; i < 64; ++i) {
        const double v = f(hi);
        if (std::isnan(v)) return NAN;
        if (!(v < target)) break;
        hi *= 2;
    }
    double lo = 0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) * 0.5;
        const double v = f(mid);
        if (std::isnan(v)) return NAN;
        if (v < target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) * 0.5;
}

// The binomial mass C(n, x) p^x q^(n - x), q = 1 - p given apart, for 0 <= x <= n (not
// necessarily whole), and the Poisson mass e^-m m^x / x!, by C. Loader's saddle-point forms
// ("Fast and accurate computation of binomial probabilities", 2000): Stirling's error terms
// and the deviance x ln(x / np) + np - x, so that counts up to 2^53 keep their relative
// precision where ln Γ of them would cancel it away.
double binomial_density(double x, double n, double p, double q);
double poisson_density(double x, double mean);

// Student's t with df >= 1 degrees of freedom: P(|T| > |t|), and its density. From
// kLargeStudentDf on, where ln Γ(df / 2) cancels away the digits the incomplete beta
// function needs, both come from Wallace's transformation to the normal, whose error falls
// as 1 / df² (below 1e-12 there) and which reaches the normal limit as df grows.
constexpr double kLargeStudentDf = 1e7;
double student_two_tailed(double t, double df);
double student_density(double t, double df);

// The t >= 0 whose two-tailed Student probability with df degrees of freedom is alpha,
// searched from 1; NaN for alpha outside (0, 1] or df < 1.
double t_quantile_bisect(double alpha, double df);

// The x with P(a, x) = p, searched from `start`.
double gamma_quantile(double p, double a, double start);

}  // namespace belvo::calc
