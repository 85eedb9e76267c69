// The choices. Given an array where one value is wanted (IF's condition, IFS's first array
// condition, SWITCH's expression, IFERROR's and IFNA's value), each works element by element
// into an array of that shape, and the other arguments are matched to the elements by
// row-major position. IF evaluates only the branches its condition chooses, so an
// unchosen branch costs nothing and its errors never surface.
#include <array>
#include <optional>
#include <vector>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/logical/handlers.hpp"

namespace belvo::calc::logical {

namespace {

// The value that goes with position p of the deciding array: a scalar itself, a 1 x 1
// array its element, another array its element at p (shapes are not compared) or Empty
// past its end.
Value element_for(const Value& v, std::size_t p) {
    if (!v.is_array()) return v;
    const auto& values = v.as_array().values;
    if (values.size() == 1) return values.front();
    return p < values.size() ? values[p] : Value();
}

Value zero_for_empty(Value v) {
    return v.is_empty() ? Value::number(0) : v;
}

EvalResult zero_for_empty(EvalResult r) {
    if (r && r->is_empty()) return Value::number(0);
    return r;
}

Value shaped_like(const ArrayValue& deciding, std::vector<Value> values) {
    return make_array_value(array_from_values(deciding.rows, deciding.cols, std::move(values)));
}

// Every argument's value, in order; the first failure is the result.
std::expected<std::vector<Value>, ErrorKind> read_all(const EvalFrame& frame,
                                                      std::span<const Arg> args) {
    std::vector<Value> out;
    out.reserve(args.size());
    for (const Arg& arg : args) {
        EvalResult v = evaluate_argument(arg, frame);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

// IFERROR and IFNA: `caught` says which errors the fallback replaces.
template <class Caught>
EvalResult on_error(const EvalFrame& frame, std::span<const Arg> args, Caught caught) {
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) {
        if (!caught(v.error())) return v;
        return evaluate_argument(args[1], frame);
    }
    if (v->is_error()) {
        if (!caught(v->as_error())) return v;
        return evaluate_argument(args[1], frame);
    }
    if (!v->is_array()) return v;
    const EvalResult fallback = evaluate_argument(args[1], frame);
    if (!fallback) return fallback;
    const ArrayValue& deciding = v->as_array();
    std::vector<Value> out;
    out.reserve(deciding.values.size());
    for (std::size_t p = 0; p < deciding.values.size(); ++p) {
        const Value& e = deciding.values[p];
        out.push_back(e.is_error() && caught(e.as_error()) ? element_for(*fallback, p) : e);
    }
    return shaped_like(deciding, std::move(out));
}

}  // namespace

EvalResult if_(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult condition = evaluate_chosen_argument(args[0], frame, true);
    if (!condition) return condition;
    if (!condition->is_array()) {
        const auto chosen = value_to_condition(*condition);
        if (!chosen) return std::unexpected(chosen.error());
        if (*chosen) return zero_for_empty(evaluate_chosen_argument(args[1], frame, true));
        if (args.size() < 3) return Value::boolean(false);
        return zero_for_empty(evaluate_chosen_argument(args[2], frame, true));
    }
    // Each branch is evaluated once, when an element first chooses it.
    std::array<std::optional<Value>, 2> branches;
    const ArrayValue& deciding = condition->as_array();
    std::vector<Value> out;
    out.reserve(deciding.values.size());
    for (std::size_t p = 0; p < deciding.values.size(); ++p) {
        const auto chosen = value_to_condition(deciding.values[p]);
        if (!chosen) {
            out.push_back(Value::error(chosen.error()));
            continue;
        }
        const std::size_t b = *chosen ? 0 : 1;
        if (b == 1 && args.size() < 3) {
            out.push_back(Value::boolean(false));
            continue;
        }
        if (!branches[b]) {
            EvalResult r = evaluate_chosen_argument(args[b + 1], frame, true);
            if (!r) return r;
            branches[b] = std::move(*r);
        }
        out.push_back(zero_for_empty(element_for(*branches[b], p)));
    }
    return shaped_like(deciding, std::move(out));
}

EvalResult ifs(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() % 2 != 0) return std::unexpected(ErrorKind::Value);
    const auto values = read_all(frame, args);
    if (!values) return std::unexpected(values.error());
    const std::vector<Value>& v = *values;
    const Value* deciding = nullptr;
    for (std::size_t i = 0; i < v.size() && !deciding; i += 2)
        if (v[i].is_array()) deciding = &v[i];
    if (!deciding) {
        for (std::size_t i = 0; i < v.size(); i += 2) {
            const auto c = value_to_condition(v[i]);
            if (!c) return std::unexpected(c.error());
            if (*c) return zero_for_empty(v[i + 1]);
        }
        return std::unexpected(ErrorKind::NA);
    }
    const ArrayValue& shape = deciding->as_array();
    std::vector<Value> out;
    out.reserve(shape.values.size());
    for (std::size_t p = 0; p < shape.values.size(); ++p) {
        Value picked = Value::error(ErrorKind::NA);
        for (std::size_t i = 0; i < v.size(); i += 2) {
            const auto c = value_to_condition(element_for(v[i], p));
            if (!c) {
                picked = Value::error(c.error());
                break;
            }
            if (*c) {
                picked = zero_for_empty(element_for(v[i + 1], p));
                break;
            }
        }
        out.push_back(std::move(picked));
    }
    return shaped_like(shape, std::move(out));
}

EvalResult switch_(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult expression = evaluate_argument(args[0], frame);
    if (!expression) return expression;
    const std::size_t pairs = (args.size() - 1) / 2;
    const bool has_default = (args.size() - 1) % 2 == 1;
    // Each case and result is read once, when first needed: an array expression visits them
    // for every element, and a range re-read per element would cost its size each time.
    std::vector<std::optional<EvalResult>> read(args.size());
    auto value_of = [&](std::size_t i) -> const EvalResult& {
        if (!read[i]) read[i] = evaluate_argument(args[i], frame);
        return *read[i];
    };
    if (!expression->is_array()) {
        // A scalar expression's result is the chosen value whole, errors as failures.
        for (std::size_t i = 0; i < pairs; ++i) {
            const EvalResult& c = value_of(1 + 2 * i);
            if (!c) return c;
            const auto order = compare_values(*expression, *c);
            if (!order) return std::unexpected(order.error());
            if (*order == Order::Equal) return value_of(2 + 2 * i);
        }
        if (!has_default) return std::unexpected(ErrorKind::NA);
        return value_of(args.size() - 1);
    }
    // The value of one element and position p; a read failure ends the whole call.
    auto decide = [&](const Value& e, std::size_t p) -> EvalResult {
        for (std::size_t i = 0; i < pairs; ++i) {
            const EvalResult& c = value_of(1 + 2 * i);
            if (!c) return c;
            const auto order = compare_values(e, element_for(*c, p));
            if (!order) return Value::error(order.error());
            if (*order != Order::Equal) continue;
            const EvalResult& r = value_of(2 + 2 * i);
            if (!r) return r;
            return element_for(*r, p);
        }
        if (!has_default) return Value::error(ErrorKind::NA);
        const EvalResult& r = value_of(args.size() - 1);
        if (!r) return r;
        return element_for(*r, p);
    };
    const ArrayValue& deciding = expression->as_array();
    std::vector<Value> out;
    out.reserve(deciding.values.size());
    for (std::size_t p = 0; p < deciding.values.size(); ++p) {
        EvalResult r = decide(deciding.values[p], p);
        if (!r) return r;
        out.push_back(std::move(*r));
    }
    return shaped_like(deciding, std::move(out));
}

EvalResult iferror(const EvalFrame& frame, std::span<const Arg> args) {
    return on_error(frame, args, [](ErrorKind) { return true; });
}

EvalResult ifna(const EvalFrame& frame, std::span<const Arg> args) {
    return on_error(frame, args, [](ErrorKind k) { return k == ErrorKind::NA; });
}

}  // namespace belvo::calc::logical
