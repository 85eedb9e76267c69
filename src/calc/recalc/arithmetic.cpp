// Arithmetic formulas run as steps over numbers (see arithmetic.hpp).
#include "calc/recalc/arithmetic.hpp"

#include <cmath>

#include "calc/number_operators.hpp"

namespace belvo::calc {

namespace {

// Steps a program may hold; its stack never holds more values than it has steps.
constexpr std::size_t kMaxSteps = 32;

using Kind = ArithmeticStep::Kind;

// Appends the subtree at `id` in postfix order, operands before their operator, so that
// run_arithmetic needs only a value stack. For 2*A1+3 the steps are 2, A1, multiply, 3, add. On
// false, `out` may already hold steps of a partly visited tree, so the caller must drop the whole
// program.
bool add_steps(const Expr& tree, NodeId id, const SheetStore& store,
               std::vector<ArithmeticStep>& out, std::uint32_t depth) {
    // Tested before the node is read, so the recursion stays bounded even on a long chain of unary
    // operators, which adds no step until it unwinds.
    if (depth > kMaxSteps || out.size() >= kMaxSteps) return false;
    const ExprNode& n = tree.node(id);
    ArithmeticStep step;
    switch (n.kind) {
        case ExprKind::Literal: {
            const Value& v = tree.literal(n);
            if (!v.is_number() || !std::isfinite(v.as_number())) return false;
            step.number = v.as_number();
            break;
        }
        case ExprKind::Ref: {
            const Reference& ref = tree.reference(n);
            const A1Area* area = nullptr;
            if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
                area = &local->area;
            } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                // The sheet name is resolved once, here, and the step carries only the index: the
                // program has to run against a store that numbers its sheets the same way.
                const auto sheet = store.sheet_index(other->sheet);
                if (!sheet) return false;
                area = &other->area;
                step.local = false;
                step.sheet = *sheet;
            }
            // Only a single-cell area passes; a range, or whole rows or columns, leaves `cell`
            // null and refuses the formula.
            const auto* cell = area ? std::get_if<A1Cell>(area) : nullptr;
            if (cell == nullptr) return false;
            step.kind = Kind::Cell;
            step.row = cell->row;
            step.col = cell->col;
            step.row_absolute = cell->row_absolute;
            step.col_absolute = cell->col_absolute;
            break;
        }
        case ExprKind::Unary:
            if (tree.unary_op(n) != UnaryOp::Minus) return false;
            if (!add_steps(tree, tree.operand(n), store, out, depth + 1)) return false;
            step.kind = Kind::Negate;
            break;
        case ExprKind::Percent:
            if (!add_steps(tree, tree.operand(n), store, out, depth + 1)) return false;
            step.kind = Kind::Percent;
            break;
        case ExprKind::Binary: {
            switch (tree.binary_op(n)) {
                case BinaryOp::Add:
                case BinaryOp::Subtract:
                case BinaryOp::Multiply:
                case BinaryOp::Divide:
                case BinaryOp::Power:
                    // This cast and the one back to BinaryOp in run_arithmetic need the five
                    // operators to have equal values in both enums.
                    step.kind = static_cast<Kind>(tree.binary_op(n));
                    break;
                default:
                    return false;
            }
            // Left goes first, so at run time the right operand is on top of the stack.
            if (!add_steps(tree, tree.operand(n), store, out, depth + 1) ||
                !add_steps(tree, tree.right(n), store, out, depth + 1))
                return false;
            break;
        }
        default:
            return false;
    }
    // The operands may have filled the program since the entry test. With 32 minus signs around
    // one number, every node passes that test, but the outermost minus would be step 33 and is
    // refused here.
    if (out.size() >= kMaxSteps) return false;
    out.push_back(step);
    return true;
}

// An operand: a number, or an error a cell holds, which fails only the operation that
// takes it (a failure met further on, before that operation, comes first).
struct Operand {
    double number;
    std::int16_t error;  // an ErrorKind, or -1
};

}  // namespace

