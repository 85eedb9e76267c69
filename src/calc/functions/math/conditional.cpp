// The conditional aggregations, on the conditional walk: the ranges are read once, and an
// array of criteria lifts the call, each distinct criterion answered once from indexes of the
// ranges made once.
#include <cmath>
#include <vector>

#include "base/expected.hpp"
#include "calc/functions/common/conditions.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

// The running total and count of the values taken at matching positions: numbers only
// (numeric text is not added), an Error value is the result.
struct Tally {
    double total = 0;
    double count = 0;
    Expected<void, ErrorKind> take(const Value& v) {
        if (v.is_error()) return std::unexpected(v.as_error());
        if (v.is_number()) {
            total += v.as_number();
            ++count;
        }
        return {};
    }
};

// SUMIF and AVERAGEIF: range, criterion, optional value range of the same shape.
template <class Result>
EvalResult tally_if(const EvalFrame& frame, std::span<const Arg> args, Result result) {
    auto read = BELVO_TRY(read_conditional(frame, args, 0));
    return over_criteria(
        frame, read,
        [&](const ConditionalRanges& ranges, std::span<const Value* const> at) -> EvalResult {
            auto criterion = BELVO_TRY(parse_criterion(*at[0]));
            const std::size_t target = args.size() < 3 ? 0 : 1;
            if (!ranges.range(target).same_shape(ranges.range(0)))
                return std::unexpected(ErrorKind::Value);
            const Condition conditions[] = {{0, std::move(criterion)}};
            Tally t;
            const auto values = ranges.range(target).values();
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t i) { return t.take(values[i]); }));
            return result(t);
        });
}

// SUMIFS and AVERAGEIFS: a target range, then (range, criterion) pairs of its shape.
template <class Result>
EvalResult tally_ifs(const EvalFrame& frame, std::span<const Arg> args, Result result) {
    return over_target_conditions(
        frame, args,
        [&](const ConditionalRanges& ranges, std::span<const Condition> conditions) -> EvalResult {
            Tally t;
            const auto values = ranges.range(0).values();
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t i) { return t.take(values[i]); }));
            return result(t);
        });
}

EvalResult mean_of(const Tally& t) {
    if (t.count == 0) return std::unexpected(ErrorKind::Div0);
    return number_result(t.total / t.count);
}

EvalResult total_of(const Tally& t) {
    return number_result(t.total);
}

}  // namespace

EvalResult sumif(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_if(frame, args, total_of);
}

EvalResult averageif(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_if(frame, args, mean_of);
}

EvalResult sumifs(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_ifs(frame, args, total_of);
}

EvalResult averageifs(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_ifs(frame, args, mean_of);
}

EvalResult countif(const EvalFrame& frame, std::span<const Arg> args) {
    return countifs(frame, args);
}

EvalResult countifs(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() % 2 != 0) return std::unexpected(ErrorKind::Value);
    auto read = BELVO_TRY(read_conditional(frame, args, 0));
    return over_criteria(
        frame, read,
        [&](const ConditionalRanges& ranges, std::span<const Value* const> at) -> EvalResult {
            std::vector<Condition> conditions;
            for (std::size_t k = 0; k < at.size(); ++k) {
                auto criterion = BELVO_TRY(parse_criterion(*at[k]));
                conditions.push_back({k, std::move(criterion)});
            }
            // Shapes are compared once every pair is read.
            for (std::size_t k = 0; k < at.size(); ++k)
                if (!ranges.range(k).same_shape(ranges.range(0)))
                    return std::unexpected(ErrorKind::Value);
            double n = 0;
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t) -> Expected<void, ErrorKind> {
                ++n;
                return {};
            }));
            return Value::number(n);
        });
}

}  // namespace belvo::calc::math
