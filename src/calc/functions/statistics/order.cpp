// The statistics of order: median, modes, k-th values, percentiles, quartiles, percent
// ranks and ranks. The data argument is read whole and sorted once; an array k, x or number
// gives one result per element.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// The distinct numbers most often met, if any occurs twice: the first met, or all of them
// ascending. Positions are sorted by number, so equal numbers form runs whose first position
// is where the number was first met; -0 and 0 are one number.
std::optional<Numbers> modes_of(const Numbers& xs, bool all) {
    std::vector<std::uint32_t> order(xs.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    stable_sort_by(order, [&](std::uint32_t a, std::uint32_t b) { return xs[a] < xs[b]; });
    struct Run {
        std::uint32_t first;
        std::size_t count;
    };
    std::vector<Run> runs;
    std::size_t best = 0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && xs[order[j]] == xs[order[i]])
            ++j;
        runs.push_back({order[i], j - i});
        best = std::max(best, j - i);
        i = j;
    }
    if (best <= 1) return std::nullopt;
    Numbers modes;
    std::uint32_t first_met = UINT32_MAX;
    for (const Run& r : runs) {
        if (r.count != best) continue;
        if (all)
            modes.push_back(xs[r.first]);
        else
            first_met = std::min(first_met, r.first);
    }
    if (!all) modes.push_back(xs[first_met]);
    sort_numbers(modes);
    return modes;
}

// The sorted numbers of the first argument.
Expected<Numbers, ErrorKind> sorted_data(const EvalFrame& frame, std::span<const Arg> args) {
    auto xs = collect_numbers(frame, args.first(1), false);
    BELVO_CHECK(xs);
    sort_numbers(*xs);
    return xs;
}

EvalResult percentile_inc_of(const Numbers& v, double k) {
    if (v.empty() || k < 0 || k > 1) return error_result(ErrorKind::Num);
    const double t = k * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(t));
    if (i + 1 < v.size()) return number_result(v[i] + (t - std::floor(t)) * (v[i + 1] - v[i]));
    return number_result(v[i]);
}

EvalResult percentile_exc_of(const Numbers& v, double k) {
    if (v.empty()) return error_result(ErrorKind::Num);
    const double u = static_cast<double>(v.size()) + 1;
    if (k <= 1 / u || k >= static_cast<double>(v.size()) / u) return error_result(ErrorKind::Num);
    const double t = k * u;
    // k just above 1/u can round t below 1; the lowest number is the answer there.
    const auto i = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(t)));
    if (i < v.size()) return number_result(v[i - 1] + (t - std::floor(t)) * (v[i] - v[i - 1]));
    return number_result(v[i - 1]);
}

// The significance factor of a value: 10^digits, 1000 when empty.
Expected<double, ErrorKind> significance_of(const Value& v) {
    if (v.is_empty()) return 1000.0;
    const auto d = BELVO_TRY(value_to_number(v));
    const double digits = std::trunc(d);
    if (digits < 1) return std::unexpected(ErrorKind::Num);
    // Beyond 308 digits the factor is infinite and the result #NUM!, as for any larger count.
    return std::pow(10.0, std::min(digits, 400.0));
}

// The significance argument as given (no argument is empty); an empty cell it refers to alone
// is #N/A.
EvalResult significance_arg(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() < 3) return Value();
    EvalResult v = evaluate_argument(args[2], frame);
    if (v && v->is_empty() && args[2].kind == Arg::Kind::Ref) return std::unexpected(ErrorKind::NA);
    return v;
}

// The numbers are sorted: x is found, or placed between two of them, by bisection.
EvalResult percentrank_of(const Numbers& v, double x, double m, bool exclusive) {
    if (v.empty()) return error_result(ErrorKind::Num);
    if (x < v.front() || x > v.back()) return error_result(ErrorKind::NA);
    const double n = static_cast<double>(v.size());
    const double l = exclusive ? n + 1 : n - 1;
    if (l == 0) return Value::number(0);
    const double e = exclusive ? 1 : 0;
    double u = 0;
    const auto at = std::lower_bound(v.begin(), v.end(), x);
    if (at != v.end() && *at == x) {
        u = (static_cast<double>(at - v.begin()) + e) / l;
    } else {
        const auto j =
            static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), x) - v.begin());
        if (j > 0 && j < v.size() && v[j - 1] < x)
            u = (static_cast<double>(j - 1) + e + (x - v[j - 1]) / (v[j] - v[j - 1])) / l;
    }
    return number_result(std::trunc(m * u) / m);
}

}  // namespace