std::optional<ArithmeticProgram> arithmetic_program(const Expr& tree, const SheetStore& store) {
    if (tree.size() == 0) return std::nullopt;
    ArithmeticProgram program;
    if (!add_steps(tree, tree.root(), store, program.steps, 0)) return std::nullopt;
    program.lone_cell = program.steps.size() == 1 && program.steps[0].kind == Kind::Cell;
    return program;
}

// `rows` and `cols` shift the coordinates that are not absolute, so one program serves a formula
// at different cells: row 4 with `rows` 3 reads row 7, or still row 4 if absolute.
ArithmeticResult run_arithmetic(const ArithmeticProgram& program, const SheetStore& store,
                                std::uint32_t sheet, std::int64_t rows, std::int64_t cols) {
    using Result = ArithmeticResult;
    Operand stack[kMaxSteps];
    std::size_t top = 0;
    const auto failed = [](ErrorKind error) { return Result{Result::Kind::Error, error}; };
    const auto failed_with = [&](std::int16_t error) {
        return failed(static_cast<ErrorKind>(error));
    };
    for (const ArithmeticStep& step : program.steps) {
        switch (step.kind) {
            case Kind::Number:
                stack[top++] = {step.number, -1};
                continue;
            case Kind::Cell: {
                const std::int64_t row = step.row_absolute ? step.row : step.row + rows;
                const std::int64_t col = step.col_absolute ? step.col : step.col + cols;
                // Tested in 64 bits before the narrowing below, which would otherwise wrap a
                // negative row to a huge one.
                if (row < 0 || col < 0 || row > UINT32_MAX || col > UINT32_MAX) return {};
                const Value* v =
                    store.value_at(step.local ? sheet : step.sheet, static_cast<std::uint32_t>(row),
                                   static_cast<std::uint32_t>(col));
                // Returned before any conversion, so a formula that is just a reference passes on
                // text, or a null for no value, instead of a number.
                if (program.lone_cell) return {Result::Kind::Cell, ErrorKind::Value, 0, v};
                Operand& o = stack[top++];
                o = {0, -1};
                // A cell without a value counts as 0, as an Empty one does below.
                if (v == nullptr) continue;
                switch (v->tag()) {
                    case ValueTag::Number:
                        o.number = v->as_number();
                        // A number that is not finite fails where it is converted, after
                        // the other operand's error: the evaluator orders that.
                        if (!std::isfinite(o.number)) return {};
                        continue;
                    case ValueTag::Empty:
                        continue;
                    case ValueTag::Bool:
                        o.number = v->as_bool() ? 1 : 0;
                        continue;
                    case ValueTag::Error:
                        // Kept on the stack rather than returned: in A1+(-B1) with errors in both
                        // cells, the negation fails first and B1's error is the result.
                        o.error = static_cast<std::int16_t>(v->as_error());
                        continue;
                    default:
                        return {};
                }
            }
            case Kind::Negate:
            case Kind::Percent: {
                Operand& o = stack[top - 1];
                if (o.error >= 0) return failed_with(o.error);
                o.number = step.kind == Kind::Negate ? negated(o.number) : percent(o.number);
                continue;
            }
            default:
                break;
        }
        // The right operand is popped and the left one's slot takes the result: for 7-2 the stack
        // goes from 7, 2 to 5.
        const Operand right = stack[--top];
        Operand& left = stack[top - 1];
        // When both operands hold errors, the left one's wins.
        if (left.error >= 0) return failed_with(left.error);
        if (right.error >= 0) return failed_with(right.error);
        const NumberResult x =
            arithmetic(static_cast<BinaryOp>(step.kind), left.number, right.number);
        if (!x.ok) return failed(x.error);
        left.number = x.number;
    }
    return {Result::Kind::Number, ErrorKind::Value, stack[0].number};
}

}  // namespace belvo::calc
