// The conditional aggregations. Each range is read once, in place; each criterion is parsed
// once; a position stops being tested at its first failing criterion. Where the context
// keeps indexes of the ranges (many formulas testing the same cells), an equality criterion
// names the positions worth testing, and the rest are passed over exactly as the full walk
// would pass them.
#include <cmath>
#include <memory>
#include <vector>

#include "base/expected.hpp"
#include "calc/eval_index.hpp"
#include "calc/functions/common/criteria.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

struct Condition {
    MatrixArg range;
    Criterion criterion;
};

Expected<Criterion, ErrorKind> criterion_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    return parse_criterion(*v);
}

Expected<Condition, ErrorKind> condition_args(const EvalFrame& frame, const Arg& range,
                                                   const Arg& criterion) {
    auto m = matrix_arg(frame, range);
    if (!m) return std::unexpected(m.error());
    auto c = criterion_arg(frame, criterion);
    if (!c) return std::unexpected(c.error());
    return Condition{std::move(*m), std::move(*c)};
}

// Whether every condition holds at position i, testing in order and stopping at the first
// that does not.
Expected<bool, ErrorKind> all_hold(const std::vector<Condition>& conditions, std::size_t i) {
    for (const Condition& c : conditions) {
        const auto m = criterion_matches(c.range.values()[i], c.criterion);
        if (!m || !*m) return m;
    }
    return true;
}

// The value an equality criterion compares cells with, when an index can name its matches.
std::optional<Value> equality_key(const Criterion& c) {
    if (c.op != CriterionOp::Equal || c.mode != CriterionMode::Whole) return std::nullopt;
    switch (c.kind) {
        case Criterion::Kind::Number:
            return Value::number(c.number);
        case Criterion::Kind::Bool:
            return Value::boolean(c.number != 0);
        case Criterion::Kind::Text:
            if (c.wildcards || c.text.empty()) return std::nullopt;
            return Value::text(c.text);
        default:
            return std::nullopt;
    }
}

// Which positions a walk tests: every one from `direct_from`, and below it only those the
// index offers for `key`. Below the first Error of any range read, a position outside the
// offer fails the keyed condition without an error, so skipping it changes nothing.
struct Plan {
    std::size_t direct_from = 0;
    std::shared_ptr<const ValueIndex> index;
    Value key;
};

// `ranges`: every argument read as a range, all `size` positions; condition k was read from
// ranges[of_condition[k]]. Without an index for each of them, the plan tests every position.
Plan plan_for(const EvalFrame& frame, std::span<const Arg* const> ranges,
              std::span<const std::size_t> of_condition, const std::vector<Condition>& conditions,
              std::size_t size) {
    std::size_t keyed = conditions.size();
    std::optional<Value> key;
    for (std::size_t k = 0; k < conditions.size() && !key; ++k)
        if ((key = equality_key(conditions[k].criterion))) keyed = k;
    if (!key) return {};
    std::vector<std::shared_ptr<const ValueIndex>> indexes;
    std::size_t first_error = size;
    for (const Arg* a : ranges) {
        if (a->kind != Arg::Kind::Ref) return {};
        auto index = frame.context.value_index(frame.sheet, *a->tree, a->node, IndexedPart::Whole);
        if (!index || index->size() != size) return {};
        first_error = std::min(first_error, index->first_error());
        indexes.push_back(std::move(index));
    }
    return {first_error, indexes[of_condition[keyed]], std::move(*key)};
}

// Calls visit(i) for the positions of the plan, ascending; visit's error ends the walk.
template <class Visit>
Expected<void, ErrorKind> walk(const Plan& plan, std::size_t size, Visit visit) {
    std::size_t from = 0;
    if (plan.index) {
        std::optional<ErrorKind> failed;
        const bool offered = plan.index->visit_candidates(plan.key, [&](std::size_t i) {
            if (i >= plan.direct_from) return false;
            const auto done = visit(i);
            if (!done) failed = done.error();
            return done.has_value();
        });
        if (failed) return std::unexpected(*failed);
        if (offered) from = plan.direct_from;
    }
    for (std::size_t i = from; i < size; ++i) {
        const auto done = visit(i);
        if (!done) return std::unexpected(done.error());
    }
    return {};
}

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

// Tallies `target` where every condition holds; the conditions have the target's shape.
Expected<Tally, ErrorKind> tally(const MatrixArg& target,
                                      const std::vector<Condition>& conditions, const Plan& plan) {
    Tally t;
    const auto values = target.values();
    const auto walked =
        walk(plan, values.size(), [&](std::size_t i) -> Expected<void, ErrorKind> {
            const auto holds = all_hold(conditions, i);
            if (!holds) return std::unexpected(holds.error());
            if (!*holds) return {};
            return t.take(values[i]);
        });
    if (!walked) return std::unexpected(walked.error());
    return t;
}

