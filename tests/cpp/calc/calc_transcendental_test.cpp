// The transcendental functions under the distributions, against closed forms where they exist and
// values computed once with SciPy elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "calc/functions/common/transcendental.hpp"

using namespace belvo::calc;

namespace {

void expect_close(double actual, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * tolerance) << what;
}

}  // namespace

TEST(CalcTranscendental, LogGammaAndGamma) {
    struct Case {
        double x;
        double lgamma;
    };
    // ln Γ at a spread of arguments: the reflection branch below 0.5, the Lanczos sum above.
    const Case cases[] = {
        {0.25, 1.2880225246980772}, {0.5, 0.5723649429247001}, {4.5, 2.453736570842443},
        {100, 359.1342053695754},    {1e-5, 11.512919692895824},
    };
    for (const Case& c : cases)
        expect_close(log_gamma(c.x), c.lgamma, 1e-14, "log_gamma");
    EXPECT_NEAR(log_gamma(1), 0, 1e-14);
    EXPECT_NEAR(log_gamma(2), 0, 1e-14);
    EXPECT_TRUE(std::isnan(log_gamma(0)));
    EXPECT_TRUE(std::isnan(log_gamma(-1)));

    expect_close(gamma_function(5), 24, 1e-13, "gamma 5");
    expect_close(gamma_function(0.5), std::sqrt(std::numbers::pi), 1e-14, "gamma 1/2");
    expect_close(gamma_function(-0.5), -2 * std::sqrt(std::numbers::pi), 1e-14, "reflection");
    expect_close(gamma_function(-3.7), 0.25164399590242265, 1e-13, "reflection twice over");
    for (double pole : {0.0, -1.0, -2.0, -170.0})
        EXPECT_TRUE(std::isnan(gamma_function(pole))) << pole;
    EXPECT_TRUE(std::isinf(gamma_function(172)));
    EXPECT_TRUE(std::isnan(gamma_function(NAN)));
}

TEST(CalcTranscendental, IncompleteGammaKeepsBothTails) {
    struct Case {
        double a;
        double x;
        double p;
        double q;
    };
    // P(1, x) = 1 - e^-x; the others are the series branch (x < a + 1) and the fraction
    // branch, each checked on the tail it computes directly.
    const Case cases[] = {
        {1, 2, -std::expm1(-2.0), std::exp(-2.0)},
        {3, 2, 0.32332358381693654, 0.6766764161830634},
        {0.5, 10, 0.999992255783569, 7.744216431044088e-06},
        {100, 60, 1.4815276326460494e-06, 0.9999985184723674},
    };
    for (const Case& c : cases) {
        expect_close(gamma_p(c.a, c.x), c.p, 1e-12, "P");
        expect_close(gamma_q(c.a, c.x), c.q, 1e-11, "Q");
    }
    expect_close(gamma_q(100, 150), 5.924540335483916e-06, 1e-12, "Q in its far tail");
    for (double x : {0.0, -3.0}) {
        EXPECT_EQ(gamma_p(2.5, x), 0);
        EXPECT_EQ(gamma_q(2.5, x), 1);
    }
}

TEST(CalcTranscendental, IncompleteBeta) {
    struct Case {
        double a;
        double b;
        double x;
        double expected;
    };
    const Case cases[] = {
        {2, 3, 0.2, 0.1808},                    // 1 - 4(0.8)^3 + 3(0.8)^4
        {2, 3, 0.3, 0.3483},                    // the other branch of the fraction
        {0.5, 0.5, 0.2, 0.2951672353008665},    // 2/π asin √x
        {0.5, 5, 0.9, 0.9999974294103009},
        {30, 0.5, 0.5, 1.3302059355529255e-10},
        {50, 0.5, 1e-5, 7.958962753336943e-252},
    };
    for (const Case& c : cases)
        expect_close(beta_regularized(c.a, c.b, c.x), c.expected, 1e-12, "I_x");
    for (double x : {0.0, -1.0})
        EXPECT_EQ(beta_regularized(2, 3, x), 0);
    for (double x : {1.0, 2.0})
        EXPECT_EQ(beta_regularized(2, 3, x), 1);
}

