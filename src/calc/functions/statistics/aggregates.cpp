// MAXIFS and MINIFS over the positions meeting every criterion, FREQUENCY's bin counts and
// PROB's probability of a value within limits.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "calc/functions/common/criteria.hpp"
#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

struct Condition {
    MatrixArg range;
    Criterion criterion;
};

// The Number elements in order; the first Error element is the result.
Expected<Numbers, ErrorKind> numbers_in(const MatrixArg& m) {
    Numbers out;
    for (const Value& v : m.values()) {
        if (v.is_error()) return std::unexpected(v.as_error());
        if (v.is_number()) out.push_back(v.as_number());
    }
    return out;
}

}  // namespace

EvalResult extreme_ifs(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool largest = static_cast<Extreme>(variant) == Extreme::Largest;
    const auto target = matrix_arg(frame, args[0]);
    if (!target) return std::unexpected(target.error());
    if (args.size() % 2 == 0) return error_result(ErrorKind::Value);
    std::vector<Condition> conditions;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        auto range = matrix_arg(frame, args[i]);
        if (!range) return std::unexpected(range.error());
        if (!range->same_shape(*target)) return error_result(ErrorKind::Value);
        const EvalResult c = evaluate_argument(args[i + 1], frame);
        if (!c) return std::unexpected(c.error());
        auto criterion = parse_criterion(*c);
        if (!criterion) return std::unexpected(criterion.error());
        conditions.push_back({std::move(*range), std::move(*criterion)});
    }
    bool any = false;
    double best = 0;
    const auto values = target->values();
    for (std::size_t p = 0; p < values.size(); ++p) {
        bool holds = true;
        for (const Condition& c : conditions) {
            const auto m = criterion_matches(c.range.values()[p], c.criterion);
            if (!m) return std::unexpected(m.error());
            if (!*m) {
                holds = false;
                break;
            }
        }
        if (!holds || !values[p].is_number()) continue;
        const double x = values[p].as_number();
        best = !any ? x : largest ? std::fmax(best, x) : std::fmin(best, x);
        any = true;
    }
    return Value::number(best);
}

EvalResult frequency(const EvalFrame& frame, std::span<const Arg> args) {
    const auto data = matrix_arg(frame, args[0]);
    if (!data) return std::unexpected(data.error());
    const auto bins = matrix_arg(frame, args[1]);
    if (!bins) return std::unexpected(bins.error());
    const auto xs = numbers_in(*data);
    if (!xs) return std::unexpected(xs.error());
    const auto edges = numbers_in(*bins);
    if (!edges) return std::unexpected(edges.error());
    // Each value goes to the first bin, in the order given, that is not below it; over
    // ascending bins that bin is found by bisection.
    const Numbers& e = *edges;
    const bool ascending = std::is_sorted(e.begin(), e.end());
    std::vector<double> counts(e.size() + 1, 0.0);
    for (const double x : *xs) {
        std::size_t slot = e.size();
        if (ascending) {
            slot = static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), x) - e.begin());
        } else {
            for (std::size_t b = 0; b < e.size(); ++b) {
                if (x <= e[b]) {
                    slot = b;
                    break;
                }
            }
        }
        ++counts[slot];
    }
    std::vector<Value> column;
    column.reserve(counts.size());
    for (const double c : counts)
        column.push_back(Value::number(c));
    return make_array_value(
        array_from_values(static_cast<std::uint32_t>(column.size()), 1, std::move(column)));
}

EvalResult prob(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = matrix_arg(frame, args[0]);
    if (!xs) return std::unexpected(xs.error());
    const auto ps = matrix_arg(frame, args[1]);
    if (!ps) return std::unexpected(ps.error());
    if (!xs->same_shape(*ps)) return error_result(ErrorKind::NA);
    Numbers x_kept;
    Numbers p_kept;
    for (std::size_t i = 0; i < xs->values().size(); ++i) {
        const Value& x = xs->values()[i];
        const Value& p = ps->values()[i];
        if (x.is_number() && p.is_number()) {
            x_kept.push_back(x.as_number());
            p_kept.push_back(p.as_number());
        } else if (x.is_error()) {
            return error_result(x.as_error());
        } else if (p.is_error()) {
            return error_result(p.as_error());
        }
    }
    if (x_kept.empty()) return error_result(ErrorKind::Num);
    if (std::fabs(sum_of(p_kept) - 1) > 1e-9) return error_result(ErrorKind::Num);
    for (const double p : p_kept)
        if (!(p > 0 && p <= 1)) return error_result(ErrorKind::Num);
    const auto lower = number_arg(frame, args[2]);
    if (!lower) return std::unexpected(lower.error());
    std::optional<double> upper;
    if (args.size() >= 4) {
        const auto u = number_arg(frame, args[3]);
        if (!u) return std::unexpected(u.error());
        upper = *u;
    }
    double total = 0;
    for (std::size_t i = 0; i < x_kept.size(); ++i) {
        const double x = x_kept[i];
        const bool in = upper ? (*lower <= x && x <= *upper) : same_bits(x, *lower);
        if (in) total += p_kept[i];
    }
    return number_result(total);
}

}  // namespace belvo::calc::statistics
