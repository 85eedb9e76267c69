// Log-gamma, the incomplete gamma and beta functions, the error function and the normal
// distribution, computed by series, continued fractions and bisection.
#include "calc/functions/common/transcendental.hpp"

#include <algorithm>
#include <cmath>

namespace belvo::calc {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;
// ln √(2π) as the Lanczos sum below was fitted with: one unit in the last place below the
// nearest double.
constexpr double kLnSqrtTwoPi = 0.9189385332046727;
constexpr double kSqrtTwoPi = 2.5066282746310007;

// Lanczos approximation, g = 7, n = 9: the coefficients of P. Godfrey's table as published
// in "Lanczos approximation", Wikipedia (and Godfrey, "A note on the computation of the
// convergent Lanczos complex Gamma approximation", 2001).
constexpr double kLanczos[9] = {
    0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
    771.32342877765313,   -176.61502916214059,   12.507343278686905,
    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7,
};
// The two ends of the table as the approximation is usually quoted, to the last bit.
static_assert(kLanczos[0] == 0.9999999999998099 && kLanczos[8] == 1.5056327351493116e-07);

// Modified Lentz: the guard that keeps a denominator off zero, the relative step at which a
// continued fraction or series is taken as converged, and the cap on its steps. A series or
// fraction still moving at the cap (parameters past about 1e8, where it would need more
// steps) gives NaN: its last value can be anything, a negative probability included.
constexpr double kTiny = 1e-300;
constexpr double kEpsilon = 1e-14;
constexpr int kMaxSteps = 10000;

// P. J. Acklam, "An algorithm for computing the inverse normal cumulative distribution
// function" (2003): the coefficients of his rational approximations, central region (a, b)
// and tails (c, d), with his breakpoints.
constexpr double kA[6] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                          1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
constexpr double kB[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                          6.680131188771972e+01, -1.328068155288572e+01};
constexpr double kC[6] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                          -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
constexpr double kD[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                          3.754408661907416e+00};
constexpr double kLowBreak = 0.02425;
constexpr double kHighBreak = 1 - kLowBreak;

struct GammaPair {
    double p;
    double q;
};

// P and Q together: the series gives P below a + 1, the continued fraction Q above; the other
// is its complement.
GammaPair gamma_pq(double a, double x) {
    if (x <= 0) return {0.0, 1.0};
    const double f = std::exp(a * std::log(x) - x - log_gamma(a));
    if (x < a + 1) {
        double term = 1 / a;
        double sum = term;
        double ap = a;
        bool converged = false;
        for (int i = 0; i < kMaxSteps && !converged; ++i) {
            ap += 1;
            term *= x / ap;
            sum += term;
            converged = std::fabs(term) < std::fabs(sum) * kEpsilon;
        }
        if (!converged) return {NAN, NAN};
        const double p = f * sum;
        return {p, 1 - p};
    }
    double b = (x + 1) - a;
    double c = 1 / kTiny;
    double d = 1 / b;
    double h = d;
    bool converged = false;
    for (int i = 1; i <= kMaxSteps && !converged; ++i) {
        const double an = -(i * (i - a));
        b += 2;
        d = an * d + b;
        d = std::fabs(d) < kTiny ? 1 / kTiny : 1 / d;
        c = an / c + b;
        if (std::fabs(c) < kTiny) c = kTiny;
        const double del = d * c;
        h *= del;
        converged = std::fabs(del - 1) < kEpsilon;
    }
    if (!converged) return {NAN, NAN};
    const double q = f * h;
    return {1 - q, q};
}

// One Lentz update of the beta fraction's d and c with the coefficient aa.
void lentz_step(double aa, double& d, double& c) {
    d = d * aa + 1;
    c = aa / c + 1;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = std::fabs(d) < kTiny ? 1 / kTiny : 1 / d;
}

}  // namespace

double log_gamma(double x) {
    if (!(x > 0)) return NAN;
    if (x < 0.5) return kLnPi - log_gamma(1 - x) - std::log(std::fabs(std::sin(kPi * x)));
    const double y = x - 1;
    const double t = y + 7.5;
    double s = kLanczos[0];
    for (int i = 1; i < 9; ++i)
        s += kLanczos[i] / (y + i);
    return (y + 0.5) * std::log(t) + kLnSqrtTwoPi - t + std::log(s);
}

double gamma_function(double x) {
    if (x > 0) return std::exp(log_gamma(x));
    if (std::isnan(x) || x == std::trunc(x)) return NAN;
    const double s = std::sin(kPi * x);
    if (s == 0) return NAN;
    return kPi / (s * gamma_function(1 - x));
}