TEST(CalcTranscendental, NormalDistributionAndQuantile) {
    EXPECT_EQ(normal_cdf(0), 0.5);
    expect_close(normal_cdf(1.5), 0.9331927987311419, 1e-14, "upper branch");
    expect_close(normal_cdf(-1.5), 0.06680720126885807, 1e-13, "lower branch");
    expect_close(normal_cdf(-30), 4.906713927147908e-198, 1e-12, "far tail");
    expect_close(normal_cdf_centred(1e-10), 3.989422804014327e-11, 1e-14, "centred near 0");
    EXPECT_EQ(normal_cdf_centred(40), 0.5);
    EXPECT_EQ(normal_cdf_centred(-40), -0.5);

    // Each branch of the rational approximation, refined to full precision.
    struct Case {
        double p;
        double z;
    };
    const Case cases[] = {
        {0.975, 1.959963984540054},  {0.3, -0.5244005127080409},
        {0.01, -2.3263478740408408}, {0.99999, 4.264890793923841},
        {1e-300, -37.0470962993612},
    };
    for (const Case& c : cases)
        expect_close(normal_quantile(c.p), c.z, 1e-13, "quantile");
    EXPECT_EQ(normal_quantile(0.5), 0);
}

TEST(CalcTranscendental, BisectionsEndOnTheLastMidpoint) {
    // Exactly 100 halvings of [0, 1] (or [0, hi]) whatever the target: a root at 0 is the
    // last midpoint, not 0.
    EXPECT_EQ(beta_quantile(2, 3, 0), std::ldexp(1.0, -101));
    EXPECT_EQ(bracket_bisect([](double t) { return t; }, 0, 0.5), std::ldexp(1.0, -101));
    EXPECT_EQ(bracket_bisect([](double t) { return t; }, 0, 4), 4 * std::ldexp(1.0, -101));
    expect_close(beta_quantile(2, 3, 0.1808), 0.2, 1e-14, "beta quantile");
    // The bracket doubles until it holds the root.
    expect_close(bracket_bisect([](double t) { return t * t; }, 1e6, 1), 1000, 1e-14, "doubling");
    // A bracket that never closes keeps its last end: 2^64 after 64 doublings.
    EXPECT_NEAR(bracket_bisect([](double) { return 0.0; }, 1, 1), std::ldexp(1.0, 64),
                std::ldexp(1.0, 12));
    expect_close(gamma_quantile(0.5, 2, 2), 1.6783469900166612, 1e-12, "gamma quantile");
    expect_close(t_quantile_bisect(0.05, 10), 2.2281388519862753, 1e-12, "t quantile");
    // With one degree of freedom the quantile is cot(pi alpha / 2); far out it keeps its digits.
    expect_close(t_quantile_bisect(1e-12, 1), 636619772367.5814, 1e-12, "t quantile, far out");
    EXPECT_EQ(t_quantile_bisect(1, 5), std::ldexp(1.0, -101));
    EXPECT_TRUE(std::isnan(t_quantile_bisect(0, 5)));
    EXPECT_TRUE(std::isnan(t_quantile_bisect(0.05, 0.5)));
}

TEST(CalcTranscendental, ZeroExponentContributesNothing) {
    EXPECT_EQ(exponent_log(0, 0), 0);
    EXPECT_EQ(exponent_log(1, 0), -HUGE_VAL);
    EXPECT_EQ(exponent_log(-0.5, 0), HUGE_VAL);
    expect_close(exponent_log(2, 3), 2 * std::log(3.0), 1e-15, "ordinary");
}

