// Arithmetic over numbers and cells ("=A1*2+1", "=B7+1"), the formula a sheet most often
// fills down, computed without the evaluator: a shape's tree is made once into steps in
// evaluation order, and each formula of the shape runs them over numbers, its cells moved by
// its distance from the shape's cell. The result is the evaluator's, step for step: the
// operands' conversions, the first failure met, #NUM! for a result that is not finite; a
// cell holding what a number conversion of its own would have to judge (a text, an array)
// leaves the formula to the evaluator.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "calc/expr.hpp"
#include "calc/store/sheet_store.hpp"

namespace belvo::calc {

struct ArithmeticStep {
    // A binary step is its operator, by the operator's own value (the other kinds lie past
    // every operator's): no table between them, and no field of its own to grow every step.
    enum class Kind : std::uint8_t {
        Add = std::to_underlying(BinaryOp::Add),
        Subtract = std::to_underlying(BinaryOp::Subtract),
        Multiply = std::to_underlying(BinaryOp::Multiply),
        Divide = std::to_underlying(BinaryOp::Divide),
        Power = std::to_underlying(BinaryOp::Power),
        Number = 32,
        Cell,
        Negate,
        Percent
    };
    Kind kind = Kind::Number;
    bool local = true;  // a cell of the formula's own sheet
    bool row_absolute = false;
    bool col_absolute = false;
    std::uint32_t sheet = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    double number = 0;
};

struct ArithmeticProgram {
    std::vector<ArithmeticStep> steps;
    // The whole formula is one cell: its value as it is, whatever it holds.
    bool lone_cell = false;
};

// The steps of `tree` as parsed at its shape's cell; none for a tree holding anything else
// (a function, text, a comparison, '&', '@', unary plus, a range) or too large to run on
// the fixed stack.
std::optional<ArithmeticProgram> arithmetic_program(const Expr& tree, const SheetStore& store);

// What a program gives: a number, an error, the value of a lone cell as it is, or nothing
// where the evaluator has to decide.
struct ArithmeticResult {
    enum class Kind : std::uint8_t { Number, Error, Cell, Evaluator };
    Kind kind = Kind::Evaluator;
    ErrorKind error = ErrorKind::Value;
    double number = 0;
    const Value* cell = nullptr;  // Cell: the value read, or null for a blank
};

// The formula's value on `sheet` with its moving cells moved by (rows, cols).
ArithmeticResult run_arithmetic(const ArithmeticProgram& program, const SheetStore& store,
                                std::uint32_t sheet, std::int64_t rows, std::int64_t cols);

}  // namespace belvo::calc
