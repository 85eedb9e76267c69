// Complex numbers written as text (3+4i, -2.5j): read, computed in doubles, written back.
#include <cmath>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/engineering/handlers.hpp"
#include "calc/functions/engineering/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::engineering {

namespace {

// None marks a plain real number such as 5, which takes on whatever letter the other arguments
// carry. When no argument has a letter the result is written with i, because only J selects j.
enum class Suffix : std::uint8_t { None, I, J };

struct Complex {
    double re = 0;
    double im = 0;
};

// Keeps the letter beside the value, so that a result can be written back in the notation its
// argument used.
struct ComplexArg {
    Complex z;
    Suffix suffix = Suffix::None;
};

EvalResult fail(ErrorKind kind) {
    return std::unexpected(kind);
}

Complex operator+(Complex a, Complex b) {
    return {a.re + b.re, a.im + b.im};
}
Complex operator-(Complex a, Complex b) {
    return {a.re - b.re, a.im - b.im};
}
// Multiplied out with i*i = -1: (3+4i)*(1+2i) has real part 3-8 = -5 and imaginary part 6+4 = 10.
Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// The squared magnitude, with no square root: 3+4i gives 25. Squaring leaves the double range
// early, so a nonzero w near 1e-200 gives 0. Callers that divide test this for 0 first, because
// operator/ does not.
double norm(Complex w) {
    return w.re * w.re + w.im * w.im;
}
// Carried out in full even when w is not finite, so such a quotient stays non-finite.
Complex operator/(Complex a, Complex w) {
    // Both parts are multiplied by the conjugate of w and divided by this: 1/(2i) has n = 4 and
    // gives 0-0.5i.
    const double n = norm(w);
    return {(a.re * w.re + a.im * w.im) / n, (a.im * w.re - a.re * w.im) / n};
}

// sin(x+yi) = sin x cosh y + i cos x sinh y. cosh and sinh overflow once y passes about 710 in
// size; the infinity or NaN is left in place here and becomes #NUM! in format_complex_text.
Complex sin_of(Complex z) {
    return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)};
}
Complex cos_of(Complex z) {
    return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)};
}
Complex sinh_of(Complex z) {
    return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)};
}
Complex cosh_of(Complex z) {
    return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)};
}

// Drops white space inside the text as well as at its ends, so "3 + 4i" is read as "3+4i".
std::string strip_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char ch = decode_utf8_char(text, at);
        // Ill-formed bytes are copied through rather than dropped, so they still reach the number
        // reader as part of the text.
        if (!(ch.well_formed && is_white_space(ch.code_point)))
            out.append(text.substr(at, ch.length));
        at += ch.length;
    }
    return out;
}

// Answers an empty piece itself, so read_finite_decimal is called here only with at least one
// character.
std::optional<double> read_number(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    return read_finite_decimal(piece);
}