TEST(CalcTranscendental, ErrorFunctionAndItsComplement) {
    struct Case {
        double x;
        double erf;
        double erfc;
    };
    // mpmath at 30 digits, on both sides of the switch from the series to the fraction at 1.
    const Case cases[] = {
        {0.5, 0.5204998778130465, 0.4795001221869535},
        {1, 0.8427007929497149, 0.15729920705028513},
        {1.0001, 0.8427422995485203, 0.1572577004514797},
        {2, 0.9953222650189527, 0.004677734981047266},
        {4, 0.9999999845827421, 1.541725790028002e-08},
    };
    for (const Case& c : cases) {
        expect_close(error_function(c.x), c.erf, 1e-15, "erf");
        expect_close(error_function(-c.x), -c.erf, 1e-15, "erf is odd");
        expect_close(error_function_complement(c.x), c.erfc, 2e-15, "erfc");
        expect_close(error_function_complement(-c.x), 2 - c.erfc, 1e-15, "erfc of -x");
    }
    // The tail keeps its relative digits where 1 - erf would be 0.
    expect_close(error_function_complement(10), 2.088487583762545e-45, 1e-14, "erfc 10");
    expect_close(error_function_complement(26), 5.663192408856143e-296, 1e-14, "erfc 26");
    EXPECT_EQ(error_function(0), 0);
    EXPECT_EQ(error_function_complement(0), 1);
    EXPECT_EQ(error_function(30), 1);
    EXPECT_EQ(error_function_complement(1e306), 0);
    EXPECT_EQ(error_function(-1e306), -1);
}

TEST(CalcTranscendental, UnconvergedSeriesAndFractionsAreNaN) {
    // Near the middle of huge parameters the series, the fractions and the searches over
    // them would need more steps than the cap: NaN, never the last partial value.
    EXPECT_TRUE(std::isnan(gamma_p(1e10, 1e10)));
    EXPECT_TRUE(std::isnan(gamma_q(1e10, 1e10 + 1)));
    EXPECT_TRUE(std::isnan(beta_regularized(5e14, 5e14, 0.5)));
    EXPECT_TRUE(std::isnan(beta_quantile(5e14, 5e14, 0.5)));
    EXPECT_TRUE(std::isnan(gamma_quantile(0.5, 1e10, 1e10)));
    EXPECT_TRUE(std::isnan(bracket_bisect([](double t) { return t < 3 ? t : NAN; }, 5, 1)));
    // Far from the middle they still converge.
    expect_close(gamma_q(1e10, 2e10), 0.0, 1, "a far tail");
}

TEST(CalcTranscendental, SaddlePointMasses) {
    // The masses of a small binomial sum to 1 and match C(n, x) p^x q^(n - x).
    double total = 0;
    for (int x = 0; x <= 20; ++x)
        total += binomial_density(x, 20, 0.3, 0.7);
    expect_close(total, 1, 1e-14, "binomial total");
    expect_close(binomial_density(6, 10, 0.5, 0.5), 210.0 / 1024, 1e-14, "C(10, 6) / 2^10");
    expect_close(binomial_density(0, 10, 0.5, 0.5), 1.0 / 1024, 1e-15, "no successes");
    expect_close(binomial_density(10, 10, 0.5, 0.5), 1.0 / 1024, 1e-15, "all successes");
    EXPECT_EQ(binomial_density(3, 10, 0, 1), 0);
    EXPECT_EQ(binomial_density(10, 10, 1, 0), 1);
    EXPECT_EQ(binomial_density(11, 10, 0.5, 0.5), 0);
    // At 2^53 trials the mode's mass is 1 / sqrt(pi n / 2) to full precision.
    const double n = std::ldexp(1.0, 53);
    expect_close(binomial_density(n / 2, n, 0.5, 0.5), 1 / std::sqrt(std::numbers::pi * n / 2),
                 1e-13, "the mode at 2^53");
    expect_close(poisson_density(2, 5), 25 * std::exp(-5.0) / 2, 1e-14, "Poisson");
    EXPECT_EQ(poisson_density(0, 0), 1);
    EXPECT_EQ(poisson_density(2, 0), 0);
}
