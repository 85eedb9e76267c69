// AND, OR, XOR and NOT over conditions, and the constants TRUE and FALSE.
#include <cmath>

#include "calc/args.hpp"
#include "calc/functions/logical/handlers.hpp"

namespace belvo::calc::logical {

namespace {

// AND, OR and XOR share one path: connective counts the entries and the true ones into a Tally,
// then a small test on the two counts gives the boolean. The arguments are read in order, and the
// first failure ends the count and becomes the result; a true or false entry never ends it early.
// NOT takes its one argument through bool_arg under kConditionRule instead, and the two constants
// read nothing.
struct Tally {
    std::size_t entries = 0;
    std::size_t trues = 0;
};

// Counts the logical entries of all arguments: numbers and booleans count, Empty and text
// inside arrays are skipped, text given directly is #VALUE!; nothing to count is #VALUE!.
Expected<Tally, ErrorKind> tally_logicals(const EvalFrame& frame, std::span<const Arg> args) {
    Tally t;
    auto add = [&](const Value& v, bool direct) -> Expected<void, ErrorKind> {
        switch (v.tag()) {
            case ValueTag::Number:
                // Checked before counting, since NaN != 0 holds and would count as true.
                if (!std::isfinite(v.as_number())) return std::unexpected(ErrorKind::Num);
                ++t.entries;
                t.trues += v.as_number() != 0 ? 1 : 0;
                break;
            case ValueTag::Bool:
                ++t.entries;
                t.trues += v.as_bool() ? 1 : 0;
                break;
            case ValueTag::Text:
                if (direct) return std::unexpected(ErrorKind::Value);
                break;
            case ValueTag::Empty:
                break;
            case ValueTag::Error:
                return std::unexpected(v.as_error());
            // Only an array nested in another gets here, as the loop below unpacks the outer one.
            case ValueTag::Array:
                return std::unexpected(ErrorKind::Value);
        }
        return {};
    };
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        if (!v->is_array()) {
            BELVO_CHECK(add(*v, true));
            continue;
        }
        for (const Value& e : v->as_array().values)
            BELVO_CHECK(add(e, false));
    }
    if (t.entries == 0) return std::unexpected(ErrorKind::Value);
    return t;
}

template <class Decide>
EvalResult connective(const EvalFrame& frame, std::span<const Arg> args, Decide decide) {
    const auto t = BELVO_TRY(tally_logicals(frame, args));
    return Value::boolean(decide(t));
}

}  // namespace

EvalResult and_(const EvalFrame& frame, std::span<const Arg> args) {
    // Zero entries would satisfy this too; tally_logicals has already refused them.
    return connective(frame, args, [](const Tally& t) { return t.trues == t.entries; });
}

EvalResult or_(const EvalFrame& frame, std::span<const Arg> args) {
    return connective(frame, args, [](const Tally& t) { return t.trues > 0; });
}

EvalResult xor_(const EvalFrame& frame, std::span<const Arg> args) {
    // TRUE, TRUE, TRUE gives 3 % 2 = 1 and so TRUE; TRUE, TRUE, FALSE gives 0 and FALSE.
    return connective(frame, args, [](const Tally& t) { return t.trues % 2 == 1; });
}

EvalResult not_(const EvalFrame& frame, std::span<const Arg> args) {
    // args[0] exists because the NOT row asks for exactly one argument.
    const auto c = BELVO_TRY(bool_arg(frame, args[0], kConditionRule));
    return Value::boolean(!c);
}

EvalResult true_(const EvalFrame&, std::span<const Arg>) {
    return Value::boolean(true);
}

EvalResult false_(const EvalFrame&, std::span<const Arg>) {
    return Value::boolean(false);
}

}  // namespace belvo::calc::logical
