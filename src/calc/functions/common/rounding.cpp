// Decimal rounding works on the digit string of base's shortest round trip and reads the
// rounded digits back with an exact parse, so no scaled binary product is ever rounded.
#include "calc/functions/common/rounding.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/number_text.hpp"

namespace belvo::calc {

namespace {

constexpr int kSignificant = 15;

// Digits d[0..count) with value 0.d x 10^point; count may reach 18 after a carry.
struct Decimal {
    char digits[20];
    int count = 0;
    int point = 0;
    bool negative = false;
};

// Adds one unit in the last digit, carrying leftwards; a carry out of the first digit
// makes "1" followed by zeros and moves the point.
void increment(Decimal& d) {
    int i = d.count - 1;
    while (i >= 0 && d.digits[i] == '9')
        d.digits[i--] = '0';
    if (i >= 0) {
        ++d.digits[i];
        return;
    }
    for (int j = d.count; j > 0; --j)
        d.digits[j] = d.digits[j - 1];
    d.digits[0] = '1';
    ++d.count;
    ++d.point;
}

void drop_trailing_zeros(Decimal& d) {
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
}

// The shortest digits of a finite non-zero x, cut to 15 significant ones (halves away).
Decimal decimal_of(const ShortestDigits& s) {
    Decimal d;
    d.negative = s.negative;
    d.point = s.point;
    d.count = s.count < kSignificant ? s.count : kSignificant;
    for (int i = 0; i < d.count; ++i)
        d.digits[i] = s.digits[i];
    if (s.count > kSignificant && s.digits[kSignificant] >= '5') increment(d);
    drop_trailing_zeros(d);
    return d;
}

double value_of(const Decimal& d) {
    if (d.count == 0) return d.negative ? -0.0 : 0.0;
    char text[48];
    int n = 0;
    if (d.negative) text[n++] = '-';
    text[n++] = '.';
    for (int i = 0; i < d.count; ++i)
        text[n++] = d.digits[i];
    n += std::snprintf(text + n, sizeof text - n, "e%d", d.point);
    double out = 0;
    // from_chars gives the nearest double; out of range it reports and leaves `out`, which
    // the exponents reachable here (within a few of the doubles' own) make infinite or zero.
    const auto r = std::from_chars(text, text + n, out);
    if (r.ec == std::errc::result_out_of_range)
        out = d.point > 0 ? (d.negative ? -HUGE_VAL : HUGE_VAL) : (d.negative ? -0.0 : 0.0);
    return out;
}

}  // namespace

double round_decimal(double x, std::int64_t digits, RoundMode mode) {
    if (x == 0) return x;
    Decimal d = decimal_of(shortest_digits(x));
    // The digits kept: those before the decimal position `digits`.
    const std::int64_t keep = static_cast<std::int64_t>(d.point) + digits;
    if (keep >= d.count) return value_of(d);
    bool up = false;
    if (keep >= 0) {
        const auto k = static_cast<int>(keep);
        up = mode == RoundMode::AwayFromZero || (mode == RoundMode::HalfAway && d.digits[k] >= '5');
        d.count = k;
    } else {
        // Every digit lies beyond the cut: the value is below half a unit of it.
        up = mode == RoundMode::AwayFromZero;
        d.count = 0;
    }
    if (up) {
        if (d.count == 0) {
            // One unit at the cut, 10^-digits; a unit beyond the doubles rounds to 0.
            if (-digits > 308) return d.negative ? -0.0 : 0.0;
            d.digits[0] = '1';
            d.count = 1;
            d.point = static_cast<int>(1 - digits);
        } else {
            increment(d);
        }
    }
    drop_trailing_zeros(d);
    return value_of(d);
}

double round_to_15_digits(double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    // Shortest digits read back as x: with no more than 15 there is nothing to cut.
    const ShortestDigits s = shortest_digits(x);
    return s.count <= kSignificant ? x : value_of(decimal_of(s));
}

double snap_quotient(double q) {
    const double whole = std::round(q);
    const double ulp = std::nextafter(std::fabs(q), HUGE_VAL) - std::fabs(q);
    return std::fabs(q - whole) <= 4 * ulp ? whole : q;
}

std::int32_t saturating_int32(double x) {
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(t);
}

}  // namespace belvo::calc