double gamma_p(double a, double x) {
    return gamma_pq(a, x).p;
}

double gamma_q(double a, double x) {
    return gamma_pq(a, x).q;
}

double beta_cf(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1;
    const double qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    d = std::fabs(d) < kTiny ? 1 / kTiny : 1 / d;
    double h = d;
    for (int m = 1; m <= kMaxSteps; ++m) {
        const int m2 = 2 * m;
        // Each coefficient a product of ratios: products of a and b overflow past 1E+154.
        double aa = x * ((b - m) / (qam + m2)) * (m / (a + m2));
        lentz_step(aa, d, c);
        h *= d * c;
        aa = -x * ((a + m) / (a + m2)) * ((qab + m) / (qap + m2));
        lentz_step(aa, d, c);
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < kEpsilon) return h;
    }
    return NAN;
}

double log_beta(double a, double b) {
    return (log_gamma(a) + log_gamma(b)) - log_gamma(a + b);
}

double beta_regularized(double a, double b, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double bt = std::exp(((log_gamma(a + b) - log_gamma(a)) - log_gamma(b)) +
                               a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2)) return bt * beta_cf(a, b, x) / a;
    return 1 - bt * beta_cf(b, a, 1 - x) / b;
}

namespace {

// erf(x) for 0 <= x <= 1 by its Maclaurin series.
double erf_maclaurin(double x) {
    const double minus_square = -x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 5001; ++n) {
        term *= minus_square / n;
        sum += term / (2 * n + 1);
        if (std::fabs(term) < 1e-19 * std::max(std::fabs(sum), 1.0)) break;
    }
    return sum * 1.1283791670955126;  // 2 / √π
}

// e^(-x²) with x² split into an exact square and a small rest, so the rounding of x² does
// not cost relative digits where the result is tiny.
double exp_minus_square(double x) {
    if (x > 40) return 0;  // e^-1600 underflows; the split below would overflow near 1e305
    const double high = std::trunc(x * 4096) / 4096;
    const double low = x - high;
    return std::exp(-high * high) * std::exp(-low * (x + high));
}

// erfc(x) for x > 1 by its continued fraction x + (1/2)/(x + 1/(x + (3/2)/(x + …))), in
// the modified Lentz form.
double erfc_fraction(double x) {
    constexpr double kTiny = 1e-300;
    double f = x;
    double c = x;
    double d = 0;
    for (int i = 1; i <= 2000; ++i) {
        const double a = i * 0.5;
        d = x + a * d;
        c = x + a / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = std::fabs(d) < kTiny ? 1 / kTiny : 1 / d;
        const double step = c * d;
        f *= step;
        if (std::fabs(step - 1) < 1e-17) break;
    }
    return exp_minus_square(x) / (1.7724538509055159 * f);  // √π f
}

}  // namespace

double error_function(double x) {
    if (x < 0) return -error_function(-x);
    if (x <= 1) return erf_maclaurin(x);
    return 1 - erfc_fraction(x);
}

double error_function_complement(double x) {
    if (x > 1) return erfc_fraction(x);
    if (x < -1) return 2 - erfc_fraction(-x);
    return 1 - error_function(x);
}

// Beyond this |z| the normal tail is below the smallest double, and z² would overflow
// before |z| reaches 1.4e154.
constexpr double kNormalTailEnd = 40;

double normal_cdf(double z) {
    if (std::fabs(z) > kNormalTailEnd) return z < 0 ? 0.0 : 1.0;
    const double t = z / -1.4142135623730951;
    const double q = gamma_q(0.5, t * t);
    const double erfc = t >= 0 ? q : 2 - q;  // at z = 0, t is -0: Q(1/2, 0) = 1 exactly
    return erfc * 0.5;
}

double normal_cdf_centred(double z) {
    if (std::fabs(z) > kNormalTailEnd) return std::copysign(0.5, z);
    return std::copysign(0.5 * gamma_p(0.5, z * z * 0.5), z);
}

double normal_quantile(double p) {
    double x;
    if (p < kLowBreak) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((kC[0] * q + kC[1]) * q + kC[2]) * q + kC[3]) * q + kC[4]) * q + kC[5]) /
            ((((kD[0] * q + kD[1]) * q + kD[2]) * q + kD[3]) * q + 1);
    } else if (p <= kHighBreak) {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((kA[0] * r + kA[1]) * r + kA[2]) * r + kA[3]) * r + kA[4]) * r + kA[5]) * q /
            (((((kB[0] * r + kB[1]) * r + kB[2]) * r + kB[3]) * r + kB[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((kC[0] * q + kC[1]) * q + kC[2]) * q + kC[3]) * q + kC[4]) * q + kC[5]) /
            ((((kD[0] * q + kD[1]) * q + kD[2]) * q + kD[3]) * q + 1);
    }
    // One Halley step on Φ(x) = p takes the approximation's 1e-9 to full precision.
    const double e = normal_cdf(x) - p;
    const double u = e * kSqrtTwoPi * std::exp(x * x * 0.5);
    if (std::isfinite(u)) x = x - u / (x * u * 0.5 + 1);
    return x;
}

