// The error function and its complement, and the step functions DELTA and GESTEP.
#include "calc/args.hpp"
#include "calc/functions/common/transcendental.hpp"
#include "calc/functions/engineering/handlers.hpp"
#include "calc/functions/engineering/support.hpp"

namespace belvo::calc::engineering {

namespace {

// The first argument, and the second or `fallback` when the call has none, after the
// refusal of logical arguments.
Expected<std::pair<double, double>, ErrorKind> one_or_two(const EvalFrame& frame,
                                                          std::span<const Arg> args,
                                                          double fallback) {
    if (const auto refused = refuse_logical_arguments(frame, args))
        return std::unexpected(*refused);
    const auto a = BELVO_TRY(number_arg(frame, args[0]));
    const auto b = BELVO_TRY(optional_number_arg(frame, args, 1, fallback, Fallback::IfAbsent));
    return std::pair{a, b};
}

}  // namespace

// A negative limit is not refused: erf is odd, and ERF(a, b) is erf(b) - erf(a).
EvalResult erf_(const EvalFrame& frame, std::span<const Arg> args) {
    const auto limits = BELVO_TRY(one_or_two(frame, args, 0));
    const double lower = error_function(limits.first);
    if (args.size() < 2) return number_result(lower);
    return number_result(error_function(limits.second) - lower);
}

EvalResult erf_precise(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(one_or_two(frame, args, 0));
    return number_result(error_function(x.first));
}

EvalResult erfc_(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(one_or_two(frame, args, 0));
    return number_result(error_function_complement(x.first));
}

EvalResult delta(const EvalFrame& frame, std::span<const Arg> args) {
    const auto ab = BELVO_TRY(one_or_two(frame, args, 0));
    return Value::number(ab.first == ab.second ? 1 : 0);
}

EvalResult gestep(const EvalFrame& frame, std::span<const Arg> args) {
    const auto ab = BELVO_TRY(one_or_two(frame, args, 0));
    return Value::number(ab.first >= ab.second ? 1 : 0);
}

}  // namespace belvo::calc::engineering
