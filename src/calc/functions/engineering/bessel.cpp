// The Bessel functions J, Y, I and K of whole order: rational and polynomial approximations
// of orders 0 and 1 (Abramowitz and Stegun 9.8 for I and K), recurrences for higher orders,
// and for Y the series 9.1.11 up to x = 14 and the asymptotic expansion beyond.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "calc/args.hpp"
#include "calc/functions/engineering/handlers.hpp"

namespace belvo::calc::engineering {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kOneOverPi = 0.3183098861837907;
constexpr double kRescale = 1e10;
constexpr double kRescaleDown = 1e-10;

double bessel_j0(double x) {
    if (x < 8) {
        const double y = x * x;
        const double p =
            57568490574.0 +
            y * (-13362590354.0 +
                 y * (651619640.7 + y * (-11214424.18 + y * (77392.33017 + y * -184.9052456))));
        const double q =
            57568490411.0 +
            y * (1029532985.0 + y * (9494680.718 + y * (59272.64853 + y * (267.8532712 + y))));
        return p / q;
    }
    const double z = 8 / x;
    const double w = 64 / (x * x);
    const double t = x - 0.785398164;
    const double p1 =
        1 + w * (-0.001098628627 +
                 w * (0.00002734510407 + w * (-0.000002073370639 + w * 0.0000002093887211)));
    const double q1 =
        -0.01562499995 +
        w * (0.0001430488765 +
             w * (-0.000006911147651 + w * (0.0000007621095161 - w * 0.0000000934935152)));
    return std::sqrt(0.636619772 / x) * (std::cos(t) * p1 - z * std::sin(t) * q1);
}

double bessel_j1(double x) {
    const double a = std::abs(x);
    if (a < 8) {
        const double y = x * x;
        const double p =
            72362614232.0 +
            y * (-7895059235.0 +
                 y * (242396853.1 + y * (-2972611.439 + y * (15704.4826 + y * -30.16036606))));
        const double q =
            144725228442.0 +
            y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        return x * p / q;
    }
    const double z = 8 / a;
    const double w = 64 / (x * x);
    const double t = a - 2.356194491;
    const double p1 = 1 + w * (0.00183105 + w * (-0.00003516396496 +
                                                 w * (0.000002457520174 + w * -0.000000240337019)));
    const double q1 =
        0.04687499995 +
        w * (-0.0002002690873 +
             w * (0.000008449199096 + w * (-0.00000088228987 + w * 0.000000105787412)));
    const double r = std::sqrt(0.636619772 / a) * (std::cos(t) * p1 - z * std::sin(t) * q1);
    return x < 0 ? -r : r;
}

double bessel_jn(std::uint32_t k, double x) {
    if (x < 0) {
        const double r = bessel_jn(k, -x);
        return k % 2 == 1 ? -r : r;
    }
    if (k == 0) return bessel_j0(x);
    if (k == 1) return bessel_j1(x);
    if (x == 0) return 0;
    const double tox = 2 / x;
    if (x > k) {
        double previous = bessel_j0(x);
        double current = bessel_j1(x);
        for (std::uint32_t j = 1; j < k; ++j) {
            const double next = tox * (j * current) - previous;
            previous = current;
            current = next;
        }
        return current;
    }
    // Miller's downward recurrence, normalised by J0 + 2 (J2 + J4 + …) = 1.
    const auto m =
        static_cast<std::uint32_t>(2 * ((k + static_cast<std::uint32_t>(std::sqrt(40.0 * k))) / 2));
    double bjp = 0;
    double bj = 1;
    double sum = 0;
    double ans = 0;
    bool even = false;
    for (std::uint32_t j = m; j > 0; --j) {
        double bjm = bj * (tox * j) - bjp;
        if (std::abs(bjm) > kRescale) {
            bj *= kRescaleDown;
            bjm *= kRescaleDown;
            ans *= kRescaleDown;
            sum *= kRescaleDown;
        }
        if (even) sum += bjm;
        if (j == k) ans = bj;
        even = !even;
        bjp = bj;
        bj = bjm;
    }
    return ans / (2 * sum - bj);
}

double i0_small(double x) {  // 9.8.1
    const double t = x / 3.75;
    const double y = t * t;
    return 1 + y * (3.5156229 +
                    y * (3.0899424 +
                         y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
}

double i1_small(double x) {  // 9.8.3
    const double t = x / 3.75;
    const double y = t * t;
    return x *
           (0.5 +
            y * (0.87890594 +
                 y * (0.51498869 +
                      y * (0.15084934 + y * (0.02658733 + y * (0.00301532 + y * 0.00032411))))));
}

// I0 and I1 with their symmetries: I0 even, I1 odd.
double bessel_i0(double x) {
    const double a = std::abs(x);
    if (a < 3.75) return i0_small(a);
    const double y = 3.75 / a;  // 9.8.2
    return std::exp(a) / std::sqrt(a) *
           (0.39894228 +
            y * (0.01328592 +
                 y * (0.00225319 +
                      y * (-0.00157565 +
                           y * (0.00916281 +
                                y * (-0.02057706 +
                                     y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

double bessel_i1(double x) {
    const double a = std::abs(x);
    double r = 0;
    if (a < 3.75) {
        r = i1_small(a);
    } else {
        const double y = 3.75 / a;  // 9.8.4
        r = std::exp(a) / std::sqrt(a) *
            (0.39894228 +
             y * (-0.03988024 +
                  y * (-0.00362018 +
                       y * (0.00163801 +
                            y * (-0.01031555 +
                                 y * (0.02282967 +
                                      y * (-0.02895312 + y * (0.01787654 + y * -0.00420059))))))));
    }
    return x < 0 ? -r : r;
}

double bessel_in(std::uint32_t k, double x) {
    if (k == 0) return bessel_i0(x);
    if (k == 1) return bessel_i1(x);
    if (x == 0) return 0;
    const double i0 = bessel_i0(x);
    if (!std::isfinite(i0)) return i0;  // |x| past about 710
    const double tox = 2 / std::abs(x);
    // The ratios I(j+1) / I(j) fall off only once j passes x: started below that, the
    // recurrence has not forgotten its start (BESSELI(30, 2) was 5.5e-4 off). From
    // max(k, |x|) + sqrt(40 max(k, |x|)) the ratio I(k) / I0 holds to about 1e-14.
    const double top = std::max(static_cast<double>(k), std::abs(x));
    const auto m =
        static_cast<std::uint32_t>(2 * std::round((top + std::round(std::sqrt(40.0 * top))) / 2));
    double bip = 0;
    double bi = 1;
    double ans = 0;
    for (std::uint32_t j = m; j > 0; --j) {
        const double bim = bip + bi * (tox * j);
        bip = bi;
        bi = bim;
        if (std::abs(bim) > kRescale) {
            ans *= kRescaleDown;
            bi *= kRescaleDown;
            bip *= kRescaleDown;
        }
        if (j == k) ans = bip;
    }
    const double r = ans * (i0 / bi);
    return x < 0 && k % 2 == 1 ? -r : r;
}

// K0 and K1 for x > 0.
double bessel_k0(double x) {
    if (x <= 2) {  // 9.8.5
        const double y = x * x / 4;
        return -std::log(x / 2) * i0_small(x) +
               (-0.57721566 +
                y * (0.42278420 +
                     y * (0.23069756 +
                          y * (0.03488590 + y * (0.00262698 + y * (0.00010750 + y * 0.0000074))))));
    }
    const double y = 2 / x;  // 9.8.6
    return std::exp(-x) / std::sqrt(x) *
           (1.25331414 +
            y * (-0.07832358 +
                 y * (0.02189568 +
                      y * (-0.01062446 + y * (0.00587872 + y * (-0.00251540 + y * 0.00053208))))));
}

double bessel_k1(double x) {
    if (x <= 2) {  // 9.8.7
        const double y = x * x / 4;
        return std::log(x / 2) * i1_small(x) +
               (1 / x) *
                   (1 + y * (0.15443144 +
                             y * (-0.67278579 +
                                  y * (-0.18156897 +
                                       y * (-0.01919402 + y * (-0.00110404 + y * -0.00004686))))));
    }
    const double y = 2 / x;  // 9.8.8
    return std::exp(-x) / std::sqrt(x) *
           (1.25331414 +
            y * (0.23498619 +
                 y * (-0.03655620 +
                      y * (0.01504268 + y * (-0.00780353 + y * (0.00325614 + y * -0.00068245))))));
}

double bessel_kn(std::uint32_t k, double x) {
    double previous = bessel_k0(x);
    if (k == 0) return previous;
    double current = bessel_k1(x);
    const double tox = 2 / x;
    for (std::uint32_t j = 1; j < k; ++j) {
        const double next = previous + tox * (current * j);
        previous = current;
        current = next;
    }
    return current;
}

double harmonic(std::uint32_t m) {
    if (m >= 2000) {
        const double k = m;
        return std::log(k) + kEulerGamma + 1 / (2 * k) - 1 / (12 * k * k) +
               1 / (120 * k * k * k * k);
    }
    double h = 0;
    for (std::uint32_t j = 1; j <= m; ++j)
        h += 1.0 / j;
    return h;
}

// Y_k(x) for 0 < x <= 14 by Abramowitz and Stegun 9.1.11.
double bessel_y_series(std::uint32_t k, double x) {
    const double h = x / 2;
    const double h2 = h * h;
    double a0 = 1;
    for (std::uint32_t j = 1; j <= k; ++j)
        a0 *= h / j;
    double first = 0;
    if (a0 != 0) {
        double term = a0;
        double sum = a0;
        for (std::uint32_t j = 1; j <= 10001; ++j) {
            term *= -h2 / ((static_cast<double>(k) + j) * j);
            sum += term;
            if (std::abs(term) < 1e-18 * std::max(std::abs(sum), 1.0)) break;
        }
        first = kTwoOverPi * (std::log(h) + kEulerGamma) * sum;
    }
    double finite = 0;
    if (k >= 1) {
        double term = 1 / h;
        for (std::uint32_t j = 1; j < k; ++j)
            term *= j / h;
        finite = term;
        for (std::uint32_t j = 1; j < k; ++j) {
            term *= h2 / (static_cast<double>(j) * (k - j));
            finite += term;
        }
    }
    double hj = 0;
    double hkj = harmonic(k);
    double a = a0;
    double total = a0 * hkj;
    double last = std::abs(total);  // the term before; the first stops nothing
    for (std::uint32_t j = 1; j <= 20000; ++j) {
        a *= h2 / ((static_cast<double>(k) + j) * j);
        hj += 1.0 / j;
        hkj += 1.0 / (static_cast<double>(k) + j);
        const double term = (j % 2 == 1 ? -a : a) * (hj + hkj);
        total += term;
        const double limit = 1e-18 * std::max(std::abs(total), 1.0);
        if (std::abs(term) < limit && last < limit) break;
        last = std::abs(term);
    }
    return first - kOneOverPi * finite - kOneOverPi * total;
}

// Y of order 0 or 1 for large x by its asymptotic expansion.
double bessel_y_asymptotic(int order, double x) {
    const double mu = 4.0 * order * order;
    double c[400];
    int count = 0;
    c[count++] = 1;
    const double eight_x = 8 * x;
    if (std::isfinite(eight_x)) {
        c[count++] = (mu - 1) / eight_x;
        double power = eight_x * eight_x;
        if (std::isfinite(power)) {
            double numerator = (mu - 1) * (mu - 9);
            double factorial = 2;
            c[count++] = numerator / (factorial * power);
            if (std::abs(c[2]) >= 1e-20) {
                for (int j = 3; j <= 399; ++j) {
                    const double odd = 2.0 * j - 1;
                    numerator *= mu - odd * odd;
                    power *= eight_x;
                    factorial *= j;
                    if (!std::isfinite(numerator) || !std::isfinite(power)) break;
                    const double cj = numerator / (factorial * power);
                    if (std::abs(cj) > std::abs(c[count - 1])) break;
                    c[count++] = cj;
                    if (std::abs(cj) < 1e-20) break;
                }
            }
        }
    }
    double p = 0;
    double q = 0;
    for (int j = 0; j < count; ++j) {
        const double sign = (j / 2) % 2 == 0 ? 1 : -1;
        (j % 2 == 0 ? p : q) += sign * c[j];
    }
    const double t = x - order * kPi / 2 - kPi / 4;
    return std::sqrt(2 / (kPi * x)) * (p * std::sin(t) + q * std::cos(t));
}

double bessel_yn(std::uint32_t k, double x) {
    if (x <= 14) return bessel_y_series(k, x);
    double previous = bessel_y_asymptotic(0, x);
    if (k == 0) return previous;
    double current = bessel_y_asymptotic(1, x);
    for (std::uint32_t j = 1; j < k; ++j) {
        const double next = current * (2.0 * j / x) - previous;
        previous = current;
        current = next;
        if (!std::isfinite(current)) break;
    }
    return current;
}

}  // namespace

EvalResult bessel_engine(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const auto kind = static_cast<Kind>(variant);
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto n = BELVO_TRY(number_arg(frame, args[1]));
    if (n < 0) return std::unexpected(ErrorKind::Num);
    const double order = std::trunc(n);
    if (order > 1'000'000) return std::unexpected(ErrorKind::Num);
    const bool second_kind = kind == Kind::Y || kind == Kind::K;
    if (second_kind && (order > 100'000 || x <= 0)) return std::unexpected(ErrorKind::Num);
    const auto k = static_cast<std::uint32_t>(order);
    switch (kind) {
        case Kind::J:
            return number_result(bessel_jn(k, x));
        case Kind::Y:
            return number_result(bessel_yn(k, x));
        case Kind::I:
            return number_result(bessel_in(k, x));
        case Kind::K:
            return number_result(bessel_kn(k, x));
    }
    return std::unexpected(ErrorKind::Value);
}

}  // namespace belvo::calc::engineering
