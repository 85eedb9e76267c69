// MAP, REDUCE, SCAN, BYROW, BYCOL and MAKEARRAY: a lambda applied over elements, rows,
// columns or a grid. Each evaluates its array and size arguments itself and takes its lambda
// unevaluated; every application is a full one, with its own budget checks.
#include <cmath>
#include <vector>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/lambda/handlers.hpp"
#include "calc/lambda.hpp"

namespace belvo::calc::lambda {

namespace {

LambdaResult failure(ErrorKind kind) {
    return {std::unexpected(kind)};
}

// An argument's value; a lambda is #CALC!.
EvalResult value_arg(const Arg& arg, const EvalFrame& frame) {
    return lambda_to_eval_result(evaluate_lambda_arg(arg, frame));
}

// A scalar acts as a 1 x 1 array.
Expected<MatrixArg, ErrorKind> array_arg(const Arg& arg, const EvalFrame& frame) {
    EvalResult v = value_arg(arg, frame);
    BELVO_CHECK(v);
    return MatrixArg(std::move(*v));
}

// One element of a result built by applications: a failure or a lambda becomes an Error
// element, and an array result its single element, since no array may nest in another.
Value element_of(LambdaResult r) {
    if (r.lambda) return Value::error(ErrorKind::Calc);
    if (!r.value) return Value::error(r.value.error());
    if (!r.value->is_array()) return std::move(*r.value);
    const ArrayValue& a = r.value->as_array();
    if (a.values.size() == 1) return a.values.front();
    return Value::error(ErrorKind::Calc);
}

// The result of BYROW and BYCOL for one row or column: a single value or the failure.
EvalResult single_value(LambdaResult r) {
    EvalResult v = lambda_to_eval_result(std::move(r));
    if (!v || !v->is_array()) return v;
    const ArrayValue& a = v->as_array();
    if (a.values.size() == 1) return a.values.front();
    return std::unexpected(ErrorKind::Value);
}

bool too_many(std::uint64_t rows, std::uint64_t cols) {
    return rows * cols > kMaxArrayElements;
}

LambdaResult array_result(std::uint32_t rows, std::uint32_t cols, std::vector<Value> values) {
    return {make_array_value(array_from_values(rows, cols, std::move(values)))};
}

// The accumulator's start: any value, Empty when written as nothing.
EvalResult initial_value(const Arg& arg, const EvalFrame& frame) {
    return value_arg(arg, frame);
}

// MAKEARRAY's row or column count.
Expected<std::uint32_t, ErrorKind> dimension(const Value& v) {
    const auto number = BELVO_TRY(value_to_number(v));
    const double x = std::trunc(number);
    if (x < 1 || x > 1'048'576) return std::unexpected(ErrorKind::Value);
    return static_cast<std::uint32_t>(x);
}

// BYROW (by_rows) and BYCOL: one application per line, each given a fresh 1 x cols row or
// rows x 1 column.
LambdaResult by_lines(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                      std::uint32_t depth, bool by_rows) {
    if (args.size() != 2) return failure(ErrorKind::Value);
    auto array = array_arg(args[0], frame);
    if (!array) return failure(array.error());
    auto closure = resolve_lambda_argument(args[1], env);
    if (!closure) return failure(closure.error());
    const std::uint32_t rows = array->rows();
    const std::uint32_t cols = array->cols();
    const std::span<const Value> values = array->values();
    const std::uint32_t lines = by_rows ? rows : cols;
    const std::uint32_t length = by_rows ? cols : rows;
    std::vector<Value> out;
    out.reserve(lines);
    std::vector<Value> line(length);
    for (std::uint32_t i = 0; i < lines; ++i) {
        for (std::uint32_t k = 0; k < length; ++k)
            line[k] = by_rows ? values[static_cast<std::size_t>(i) * cols + k]
                              : values[static_cast<std::size_t>(k) * cols + i];
        const Value applied =
            make_array_value(array_from_values(by_rows ? 1 : length, by_rows ? length : 1, line));
        EvalResult r = single_value(apply_lambda(**closure, {&applied, 1}, frame, depth,
                                                 *env.session));
        if (!r) return failure(r.error());
        out.push_back(std::move(*r));
    }
    if (by_rows) return array_result(lines, 1, std::move(out));
    return array_result(1, lines, std::move(out));
}

}  // namespace

LambdaResult map(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                 std::uint32_t depth) {
    if (args.size() < 2) return failure(ErrorKind::Value);
    auto closure = resolve_lambda_argument(args.back(), env);
    if (!closure) return failure(closure.error());
    std::vector<MatrixArg> arrays;
    arrays.reserve(args.size() - 1);
    for (const Arg& arg : args.first(args.size() - 1)) {
        auto array = array_arg(arg, frame);
        if (!array) return failure(array.error());
        arrays.push_back(std::move(*array));
    }
    for (const MatrixArg& a : arrays)
        if (!a.same_shape(arrays.front())) return failure(ErrorKind::Value);
    const std::uint32_t rows = arrays.front().rows();
    const std::uint32_t cols = arrays.front().cols();
    if (too_many(rows, cols)) return failure(ErrorKind::Value);
    const std::size_t n = static_cast<std::size_t>(rows) * cols;
    std::vector<Value> out;
    out.reserve(n);
    std::vector<Value> applied(arrays.size());
    ArrayTextBudget text;
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t i = 0; i < arrays.size(); ++i)
            applied[i] = arrays[i].values()[p];
        out.push_back(element_of(apply_lambda(**closure, applied, frame, depth, *env.session)));
        if (!text.fits(out.back())) return failure(ErrorKind::Value);
    }
    return array_result(rows, cols, std::move(out));
}

