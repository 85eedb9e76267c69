// The significance tests: Student t (paired, pooled, Welch), one-sample z, the variance
// ratio F and the chi-square test of a table; each returns a probability.
#include <cmath>

#include "calc/functions/common/transcendental.hpp"
#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// The numbers of a sample argument: an array's Number elements (its first Error is the
// result), or a scalar read by the number rule.
Expected<Numbers, ErrorKind> flat_sample(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    Numbers out;
    if (v->is_array()) {
        for (const Value& e : v->as_array().values) {
            if (e.is_error()) return std::unexpected(e.as_error());
            if (e.is_number()) out.push_back(e.as_number());
        }
        return out;
    }
    const auto x = BELVO_TRY(value_to_number(*v));
    out.push_back(x);
    return out;
}

// The Number elements of a shaped sample; its first Error is the result.
Expected<Moments, ErrorKind> moments_in(const MatrixArg& m) {
    Moments out;
    for (const Value& v : m.values()) {
        if (v.is_error()) return std::unexpected(v.as_error());
        if (v.is_number()) out.add(v.as_number());
    }
    return out;
}

struct TStatistic {
    double t = 0;
    double df = 0;
};

Expected<TStatistic, ErrorKind> paired_t(const MatrixArg& a, const MatrixArg& b) {
    if (!a.same_shape(b)) return std::unexpected(ErrorKind::NA);
    Numbers d;
    for (std::size_t i = 0; i < a.values().size(); ++i) {
        const Value& x = a.values()[i];
        const Value& y = b.values()[i];
        if (x.is_error()) return std::unexpected(x.as_error());
        if (y.is_error()) return std::unexpected(y.as_error());
        if (x.is_number() && y.is_number()) d.push_back(x.as_number() - y.as_number());
    }
    if (d.empty()) return std::unexpected(ErrorKind::NA);
    const double n = static_cast<double>(d.size());
    const double mean = sum_of(d) / n;
    double ss = 0;
    for (const double x : d)
        ss += (x - mean) * (x - mean);
    const double variance = ss / (n - 1);
    if (variance == 0) return std::unexpected(ErrorKind::Div0);
    return TStatistic{mean / (std::sqrt(variance) / std::sqrt(n)), n - 1};
}

Expected<TStatistic, ErrorKind> two_sample_t(const MatrixArg& a, const MatrixArg& b, bool pooled) {
    const auto ma = BELVO_TRY(moments_in(a));
    const auto mb = BELVO_TRY(moments_in(b));
    if (ma.n < 2 || mb.n < 2) return std::unexpected(ErrorKind::Div0);
    const double na = ma.n;
    const double nb = mb.n;
    const double va = ma.m2 / (na - 1);
    const double vb = mb.m2 / (nb - 1);
    if (pooled) {
        const double sp2 = ((na - 1) * va + (nb - 1) * vb) / (na + nb - 2);
        if (sp2 == 0) return std::unexpected(ErrorKind::Div0);
        const double se = std::sqrt(sp2) * std::sqrt(1 / na + 1 / nb);
        if (se == 0) return std::unexpected(ErrorKind::Div0);
        return TStatistic{(ma.mean - mb.mean) / se, na + nb - 2};
    }
    const double qa = va / na;
    const double qb = vb / nb;
    const double s = qa + qb;
    if (s == 0) return std::unexpected(ErrorKind::Div0);
    const double df = s * s / (qa * qa / (na - 1) + qb * qb / (nb - 1));
    return TStatistic{(ma.mean - mb.mean) / std::sqrt(s), df};
}

}  // namespace

EvalResult t_test(const EvalFrame& frame, std::span<const Arg> args) {
    const auto tails = BELVO_TRY(number_arg(frame, args[2]));
    const auto type = BELVO_TRY(number_arg(frame, args[3]));
    const double tl = std::trunc(tails);
    const double ty = std::trunc(type);
    if ((tl != 1 && tl != 2) || (ty != 1 && ty != 2 && ty != 3))
        return error_result(ErrorKind::Num);
    const auto a = BELVO_TRY(sample_matrix(frame, args[0]));
    const auto b = BELVO_TRY(sample_matrix(frame, args[1]));
    const auto st = BELVO_TRY(ty == 1 ? paired_t(a, b) : two_sample_t(a, b, ty == 2));
    if (!(st.df > 0 && std::isfinite(st.df))) return error_result(ErrorKind::Div0);
    const double p = student_two_tailed(st.t, st.df);
    return number_result(tl == 1 ? p / 2 : p);
}

EvalResult z_test(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(flat_sample(frame, args[0]));
    if (xs.empty()) return error_result(ErrorKind::NA);
    const auto x = BELVO_TRY(number_arg(frame, args[1]));
    const Moments m = moments_of(xs);
    double sigma = 0;
    if (args.size() >= 3) {
        const auto given = BELVO_TRY(number_arg(frame, args[2]));
        if (given <= 0) return error_result(ErrorKind::Num);
        sigma = given;
    } else {
        if (m.n == 1) return error_result(ErrorKind::Div0);
        sigma = std::sqrt(m.m2 / (m.n - 1));
    }
    const double z = (sum_of(xs) / m.n - x) / (sigma / std::sqrt(m.n));
    return number_result(1 - normal_cdf(z));
}

EvalResult f_test(const EvalFrame& frame, std::span<const Arg> args) {
    const auto first = BELVO_TRY(flat_sample(frame, args[0]));
    const auto second = BELVO_TRY(flat_sample(frame, args[1]));
    const Moments ma = moments_of(first);
    const Moments mb = moments_of(second);
    if (ma.n < 2 || mb.n < 2) return error_result(ErrorKind::Div0);
    const double va = ma.m2 / (ma.n - 1);
    const double vb = mb.m2 / (mb.n - 1);
    if (va == 0 || vb == 0) return error_result(ErrorKind::Div0);
    const double f = va / vb;
    const double dfa = ma.n - 1;
    const double dfb = mb.n - 1;
    // The smaller tail, so that a ratio far from 1 keeps its digits.
    const double tail = f < 1 ? beta_regularized(dfa / 2, dfb / 2, f * dfa / (f * dfa + dfb))
                              : beta_regularized(dfb / 2, dfa / 2, dfb / (f * dfa + dfb));
    return number_result(std::min(2 * tail, 1.0));
}

EvalResult chisq_test(const EvalFrame& frame, std::span<const Arg> args) {
    const auto actual = BELVO_TRY(sample_matrix(frame, args[0]));
    const auto expected = BELVO_TRY(sample_matrix(frame, args[1]));
    if (!actual.same_shape(expected)) return error_result(ErrorKind::NA);
    for (const MatrixArg* m : {&actual, &expected})
        for (const Value& v : m->values())
            if (v.is_error()) return error_result(v.as_error());
    const double rows = actual.rows();
    const double cols = actual.cols();
    if (rows * cols < 2) return error_result(ErrorKind::Value);
    // A single row or column is a goodness-of-fit test over its cells.
    const double df = rows == 1 || cols == 1 ? rows * cols - 1 : (rows - 1) * (cols - 1);
    double chi2 = 0;
    for (std::size_t i = 0; i < actual.values().size(); ++i) {
        const auto a = BELVO_TRY(value_to_number(actual.values()[i]));
        const auto e = BELVO_TRY(value_to_number(expected.values()[i]));
        if (e < 1) return error_result(ErrorKind::Num);
        chi2 += (a - e) * (a - e) / e;
    }
    return number_result(gamma_q(df / 2, chi2 / 2));
}

}  // namespace belvo::calc::statistics
