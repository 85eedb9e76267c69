// The conditionals: IF, IFS, SWITCH, IFERROR and IFNA. Given an array where one value is
// wanted (IF's condition, IFS's conditions, SWITCH's expression, IFERROR's and IFNA's value),
// each works element by element over the shape the array arguments broadcast to, as the
// operators broadcast: a single row or column stretches, and a position outside an array
// gives #N/A.
// IF evaluates only the branches its condition chooses, so an unchosen branch costs nothing
// and its errors never surface.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/logical/handlers.hpp"

namespace belvo::calc::logical {

namespace {

Value zero_for_empty(Value v) {
    return v.is_empty() ? Value::number(0) : v;
}

EvalResult zero_for_empty(EvalResult r) {
    if (r && r->is_empty()) return Value::number(0);
    return r;
}

PlaceResult zero_for_empty(PlaceResult r) {
    r.value = zero_for_empty(std::move(r.value));
    return r;
}

// A chosen argument's value, with its place when it is a reference.
PlaceResult chosen_result(const Arg& arg, EvalResult value) {
    return {std::move(value), argument_place(arg)};
}

// Every argument's value, in order; the first failure is the result.
Expected<std::vector<Value>, ErrorKind> read_all(const EvalFrame& frame,
                                                 std::span<const Arg> args) {
    std::vector<Value> out;
    out.reserve(args.size());
    for (const Arg& arg : args) {
        EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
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
    BroadcastGrid grid;
    grid.take(*v);
    grid.take(*fallback);
    if (grid.too_large()) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(grid.size());
    for (std::size_t p = 0; p < grid.size(); ++p) {
        Value e = grid.at(*v, p);
        out.push_back(e.is_error() && caught(e.as_error()) ? grid.at(*fallback, p) : std::move(e));
    }
    return grid.shaped(std::move(out));
}

}  // namespace

PlaceResult if_place(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult condition = evaluate_chosen_argument(args[0], frame);
    if (!condition) return condition;
    if (!condition->is_array()) {
        const auto chosen = BELVO_TRY(value_to_bool(*condition, kConditionRule));
        if (chosen) return zero_for_empty(evaluate_chosen_place(args[1], frame));
        if (args.size() < 3) return Value::boolean(false);
        return zero_for_empty(evaluate_chosen_place(args[2], frame));
    }
    // Each branch some element chooses is evaluated once; the shape is then the condition's
    // broadcast with those branches.
    const ArrayValue& deciding = condition->as_array();
    std::array<bool, 2> wanted{false, false};
    for (const Value& e : deciding.values)
        if (const auto chosen = value_to_bool(e, kConditionRule)) wanted[*chosen ? 0 : 1] = true;
    std::array<std::optional<Value>, 2> branches;
    BroadcastGrid grid;
    grid.take(*condition);
    for (std::size_t b = 0; b < 2; ++b) {
        if (!wanted[b] || b + 1 >= args.size()) continue;
        EvalResult r = evaluate_chosen_argument(args[b + 1], frame);
        if (!r) return r;
        grid.take(*r);
        branches[b] = std::move(*r);
    }
    if (grid.too_large()) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(grid.size());
    for (std::size_t p = 0; p < grid.size(); ++p) {
        const auto chosen = value_to_bool(grid.at(*condition, p), kConditionRule);
        if (!chosen) {
            out.push_back(Value::error(chosen.error()));
            continue;
        }
        const std::size_t b = *chosen ? 0 : 1;
        if (!branches[b]) {
            out.push_back(Value::boolean(false));  // FALSE without a third argument
            continue;
        }
        out.push_back(zero_for_empty(grid.at(*branches[b], p)));
    }
    return grid.shaped(std::move(out));
}

PlaceResult ifs_place(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() % 2 != 0) return std::unexpected(ErrorKind::Value);
    const auto values = BELVO_TRY(read_all(frame, args));
    const std::vector<Value>& v = values;
    const bool lifts = std::ranges::any_of(
        v, [&](const Value& x) { return x.is_array() && (&x - v.data()) % 2 == 0; });
    if (!lifts) {
        for (std::size_t i = 0; i < v.size(); i += 2) {
            const auto c = BELVO_TRY(value_to_bool(v[i], kConditionRule));
            if (c) return zero_for_empty(chosen_result(args[i + 1], v[i + 1]));
        }
        return std::unexpected(ErrorKind::NA);
    }
    BroadcastGrid grid;
    for (const Value& x : v)
        grid.take(x);
    if (grid.too_large()) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(grid.size());
    for (std::size_t p = 0; p < grid.size(); ++p) {
        Value picked = Value::error(ErrorKind::NA);
        for (std::size_t i = 0; i < v.size(); i += 2) {
            const auto c = value_to_bool(grid.at(v[i], p), kConditionRule);
            if (!c) {
                picked = Value::error(c.error());
                break;
            }
            if (*c) {
                picked = zero_for_empty(grid.at(v[i + 1], p));
                break;
            }
        }
        out.push_back(std::move(picked));
    }
    return grid.shaped(std::move(out));
}

PlaceResult switch_place(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult expression = evaluate_argument(args[0], frame);
    if (!expression) return expression;
    const std::size_t pairs = (args.size() - 1) / 2;
    const bool has_default = (args.size() - 1) % 2 == 1;
    if (!expression->is_array()) {
        // A scalar expression's result is the chosen value whole, errors as failures; only
        // the cases up to the match are read. A case of several values lifts the call as an
        // array expression does (the cases before it matched nothing).
        bool lifts = false;
        for (std::size_t i = 0; i < pairs && !lifts; ++i) {
            EvalResult c = evaluate_argument(args[1 + 2 * i], frame);
            if (!c) return c;
            if (c->is_array() && c->as_array().values.size() == 1) {
                Value only = c->as_array().values.front();
                c = std::move(only);
            }
            if ((lifts = c->is_array())) break;
            const auto order = BELVO_TRY(compare_values(*expression, *c));
            if (order == Order::Equal) {
                const Arg& result = args[2 + 2 * i];
                return chosen_result(result, evaluate_argument(result, frame));
            }
        }
        if (!lifts) {
            if (!has_default) return std::unexpected(ErrorKind::NA);
            return chosen_result(args.back(), evaluate_argument(args.back(), frame));
        }
    }
    // Each case and result is read once, however many elements look at it: a range read
    // again per element would cost its size each time.
    auto values = BELVO_TRY(read_all(frame, args.subspan(1)));
    const std::vector<Value>& v = values;
    BroadcastGrid grid;
    grid.take(*expression);
    for (const Value& x : v)
        grid.take(x);
    if (grid.too_large()) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(grid.size());
    for (std::size_t p = 0; p < grid.size(); ++p) {
        const Value e = grid.at(*expression, p);
        Value picked = has_default ? grid.at(v.back(), p) : Value::error(ErrorKind::NA);
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto order = compare_values(e, grid.at(v[2 * i], p));
            if (!order) {
                picked = Value::error(order.error());
                break;
            }
            if (*order == Order::Equal) {
                picked = grid.at(v[2 * i + 1], p);
                break;
            }
        }
        out.push_back(std::move(picked));
    }
    return grid.shaped(std::move(out));
}

EvalResult if_(const EvalFrame& frame, std::span<const Arg> args) {
    return if_place(frame, args).value;
}

EvalResult ifs(const EvalFrame& frame, std::span<const Arg> args) {
    return ifs_place(frame, args).value;
}

EvalResult switch_(const EvalFrame& frame, std::span<const Arg> args) {
    return switch_place(frame, args).value;
}

EvalResult iferror(const EvalFrame& frame, std::span<const Arg> args) {
    return on_error(frame, args, [](ErrorKind) { return true; });
}

EvalResult ifna(const EvalFrame& frame, std::span<const Arg> args) {
    return on_error(frame, args, [](ErrorKind k) { return k == ErrorKind::NA; });
}

}  // namespace belvo::calc::logical