LambdaResult reduce(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                    std::uint32_t depth) {
    if (args.size() != 3) return failure(ErrorKind::Value);
    EvalResult acc = initial_value(args[0], frame);
    if (!acc) return {acc};
    auto array = array_arg(args[1], frame);
    if (!array) return failure(array.error());
    auto closure = resolve_lambda_argument(args[2], env);
    if (!closure) return failure(closure.error());
    Value applied[2];
    for (const Value& element : array->values()) {
        applied[0] = std::move(*acc);
        applied[1] = element;
        acc = lambda_to_eval_result(apply_lambda(**closure, applied, frame, depth, *env.session));
        if (!acc) return {acc};
    }
    return {std::move(acc)};
}

LambdaResult scan(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                  std::uint32_t depth) {
    if (args.size() != 3) return failure(ErrorKind::Value);
    EvalResult acc = initial_value(args[0], frame);
    if (!acc) return {acc};
    auto array = array_arg(args[1], frame);
    if (!array) return failure(array.error());
    auto closure = resolve_lambda_argument(args[2], env);
    if (!closure) return failure(closure.error());
    if (too_many(array->rows(), array->cols())) return failure(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(array->values().size());
    Value applied[2];
    ArrayTextBudget text;
    for (const Value& element : array->values()) {
        applied[0] = *acc;
        applied[1] = element;
        LambdaResult r = apply_lambda(**closure, applied, frame, depth, *env.session);
        // The accumulator takes the value itself, even an array its element cannot show.
        if (!r.lambda && r.value) acc = *r.value;
        out.push_back(element_of(std::move(r)));
        if (!text.fits(out.back())) return failure(ErrorKind::Value);
    }
    return array_result(array->rows(), array->cols(), std::move(out));
}

LambdaResult byrow(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                   std::uint32_t depth) {
    return by_lines(frame, args, env, depth, true);
}

LambdaResult bycol(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                   std::uint32_t depth) {
    return by_lines(frame, args, env, depth, false);
}

LambdaResult makearray(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                       std::uint32_t depth) {
    if (args.size() != 3) return failure(ErrorKind::Value);
    std::uint32_t size[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const EvalResult v = value_arg(args[i], frame);
        if (!v) return failure(v.error());
        const auto count = dimension(*v);
        if (!count) return failure(count.error());
        size[i] = *count;
    }
    auto closure = resolve_lambda_argument(args[2], env);
    if (!closure) return failure(closure.error());
    if (too_many(size[0], size[1])) return failure(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(size[0]) * size[1]);
    Value applied[2];
    ArrayTextBudget text;
    for (std::uint32_t r = 1; r <= size[0]; ++r)
        for (std::uint32_t c = 1; c <= size[1]; ++c) {
            applied[0] = Value::number(r);
            applied[1] = Value::number(c);
            out.push_back(
                element_of(apply_lambda(**closure, applied, frame, depth, *env.session)));
            if (!text.fits(out.back())) return failure(ErrorKind::Value);
        }
    return array_result(size[0], size[1], std::move(out));
}

}  // namespace belvo::calc::lambda
