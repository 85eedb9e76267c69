// The engineering functions' refusal of TRUE and FALSE as arguments.
#include "calc/functions/engineering/support.hpp"

namespace belvo::calc::engineering {

std::optional<ErrorKind> refuse_logical_arguments(const EvalFrame& frame,
                                                  std::span<const Arg> args) {
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        if (!v) return v.error();
        if (v->is_error()) return v->as_error();
        if (v->is_bool()) return ErrorKind::Value;
    }
    return std::nullopt;
}

}  // namespace belvo::calc::engineering
