// Numbers to and from Roman numerals and the digits of a radix.
#include <algorithm>
#include <cmath>
#include <string>

#include "calc/coerce.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::math {

namespace {

// The units of the four decimal places at even indexes, their halves at odd ones.
constexpr char kLetters[] = {'M', 'D', 'C', 'L', 'X', 'V', 'I'};
// Runs parallel to kLetters, largest first; both must keep the same order and length, as roman and
// roman_value use one index for the two.
constexpr int kValues[] = {1000, 500, 100, 50, 10, 5, 1};
// Whole numbers up to this bound are exact in a double, so the digit steps in base and decimal
// lose nothing.
constexpr double kWholeLimit = 9007199254740992.0;  // 2^53

EvalResult fail(ErrorKind kind) {
    return std::unexpected(kind);
}

// The value of a Roman letter and its step (how many fit before the next letter), or 0.
int roman_value(char c, int& step) {
    // An unknown letter leaves step as it was.
    for (int i = 0; i < 7; ++i)
        if (kLetters[i] == c) {
            step = i % 2 == 0 ? 5 : 2;
            return kValues[i];
        }
    return 0;
}

// A number argument is turned into its text, so DECIMAL(101, 2) reads the digits 101 and gives 5.
Expected<std::string, ErrorKind> text_of(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    return value_to_text(*v);
}

}  // namespace

EvalResult roman(const EvalFrame& frame, std::span<const Arg> args) {
    const auto number = BELVO_TRY(number_arg(frame, args[0]));
    const auto form_arg = BELVO_TRY(optional_number_arg(frame, args, 1, 0, Fallback::IfAbsent));
    const double form = std::trunc(form_arg);
    const double whole = std::trunc(number);
    if (whole < 0 || whole > 3999 || form < 0 || form > 4) return fail(ErrorKind::Value);
    int v = static_cast<int>(whole);
    const int f = static_cast<int>(form);
    std::string out;
    for (int place = 0; place < 4; ++place) {
        int i = 2 * place;
        // The cap of 3999 keeps the thousands digit at 3 or less, so the lookups at i - 1 and i -
        // 2 never run for i = 0. A value of 0 adds no letters and gives empty text.
        const int d = v / kValues[i];
        if (d % 5 == 4) {
            // A subtractive pair; the shorter forms take smaller subtrahends while the pair
            // still fits the value.
            const int j = d == 4 ? i - 1 : i - 2;
            // For 499, form 0 writes CD, XC and IX. Form 4 moves the subtrahend from C through L,
            // X and V to I, since 500 - 1 = 499 still fits, and writes just ID.
            for (int tries = 0; place < 3 && tries < f && i < 6; ++tries) {
                if (kValues[j] - kValues[i + 1] > v) break;
                ++i;
            }
            out += kLetters[i];
            out += kLetters[j];
            v += kValues[i] - kValues[j];
        } else {
            if (d > 4) out += kLetters[i - 1];
            out.append(static_cast<std::size_t>(d % 5), kLetters[i]);
            v -= d * kValues[i];
        }
    }
    return Value::text(out);
}

EvalResult arabic(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_of(frame, args[0]));
    std::string_view s = trim_white_space(text);
    const bool negative = s.starts_with('-');
    if (negative) s = trim_white_space(s.substr(1));
    if (s.empty()) return fail(ErrorKind::Value);
    std::string upper(s);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int total = 0;
    // The most that the remaining letters may still add; it shrinks with each letter and so
    // enforces their order and repetition.
    int allowance = 3999;
    for (std::size_t i = 0; i < upper.size();) {
        int step = 0;
        int next_step = 0;
        const int value = roman_value(upper[i], step);
        // The -1 marks the end of the text, so the last letter takes the additive branch.
        const int next = i + 1 < upper.size() ? roman_value(upper[i + 1], next_step) : -1;
        if (value == 0 || next == 0) return fail(ErrorKind::Value);
        if (value >= next) {
            allowance %= value * step;
            if (allowance < value) return fail(ErrorKind::Value);
            allowance -= value;
            total += value;
            ++i;
        } else {
            // Pairs such as VX, LC and DM are refused, as the difference equals the smaller letter
            // itself.
            if (next == 2 * value || allowance < next - value) return fail(ErrorKind::Value);
            total += next - value;
            // Only values below the subtracted letter may follow: after IX nothing may, so IXI
            // fails.
            allowance = value - 1;
            i += 2;
        }
    }
    return Value::number(negative ? -total : total);
}

EvalResult base(const EvalFrame& frame, std::span<const Arg> args) {
    const auto nr = BELVO_TRY(read_numbers<2>(frame, args));
    double n = std::trunc(nr[0]);
    const double radix = std::trunc(nr[1]);
    if (n < 0 || n >= kWholeLimit || radix < 2 || radix > 36) return fail(ErrorKind::Num);
    // Read only after the tests above.
    const auto length_arg = BELVO_TRY(optional_number_arg(frame, args, 2, 0, Fallback::IfAbsent));
    const double min_length = std::trunc(length_arg);
    if (min_length < 0 || min_length > 255) return fail(ErrorKind::Num);
    std::string digits;
    // Digits come out lowest first, and the test after the append makes 0 give one digit. For 255
    // in radix 16, the digit F is added, n becomes 15, and a second F ends the loop.
    for (;;) {
        const int d = static_cast<int>(std::fmod(n, radix));
        digits += static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        if (n < radix) break;
        n = std::floor(n / radix);
    }
    // Padding goes on before the reversal and so ends up in front: BASE(5, 2, 8) is 00000101.
    if (digits.size() < static_cast<std::size_t>(min_length))
        digits.append(static_cast<std::size_t>(min_length) - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    return Value::text(digits);
}

EvalResult decimal(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_of(frame, args[0]));
    const auto r = BELVO_TRY(number_arg(frame, args[1]));
    const double radix = std::trunc(r);
    if (radix < 2 || radix > 36) return fail(ErrorKind::Num);
    const std::string_view s = trim_white_space(text);
    if (s.empty() || s.front() == '+' || s.front() == '-') return fail(ErrorKind::Num);
    double total = 0;
    for (const char c : s) {
        // 36 is above the largest digit of any radix, so a character that is no digit or letter
        // fails the test below.
        int worth = 36;
        if (c >= '0' && c <= '9') worth = c - '0';
        if (c >= 'A' && c <= 'Z') worth = c - 'A' + 10;
        if (c >= 'a' && c <= 'z') worth = c - 'a' + 10;
        if (worth >= radix) return fail(ErrorKind::Num);
        // Each digit shifts the total by one place: FF in radix 16 goes from 15 to 15 x 16 + 15 =
        // 255.
        total = total * radix + worth;
        if (total >= kWholeLimit) return fail(ErrorKind::Num);
    }
    return Value::number(total);
}

}  // namespace belvo::calc::math
