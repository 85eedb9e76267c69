// The math and trigonometry family's rows.
#include "calc/functions/common/rounding.hpp"
#include "calc/functions/families.hpp"
#include "calc/functions/math/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace math;

// Rows in registration order; ISO.CEILING is CEILING.PRECISE under a name the listing omits.
constexpr FunctionSpec kRows[] = {
    {"SUM", 0, kAnyCount, &sum, kTakesArrays},
    {"PRODUCT", 1, kAnyCount, &product, kTakesArrays},
    {"AVERAGE", 1, kAnyCount, &average, kTakesArrays},
    {"COUNT", 1, kAnyCount, &count, kTakesArrays},
    {"COUNTA", 1, kAnyCount, &counta, kTakesArrays},
    {"MIN", 1, kAnyCount, &min, kTakesArrays},
    {"MAX", 1, kAnyCount, &max, kTakesArrays},
    {"MULTINOMIAL", 1, 255, &multinomial, kTakesArrays},
    {"GCD", 1, 255, &gcd, kTakesArrays},
    {"LCM", 1, 255, &lcm, kTakesArrays},
    {"SUMPRODUCT", 1, 255, &sumproduct, kTakesArrays | kArrayArguments},
    {"SUMSQ", 1, 255, &sumsq, kTakesArrays},
    {"SUMX2MY2", 2, 2, &sumx2my2, kTakesArrays},
    {"SUMX2PY2", 2, 2, &sumx2py2, kTakesArrays},
    {"SUMXMY2", 2, 2, &sumxmy2, kTakesArrays},
    {"SERIESSUM", 4, 4, &seriessum, kTakesArrays, "vvvw"},
    {"ABS", 1, 1, &abs_, kPlain},
    {"SQRT", 1, 1, &sqrt_, kPlain},
    {"SQRTPI", 1, 1, &sqrtpi, kPlain},
    {"EXP", 1, 1, &exp_, kPlain},
    {"LN", 1, 1, &ln, kPlain},
    {"LOG10", 1, 1, &log10_, kPlain},
    {"SIN", 1, 1, &sin_, kPlain},
    {"COS", 1, 1, &cos_, kPlain},
    {"TAN", 1, 1, &tan_, kPlain},
    {"CSC", 1, 1, &csc, kPlain},
    {"SEC", 1, 1, &sec, kPlain},
    {"COT", 1, 1, &cot, kPlain},
    {"ASIN", 1, 1, &asin_, kPlain},
    {"ACOS", 1, 1, &acos_, kPlain},
    {"ATAN", 1, 1, &atan_, kPlain},
    {"ACOT", 1, 1, &acot, kPlain},
    {"SINH", 1, 1, &sinh_, kPlain},
    {"COSH", 1, 1, &cosh_, kPlain},
    {"TANH", 1, 1, &tanh_, kPlain},
    {"CSCH", 1, 1, &csch, kPlain},
    {"SECH", 1, 1, &sech, kPlain},
    {"COTH", 1, 1, &coth, kPlain},
    {"ASINH", 1, 1, &asinh_, kPlain},
    {"ACOSH", 1, 1, &acosh_, kPlain},
    {"ATANH", 1, 1, &atanh_, kPlain},
    {"ACOTH", 1, 1, &acoth, kPlain},
    {"DEGREES", 1, 1, &degrees, kPlain},
    {"RADIANS", 1, 1, &radians, kPlain},
    {"SIGN", 1, 1, &sign, kPlain},
    {"FACT", 1, 1, &fact, kPlain},
    {"FACTDOUBLE", 1, 1, &factdouble, kPlain},
    {"MOD", 2, 2, &mod, kPlain},
    {"POWER", 2, 2, &power, kPlain},
    {"ATAN2", 2, 2, &atan2_, kPlain},
    {"QUOTIENT", 2, 2, &quotient, kPlain},
    {"COMBIN", 2, 2, &combin, kPlain},
    {"COMBINA", 2, 2, &combina, kPlain},
    {"PERMUT", 2, 2, &permut, kPlain},
    {"PERMUTATIONA", 2, 2, &permutationa, kPlain},
    {"LOG", 1, 2, &log_, kPlain},
    {"PI", 0, 0, &pi, kPlain},
    {"RAND", 0, 0, &rand_, kVolatile | kRandom},
    {"RANDBETWEEN", 2, 2, &randbetween, kVolatile | kRandom},
    {"INT", 1, 1, &int_, kPlain},
    {"EVEN", 1, 1, &even, kPlain},
    {"ODD", 1, 1, &odd, kPlain},
    {"ROUND", 2, 2, {&round_digits, RoundMode::HalfAway}, kPlain},
    {"ROUNDUP", 2, 2, {&round_digits, RoundMode::AwayFromZero}, kPlain},
    {"ROUNDDOWN", 2, 2, {&round_digits, RoundMode::TowardZero}, kPlain},
    {"CEILING", 2, 2, &ceiling, kPlain},
    {"FLOOR", 2, 2, &floor_, kPlain},
    {"MROUND", 2, 2, &mround, kPlain},
    {"CEILING.PRECISE", 1, 2, {&math_form, Toward::Ceiling}, kPlain},
    {"FLOOR.PRECISE", 1, 2, {&math_form, Toward::Floor}, kPlain},
    {"TRUNC", 1, 2, {&round_digits, RoundMode::TowardZero}, kPlain},
    {"ISO.CEILING", 1, 2, {&math_form, Toward::Ceiling}, kPlain},
    {"CEILING.MATH", 1, 3, {&math_form, Toward::Ceiling}, kPlain},
    {"FLOOR.MATH", 1, 3, {&math_form, Toward::Floor}, kPlain},
    {"SUMIF", 2, 3, &sumif, kCountsVisits | kSizedByFirst, "wew"},
    {"AVERAGEIF", 2, 3, &averageif, kCountsVisits | kSizedByFirst, "wew"},
    {"COUNTIF", 2, 2, &countif, kCountsVisits, "we"},
    {"COUNTIFS", 2, kAnyCount, &countifs, kCountsVisits, "*we"},
    {"SUMIFS", 3, kAnyCount, &sumifs, kCountsVisits, "w*we"},
    {"AVERAGEIFS", 3, kAnyCount, &averageifs, kCountsVisits, "w*we"},
    {"SUBTOTAL", 2, 255, &subtotal, kPlain, "v*w"},
    {"AGGREGATE", 3, 255, &aggregate, kPlain, "vv*w"},
    {"MMULT", 2, 2, &mmult, kTakesArrays | kGivesArray},
    {"MINVERSE", 1, 1, &minverse, kTakesArrays | kGivesArray},
    {"MDETERM", 1, 1, &mdeterm, kTakesArrays},
    {"TRANSPOSE", 1, 1, &transpose, kTakesArrays | kGivesArray},
    {"MUNIT", 1, 1, &munit, kTakesArrays | kGivesArray, "v"},
    {"ROMAN", 1, 2, &roman, kPlain},
    {"ARABIC", 1, 1, &arabic, kPlain},
    {"BASE", 2, 3, &base, kPlain},
    {"DECIMAL", 2, 2, &decimal, kPlain},
};

}  // namespace

// Handlers such as mmult and decimal read args[0] and args[1] without testing the size, so a row's
// smallest count must cover every argument read that way; those beyond it go through
// optional_number_arg, as in roman and base. The largest count matters too: CEILING.PRECISE shares
// math_form with CEILING.MATH but stops at two arguments, which keeps the mode at 0. MMULT,
// MINVERSE, TRANSPOSE and MUNIT return arrays and carry kGivesArray, while MDETERM returns one
// number and does not.
std::span<const FunctionSpec> math_rows() {
    // The span takes its length from the array, so a new row needs no count kept in step, and the
    // table has static storage, so the view stays valid after the return. Where a row pairs a
    // handler with an enum value, that value reaches the handler as its variant: ROUNDDOWN(-2.57,
    // 1) runs round_digits with TowardZero and gives -2.5, and ROUNDUP differs only in passing
    // AwayFromZero, for -2.6. The handler casts the number back unchecked, so RoundMode belongs
    // with round_digits and Toward with math_form.
    return kRows;
}

}  // namespace belvo::calc
