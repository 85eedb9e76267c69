// Lambda values and the environments of names they run in. Everything one top-level
// lambda-family call creates lives in its session's arena and goes when the call returns, so
// a closure captured by the scope it is bound in (recursion through LET) never leaks. Within
// a call, an application or LET whose result is no lambda hands its scopes and closures back
// at once: only a lambda result can refer to them, because bindings are only ever added to
// the scope the application or LET itself made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "calc/eval.hpp"

namespace belvo::calc {

// The budget of one top-level call: its counted evaluations, the elements of the arrays and
// the texts it makes (each text its characters and its block; each once, however often it is
// handed on) with the work that makes them (meters.hpp), the elements its functions read, the
// nesting of its evaluations and its nested applications. What is made stops runaway work
// that takes few evaluations (a million-element array, or a million short texts, made by
// every application); a formula that ends in seconds makes far less.
inline constexpr std::uint64_t kMaxLambdaSteps = 10'000'000;
inline constexpr std::uint64_t kMaxLambdaMade = std::uint64_t{1} << 32;
// The elements read stop runaway work that makes nothing (SUM of a bound million-element
// array in each of a million applications): the elements each function visits, once per call
// however often the call looks at them (ReadMeter), with the n log2 n of each sort and the
// units each wildcard walk passes over. 2^31: the ordinary workloads read at most
// 10^8 (SUM of a bound million-element array in each of 100 applications; a lookup per row
// of 10,000 keys in a million, searching up to each match, 5 * 10^7), and a lookup per row
// of 65,000 keys in as many still computes; while COUNTIF, the slowest of the aggregations
// and searches measured over numbers (9 to 10 ns an element), reads 2^31 in about 20 s.
inline constexpr std::uint64_t kMaxLambdaReads = std::uint64_t{1} << 31;
inline constexpr std::uint32_t kMaxLambdaEvalDepth = 1024;
inline constexpr std::uint32_t kMaxLambdaApplications = 128;

struct LambdaClosure {
    std::vector<std::string_view> params;  // as written; views into the formula's tree
    const Expr* tree = nullptr;
    NodeId body = 0;
    LambdaScope* scope = nullptr;  // captured, not copied: later bindings of it are seen
};

// A name bound to a reference keeps the reference itself, by value: a closure may outlive
// every tree the evaluation built, so each use of the name makes its place anew.
struct LambdaBinding {
    std::string_view name;
    Value value;
    std::optional<Reference> reference;
    const LambdaClosure* lambda = nullptr;
    bool omitted = false;
};

// Newest binding last; a name may be bound twice, the newest wins.
struct LambdaScope {
    const LambdaScope* parent = nullptr;
    std::vector<LambdaBinding> bindings;
};

struct EvalBudget {
    // One counted evaluation starts: false, a refusal, once the call has run out of work.
    bool start_evaluation() {
        ++steps;
        return !spent();
    }
    // Past its counted evaluations, or past the elements it may make or read.
    bool spent() const {
        return steps > kMaxLambdaSteps || meter.count() > kMaxLambdaMade ||
               reads.count() > kMaxLambdaReads;
    }

    std::uint64_t steps = 0;
    MadeMeter meter;                 // open while the call runs
    ReadMeter reads;                 // open while the call runs
    std::uint32_t applications = 0;  // in progress
};

class LambdaSession {
  public:
    struct Mark {
        std::size_t scopes;
        std::size_t closures;
    };

    LambdaScope* new_scope(const LambdaScope* parent);
    LambdaClosure* new_closure();
    Mark mark() const { return {live_scopes_, live_closures_}; }
    // Everything made after `m` is dead; its storage is kept for the next ones.
    void release(Mark m);

    EvalBudget budget;

  private:
    std::vector<std::unique_ptr<LambdaScope>> scopes_;
    std::vector<std::unique_ptr<LambdaClosure>> closures_;
    std::size_t live_scopes_ = 0;
    std::size_t live_closures_ = 0;
};

// The name of a Ref node that is a defined name without a sheet: the only node a binding
// can answer.
std::optional<std::string_view> bare_name(const Expr& tree, NodeId node);

// The newest binding of `name` (ASCII case ignored) from `scope` outwards, or none.
const LambdaBinding* lambda_lookup(const LambdaScope* scope, std::string_view name);

// A lambda value where a value is needed is #CALC!.
[[nodiscard]] EvalResult lambda_to_eval_result(LambdaResult r);

// A counted evaluation of an argument's node in the argument's environment.
[[nodiscard]] LambdaResult evaluate_lambda_arg(const Arg& arg, const EvalFrame& frame);

// Applies a lambda to values; more values than parameters is #VALUE!, missing ones are
// omitted; nested applications past the budget are #NUM!. `depth`: the caller's.
[[nodiscard]] LambdaResult apply_lambda(const LambdaClosure& closure, std::span<const Value> values,
                                        const EvalFrame& frame, std::uint32_t depth,
                                        LambdaSession& session);

// The lambda a function of the family applies: a LAMBDA call written in place, or a name
// bound to a lambda. Never evaluated; anything else is #VALUE!.
[[nodiscard]] Expected<const LambdaClosure*, ErrorKind> resolve_lambda_argument(const Arg& arg,
                                                                                LambdaEnv env);

// The machinery's own members of the family.
LambdaResult lambda_(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                     std::uint32_t depth);
LambdaResult let_(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                  std::uint32_t depth);
LambdaResult isomitted(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                       std::uint32_t depth);

// A lambda written in place and called at once, LAMBDA(x, x+1)(2): the Call node of the
// invocation (callee first, then the arguments).
[[nodiscard]] LambdaResult invoke_in_env(const Expr& tree, NodeId call, const EvalFrame& frame,
                                         std::uint32_t depth, LambdaEnv env);

// The top-level entry of a family function: a fresh session and budget, the arguments
// evaluated in its root scope, the result without lambda values (LET's with the place of
// the reference its body gives).
PlaceResult run_lambda_family(LambdaFamilyHandler f, const EvalFrame& frame,
                              std::span<const Arg> args);

template <LambdaFamilyHandler F>
EvalResult lambda_family_entry(const EvalFrame& frame, std::span<const Arg> args) {
    return run_lambda_family(F, frame, args).value;
}

template <LambdaFamilyHandler F>
PlaceResult lambda_family_place(const EvalFrame& frame, std::span<const Arg> args) {
    return run_lambda_family(F, frame, args);
}

}  // namespace belvo::calc
