// The walk of the conditional functions (COUNTIF(S), SUMIF(S), AVERAGEIF(S), MAXIFS, MINIFS).
// Each range is read once, in place; a position stops being tested at its first failing
// criterion. An equality criterion lets an index of its range name the positions worth
// testing: the context's, where it keeps one (many formulas over the same cells), or one the
// call makes itself when it answers many criteria at once (an array of criteria lifts the
// call, and every element shares the index); the rest are passed over exactly as the full walk
// would pass them. Equal criteria values are answered once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/expected.hpp"
#include "calc/args.hpp"
#include "calc/eval_index.hpp"
#include "calc/functions/common/criteria.hpp"

namespace belvo::calc {

// One criterion and the range it tests (an index into the call's ranges).
struct Condition {
    std::size_t range = 0;
    Criterion criterion;
};

class ConditionalRanges {
  public:
    // The call's range arguments and their matrices, all of one size. `lifted`: the call
    // answers many criteria, so each range gets an index of its own where the context keeps
    // none.
    ConditionalRanges(const EvalFrame& frame, std::span<const Arg* const> args,
                      std::span<const MatrixArg* const> ranges, bool lifted);

    const MatrixArg& range(std::size_t k) const { return *ranges_[k]; }
    std::size_t size() const { return size_; }
    // The empty cells every range holds beyond what was read (cut_cells of args.hpp): the
    // same number in each range, or none counted.
    std::uint64_t cut_cells() const { return cut_; }

    // Calls visit(i) ascending for every position where every condition holds, testing them
    // in order; a criterion's Error cell, or visit's failure, ends the walk with it. Each
    // position the walk tests counts as read in every range (count_reads).
    template <class Visit>
    Expected<void, ErrorKind> walk(std::span<const Condition> conditions, Visit visit) const {
        const auto step = [&](std::size_t i) -> Expected<void, ErrorKind> {
            for (const Condition& c : conditions) {
                const auto m =
                    BELVO_TRY(criterion_matches(ranges_[c.range]->values()[i], c.criterion));
                if (!m) return {};
            }
            return visit(i);
        };
        std::size_t from = 0;
        if (const auto keyed = keyed_condition(conditions)) {
            const Condition& c = conditions[keyed->first];
            std::optional<ErrorKind> failed;
            std::uint64_t tested = 0;
            const bool offered =
                indexes_[c.range]->visit_candidates(keyed->second, [&](std::size_t i) {
                    if (i >= first_error_) return false;
                    ++tested;
                    const auto done = step(i);
                    if (!done) failed = done.error();
                    return done.has_value();
                });
            count_reads(tested * ranges_.size());
            if (failed) return std::unexpected(*failed);
            // Below the first Error of any range, a position outside the offer fails the keyed
            // condition without an error, so skipping it changes nothing.
            if (offered) from = first_error_;
        }
        for (std::size_t i = from; i < size_; ++i) {
            if (auto done = step(i); !done) {
                count_reads((i + 1 - from) * ranges_.size());
                return done;
            }
        }
        count_reads((size_ - from) * ranges_.size());
        return {};
    }

  private:
    // The first equality criterion and the value its index is asked for, where every range
    // has an index.
    std::optional<std::pair<std::size_t, Value>> keyed_condition(
        std::span<const Condition> conditions) const;

    std::vector<const MatrixArg*> ranges_;
    std::vector<std::shared_ptr<const ValueIndex>> indexes_;  // all or none
    std::size_t size_ = 0;
    std::size_t first_error_ = 0;
    std::uint64_t cut_ = 0;
};

// Appends a key that tells criteria values apart exactly (kind and payload).
void append_criterion_key(std::string& key, const Value& v);

// Answers kept by one lifted call at most: past them, further tuples are computed each time.
inline constexpr std::size_t kKeptCriteriaAnswers = 65'536;

// The lift of a conditional call over its criteria values (the criterion of each pair, read
// as given): broadcast as the operators do, `fn` called once per distinct tuple of elements
// and its answer reused for every position holding the same tuple (up to
// kKeptCriteriaAnswers tuples).
template <class F>
EvalResult lift_criteria(std::span<const Value* const> criteria, F&& fn) {
    if (broadcast_size(criteria) == 1) return broadcast(criteria, fn);
    std::unordered_map<std::string, EvalResult> answered;
    std::string key;
    return broadcast(criteria, [&](std::span<const Value* const> at) -> EvalResult {
        key.clear();
        for (const Value* v : at)
            append_criterion_key(key, *v);
        if (const auto found = answered.find(key); found != answered.end()) return found->second;
        EvalResult r = fn(at);
        if (answered.size() < kKeptCriteriaAnswers) answered.emplace(key, r);
        return r;
    });
}

// The arguments of a conditional call read once: its ranges in argument order (a target
// before its pairs) and the value of each criterion, as given.
struct ConditionalArgs {
    std::vector<MatrixArg> matrices;
    std::vector<const Arg*> range_args;
    std::vector<Value> criteria;
};

// Reads the arguments in order: (range, criterion) pairs from `first_pair`, ranges before.
[[nodiscard]] Expected<ConditionalArgs, ErrorKind> read_conditional(const EvalFrame& frame,
                                                                    std::span<const Arg> args,
                                                                    std::size_t first_pair);

// The arguments of a call with a target range before its (range, criterion) pairs
// (SUMIFS, AVERAGEIFS, MAXIFS, MINIFS): an unpaired range is #VALUE! once the target is read.
[[nodiscard]] Expected<ConditionalArgs, ErrorKind> read_target_conditional(
    const EvalFrame& frame, std::span<const Arg> args);

// The conditions of such a call for one tuple of criteria elements: pair k tests range
// k + 1, whose shape must be the target's (#VALUE!, checked before its criterion is parsed).
[[nodiscard]] Expected<std::vector<Condition>, ErrorKind> target_conditions(
    const ConditionalRanges& ranges, std::span<const Value* const> criteria);

// Lifts `fn` (ConditionalRanges, criteria elements -> EvalResult) over the criteria values
// (lift_criteria), on ranges indexed once where the call answers many criteria.
template <class F>
EvalResult over_criteria(const EvalFrame& frame, const ConditionalArgs& read, F&& fn) {
    std::vector<const Value*> criteria;
    for (const Value& v : read.criteria)
        criteria.push_back(&v);
    std::vector<const MatrixArg*> matrices;
    for (const MatrixArg& m : read.matrices)
        matrices.push_back(&m);
    // Ranges of different shapes are refused by fn before any walk: index only one shape.
    bool same = true;
    for (const MatrixArg& m : read.matrices)
        same = same && m.same_shape(read.matrices.front());
    const ConditionalRanges ranges(frame, read.range_args, matrices,
                                   same && broadcast_size(criteria) > 1);
    return lift_criteria(criteria,
                         [&](std::span<const Value* const> at) { return fn(ranges, at); });
}

// A target-and-pairs call lifted over its criteria: `fn` (ConditionalRanges, conditions ->
// EvalResult) for each tuple of criteria elements, the target range 0.
template <class F>
EvalResult over_target_conditions(const EvalFrame& frame, std::span<const Arg> args, F&& fn) {
    const auto read = BELVO_TRY(read_target_conditional(frame, args));
    return over_criteria(
        frame, read,
        [&](const ConditionalRanges& ranges, std::span<const Value* const> at) -> EvalResult {
            const auto conditions = BELVO_TRY(target_conditions(ranges, at));
            return fn(ranges, std::span<const Condition>(conditions));
        });
}

}  // namespace belvo::calc
