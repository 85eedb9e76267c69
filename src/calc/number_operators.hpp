// What the arithmetic operators give on numbers, each defined once: the evaluator's operators
// and the recalculation's arithmetic steps both run these, so that a formula computed either
// way gives the same bits. The operands arrive converted, their errors already taken; inline,
// because both callers are hot loops that switch on the operator themselves.
#pragma once

#include <cmath>

#include "calc/expr.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

// A number, or the error that failed it. A plain record rather than an Expected: GCC keeps an
// expected's union in memory, a store and a reload in every step of the recalculation's loop.
struct NumberResult {
    double number = 0;
    ErrorKind error = ErrorKind::Num;  // what failed it, unless ok
    bool ok = false;
};

// '+', '-', '*', '/' and '^' on two numbers: #DIV/0! for a division by zero, #NUM! for any
// result that is not finite. '^' is the power as it comes: 0^0 is 1, and 0 to a negative
// power or a negative number to a fraction is not finite, so #NUM!.
[[gnu::always_inline]] inline NumberResult arithmetic(BinaryOp op, double x, double y) {
    double r;
    switch (op) {
        case BinaryOp::Add:
            r = x + y;
            break;
        case BinaryOp::Subtract:
            r = x - y;
            break;
        case BinaryOp::Multiply:
            r = x * y;
            break;
        case BinaryOp::Divide:
            r = x / y;
            break;
        default:
            r = std::pow(x, y);
            break;
    }
    // A quotient by zero is not finite either, so that the caller's one test of `ok` is the
    // only branch a result takes; which failure it was is told apart once failed.
    const ErrorKind error = op == BinaryOp::Divide && y == 0 ? ErrorKind::Div0 : ErrorKind::Num;
    return {r, error, std::isfinite(r)};
}

// POWER, which answers where '^' does not: 0 to a negative power is #DIV/0!, and 0^0 and a
// negative number to a fraction are #NUM! before any power is taken.
inline NumberResult power_function(double x, double y) {
    if (x == 0 && y < 0) return {0, ErrorKind::Div0, false};
    if (x == 0 && y == 0) return {0, ErrorKind::Num, false};
    if (x < 0 && y != std::trunc(y)) return {0, ErrorKind::Num, false};
    const double r = std::pow(x, y);
    return {r, ErrorKind::Num, std::isfinite(r)};
}

// Unary minus and postfix percent: a division, by -1 and by 100, which a finite number
// always survives.
[[gnu::always_inline]] inline double negated(double x) {
    return x / -1.0;
}
[[gnu::always_inline]] inline double percent(double x) {
    return x / 100.0;
}

// The result as a formula's value.
inline EvalResult evaluated(const NumberResult& r) {
    if (!r.ok) return std::unexpected(r.error);
    return Value::number(r.number);
}

}  // namespace belvo::calc