double beta_quantile(double a, double b, double p) {
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) * 0.5;
        const double v = beta_regularized(a, b, mid);
        if (std::isnan(v)) return NAN;
        if (v < p)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) * 0.5;
}

namespace {

// ln Γ(n + 1) - ((n + ½) ln n - n + ln √(2π)): ln Γ up to 15, Stirling's series beyond.
double stirling_error(double n) {
    if (n <= 15) return log_gamma(n + 1) - (n + 0.5) * std::log(n) + n - kLnSqrtTwoPi;
    const double nn = n * n;
    return (1.0 / 12 -
            (1.0 / 360 - (1.0 / 1260 - (1.0 / 1680 - 1.0 / (1188 * nn)) / nn) / nn) / nn) /
           n;
}

// x ln(x / m) + m - x, by its series where x is near m and the two terms cancel.
double deviance(double x, double m) {
    if (std::fabs(x - m) < 0.1 * (x + m)) {
        double v = (x - m) / (x + m);
        double s = (x - m) * v;
        double e = 2 * x * v;
        v *= v;
        for (int j = 1; j < 1000; ++j) {
            e *= v;
            const double next = s + e / (2 * j + 1);
            if (next == s) return next;
            s = next;
        }
    }
    return x * std::log(x / m) + m - x;
}

}  // namespace

double binomial_density(double x, double n, double p, double q) {
    if (p == 0) return x == 0 ? 1 : 0;
    if (q == 0) return x == n ? 1 : 0;
    if (x == 0)
        return n == 0 ? 1 : std::exp(p < 0.1 ? -deviance(n, n * q) - n * p : n * std::log(q));
    if (x == n) return std::exp(q < 0.1 ? -deviance(n, n * p) - n * q : n * std::log(p));
    if (x < 0 || x > n) return 0;
    const double log_core = stirling_error(n) - stirling_error(x) - stirling_error(n - x) -
                            deviance(x, n * p) - deviance(n - x, n * q);
    const double log_width = 2 * kLnSqrtTwoPi + std::log(x) + std::log1p(-x / n);
    return std::exp(log_core - 0.5 * log_width);
}

double poisson_density(double x, double mean) {
    if (mean == 0) return x == 0 ? 1 : 0;
    if (x == 0) return std::exp(-mean);
    if (x < 0) return 0;
    return std::exp(-stirling_error(x) - deviance(x, mean)) / std::sqrt(2 * kPi * x);
}

double student_two_tailed(double t, double df) {
    if (df >= kLargeStudentDf)
        return error_function_complement(std::sqrt((df * 0.5 - 0.25) * std::log1p(t * t / df)));
    return beta_regularized(df * 0.5, 0.5, df / (t * t + df));
}

double student_density(double t, double df) {
    const double tail = -(df + 1) * 0.5 * std::log1p(t * t / df);
    if (df < kLargeStudentDf)
        return std::exp(
            ((log_gamma((df + 1) * 0.5) - log_gamma(df * 0.5)) - std::log(df * kPi) * 0.5) + tail);
    // ln Γ(a + ½) − ln Γ(a) − ½ ln(2πa) for a = df / 2 by Stirling's series, whose leading
    // terms cancel exactly: a ln(1 + 1/(2a)) − ½ plus the change of the 1/(12a) correction.
    const double a = df * 0.5;
    const double ratio = (a * std::log1p(0.5 / a) - 0.5) - 1 / (24 * a * (a + 0.5));
    return std::exp((ratio - kLnSqrtTwoPi) + tail);
}

double t_quantile_bisect(double alpha, double df) {
    if (!(alpha > 0 && alpha <= 1 && df >= 1)) return NAN;
    // Searched on t rather than on w = df / (df + t^2): a bracket over w holds a tiny
    // probability's w only to 2^-101 absolutely, a bracket over t keeps t's relative digits.
    return bracket_bisect([df](double t) { return -student_two_tailed(t, df); }, -alpha, 1);
}

double gamma_quantile(double p, double a, double start) {
    return bracket_bisect([a](double t) { return gamma_p(a, t); }, p, start);
}

}  // namespace belvo::calc