bool is_sign(char c) {
    return c == '+' || c == '-';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Tries the forms from simplest to hardest: no letter, a letter with no digits, a single imaginary
// number, then a real and an imaginary part that must be split. Text that fits none of them is
// #NUM!.
Expected<ComplexArg, ErrorKind> parse_complex_text(const Value& v) {
    const auto text = BELVO_TRY(value_to_text(v));
    const std::string s = strip_white_space(text);
    // Blank text is an error, not zero; the test also has to come before s.back(), which needs a
    // character.
    if (s.empty()) return std::unexpected(ErrorKind::Num);
    const char last = s.back();
    // Only lower-case letters count as a suffix. Anything else must read as a real number as a
    // whole.
    if (last != 'i' && last != 'j') {
        const auto x = read_number(s);
        if (!x) return std::unexpected(ErrorKind::Num);
        return ComplexArg{{*x, 0}, Suffix::None};
    }
    const Suffix suffix = last == 'j' ? Suffix::J : Suffix::I;
    // A view into s, so s has to stay alive and unchanged for the rest of the function.
    const std::string_view body = std::string_view(s).substr(0, s.size() - 1);
    // A letter without digits stands for a coefficient of 1, so "i" and "+i" are 0+1i, and "-i" on
    // the next line is 0-1i.
    if (body.empty() || body == "+") return ComplexArg{{0, 1}, suffix};
    if (body == "-") return ComplexArg{{0, -1}, suffix};
    // Tried before looking for a split, so a sign that belongs to a single number, as in -2.5j or
    // 1E-10i, does not cut it in two.
    if (const auto y = read_number(body)) return ComplexArg{{0, *y}, suffix};
    // The split is the last sign after the first character that is not an exponent's sign
    // (one following a digit and e or E), so 1+1E-10i splits before the +.
    std::size_t split = body.size();
    // Stops short of index 0, where a sign belongs to the real part. For "-3-4i" the body is
    // "-3-4": the scan stops at index 2, giving -3 and -4. The body is not empty here, so size() -
    // 1 cannot wrap.
    for (std::size_t at = body.size() - 1; at > 0; --at) {
        if (!is_sign(body[at])) continue;
        // The at >= 2 test comes first because body[at - 2] is read last.
        const bool exponent =
            at >= 2 && (body[at - 1] == 'e' || body[at - 1] == 'E') && is_digit(body[at - 2]);
        if (!exponent) {
            split = at;
            break;
        }
    }
    // body.size() is the "not found" mark; a real split is always smaller.
    if (split == body.size()) return std::unexpected(ErrorKind::Num);
    const auto x = read_number(body.substr(0, split));
    if (!x) return std::unexpected(ErrorKind::Num);
    const std::string_view imaginary = body.substr(split);
    // Holds for a lone sign, as in 3-i, where the imaginary piece is just "-". A longer piece is
    // read with its sign included, so this value is replaced, not multiplied.
    double y = imaginary.front() == '-' ? -1 : 1;
    if (imaginary.size() > 1) {
        const auto read = read_number(imaginary);
        if (!read) return std::unexpected(ErrorKind::Num);
        y = *read;
    }
    return ComplexArg{{*x, y}, suffix};
}

// Leaves out whatever is implied: a zero part, and a coefficient of 1. So 3+0i gives "3", 0+4i
// gives "4i" and 3-1i gives "3-i". The non-finite test is where overflow in the arithmetic above
// turns into #NUM!, which is why those functions do not check for it.
EvalResult format_complex_text(Complex z, bool use_j) {
    if (!std::isfinite(z.re) || !std::isfinite(z.im)) return fail(ErrorKind::Num);
    const double x = z.re + 0.0;  // no "-0"
    // Also true for -0.0, so the conjugate of a real number prints without an imaginary part. The
    // result is text even when it is purely real.
    if (z.im == 0) return Value::text(number_to_text(x));
    std::string out;
    if (x != 0) out = number_to_text(x);
    // The sign is written here and the size below through abs, so a minus appears once. A plus is
    // needed only to join onto a real part: 4i, but 3+4i.
    if (z.im < 0) {
        out += '-';
    } else if (x != 0) {
        out += '+';
    }
    if (std::abs(z.im) != 1) out += number_to_text(std::abs(z.im));
    out += use_j ? 'j' : 'i';
    return Value::text(out);
}

Expected<ComplexArg, ErrorKind> complex_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    return parse_complex_text(*v);
}

// The suffix of a result from several arguments: those without one are skipped, and two
// that differ are #VALUE!.
Expected<bool, ErrorKind> agreed_j(std::span<const Suffix> suffixes) {
    Suffix agreed = Suffix::None;
    for (const Suffix s : suffixes) {
        if (s == Suffix::None) continue;
        if (agreed != Suffix::None && s != agreed) return std::unexpected(ErrorKind::Value);
        agreed = s;
    }
    return agreed == Suffix::J;
}

// A function of one complex argument; `fn` (Complex -> expected<Complex>) computes it and
// the result is written with the argument's letter.
template <class F>
EvalResult unary(const EvalFrame& frame, std::span<const Arg> args, bool refuse_logical, F fn) {
    if (refuse_logical)
        if (const auto refused = refuse_logical_arguments(frame, args)) return fail(*refused);
    const auto z = BELVO_TRY(complex_arg(frame, args[0]));
    const Expected<Complex, ErrorKind> r = fn(z.z);
    BELVO_CHECK(r);
    return format_complex_text(*r, z.suffix == Suffix::J);
}

