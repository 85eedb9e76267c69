// Numbers to and from the digits of radix 2, 8 and 16 in ten-digit two's complement, and the
// bitwise functions on 48-bit whole numbers.
#include <cmath>
#include <cstdint>
#include <string>

#include "calc/args.hpp"
#include "calc/functions/engineering/handlers.hpp"
#include "calc/functions/engineering/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::engineering {

namespace {

struct Radix {
    int base;
    int width;  // of the two's complement that ten digits hold
    std::int64_t low;
    std::int64_t high;
};

// Indexed by Base; the decimal entry is never read.
constexpr Radix kRadixes[] = {
    {10, 0, 0, 0},
    {2, 10, -512, 511},
    {8, 30, -(std::int64_t{1} << 29), (std::int64_t{1} << 29) - 1},
    {16, 40, -(std::int64_t{1} << 39), (std::int64_t{1} << 39) - 1},
};

const Radix& radix_of(Base base) {
    return kRadixes[static_cast<std::size_t>(base)];
}

constexpr std::int64_t kMaxDigits = 10;
constexpr double kBitLimit = 281474976710656.0;  // 2^48

EvalResult fail(ErrorKind kind) {
    return std::unexpected(kind);
}

int digit_worth(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

Expected<std::int64_t, ErrorKind> parse_radix_digits(std::string_view text, const Radix& r) {
    text = trim_white_space(text);
    if (text.empty() || std::ssize(text) > kMaxDigits) return std::unexpected(ErrorKind::Num);
    std::int64_t v = 0;
    for (const char c : text) {
        const int worth = digit_worth(c);
        if (worth >= r.base) return std::unexpected(ErrorKind::Num);
        v = v * r.base + worth;
    }
    if (std::ssize(text) == kMaxDigits && digit_worth(text.front()) >= r.base / 2)
        v -= std::int64_t{1} << r.width;
    return v;
}

std::string format_radix_digits(std::uint64_t v, const Radix& r) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[64];
    int at = 64;
    do {
        buf[--at] = kDigits[v % static_cast<std::uint64_t>(r.base)];
        v /= static_cast<std::uint64_t>(r.base);
    } while (v != 0);
    return std::string(buf + at, buf + 64);
}

// The digits of v in the target radix: a negative value as its ten-digit two's complement
// (a places argument is then not read), else padded to the places argument when there is one.
EvalResult write_in_radix(const EvalFrame& frame, std::span<const Arg> args, std::int64_t v,
                          const Radix& to) {
    if (v < to.low || v > to.high) return fail(ErrorKind::Num);
    if (v < 0)
        return Value::text(
            format_radix_digits(static_cast<std::uint64_t>(v + (std::int64_t{1} << to.width)), to));
    std::string digits = format_radix_digits(static_cast<std::uint64_t>(v), to);
    if (args.size() < 2) return Value::text(digits);
    const auto places_arg = BELVO_TRY(number_arg(frame, args[1]));
    const double places = std::trunc(places_arg);
    if (places < 1 || places > kMaxDigits || places < static_cast<double>(digits.size()))
        return fail(ErrorKind::Num);
    digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
    return Value::text(digits);
}

EvalResult decimal_to_radix(const EvalFrame& frame, std::span<const Arg> args, const Radix& to) {
    if (const auto refused = refuse_logical_arguments(frame, args)) return fail(*refused);
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const double v = std::trunc(x);
    if (v < static_cast<double>(to.low) || v > static_cast<double>(to.high))
        return fail(ErrorKind::Num);
    return write_in_radix(frame, args, static_cast<std::int64_t>(v), to);
}

Expected<std::int64_t, ErrorKind> read_radix(const EvalFrame& frame, std::span<const Arg> args,
                                             const Radix& from) {
    if (const auto refused = refuse_logical_arguments(frame, args))
        return std::unexpected(*refused);
    const auto text = BELVO_TRY(text_arg(frame, args[0]));
    return parse_radix_digits(text, from);
}

// A whole number from 0 to 2^48 - 1.
Expected<std::uint64_t, ErrorKind> bit_operand(const EvalFrame& frame, const Arg& arg) {
    const auto x = BELVO_TRY(number_arg(frame, arg));
    if (x != std::trunc(x) || x < 0 || x >= kBitLimit) return std::unexpected(ErrorKind::Num);
    return static_cast<std::uint64_t>(x);
}

template <class Op>
EvalResult bitwise(const EvalFrame& frame, std::span<const Arg> args, Op op) {
    const auto a = BELVO_TRY(bit_operand(frame, args[0]));
    const auto b = BELVO_TRY(bit_operand(frame, args[1]));
    return Value::number(static_cast<double>(op(a, b)));
}

}  // namespace

EvalResult convert_radix(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const auto from = static_cast<Base>(variant >> 2);
    const auto to = static_cast<Base>(variant & 3);
    if (from == Base::Decimal) return decimal_to_radix(frame, args, radix_of(to));
    const auto v = BELVO_TRY(read_radix(frame, args, radix_of(from)));
    if (to == Base::Decimal) return Value::number(static_cast<double>(v));
    return write_in_radix(frame, args, v, radix_of(to));
}

EvalResult bitand_(const EvalFrame& frame, std::span<const Arg> args) {
    return bitwise(frame, args, [](std::uint64_t a, std::uint64_t b) { return a & b; });
}
EvalResult bitor_(const EvalFrame& frame, std::span<const Arg> args) {
    return bitwise(frame, args, [](std::uint64_t a, std::uint64_t b) { return a | b; });
}
EvalResult bitxor_(const EvalFrame& frame, std::span<const Arg> args) {
    return bitwise(frame, args, [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
}
// Shifts n left by s places, or right by -s places when s is negative; beyond 63 places a
// right shift leaves 0 and a left shift of anything but 0 overflows.
EvalResult shift(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    bool right = static_cast<Shift>(variant) == Shift::Right;
    const auto n = BELVO_TRY(bit_operand(frame, args[0]));
    const auto s = BELVO_TRY(number_arg(frame, args[1]));
    if (s != std::trunc(s)) return fail(ErrorKind::Num);
    if (s < 0) right = !right;
    const double places = std::abs(s);
    if (right) {
        if (places >= 64) return Value::number(0);
        return Value::number(static_cast<double>(n >> static_cast<int>(places)));
    }
    if (n == 0) return Value::number(0);
    if (places >= 64) return fail(ErrorKind::Num);
    const double product = std::ldexp(static_cast<double>(n), static_cast<int>(places));
    if (product >= kBitLimit) return fail(ErrorKind::Num);
    return Value::number(product);
}

}  // namespace belvo::calc::engineering
