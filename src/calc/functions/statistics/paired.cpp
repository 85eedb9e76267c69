// Statistics of two samples taken position by position: covariance, the least-squares line,
// correlation and the standard error of the prediction.
#include <algorithm>
#include <cmath>
#include <span>

#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// Pairs up two sample arguments cell by cell and derives covariance, correlation, a fitted line
// and its standard error from one set of sums. Control runs from a handler through paired_sums,
// where paired gathers the usable pairs and sums_of reduces them; slope, intercept and
// forecast_linear go through fit_line on top of that. The squared and cross sums in PairSums are
// in scaled units, so a handler must multiply the scales back in unless they cancel, and must test
// n and the zero sums before it divides.
struct Pairs {
    Numbers a;
    Numbers b;
};

// The sums about the means of the pairs, of each sample divided by its scale: a power of two
// near its largest magnitude, so that data near 1E+200 squares without overflowing and data
// of ordinary size gives the very sums it always did.
struct PairSums {
    double n = 0;
    double ma = 0;  // the means, unscaled
    double mb = 0;
    double ka = 1;  // the scales
    double kb = 1;
    // saa is in units of ka * ka, sbb of kb * kb and sab of ka * kb, unlike the means, which are
    // already unscaled.
    double saa = 0;
    double sbb = 0;
    double sab = 0;
};

double scale_of(std::span<const double> xs) {
    double largest = 0;
    for (const double x : xs)
        largest = std::max(largest, std::fabs(x));
    // For a largest magnitude of 1000, ilogb gives 9 and the scale is 512, so scaled values stay
    // below 2 in magnitude. All zeros, no values or an infinity give 1, which avoids dividing by 0
    // or by infinity.
    return largest > 0 && std::isfinite(largest) ? std::exp2(std::ilogb(largest)) : 1;
}

Expected<Pairs, ErrorKind> paired(const EvalFrame& frame, const Arg& first, const Arg& second) {
    const auto left = BELVO_TRY(sample_matrix(frame, first));
    const auto right = BELVO_TRY(sample_matrix(frame, second));
    // Shapes are compared before any element is looked at, so a mismatch gives NA even when the
    // samples hold Errors.
    if (!left.same_shape(right)) return std::unexpected(ErrorKind::NA);
    Pairs out;
    for (std::size_t i = 0; i < left.values().size(); ++i) {
        const Value& a = left.values()[i];
        const Value& b = right.values()[i];
        // At one position the first sample's Error wins; across positions the earliest does.
        if (a.is_error()) return std::unexpected(a.as_error());
        if (b.is_error()) return std::unexpected(b.as_error());
        // Both numbers are kept or neither is, so out.a and out.b stay equal in length and index i
        // means the same pair in both.
        if (a.is_number() && b.is_number()) {
            out.a.push_back(a.as_number());
            out.b.push_back(b.as_number());
        }
    }
    return out;
}

PairSums sums_of(const Pairs& p) {
    PairSums s;
    s.n = static_cast<double>(p.a.size());
    // No pairs leaves n at 0 for the handlers to test, and avoids 0 / 0 in the means.
    if (p.a.empty()) return s;
    s.ka = scale_of(p.a);
    s.kb = scale_of(p.b);
    double ma = 0;
    double mb = 0;
    for (std::size_t i = 0; i < p.a.size(); ++i) {
        ma += p.a[i] / s.ka;
        mb += p.b[i] / s.kb;
    }
    ma /= s.n;
    mb /= s.n;
    for (std::size_t i = 0; i < p.a.size(); ++i) {
        const double da = p.a[i] / s.ka - ma;
        const double db = p.b[i] / s.kb - mb;
        s.saa += da * da;
        s.sbb += db * db;
        s.sab += da * db;
    }
    // Unscaled only now, because the loop above subtracts the means from scaled values.
    s.ma = ma * s.ka;
    s.mb = mb * s.kb;
    return s;
}

Expected<PairSums, ErrorKind> paired_sums(const EvalFrame& frame, const Arg& first,
                                          const Arg& second) {
    const auto p = BELVO_TRY(paired(frame, first, second));
    return sums_of(p);
}

struct Line {
    double slope = 0;
    double intercept = 0;
};

// The least-squares line of the first sample (y) on the second (x).
Expected<Line, ErrorKind> fit_line(const EvalFrame& frame, const Arg& ys, const Arg& xs) {
    const auto s = BELVO_TRY(paired_sums(frame, ys, xs));
    // One pair, or x values that are all equal, fix no line, and sbb is the divisor below.
    if (s.n < 2 || s.sbb == 0) return std::unexpected(ErrorKind::Div0);
    // The ratio sab / sbb carries a factor kb / ka that this undoes. For y = 2, 4, 6 and x = 1, 2,
    // 3 the scales are 4 and 2, both sums are 0.5, and 1 * (4 / 2) gives slope 2.
    const double slope = s.sab / s.sbb * (s.ka / s.kb);
    return Line{slope, s.ma - s.mb * slope};
}

}  // namespace

EvalResult covariance(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool sample = static_cast<Divisor>(variant) == Divisor::Sample;
    const auto s = BELVO_TRY(paired_sums(frame, args[0], args[1]));
    if (s.n == 0) return error_result(ErrorKind::Value);
    if (sample && s.n == 1) return error_result(ErrorKind::Div0);
    // Dividing before rescaling keeps the intermediate value small; sab carries one factor of each
    // scale, so both return here.
    return number_result(s.sab / (sample ? s.n - 1 : s.n) * s.ka * s.kb);
}

EvalResult slope(const EvalFrame& frame, std::span<const Arg> args) {
    const auto line = BELVO_TRY(fit_line(frame, args[0], args[1]));
    return number_result(line.slope);
}

EvalResult intercept(const EvalFrame& frame, std::span<const Arg> args) {
    const auto line = BELVO_TRY(fit_line(frame, args[0], args[1]));
    return number_result(line.intercept);
}

EvalResult forecast_linear(const EvalFrame& frame, std::span<const Arg> args) {
    // Evaluated before the samples, so a failure in x is reported ahead of one in the line.
    const EvalResult x = lifted_number_arg(frame, args[0]);
    BELVO_CHECK(x);
    const auto line = BELVO_TRY(fit_line(frame, args[1], args[2]));
    // The line is fitted once and reused for every element when x is an array.
    return map_elements(*x, [&](const Value& e) -> EvalResult {
        const auto number = BELVO_TRY(value_to_number(e));
        return number_result(number * line.slope + line.intercept);
    });
}

EvalResult correl(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(paired_sums(frame, args[0], args[1]));
    if (s.n < 2 || s.saa == 0 || s.sbb == 0) return error_result(ErrorKind::Div0);
    // The scales cancel between numerator and root, so none is multiplied back.
    return number_result(s.sab / std::sqrt(s.saa * s.sbb));
}

EvalResult rsq(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult r = correl(frame, args);
    // Passing the failure on here is what makes reading the result as a number below valid.
    if (!r) return r;
    const double x = r->as_number();
    return number_result(x * x);
}

EvalResult steyx(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(paired_sums(frame, args[0], args[1]));
    // Two pairs would make n - 2 zero in the division below.
    if (s.n < 3 || s.sbb == 0) return error_result(ErrorKind::Div0);
    // A perfect line can leave a rounding residue below 0.
    const double e = std::max(0.0, s.saa - s.sab * s.sab / s.sbb);
    // The residual sum is in units of ka * ka, so its root needs ka once to return to the units of
    // y.
    return number_result(std::sqrt(e / (s.n - 2)) * s.ka);
}

}  // namespace belvo::calc::statistics
