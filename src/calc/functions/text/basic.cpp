// Lengths, pieces, repetition and joining. Positions are UTF-16 units, found by walking the
// UTF-8 bytes; nothing is decoded. A piece cut inside a surrogate pair leaves the pair out.
#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"

namespace belvo::calc::text {

namespace {

// LEFT and RIGHT: the text, then the optional count (1 when not written).
struct TextAndCount {
    TextArg text;
    double count;
};

Expected<TextAndCount, ErrorKind> text_and_count(const EvalFrame& frame,
                                                 std::span<const Arg> args) {
    auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    double n = 1;
    if (args.size() == 2) {
        const auto c = BELVO_TRY(count_arg(frame, args[1]));
        n = c;
    }
    if (n < 0) return std::unexpected(ErrorKind::Value);
    return TextAndCount{std::move(s), n};
}

// Hands the text of one CONCAT/TEXTJOIN argument value, or of each element of an array, to
// `take`; an Error value stops with its kind.
template <class Take>
Expected<void, ErrorKind> each_text(const Value& v, Take&& take) {
    if (v.is_array()) {
        for (const Value& e : v.as_array().values) {
            if (e.is_error()) return std::unexpected(e.as_error());
            if (e.is_array()) return std::unexpected(ErrorKind::Value);
            if (e.is_text()) {
                take(e.as_text());
            } else {
                const auto t = BELVO_TRY(value_to_text(e));
                take(t);
            }
        }
        return {};
    }
    if (v.is_text()) {
        take(v.as_text());
        return {};
    }
    const auto t = BELVO_TRY(value_to_text(v));
    take(t);
    return {};
}

}  // namespace

EvalResult len(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    return Value::number(static_cast<double>(s.units()));
}

EvalResult left(const EvalFrame& frame, std::span<const Arg> args) {
    const auto tc = BELVO_TRY(text_and_count(frame, args));
    const std::string_view s = tc.text.view();
    return Value::text(s.substr(0, utf16_floor_offset(s, units_within(s, tc.count))));
}

EvalResult right(const EvalFrame& frame, std::span<const Arg> args) {
    const auto tc = BELVO_TRY(text_and_count(frame, args));
    const std::string_view s = tc.text.view();
    const std::size_t length = tc.text.units();
    if (tc.count >= static_cast<double>(length)) return Value::text(s);
    return Value::text(s.substr(utf16_ceil_offset(s, length - static_cast<std::size_t>(tc.count))));
}

EvalResult mid(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto start = BELVO_TRY(count_arg(frame, args[1]));
    const auto n = BELVO_TRY(count_arg(frame, args[2]));
    if (start < 1 || n < 0) return std::unexpected(ErrorKind::Value);
    const std::string_view text = s.view();
    const std::size_t from = utf16_ceil_offset(text, units_within(text, start - 1));
    const std::size_t to = utf16_floor_offset(text, units_within(text, start - 1 + n));
    return Value::text(to > from ? text.substr(from, to - from) : std::string_view());
}

EvalResult rept(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(text_arg(frame, args[0]));
    const auto times = BELVO_TRY(count_arg(frame, args[1]));
    if (times < 0) return std::unexpected(ErrorKind::Value);
    if (s.empty()) return Value::text("");
    if (times * static_cast<double>(utf16_length(s)) > static_cast<double>(kMaxCellChars))
        return std::unexpected(ErrorKind::Value);
    const auto k = static_cast<std::size_t>(times);
    std::string out;
    out.reserve(s.size() * k);
    for (std::size_t i = 0; i < k; ++i)
        out += s;
    return Value::text(out);
}

EvalResult exact(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(text_arg(frame, args[0]));
    const auto b = BELVO_TRY(text_arg(frame, args[1]));
    return Value::boolean(a == b);
}

EvalResult concatenate(const EvalFrame& frame, std::span<const Arg> args) {
    std::string out;
    for (const Arg& arg : args) {
        const auto s = BELVO_TRY(text_arg(frame, arg));
        if (out.size() + s.size() > kMaxTextResultBytes) return std::unexpected(ErrorKind::Value);
        out += s;
    }
    return Value::text(out);
}

EvalResult concat(const EvalFrame& frame, std::span<const Arg> args) {
    std::string out;
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        BELVO_CHECK(each_text(*v, [&](std::string_view t) { out += t; }));
    }
    return Value::text(out);
}

EvalResult textjoin(const EvalFrame& frame, std::span<const Arg> args) {
    const auto delimiter = BELVO_TRY(text_arg(frame, args[0]));
    const auto ignore = BELVO_TRY(number_arg(frame, args[1]));
    const bool ignore_empty = ignore != 0;
    std::string out;
    bool first = true;
    bool too_long = false;
    const auto take = [&](std::string_view t) {
        if (too_long || (ignore_empty && t.empty())) return;
        if (!first) out += delimiter;
        first = false;
        out += t;
        too_long = too_long || out.size() > kMaxTextResultBytes;
    };
    for (const Arg& arg : args.subspan(2)) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        BELVO_CHECK(each_text(*v, take));
        if (too_long) return std::unexpected(ErrorKind::Value);
    }
    return Value::text(out);
}

}  // namespace belvo::calc::text
