// The argument kit. Reading an argument is evaluate_argument: a Literal's value, a Ref's
// resolution through the context.
#include "calc/args.hpp"

#include <cmath>

#include "base/calendar.hpp"
#include "base/text.hpp"
#include "calc/coerce.hpp"

namespace belvo::calc {

namespace {

constexpr double kSerialClamp = 10'000'000;

}  // namespace

EvalResult number_result(double x) {
    if (!std::isfinite(x)) return std::unexpected(ErrorKind::Num);
    return Value::number(x);
}

std::expected<bool, ErrorKind> value_to_bool(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Bool:
            return v.as_bool();
        case ValueTag::Number:
            return v.as_number() != 0;
        case ValueTag::Empty:
            return false;
        case ValueTag::Error:
            return std::unexpected(v.as_error());
        case ValueTag::Text:
            if (equals_ignoring_ascii_case(v.as_text(), "TRUE")) return true;
            if (equals_ignoring_ascii_case(v.as_text(), "FALSE")) return false;
            break;
        case ValueTag::Array:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

std::expected<double, ErrorKind> number_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    return value_to_number(*v);
}

std::expected<std::string, ErrorKind> text_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    return value_to_text(*v);
}

std::expected<bool, ErrorKind> bool_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    return value_to_bool(*v);
}

std::expected<std::int64_t, ErrorKind> integer_arg(const EvalFrame& frame, const Arg& arg) {
    const auto x = number_arg(frame, arg);
    if (!x) return std::unexpected(x.error());
    const double t = std::trunc(*x);
    // 2^63 is exact as a double; every truncated double below it in magnitude fits.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::unexpected(ErrorKind::Num);
    return static_cast<std::int64_t>(t);
}

bool is_omitted(std::span<const Arg> args, std::size_t i) {
    return i >= args.size() ||
           (args[i].kind == Arg::Kind::Literal && !args[i].referenced && args[i].value.is_empty());
}

std::expected<double, ErrorKind> optional_number_arg(const EvalFrame& frame,
                                                     std::span<const Arg> args, std::size_t i,
                                                     double fallback) {
    if (is_omitted(args, i)) return fallback;
    return number_arg(frame, args[i]);
}

std::expected<std::vector<double>, ErrorKind> collect_numbers(const EvalFrame& frame,
                                                              std::span<const Arg> args,
                                                              bool a_mode) {
    std::vector<double> out;
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        if (!v) return std::unexpected(v.error());
        if (v->is_array()) {
            for (const Value& e : v->as_array().values) {
                switch (e.tag()) {
                    case ValueTag::Number:
                        out.push_back(e.as_number());
                        break;
                    case ValueTag::Text:
                        if (a_mode) out.push_back(0);
                        break;
                    case ValueTag::Bool:
                        if (a_mode) out.push_back(e.as_bool() ? 1 : 0);
                        break;
                    case ValueTag::Error:
                        return std::unexpected(e.as_error());
                    case ValueTag::Empty:
                    case ValueTag::Array:
                        break;
                }
            }
            continue;
        }
        const auto x = value_to_number(*v);
        if (!x) return std::unexpected(x.error());
        out.push_back(*x);
    }
    return out;
}

std::expected<ArrayValue, ErrorKind> eval_arg_as_matrix(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    if (v->is_array()) {
        const ArrayValue& a = v->as_array();
        return array_from_values(a.rows, a.cols, clone_value_vec(a.values));
    }
    std::vector<Value> one;
    one.push_back(std::move(*v));
    return array_from_values(1, 1, std::move(one));
}

std::expected<MatrixArg, ErrorKind> matrix_arg(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    if (!v) return std::unexpected(v.error());
    return MatrixArg(std::move(*v));
}

std::int64_t ymd_to_date_serial(std::int64_t year, std::int64_t month, std::int64_t day,
                                std::uint8_t flags) {
    return calendar::serial_from_civil(year, static_cast<unsigned>(month), day,
                                       calendar::date_system((flags & 1) != 0));
}

YearMonthDay date_serial_to_ymd(std::uint8_t flags, double serial) {
    double t = std::trunc(serial);
    if (t > kSerialClamp) t = kSerialClamp;
    if (t < -kSerialClamp) t = -kSerialClamp;
    const std::int64_t s = std::isnan(t) ? 0 : static_cast<std::int64_t>(t);
    const calendar::Civil c =
        calendar::civil_from_serial(s, calendar::date_system((flags & 1) != 0));
    return {c.year, c.month, c.day};
}

}  // namespace belvo::calc
