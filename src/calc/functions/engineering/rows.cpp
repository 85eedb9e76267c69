// The engineering family's rows.
#include "calc/functions/engineering/handlers.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

using namespace engineering;

constexpr FunctionSpec kRows[] = {
    {"DEC2BIN", 1, 2, {&convert_radix, radix_pair(Base::Decimal, Base::Binary)}, kPlain},
    {"DEC2OCT", 1, 2, {&convert_radix, radix_pair(Base::Decimal, Base::Octal)}, kPlain},
    {"DEC2HEX", 1, 2, {&convert_radix, radix_pair(Base::Decimal, Base::Hex)}, kPlain},
    {"BIN2DEC", 1, 1, {&convert_radix, radix_pair(Base::Binary, Base::Decimal)}, kPlain},
    {"BIN2OCT", 1, 2, {&convert_radix, radix_pair(Base::Binary, Base::Octal)}, kPlain},
    {"BIN2HEX", 1, 2, {&convert_radix, radix_pair(Base::Binary, Base::Hex)}, kPlain},
    {"OCT2DEC", 1, 1, {&convert_radix, radix_pair(Base::Octal, Base::Decimal)}, kPlain},
    {"OCT2BIN", 1, 2, {&convert_radix, radix_pair(Base::Octal, Base::Binary)}, kPlain},
    {"OCT2HEX", 1, 2, {&convert_radix, radix_pair(Base::Octal, Base::Hex)}, kPlain},
    {"HEX2DEC", 1, 1, {&convert_radix, radix_pair(Base::Hex, Base::Decimal)}, kPlain},
    {"HEX2BIN", 1, 2, {&convert_radix, radix_pair(Base::Hex, Base::Binary)}, kPlain},
    {"HEX2OCT", 1, 2, {&convert_radix, radix_pair(Base::Hex, Base::Octal)}, kPlain},
    {"BITAND", 2, 2, &bitand_, kPlain},
    {"BITOR", 2, 2, &bitor_, kPlain},
    {"BITXOR", 2, 2, &bitxor_, kPlain},
    {"BITLSHIFT", 2, 2, {&shift, Shift::Left}, kPlain},
    {"BITRSHIFT", 2, 2, {&shift, Shift::Right}, kPlain},
    {"DELTA", 1, 2, &delta, kPlain},
    {"GESTEP", 1, 2, &gestep, kPlain},
    {"ERF", 1, 2, &erf_, kPlain},
    {"ERF.PRECISE", 1, 1, &erf_precise, kPlain},
    {"ERFC", 1, 1, &erfc_, kPlain},
    {"ERFC.PRECISE", 1, 1, &erfc_, kPlain},
    {"COMPLEX", 2, 3, &complex, kPlain},
    {"IMREAL", 1, 1, &imreal, kPlain},
    {"IMAGINARY", 1, 1, &imaginary, kPlain},
    {"IMABS", 1, 1, &imabs, kPlain},
    {"IMARGUMENT", 1, 1, &imargument, kPlain},
    {"IMCONJUGATE", 1, 1, &imconjugate, kPlain},
    {"IMSUM", 1, kAnyCount, &imsum, kPlain, "e"},
    {"IMSUB", 2, 2, &imsub, kPlain},
    {"IMPRODUCT", 1, kAnyCount, &improduct, kPlain, "e"},
    {"IMDIV", 2, 2, &imdiv, kPlain},
    {"IMPOWER", 2, 2, &impower, kPlain},
    {"IMSQRT", 1, 1, &imsqrt, kPlain},
    {"IMEXP", 1, 1, &imexp, kPlain},
    {"IMLN", 1, 1, &imln, kPlain},
    {"IMLOG10", 1, 1, &imlog10, kPlain},
    {"IMLOG2", 1, 1, &imlog2, kPlain},
    {"IMSIN", 1, 1, &imsin, kPlain},
    {"IMCOS", 1, 1, &imcos, kPlain},
    {"IMTAN", 1, 1, &imtan, kPlain},
    {"IMSINH", 1, 1, &imsinh, kPlain},
    {"IMCOSH", 1, 1, &imcosh, kPlain},
    {"IMCOT", 1, 1, &imcot, kPlain},
    {"IMCSC", 1, 1, &imcsc, kPlain},
    {"IMCSCH", 1, 1, &imcsch, kPlain},
    {"IMSEC", 1, 1, &imsec, kPlain},
    {"IMSECH", 1, 1, &imsech, kPlain},
    {"CONVERT", 3, 3, &convert, kPlain},
    {"BESSELJ", 2, 2, {&bessel_engine, Kind::J}, kPlain},
    {"BESSELY", 2, 2, {&bessel_engine, Kind::Y}, kPlain},
    {"BESSELI", 2, 2, {&bessel_engine, Kind::I}, kPlain},
    {"BESSELK", 2, 2, {&bessel_engine, Kind::K}, kPlain},
};

}  // namespace

std::span<const FunctionSpec> engineering_rows() {
    return kRows;
}

}  // namespace belvo::calc
