// Lengths, pieces, repetition and joining. Positions are UTF-16 units, found by walking the
// UTF-8 bytes; nothing is decoded. A piece cut inside a surrogate pair leaves the pair out.
#include <algorithm>
#include <cstring>

#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"

namespace belvo::calc::text {

namespace {

// Whether two texts hold the same bytes, compared a block at a time at memcmp's speed, so
// that what is read up to the first difference can be weighed (count_compared_exact).
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    constexpr std::size_t kBlock = 1024;
    std::size_t read = 0;
    bool same = true;
    while (same && read < a.size()) {
        const std::size_t n = std::min(kBlock, a.size() - read);
        same = std::memcmp(a.data() + read, b.data() + read, n) == 0;
        read += n;
    }
    count_compared_exact(read);
    return same;
}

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
// `take` while `take` says go on, with its units where a text value keeps them; whether it
// still does. An Error value stops with its kind.
template <class Take>
Expected<bool, ErrorKind> each_text(const Value& v, Take&& take) {
    const std::span<const Value> values =
        v.is_array() ? std::span<const Value>(v.as_array().values) : std::span(&v, 1);
    for (const Value& e : values) {
        if (e.is_text()) {
            if (!take(e.as_text(), e.text_units())) return false;
            continue;
        }
        if (e.is_error()) return std::unexpected(e.as_error());
        if (e.is_array()) return std::unexpected(ErrorKind::Value);
        const auto t = BELVO_TRY(value_to_text(e));
        if (!take(t)) return false;
    }
    return true;
}

}  // namespace

EvalResult len(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    return Value::number(static_cast<double>(s.units()));
}

EvalResult left(const EvalFrame& frame, std::span<const Arg> args) {
    const auto tc = BELVO_TRY(text_and_count(frame, args));
    return Value::text(tc.text.view().substr(0, floor_offset(tc.text, tc.count)));
}

EvalResult right(const EvalFrame& frame, std::span<const Arg> args) {
    const auto tc = BELVO_TRY(text_and_count(frame, args));
    const std::string_view s = tc.text.view();
    const std::size_t length = tc.text.units();
    if (tc.count >= static_cast<double>(length)) return Value::text(s);
    return Value::text(s.substr(ceil_offset(tc.text, static_cast<double>(length) - tc.count)));
}

EvalResult mid(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto start = BELVO_TRY(count_arg(frame, args[1]));
    const auto n = BELVO_TRY(count_arg(frame, args[2]));
    if (start < 1 || n < 0) return std::unexpected(ErrorKind::Value);
    const std::size_t from = ceil_offset(s, start - 1);
    const std::size_t to = floor_offset(s, start - 1 + n);
    return Value::text(to > from ? s.view().substr(from, to - from) : std::string_view());
}

EvalResult rept(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto times = BELVO_TRY(count_arg(frame, args[1]));
    if (times < 0) return std::unexpected(ErrorKind::Value);
    TextJoin out;
    out.append_repeated(s.view(), s.units(), times);
    return out.take();
}

EvalResult exact(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto b = BELVO_TRY(TextArg::read(frame, args[1]));
    return Value::boolean(same_bytes(a.view(), b.view()));
}

EvalResult concatenate(const EvalFrame& frame, std::span<const Arg> args) {
    TextJoin out;
    for (const Arg& arg : args) {
        const auto s = BELVO_TRY(TextArg::read(frame, arg));
        if (!out.append(s.view(), s.units())) break;
    }
    return out.take();
}

EvalResult concat(const EvalFrame& frame, std::span<const Arg> args) {
    TextJoin out;
    const auto take = [&](std::string_view t, auto... units) { return out.append(t, units...); };
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        const auto more = BELVO_TRY(each_text(*v, take));
        if (!more) break;
    }
    return out.take();
}

EvalResult textjoin(const EvalFrame& frame, std::span<const Arg> args) {
    const auto delimiter = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto ignore = BELVO_TRY(number_arg(frame, args[1]));
    const bool ignore_empty = ignore != 0;
    const std::string_view between = delimiter.view();
    const std::size_t between_units = delimiter.units();
    TextJoin out;
    bool first = true;
    const auto take = [&, ignore_empty](std::string_view t, auto... units) {
        if (ignore_empty && t.empty()) return true;
        if (!first && !out.append(between, between_units)) return false;
        first = false;
        return out.append(t, units...);
    };
    for (const Arg& arg : args.subspan(2)) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        const auto more = BELVO_TRY(each_text(*v, take));
        if (!more) break;
    }
    return out.take();
}

}  // namespace belvo::calc::text