// A function of one complex argument with a Number result.
template <class F>
EvalResult unary_number(const EvalFrame& frame, std::span<const Arg> args, F fn) {
    const auto z = BELVO_TRY(complex_arg(frame, args[0]));
    return fn(z.z);
}

// 1 / w, where w exactly 0 is #NUM! and a w whose square magnitude underflows #DIV/0!.
Expected<Complex, ErrorKind> reciprocal(Complex w) {
    // Tested before the norm, which is 0 here too and would give the other error. A w of 1e-200
    // passes this line, but its norm of 1e-400 underflows to 0 and is caught by the next.
    if (w.re == 0 && w.im == 0) return std::unexpected(ErrorKind::Num);
    if (norm(w) == 0) return std::unexpected(ErrorKind::Div0);
    return Complex{1, 0} / w;
}

// ln|z| + i*angle, with both parts divided by `divisor` to change the base; 1 leaves the natural
// logarithm. The angle lies between -pi and pi, so -1 gives 0+pi*i. hypot avoids the early
// overflow and underflow that norm has.
Expected<Complex, ErrorKind> logarithm(Complex z, double divisor) {
    if (z.re == 0 && z.im == 0) return std::unexpected(ErrorKind::Num);
    return Complex{std::log(std::hypot(z.re, z.im)) / divisor, std::atan2(z.im, z.re) / divisor};
}

// z^n: a whole n by repeated squaring, so i^2 is exactly -1; any other n in polar form.
Expected<Complex, ErrorKind> power(Complex z, double n) {
    // Zero to a positive power is zero; 0^0 and negative powers of zero are #NUM!. Returning here
    // also keeps log(0) out of the polar branch.
    if (z.re == 0 && z.im == 0) {
        if (n > 0) return Complex{0, 0};
        return std::unexpected(ErrorKind::Num);
    }
    // The bound keeps the cast to uint32_t below in range. Larger whole exponents take the polar
    // route.
    if (n == std::trunc(n) && std::abs(n) <= 2147483647.0) {
        if (n == 0) return Complex{1, 0};
        Complex base = z;
        if (n < 0) {
            // z is not exactly zero here, but its norm may underflow, and the division below would
            // then divide by 0.
            if (norm(z) == 0) return std::unexpected(ErrorKind::Div0);
            // A negative power is the positive power of the reciprocal, so the loop sees only
            // positive exponents.
            base = Complex{1, 0} / z;
        }
        auto k = static_cast<std::uint32_t>(std::abs(n));
        Complex result{1, 0};
        for (;;) {
            // For n = 5, k runs 5, 2, 1 while base runs z, z^2, z^4; the odd steps multiply in z
            // and z^4, which makes z^5.
            if (k % 2 == 1) result = result * base;
            // Leaves before squaring base again, as that square would not be used.
            if (k < 2) break;
            k /= 2;
            base = base * base;
        }
        return result;
    }
    // r^n is exp(n*log r) and the angle is multiplied by n. For z = -4 and n = 0.5, r = 4 and t =
    // pi, so m = 2 and the result is 2i with a tiny real part left by rounding.
    const double r = std::hypot(z.re, z.im);
    const double t = std::atan2(z.im, z.re);
    const double m = std::exp(n * std::log(r));
    return Complex{m * std::cos(n * t), m * std::sin(n * t)};
}

// IMSUM and IMPRODUCT: each argument one complex value, folded in order from `start`.
template <class Op>
EvalResult fold(const EvalFrame& frame, std::span<const Arg> args, Complex start, Op op) {
    Complex acc = start;
    Suffix agreed = Suffix::None;
    bool mixed = false;
    for (const Arg& arg : args) {
        const auto z = BELVO_TRY(complex_arg(frame, arg));
        acc = op(acc, z.z);
        if (z.suffix != Suffix::None) {
            // `mixed` stays set once raised: for i, j, j the last pair agrees, yet the result is
            // still #VALUE!.
            if (agreed != Suffix::None && z.suffix != agreed) mixed = true;
            agreed = z.suffix;
        }
    }
    if (mixed) return fail(ErrorKind::Value);
    return format_complex_text(acc, agreed == Suffix::J);
}

}  // namespace

