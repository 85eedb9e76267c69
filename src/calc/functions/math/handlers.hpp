// The handlers of the math family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::math {

// The aggregations (aggregations.cpp).
EvalResult sum(const EvalFrame& frame, std::span<const Arg> args);
// PRODUCT's row asks for at least one argument, while SUM's also accepts none.
EvalResult product(const EvalFrame& frame, std::span<const Arg> args);
EvalResult average(const EvalFrame& frame, std::span<const Arg> args);
EvalResult count(const EvalFrame& frame, std::span<const Arg> args);
EvalResult counta(const EvalFrame& frame, std::span<const Arg> args);
EvalResult max(const EvalFrame& frame, std::span<const Arg> args);
EvalResult min(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumsq(const EvalFrame& frame, std::span<const Arg> args);
EvalResult gcd(const EvalFrame& frame, std::span<const Arg> args);
EvalResult lcm(const EvalFrame& frame, std::span<const Arg> args);
EvalResult multinomial(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumproduct(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumx2my2(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumx2py2(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumxmy2(const EvalFrame& frame, std::span<const Arg> args);
EvalResult seriessum(const EvalFrame& frame, std::span<const Arg> args);

// Functions of one number (scalar.cpp).
EvalResult abs_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sign(const EvalFrame& frame, std::span<const Arg> args);
// The trailing underscore keeps the handler apart from the C library function of the same name,
// which would otherwise be hidden inside this namespace; csc, sec and cot have no library
// counterpart and go without.
EvalResult sqrt_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sqrtpi(const EvalFrame& frame, std::span<const Arg> args);
EvalResult exp_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ln(const EvalFrame& frame, std::span<const Arg> args);
EvalResult log10_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sin_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult cos_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult tan_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult csc(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sec(const EvalFrame& frame, std::span<const Arg> args);
EvalResult cot(const EvalFrame& frame, std::span<const Arg> args);
EvalResult asin_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult acos_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult atan_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult acot(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sinh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult cosh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult tanh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult csch(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sech(const EvalFrame& frame, std::span<const Arg> args);
EvalResult coth(const EvalFrame& frame, std::span<const Arg> args);
EvalResult asinh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult acosh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult atanh_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult acoth(const EvalFrame& frame, std::span<const Arg> args);
EvalResult degrees(const EvalFrame& frame, std::span<const Arg> args);
EvalResult radians(const EvalFrame& frame, std::span<const Arg> args);
EvalResult fact(const EvalFrame& frame, std::span<const Arg> args);
EvalResult factdouble(const EvalFrame& frame, std::span<const Arg> args);

// Functions of two or no numbers, combinations, random draws (scalar.cpp).
EvalResult pi(const EvalFrame& frame, std::span<const Arg> args);
EvalResult log_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mod(const EvalFrame& frame, std::span<const Arg> args);
EvalResult power(const EvalFrame& frame, std::span<const Arg> args);
EvalResult atan2_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult quotient(const EvalFrame& frame, std::span<const Arg> args);
EvalResult combin(const EvalFrame& frame, std::span<const Arg> args);
EvalResult combina(const EvalFrame& frame, std::span<const Arg> args);
EvalResult permut(const EvalFrame& frame, std::span<const Arg> args);
EvalResult permutationa(const EvalFrame& frame, std::span<const Arg> args);
EvalResult rand_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult randbetween(const EvalFrame& frame, std::span<const Arg> args);

// Rounding (rounding.cpp). round_digits's variant is a RoundMode; math_form's (CEILING.MATH,
// FLOOR.MATH and the .PRECISE forms) a Toward.
enum class Toward : std::uint8_t { Floor, Ceiling };
// Digits left out count as 0, which only TRUNC's row permits, since ROUND, ROUNDUP and ROUNDDOWN
// require two arguments. The variant is cast to RoundMode without a check, so a row must never
// pair this handler with a Toward.
EvalResult round_digits(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
// Floors, so negatives move away from zero: INT(-2.5) is -3, where TRUNC(-2.5) is -2.
EvalResult int_(const EvalFrame& frame, std::span<const Arg> args);
// Goes away from zero to a whole number, then one step further if that is odd: 2.1 becomes 3, then
// 4, and -1 becomes -2. Zero stays 0.
EvalResult even(const EvalFrame& frame, std::span<const Arg> args);
// Works like even, except that 0 gives 1. The remainder from fmod takes the sign of the number, so
// negatives are compared with -1: -2 leaves no remainder of -1 and moves on to -3.
EvalResult odd(const EvalFrame& frame, std::span<const Arg> args);
// Reads both arguments with strict_number_arg, unlike the other rounders. A zero number is tested
// before a zero multiple, so MROUND(0, 0) is 0 but MROUND(5, 0) is #DIV/0!. Opposite signs give
// #NUM!; with equal signs the quotient is positive, so MROUND(-10, -3) rounds 3.33 to 3 and gives
// -9.
EvalResult mround(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ceiling(const EvalFrame& frame, std::span<const Arg> args);
// Differs from ceiling on a zero significance, which is #DIV/0! unless the number is 0 as well.
// FLOOR(-2.5, 2) takes the quotient -1.25 down to -2 and gives -4; FLOOR(-2.5, -2) takes 1.25 down
// to 1 and gives -2.
EvalResult floor_(const EvalFrame& frame, std::span<const Arg> args);
// Drops the sign of the significance, which defaults to 1, so only the number's sign and the mode
// matter. CEILING.MATH(-5.5, 2) has the quotient -2.75, rounded up to -2 for -4; with mode 1 it is
// rounded down to -3 for -6.
EvalResult math_form(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// Conditional aggregations (conditional.cpp).
EvalResult sumif(const EvalFrame& frame, std::span<const Arg> args);
EvalResult averageif(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sumifs(const EvalFrame& frame, std::span<const Arg> args);
EvalResult averageifs(const EvalFrame& frame, std::span<const Arg> args);
EvalResult countif(const EvalFrame& frame, std::span<const Arg> args);
EvalResult countifs(const EvalFrame& frame, std::span<const Arg> args);

// SUBTOTAL and AGGREGATE (subtotal.cpp).
EvalResult subtotal(const EvalFrame& frame, std::span<const Arg> args);
EvalResult aggregate(const EvalFrame& frame, std::span<const Arg> args);

// Matrices (matrix.cpp).
EvalResult mmult(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mdeterm(const EvalFrame& frame, std::span<const Arg> args);
EvalResult minverse(const EvalFrame& frame, std::span<const Arg> args);
EvalResult transpose(const EvalFrame& frame, std::span<const Arg> args);
EvalResult munit(const EvalFrame& frame, std::span<const Arg> args);

// Numeral systems (numerals.cpp).
EvalResult roman(const EvalFrame& frame, std::span<const Arg> args);
EvalResult arabic(const EvalFrame& frame, std::span<const Arg> args);
EvalResult base(const EvalFrame& frame, std::span<const Arg> args);
// Undoes base: for a whole number from 0 to below 2^53, DECIMAL(BASE(n, r), r) gives n back, and
// leading zeros added by a minimum length change nothing.
EvalResult decimal(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::math
