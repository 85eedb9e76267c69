// MAXIFS and MINIFS over the positions meeting every criterion, FREQUENCY's bin counts and
// PROB's probability of a value within limits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "calc/functions/common/conditions.hpp"
#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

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
    return over_target_conditions(
        frame, args,
        [&](const ConditionalRanges& ranges, std::span<const Condition> conditions) -> EvalResult {
            bool any = false;
            double best = 0;
            const auto values = ranges.range(0).values();
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t p) -> Expected<void, ErrorKind> {
                if (!values[p].is_number()) return {};
                const double x = values[p].as_number();
                best = !any ? x : largest ? std::fmax(best, x) : std::fmin(best, x);
                any = true;
                return {};
            }));
            return Value::number(best);
        });
}

EvalResult frequency(const EvalFrame& frame, std::span<const Arg> args) {
    const auto data = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto bins = BELVO_TRY(matrix_arg(frame, args[1]));
    const auto xs = BELVO_TRY(numbers_in(data));
    const auto edges = BELVO_TRY(numbers_in(bins));
    // Each value goes to the first bin, in the order given, that is not below it; over
    // ascending bins that bin is found by bisection.
    const Numbers& e = edges;
    const bool ascending = std::is_sorted(e.begin(), e.end());
    std::vector<double> counts(e.size() + 1, 0.0);
    for (const double x : xs) {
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
    // The size is read before the move: a call's arguments are evaluated in no fixed order.
    const auto rows = static_cast<std::uint32_t>(column.size());
    return make_array_value(array_from_values(rows, 1, std::move(column)));
}

EvalResult prob(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto ps = BELVO_TRY(matrix_arg(frame, args[1]));
    if (!xs.same_shape(ps)) return error_result(ErrorKind::NA);
    Numbers x_kept;
    Numbers p_kept;
    for (std::size_t i = 0; i < xs.values().size(); ++i) {
        const Value& x = xs.values()[i];
        const Value& p = ps.values()[i];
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
    // The limits broadcast; many of them are answered from the numbers sorted once, with
    // running totals of their probabilities.
    const EvalResult lower = evaluate_argument(args[2], frame);
    if (!lower) return lower;
    const EvalResult upper = args.size() >= 4 ? evaluate_argument(args[3], frame) : Value();
    if (!upper) return upper;
    const bool bounded = args.size() >= 4;
    const Value* operands[] = {&*lower, &*upper};
    const bool many = broadcast_size(operands) > 1;
    std::vector<std::size_t> order;
    std::vector<long double> running;
    if (many) {
        order.resize(x_kept.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return x_kept[a] < x_kept[b]; });
        running.assign(order.size() + 1, 0);
        for (std::size_t i = 0; i < order.size(); ++i)
            running[i + 1] = running[i] + p_kept[order[i]];
    }
    // The total of the probabilities of the sorted positions [from, to).
    const auto between = [&](auto from, auto to) -> double {
        const auto lo = static_cast<std::size_t>(from - order.begin());
        const auto hi = static_cast<std::size_t>(to - order.begin());
        return lo >= hi ? 0.0 : static_cast<double>(running[hi] - running[lo]);
    };
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const auto low = BELVO_TRY(value_to_number(*at[0]));
        // Without an upper limit, the numbers equal to the lower one.
        double top = low;
        if (bounded) top = BELVO_TRY(value_to_number(*at[1]));
        if (many) {
            const auto from =
                std::lower_bound(order.begin(), order.end(), low,
                                 [&](std::size_t i, double v) { return x_kept[i] < v; });
            const auto to =
                std::upper_bound(order.begin(), order.end(), top,
                                 [&](double v, std::size_t i) { return v < x_kept[i]; });
            return number_result(from < to ? between(from, to) : 0.0);
        }
        double total = 0;
        for (std::size_t i = 0; i < x_kept.size(); ++i)
            if (low <= x_kept[i] && x_kept[i] <= top) total += p_kept[i];
        return number_result(total);
    });
}

}  // namespace belvo::calc::statistics
