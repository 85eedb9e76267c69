// The handlers of the engineering family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::engineering {

// Radix conversions and bit functions (radix.cpp).
// The twelve conversions between decimal and radix 2, 8 and 16: one handler, the variant
// the RadixPair of its bases.
enum class Base : std::uint8_t { Decimal, Binary, Octal, Hex };
enum class RadixPair : std::uint8_t {};
constexpr RadixPair radix_pair(Base from, Base to) {
    return static_cast<RadixPair>(static_cast<std::uint8_t>(from) << 2 |
                                  static_cast<std::uint8_t>(to));
}
EvalResult convert_radix(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult bitand_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult bitor_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult bitxor_(const EvalFrame& frame, std::span<const Arg> args);
// BITLSHIFT and BITRSHIFT: the variant a Shift.
enum class Shift : std::uint8_t { Left, Right };
EvalResult shift(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// The error function and the steps (steps.cpp).
EvalResult erf_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult erf_precise(const EvalFrame& frame, std::span<const Arg> args);
EvalResult erfc_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult delta(const EvalFrame& frame, std::span<const Arg> args);
EvalResult gestep(const EvalFrame& frame, std::span<const Arg> args);

// Complex numbers as text (complex.cpp).
EvalResult complex(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imreal(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imaginary(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imabs(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imargument(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imconjugate(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsum(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsub(const EvalFrame& frame, std::span<const Arg> args);
EvalResult improduct(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imdiv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult impower(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsqrt(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imexp(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imln(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imlog10(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imlog2(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsin(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imcos(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imtan(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsinh(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imcosh(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imcot(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imcsc(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imcsch(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsec(const EvalFrame& frame, std::span<const Arg> args);
EvalResult imsech(const EvalFrame& frame, std::span<const Arg> args);

// Bessel functions (bessel.cpp).
// BESSELJ, BESSELY, BESSELI and BESSELK: the variant a Kind.
enum class Kind : std::uint8_t { J, Y, I, K };
EvalResult bessel_engine(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// Unit conversion (convert.cpp).
EvalResult convert(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::engineering
