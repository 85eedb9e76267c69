// The type tests and their kin read their argument so that an error becomes an Error value
// they can look at: they answer about errors instead of failing on them.
#include <cmath>

#include "calc/coerce.hpp"
#include "calc/functions/information/handlers.hpp"

namespace belvo::calc::information {

namespace {

Value info_argument_value(const EvalFrame& frame, const Arg& arg) {
    if (arg.kind == Arg::Kind::Lazy) return Value::error(ErrorKind::Value);
    EvalResult r = evaluate_argument(arg, frame);
    return r ? std::move(*r) : Value::error(r.error());
}

// A range or array answers through its top-left element; an array without elements as Empty.
Value first_element(Value v) {
    if (!v.is_array()) return v;
    const ArrayValue& a = v.as_array();
    return a.values.empty() ? Value() : a.values.front();
}

template <class Test>
EvalResult type_test(const EvalFrame& frame, std::span<const Arg> args, Test test) {
    return Value::boolean(test(first_element(info_argument_value(frame, args[0]))));
}

}  // namespace

EvalResult isblank(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return v.is_empty(); });
}

EvalResult isnumber(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return v.is_number(); });
}

EvalResult istext(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return v.is_text(); });
}

EvalResult isnontext(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return !v.is_text(); });
}

EvalResult islogical(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return v.is_bool(); });
}

EvalResult iserror(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args, [](const Value& v) { return v.is_error(); });
}

EvalResult iserr(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args,
                     [](const Value& v) { return v.is_error() && v.as_error() != ErrorKind::NA; });
}

EvalResult isna(const EvalFrame& frame, std::span<const Arg> args) {
    return type_test(frame, args,
                     [](const Value& v) { return v.is_error() && v.as_error() == ErrorKind::NA; });
}

EvalResult parity_test(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool odd = static_cast<Parity>(variant) == Parity::Odd;
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    const auto x = BELVO_TRY(value_to_number(*v));
    const double t = std::trunc(x);
    if (std::fabs(t) >= 9007199254740992.0) return std::unexpected(ErrorKind::Num);
    const bool is_odd = std::fmod(t, 2.0) != 0;
    return Value::boolean(is_odd == odd);
}

EvalResult na(const EvalFrame&, std::span<const Arg>) {
    return Value::error(ErrorKind::NA);
}

EvalResult n(const EvalFrame& frame, std::span<const Arg> args) {
    const Value v = first_element(info_argument_value(frame, args[0]));
    if (v.is_number() || v.is_error()) return v;
    if (v.is_bool()) return Value::number(v.as_bool() ? 1 : 0);
    return Value::number(0);
}

EvalResult type(const EvalFrame& frame, std::span<const Arg> args) {
    switch (info_argument_value(frame, args[0]).tag()) {
        case ValueTag::Number:
        case ValueTag::Empty:
            return Value::number(1);
        case ValueTag::Text:
            return Value::number(2);
        case ValueTag::Bool:
            return Value::number(4);
        case ValueTag::Error:
            return Value::number(16);
        case ValueTag::Array:
            break;
    }
    return Value::number(64);
}

EvalResult error_type(const EvalFrame& frame, std::span<const Arg> args) {
    const Value v = first_element(info_argument_value(frame, args[0]));
    if (v.is_error() && v.as_error() <= ErrorKind::NA)
        return Value::number(static_cast<double>(v.as_error()) + 1);
    return Value::error(ErrorKind::NA);
}

}  // namespace belvo::calc::information