// args[0] and args[1] are read without a size check, here and in the functions below, so the
// argument count must be settled before the call. Only the letter is optional, with i as its
// default.
EvalResult complex(const EvalFrame& frame, std::span<const Arg> args) {
    if (const auto refused = refuse_logical_arguments(frame, args)) return fail(*refused);
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto y = BELVO_TRY(number_arg(frame, args[1]));
    const auto letter = BELVO_TRY(optional_text_arg(frame, args, 2, "i", Fallback::IfAbsent));
    const std::string_view s = trim_white_space(letter);
    // Case matters: "I" and "J" are refused, matching what parse_complex_text accepts as a suffix.
    if (s != "i" && s != "j") return fail(ErrorKind::Value);
    return format_complex_text({x, y}, s == "j");
}

EvalResult imreal(const EvalFrame& frame, std::span<const Arg> args) {
    return unary_number(frame, args, [](Complex z) -> EvalResult { return Value::number(z.re); });
}

EvalResult imaginary(const EvalFrame& frame, std::span<const Arg> args) {
    return unary_number(frame, args, [](Complex z) -> EvalResult { return Value::number(z.im); });
}

// hypot of 3e200+4e200i is 5e200, where the root of norm would be infinite. It can still overflow
// near the top of the range, and the result goes through number_result.
EvalResult imabs(const EvalFrame& frame, std::span<const Arg> args) {
    return unary_number(frame, args,
                        [](Complex z) { return number_result(std::hypot(z.re, z.im)); });
}

// In radians, from -pi to pi. Zero has no angle and is #DIV/0!, whereas logarithm answers #NUM!
// for it.
EvalResult imargument(const EvalFrame& frame, std::span<const Arg> args) {
    return unary_number(frame, args, [](Complex z) -> EvalResult {
        if (z.re == 0 && z.im == 0) return fail(ErrorKind::Div0);
        return Value::number(std::atan2(z.im, z.re));
    });
}

EvalResult imconjugate(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) -> Expected<Complex, ErrorKind> {
        return Complex{z.re, -z.im};
    });
}

// Gives the root whose real part is not negative. For 3+4i, r = 5, t = sqrt((5-3)/2) = 1 and the
// real part is sqrt((3+5)/2) = 2, so the result is 2+i.
EvalResult imsqrt(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) -> Expected<Complex, ErrorKind> {
        const double r = std::hypot(z.re, z.im);
        if (r == 0) return Complex{0, 0};
        const double t = std::sqrt((r - z.re) / 2);
        double im = t;
        // The imaginary part takes the sign of z.im, so 3-4i gives 2-i. A negative real keeps +t:
        // -4 gives 2i.
        if (z.im < 0) im = -t;
        if (z.im == 0 && z.re >= 0) im = 0;
        return Complex{std::sqrt((z.re + r) / 2), im};
    });
}

// e^x * (cos y + i sin y). Above x of about 709.78 the factor m is infinite, and the result ends
// as #NUM!.
EvalResult imexp(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) -> Expected<Complex, ErrorKind> {
        const double m = std::exp(z.re);
        return Complex{m * std::cos(z.im), m * std::sin(z.im)};
    });
}

EvalResult imln(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) { return logarithm(z, 1); });
}

// The divisor is the natural logarithm of 10: for 100, 4.60517 / 2.302585 = 2.
EvalResult imlog10(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) { return logarithm(z, 2.302585092994046); });
}

// The divisor is the natural logarithm of 2: for 8, 2.07944 / 0.693147 = 3.
EvalResult imlog2(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) { return logarithm(z, 0.6931471805599453); });
}