// SUMIF and AVERAGEIF: range, criterion, optional value range of the same shape.
Expected<Tally, ErrorKind> tally_if(const EvalFrame& frame, std::span<const Arg> args) {
    auto condition = condition_args(frame, args[0], args[1]);
    if (!condition) return std::unexpected(condition.error());
    std::vector<Condition> conditions;
    conditions.push_back(std::move(*condition));
    const std::size_t size = conditions.front().range.values().size();
    const std::size_t of_condition[] = {0};
    if (args.size() < 3) {
        const Arg* ranges[] = {&args[0]};
        return tally(conditions.front().range, conditions,
                     plan_for(frame, ranges, of_condition, conditions, size));
    }
    const auto target = matrix_arg(frame, args[2]);
    if (!target) return std::unexpected(target.error());
    if (!target->same_shape(conditions.front().range)) return std::unexpected(ErrorKind::Value);
    const Arg* ranges[] = {&args[0], &args[2]};
    return tally(*target, conditions, plan_for(frame, ranges, of_condition, conditions, size));
}

// SUMIFS and AVERAGEIFS: a target range, then (range, criterion) pairs of its shape.
Expected<Tally, ErrorKind> tally_ifs(const EvalFrame& frame, std::span<const Arg> args) {
    const auto target = matrix_arg(frame, args[0]);
    if (!target) return std::unexpected(target.error());
    if (args.size() % 2 == 0) return std::unexpected(ErrorKind::Value);
    std::vector<Condition> conditions;
    std::vector<const Arg*> ranges{&args[0]};
    std::vector<std::size_t> of_condition;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        auto range = matrix_arg(frame, args[i]);
        if (!range) return std::unexpected(range.error());
        if (!range->same_shape(*target)) return std::unexpected(ErrorKind::Value);
        auto criterion = criterion_arg(frame, args[i + 1]);
        if (!criterion) return std::unexpected(criterion.error());
        conditions.push_back({std::move(*range), std::move(*criterion)});
        of_condition.push_back(ranges.size());
        ranges.push_back(&args[i]);
    }
    return tally(*target, conditions,
                 plan_for(frame, ranges, of_condition, conditions, target->values().size()));
}

EvalResult mean_of(const Expected<Tally, ErrorKind>& t) {
    if (!t) return std::unexpected(t.error());
    if (t->count == 0) return std::unexpected(ErrorKind::Div0);
    return number_result(t->total / t->count);
}

EvalResult total_of(const Expected<Tally, ErrorKind>& t) {
    if (!t) return std::unexpected(t.error());
    return number_result(t->total);
}

}  // namespace

EvalResult sumif(const EvalFrame& frame, std::span<const Arg> args) {
    return total_of(tally_if(frame, args));
}

EvalResult averageif(const EvalFrame& frame, std::span<const Arg> args) {
    return mean_of(tally_if(frame, args));
}

EvalResult sumifs(const EvalFrame& frame, std::span<const Arg> args) {
    return total_of(tally_ifs(frame, args));
}

EvalResult averageifs(const EvalFrame& frame, std::span<const Arg> args) {
    return mean_of(tally_ifs(frame, args));
}

EvalResult countif(const EvalFrame& frame, std::span<const Arg> args) {
    auto condition = condition_args(frame, args[0], args[1]);
    if (!condition) return std::unexpected(condition.error());
    std::vector<Condition> conditions;
    conditions.push_back(std::move(*condition));
    const auto cells = conditions.front().range.values();
    const Arg* ranges[] = {&args[0]};
    const std::size_t of_condition[] = {0};
    const Plan plan = plan_for(frame, ranges, of_condition, conditions, cells.size());
    double n = 0;
    const auto walked =
        walk(plan, cells.size(), [&](std::size_t i) -> Expected<void, ErrorKind> {
            const auto m = criterion_matches(cells[i], conditions.front().criterion);
            if (!m) return std::unexpected(m.error());
            n += *m ? 1 : 0;
            return {};
        });
    if (!walked) return std::unexpected(walked.error());
    return Value::number(n);
}

EvalResult countifs(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() % 2 != 0) return std::unexpected(ErrorKind::Value);
    std::vector<Condition> conditions;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto condition = condition_args(frame, args[i], args[i + 1]);
        if (!condition) return std::unexpected(condition.error());
        conditions.push_back(std::move(*condition));
    }
    // Shapes are compared once every pair is read.
    for (const Condition& c : conditions)
        if (!c.range.same_shape(conditions.front().range)) return std::unexpected(ErrorKind::Value);
    double n = 0;
    const std::size_t size = conditions.front().range.values().size();
    std::vector<const Arg*> ranges;
    std::vector<std::size_t> of_condition;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        of_condition.push_back(ranges.size());
        ranges.push_back(&args[i]);
    }
    const Plan plan = plan_for(frame, ranges, of_condition, conditions, size);
    const auto walked = walk(plan, size, [&](std::size_t i) -> Expected<void, ErrorKind> {
        const auto holds = all_hold(conditions, i);
        if (!holds) return std::unexpected(holds.error());
        n += *holds ? 1 : 0;
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return Value::number(n);
}

}  // namespace belvo::calc::math
