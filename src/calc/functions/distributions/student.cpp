// The Student t, F and beta distributions and their quantiles: every probability is one
// regularised incomplete beta function, every quantile a bisection over it.
#include <cmath>

#include "calc/functions/common/transcendental.hpp"
#include "calc/functions/distributions/handlers.hpp"
#include "calc/functions/distributions/support.hpp"

namespace belvo::calc::distributions {

namespace {

// The two-tailed probability of |x| with df degrees of freedom.
double t_two_tailed(double x, double df) {
    return student_two_tailed(x, df);
}

EvalResult t_right_tail(double x, double df) {
    if (!(x >= 0) || !(df >= 1)) return domain_error();
    return number_result(t_two_tailed(x, df) * 0.5);
}

EvalResult t_both_tails(double x, double df) {
    if (!(x >= 0) || !(df >= 1)) return domain_error();
    return number_result(t_two_tailed(x, df));
}

// x, alpha, beta, cumulative and, when every optional argument is given, the bounds A and B:
// read in that order, the bounds last.
EvalResult beta_distribution(const EvalFrame& frame, std::span<const Arg> args,
                             std::array<double, 4> head, std::size_t bounds_at) {
    double lower = 0;
    double upper = 1;
    if (args.size() == bounds_at + 2) {
        const auto bounds = BELVO_TRY(read_numbers<2>(frame, args.subspan(bounds_at)));
        lower = bounds[0];
        upper = bounds[1];
    }
    const auto [x, alpha, beta, cumulative] = head;
    if (!(alpha > 0) || !(beta > 0) || lower == upper || !(x >= lower) || !(x <= upper))
        return domain_error();
    const double z = (x - lower) / (upper - lower);
    if (cumulative != 0) return number_result(beta_regularized(alpha, beta, z));
    return number_result(std::exp(
        ((exponent_log(alpha - 1, z) + exponent_log(beta - 1, 1 - z)) - log_beta(alpha, beta)) -
        std::log(upper - lower)));
}

}  // namespace

EvalResult t_dist(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<3>(frame, args, [](const auto& a) -> EvalResult {
        const auto [x, df, cumulative] = a;
        if (!(df >= 1)) return domain_error();
        if (cumulative != 0) {
            const double tail = t_two_tailed(x, df) * 0.5;
            return number_result(x < 0 ? tail : 1 - tail);
        }
        return number_result(student_density(x, df));
    });
}

EvalResult t_dist_rt(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args,
                           [](const auto& a) { return t_right_tail(a[0], std::trunc(a[1])); });
}

EvalResult t_dist_2t(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](const auto& a) { return t_both_tails(a[0], a[1]); });
}

EvalResult tdist(const EvalFrame& frame, std::span<const Arg> args) {
    // The tails decide which function runs, so they are read first.
    const auto tails = BELVO_TRY(number_arg(frame, args[2]));
    const double which = std::trunc(tails);
    if (which == 1) return t_dist_rt(frame, args.first(2));
    if (which == 2) return t_dist_2t(frame, args.first(2));
    return domain_error();
}

EvalResult t_inv(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](const auto& a) -> EvalResult {
        const auto [p, df] = a;
        // At p = 1 the quantile is infinite.
        if (!(p > 0 && p < 1) || !(df >= 1)) return domain_error();
        // Searched on the smaller tail, so a p near 0 keeps its digits; the quantile is odd.
        const double tail = p < 0.5 ? p : 1 - p;
        const double t = t_quantile_bisect(tail * 2, df);
        return number_result(p < 0.5 ? -t : t);
    });
}

EvalResult t_inv_2t(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<2>(frame, args, [](const auto& a) -> EvalResult {
        const double p = a[0];
        const double df = std::trunc(a[1]);
        if (!(p > 0 && p <= 1) || !(df >= 1)) return domain_error();
        return number_result(t_quantile_bisect(p, df));
    });
}

EvalResult confidence_t(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<3>(frame, args, [](const auto& a) -> EvalResult {
        const auto [alpha, sd, count] = a;
        const double size = std::trunc(count);
        if (!(alpha > 0 && alpha < 1) || !(sd > 0) || !(size >= 1)) return domain_error();
        // A sample of one has no degrees of freedom: the quantile is NaN, hence #NUM!.
        return number_result(sd * t_quantile_bisect(alpha, size - 1) / std::sqrt(size));
    });
}

EvalResult f_dist(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<4>(frame, args, [](const auto& v) -> EvalResult {
        const auto [x, d1, d2, cumulative] = v;
        if (!(x >= 0) || !(d1 > 0) || !(d2 > 0)) return domain_error();
        const double a = d1 * 0.5;
        const double b = d2 * 0.5;
        if (cumulative != 0) return number_result(beta_regularized(a, b, x * d1 / (x * d1 + d2)));
        return number_result(std::exp(
            ((exponent_log(a - 1, x) + a * std::log(d1 / d2)) - log_beta(a, b)) -
            (a + b) * std::log1p(d1 * x / d2)));
    });
}

EvalResult f_dist_rt(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<3>(frame, args, [](const auto& v) -> EvalResult {
        const auto [x, d1, d2] = v;
        if (!(x >= 0) || !(d1 > 0) || !(d2 > 0)) return domain_error();
        return number_result(beta_regularized(d2 * 0.5, d1 * 0.5, d2 / (x * d1 + d2)));
    });
}

EvalResult f_inv(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<3>(frame, args, [](const auto& v) -> EvalResult {
        const auto [p, d1, d2] = v;
        // At p = 1 the quantile is infinite.
        if (!(p >= 0 && p < 1) || !(d1 > 0) || !(d2 > 0)) return domain_error();
        if (p == 0) return Value::number(0);
        const double y = beta_quantile(d1 * 0.5, d2 * 0.5, p);
        return number_result(d2 * y / (d1 * (1 - y)));
    });
}

EvalResult f_inv_rt(const EvalFrame& frame, std::span<const Arg> args) {
    return with_numbers<3>(frame, args, [](const auto& v) -> EvalResult {
        const auto [p, d1, d2] = v;
        if (!(p > 0 && p <= 1) || !(d1 > 0) || !(d2 > 0)) return domain_error();
        if (p == 1) return Value::number(0);
        // Searched on the upper tail itself: y = d2 / (x d1 + d2).
        const double y = beta_quantile(d2 * 0.5, d1 * 0.5, p);
        return number_result(d2 * (1 - y) / (d1 * y));
    });
}

EvalResult beta_dist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto head = BELVO_TRY(read_numbers<4>(frame, args));
    return beta_distribution(frame, args, head, 4);
}

EvalResult betadist(const EvalFrame& frame, std::span<const Arg> args) {
    const auto head = BELVO_TRY(read_numbers<3>(frame, args));
    return beta_distribution(frame, args, {head[0], head[1], head[2], 1}, 3);
}

EvalResult beta_inv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto head = BELVO_TRY(read_numbers<3>(frame, args));
    double lower = 0;
    double upper = 1;
    if (args.size() == 5) {
        const auto bounds = BELVO_TRY(read_numbers<2>(frame, args.subspan(3)));
        lower = bounds[0];
        upper = bounds[1];
    }
    const auto [p, alpha, beta] = head;
    if (!(p > 0 && p <= 1) || !(alpha > 0) || !(beta > 0) || lower == upper)
        return domain_error();
    // The whole mass lies below the upper bound; the search would stop short of it where
    // I_x rounds to 1.
    if (p == 1) return number_result(upper);
    return number_result(lower + (upper - lower) * beta_quantile(alpha, beta, p));
}

}  // namespace belvo::calc::distributions