EvalResult imsin(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false,
                 [](Complex z) -> Expected<Complex, ErrorKind> { return sin_of(z); });
}

EvalResult imcos(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false,
                 [](Complex z) -> Expected<Complex, ErrorKind> { return cos_of(z); });
}

EvalResult imtan(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, false, [](Complex z) -> Expected<Complex, ErrorKind> {
        const Complex w = cos_of(z);
        // One test covers a cosine that is exactly 0 and one whose square underflows. The double
        // nearest pi/2 is not caught: its cosine is about 6e-17, so the result is large but
        // finite.
        if (norm(w) == 0) return std::unexpected(ErrorKind::Div0);
        return sin_of(z) / w;
    });
}

// Refuses logical arguments, as imexp and the functions from here to imsech do, while imsin, imcos
// and imtan do not. The flag is set function by function.
EvalResult imsinh(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true,
                 [](Complex z) -> Expected<Complex, ErrorKind> { return sinh_of(z); });
}

EvalResult imcosh(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true,
                 [](Complex z) -> Expected<Complex, ErrorKind> { return cosh_of(z); });
}

EvalResult imcot(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) -> Expected<Complex, ErrorKind> {
        const Complex w = sin_of(z);
        // The same two tests as in reciprocal, repeated because the numerator is cos z, not 1.
        // Zero is #NUM!, while 1e-200 has a sine whose norm underflows and is #DIV/0!.
        if (w.re == 0 && w.im == 0) return std::unexpected(ErrorKind::Num);
        if (norm(w) == 0) return std::unexpected(ErrorKind::Div0);
        return cos_of(z) / w;
    });
}

EvalResult imcsc(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) { return reciprocal(sin_of(z)); });
}

EvalResult imsec(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) { return reciprocal(cos_of(z)); });
}

EvalResult imcsch(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) { return reciprocal(sinh_of(z)); });
}

EvalResult imsech(const EvalFrame& frame, std::span<const Arg> args) {
    return unary(frame, args, true, [](Complex z) { return reciprocal(cosh_of(z)); });
}

// Both arguments are parsed before their letters are compared, so bad text is reported ahead of a
// mismatch.
EvalResult imsub(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(complex_arg(frame, args[0]));
    const auto b = BELVO_TRY(complex_arg(frame, args[1]));
    const Suffix suffixes[] = {a.suffix, b.suffix};
    const auto use_j = BELVO_TRY(agreed_j(suffixes));
    return format_complex_text(a.z - b.z, use_j);
}

EvalResult imdiv(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(complex_arg(frame, args[0]));
    const auto b = BELVO_TRY(complex_arg(frame, args[1]));
    // Comes before the letters are compared, so 1+i divided by 0j is #DIV/0!, not #VALUE!.
    if (norm(b.z) == 0) return fail(ErrorKind::Div0);
    const Suffix suffixes[] = {a.suffix, b.suffix};
    const auto use_j = BELVO_TRY(agreed_j(suffixes));
    return format_complex_text(a.z / b.z, use_j);
}

EvalResult imsum(const EvalFrame& frame, std::span<const Arg> args) {
    return fold(frame, args, Complex{0, 0}, [](Complex a, Complex b) { return a + b; });
}

// Starts from 1, since a start of 0 would wipe out the product.
EvalResult improduct(const EvalFrame& frame, std::span<const Arg> args) {
    return fold(frame, args, Complex{1, 0}, [](Complex a, Complex b) { return a * b; });
}

// The exponent is a real number, so only the first argument supplies a letter. For i and 2 the
// loop in power squares i once to get -1+0i, written as "-1".
EvalResult impower(const EvalFrame& frame, std::span<const Arg> args) {
    if (const auto refused = refuse_logical_arguments(frame, args)) return fail(*refused);
    const auto z = BELVO_TRY(complex_arg(frame, args[0]));
    const auto n = BELVO_TRY(number_arg(frame, args[1]));
    const auto r = BELVO_TRY(power(z.z, n));
    return format_complex_text(r, z.suffix == Suffix::J);
}

}  // namespace belvo::calc::engineering