EvalResult median(const EvalFrame& frame, std::span<const Arg> args) {
    auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    if (xs.empty()) return error_result(ErrorKind::Num);
    sort_numbers(xs);
    const Numbers& v = xs;
    const std::size_t h = v.size() / 2;
    return number_result(v.size() % 2 ? v[h] : (v[h - 1] + v[h]) * 0.5);
}

EvalResult mode_sngl(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    const auto modes = modes_of(xs, false);
    if (!modes) return error_result(ErrorKind::NA);
    return number_result(modes->front());
}

EvalResult mode_mult(const EvalFrame& frame, std::span<const Arg> args) {
    const auto xs = BELVO_TRY(collect_numbers(frame, args, false));
    const auto modes = modes_of(xs, true);
    if (!modes) return error_result(ErrorKind::NA);
    std::vector<Value> column;
    column.reserve(modes->size());
    for (const double x : *modes)
        column.push_back(Value::number(x));
    // The size is read before the move: a call's arguments are evaluated in no fixed order.
    const auto rows = static_cast<std::uint32_t>(column.size());
    return make_array_value(array_from_values(rows, 1, std::move(column)));
}

EvalResult kth(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool largest = static_cast<Extreme>(variant) == Extreme::Largest;
    const auto xs = BELVO_TRY(sorted_data(frame, args));
    return lift_number(frame, args[1], [&](double k) -> EvalResult {
        const std::int64_t r = round_half_away(k);
        const auto n = static_cast<std::int64_t>(xs.size());
        if (r < 1 || r > n) return error_result(ErrorKind::Num);
        return number_result(xs[static_cast<std::size_t>(largest ? n - r : r - 1)]);
    });
}

EvalResult percentile(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool exclusive = static_cast<Bounds>(variant) == Bounds::Exclusive;
    const auto xs = BELVO_TRY(sorted_data(frame, args));
    return lift_number(frame, args[1], [&](double k) {
        return exclusive ? percentile_exc_of(xs, k) : percentile_inc_of(xs, k);
    });
}

// Quart is read before the data, so its error wins over any in the data, and a quart out
// of range is refused after the data's error.
EvalResult quartile(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool exclusive = static_cast<Bounds>(variant) == Bounds::Exclusive;
    const EvalResult quart = lifted_number_arg(frame, args[1]);
    BELVO_CHECK(quart);
    const auto xs = BELVO_TRY(sorted_data(frame, args));
    return map_elements(*quart, [&](const Value& e) -> EvalResult {
        const auto q = BELVO_TRY(value_to_number(e));
        const double g = std::trunc(q);
        if (exclusive ? (g < 1 || g > 3) : (g < 0 || g > 4)) return error_result(ErrorKind::Num);
        return exclusive ? percentile_exc_of(xs, g / 4) : percentile_inc_of(xs, g / 4);
    });
}

EvalResult percentrank(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool exclusive = static_cast<Bounds>(variant) == Bounds::Exclusive;
    const auto xs = BELVO_TRY(sorted_data(frame, args));
    const EvalResult x = lifted_number_arg(frame, args[1]);
    BELVO_CHECK(x);
    const EvalResult significance = significance_arg(frame, args);
    BELVO_CHECK(significance);
    if (!significance->is_array()) BELVO_CHECK(significance_of(*significance));
    const Value* operands[] = {&*x, &*significance};
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const auto number = BELVO_TRY(value_to_number(*at[0]));
        const auto m = BELVO_TRY(significance_of(*at[1]));
        return percentrank_of(xs, number, m, exclusive);
    });
}

EvalResult rank(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool average = static_cast<Ties>(variant) == Ties::Averaged;
    const EvalResult number = lifted_number_arg(frame, args[0]);
    BELVO_CHECK(number);
    auto xs = BELVO_TRY(collect_numbers(frame, args.subspan(1, 1), false));
    sort_numbers(xs);
    const Numbers& v = xs;
    // The order broadcasts with the number; one omitted reads as 0.
    EvalResult order = args.size() > 2 ? evaluate_argument(args[2], frame) : Value::number(0);
    BELVO_CHECK(order);
    const Value* operands[] = {&*number, &*order};
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const auto x = BELVO_TRY(value_to_number(*at[0]));
        const auto lo = std::lower_bound(v.begin(), v.end(), x);
        const auto hi = std::upper_bound(v.begin(), v.end(), x);
        const auto equal = static_cast<double>(hi - lo);
        if (equal == 0) return error_result(ErrorKind::NA);
        const auto descending = BELVO_TRY(value_to_number(*at[1]));
        const double before = static_cast<double>(descending == 0 ? v.end() - hi : lo - v.begin());
        return number_result(average ? before + (equal + 1) * 0.5 : before + 1);
    });
}

}  // namespace belvo::calc::statistics
