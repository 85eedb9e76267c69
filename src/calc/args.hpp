// The argument kit of the function families: scalar arguments with the engine's coercions,
// optional arguments (a Fallback says which blanks the default replaces), counts, TRUE and
// FALSE by a BoolRule, number collection in its two modes, matrix arguments, date serials in
// both date systems, and the result rules. Handlers are mostly their own arithmetic on top
// of these, so that every family reads arguments the same way.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "calc/eval.hpp"

namespace belvo::calc {

// A computed number as a result: a non-finite one is #NUM!.
[[nodiscard]] EvalResult number_result(double x);

// Which arguments an optional argument's fallback stands for.
enum class Fallback : std::uint8_t {
    // Only an argument beyond the call's count; one written as nothing (=F(1,)) reads as
    // an empty value.
    IfAbsent,
    // Also one written as nothing; a blank cell read through a reference is an empty value.
    IfOmitted,
    // Any argument whose value is empty, a blank cell included.
    IfEmpty,
};

// Absent (beyond the count) or written as nothing (=F(1,)): both arrive as no value.
bool is_omitted(std::span<const Arg> args, std::size_t i);

// One argument read as a single value and converted; a failure of either step is returned.
[[nodiscard]] Expected<double, ErrorKind> number_arg(const EvalFrame& frame, const Arg& arg);
[[nodiscard]] Expected<std::string, ErrorKind> text_arg(const EvalFrame& frame, const Arg& arg);
// A number where TRUE and FALSE are no numbers (#VALUE!).
[[nodiscard]] Expected<double, ErrorKind> strict_number_arg(const EvalFrame& frame, const Arg& arg);

// An argument whose elements the handler reads as numbers itself, one result per element
// (a parameter of ParamKind::Each): its value, a scalar's conversion checked now so that its
// error comes before those of the arguments read after it.
[[nodiscard]] EvalResult lifted_number_arg(const EvalFrame& frame, const Arg& arg);

// The number of argument i, or `fallback` where `when` says the argument is not given.
[[nodiscard]] Expected<double, ErrorKind> optional_number_arg(const EvalFrame& frame,
                                                              std::span<const Arg> args,
                                                              std::size_t i, double fallback,
                                                              Fallback when);

// The text of argument i, or `fallback` where `when` says the argument is not given.
[[nodiscard]] Expected<std::string, ErrorKind> optional_text_arg(const EvalFrame& frame,
                                                                 std::span<const Arg> args,
                                                                 std::size_t i,
                                                                 std::string_view fallback,
                                                                 Fallback when);

// A date argument as a serial, wherever a date is read as a date: a number as it is, a date
// or time text, or a text that reads as a number; TRUE 1, empty 0. Negative and fractional
// serials pass; one past 9999-12-31 in the frame's date system is #NUM!.
[[nodiscard]] Expected<double, ErrorKind> date_arg(const EvalFrame& frame, const Arg& arg);

// Whether a serial lies past 9999-12-31 in the frame's date system, where no date is.
bool past_last_date(const EvalFrame& frame, double serial);

// The positions (below 32) of the date arguments among those read_numbers reads.
template <class... I>
constexpr std::uint32_t date_positions(I... i) {
    return (std::uint32_t{0} | ... | (std::uint32_t{1} << i));
}

// The first N arguments as numbers, read left to right, those at `dates` (date_positions)
// as dates; the first failure ends the reading, so an argument error always wins over the
// domain checks that follow. One beyond the call's count reads as 0.
template <std::size_t N>
[[nodiscard]] Expected<std::array<double, N>, ErrorKind> read_numbers(const EvalFrame& frame,
                                                                      std::span<const Arg> args,
                                                                      std::uint32_t dates = 0) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N && i < args.size(); ++i) {
        const auto x = BELVO_TRY(i < 32 && ((dates >> i) & 1) != 0 ? date_arg(frame, args[i])
                                                                   : number_arg(frame, args[i]));
        out[i] = x;
    }
    return out;
}

// A handler of N numbers: reads them (read_numbers) and gives them to `fn`, which takes
// them as one array or as N doubles.
template <std::size_t N, class F>
EvalResult with_numbers(const EvalFrame& frame, std::span<const Arg> args, F&& fn) {
    const auto xs = BELVO_TRY(read_numbers<N>(frame, args));
    if constexpr (std::is_invocable_v<F&, const std::array<double, N>&>)
        return fn(xs);
    else
        return std::apply(fn, xs);
}

// A number truncated toward zero and held within +-9E18, NaN as 0: a count that can be
// negated and compared without overflow, whatever number it came from.
inline std::int64_t truncate_count(double x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::trunc(x), -9.0e18, 9.0e18));
}
// The number of an argument as truncate_count gives it.
[[nodiscard]] Expected<std::int64_t, ErrorKind> integer_arg(const EvalFrame& frame, const Arg& arg);
[[nodiscard]] Expected<std::int64_t, ErrorKind> optional_integer_arg(const EvalFrame& frame,
                                                                     std::span<const Arg> args,
                                                                     std::size_t i,
                                                                     std::int64_t fallback,
                                                                     Fallback when);

// How a value reads as TRUE or FALSE. Everywhere a number is TRUE unless zero, a boolean
// is itself and an Error gives its kind; texts, empty values and arrays follow the rule.
struct BoolRule {
    enum class Text : std::uint8_t {
        Refused,        // #VALUE!
        Words,          // "TRUE" and "FALSE" in any case, white space around them ignored
        WordsOrNumber,  // those, or a text that reads as a number
    };
    enum class Empty : std::uint8_t { False, True, Refused };
    Text text = Text::Refused;
    Empty empty = Empty::False;
    // An array decides by its first element (an empty one is FALSE); otherwise #VALUE!.
    bool first_of_array = false;
};

[[nodiscard]] Expected<bool, ErrorKind> value_to_bool(const Value& v, BoolRule rule);
[[nodiscard]] Expected<bool, ErrorKind> bool_arg(const EvalFrame& frame, const Arg& arg,
                                                 BoolRule rule);
[[nodiscard]] Expected<bool, ErrorKind> optional_bool_arg(const EvalFrame& frame,
                                                          std::span<const Arg> args, std::size_t i,
                                                          bool fallback, BoolRule rule,
                                                          Fallback when);

// The numbers of all arguments in order (arrays row-major). A scalar must convert; inside
// an array only numbers count, or with `a_mode` texts as 0 and booleans as 1 or 0. The
// first Error or failed conversion ends the collection.
[[nodiscard]] Expected<std::vector<double>, ErrorKind> collect_numbers(const EvalFrame& frame,
                                                                       std::span<const Arg> args,
                                                                       bool a_mode);

// An argument as an independent matrix; a scalar (an Error value included) is 1 x 1.
[[nodiscard]] Expected<ArrayValue, ErrorKind> eval_arg_as_matrix(const EvalFrame& frame,
                                                                 const Arg& arg);

// An argument read as a matrix without copying it: an array's elements stay in its shared
// block; a scalar (an Error value included) is 1 x 1.
class MatrixArg {
  public:
    explicit MatrixArg(Value v) : held_(std::move(v)) {}
    // The argument's value: its array, or the scalar.
    const Value& value() const { return held_; }
    std::span<const Value> values() const {
        if (held_.is_array()) return held_.as_array().values;
        return {&held_, 1};
    }
    std::uint32_t rows() const { return held_.is_array() ? held_.as_array().rows : 1; }
    std::uint32_t cols() const { return held_.is_array() ? held_.as_array().cols : 1; }
    bool same_shape(const MatrixArg& other) const {
        return rows() == other.rows() && cols() == other.cols();
    }

  private:
    Value held_;
};
[[nodiscard]] Expected<MatrixArg, ErrorKind> matrix_arg(const EvalFrame& frame, const Arg& arg);

// A context may cut whole rows and columns at the cells present, so that their cost follows
// the data; the cells it cut are empty cells all the same. The cells of a reference (a Ref
// node) that its value `read` leaves out that way, and the value with them put back as Empty
// (for a call lifted over the reference, whose shape is the reference's).
[[nodiscard]] std::uint64_t cut_cells(const Expr& tree, NodeId node, const Value& read);
[[nodiscard]] EvalResult with_cut_cells(const Expr& tree, NodeId node, EvalResult read);

// Broadcasting, the operators' way, for the operators, the lifted calls and the handlers
// that lift their own parameters alike: the operands (scalars or arrays) combine element by
// element over the positions all of them hold, an array of a single row or column stretching
// along it and a scalar everywhere; a position some operand does not reach is #N/A without a
// call. `fn` gets the elements at one position (std::span<const Value* const>, in operand
// order) and gives an EvalResult, whose failure becomes an Error element. Without an array
// among the operands, fn's result as it is. Past the array limits (elements, or new texts
// past the text budget) the result is #VALUE!. The positions computed weigh against the
// made bound (count_lifted).
template <class F>
EvalResult broadcast(std::span<const Value* const> operands, F&& fn) {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    bool lifts = false;
    for (const Value* v : operands)
        if (v->is_array()) {
            lifts = true;
            rows = std::max(rows, v->as_array().rows);
            cols = std::max(cols, v->as_array().cols);
        }
    if (!lifts) return fn(operands);
    if (std::uint64_t{rows} * cols > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    std::vector<const Value*> at(operands.begin(), operands.end());
    std::vector<Value> out;
    out.reserve(std::size_t{rows} * cols);
    ArrayTextBudget budget;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) {
            bool reached = true;
            for (std::size_t k = 0; k < operands.size(); ++k)
                reached = (at[k] = broadcast_element(*operands[k], r, c)) != nullptr && reached;
            if (!reached) {
                out.push_back(Value::error(ErrorKind::NA));
                continue;
            }
            EvalResult e = fn(std::span<const Value* const>(at));
            out.push_back(e ? std::move(*e) : Value::error(e.error()));
            if (!budget.fits(out.back())) {
                count_lifted(out.size());
                return std::unexpected(ErrorKind::Value);
            }
        }
    count_lifted(out.size());
    return make_array_value(array_from_values(rows, cols, std::move(out)));
}

// How many positions a broadcast of the operands has (1 without an array among them): the
// number of calls a handler lifting itself is about to answer.
inline std::uint64_t broadcast_size(std::span<const Value* const> operands) {
    std::uint64_t rows = 1;
    std::uint64_t cols = 1;
    for (const Value* v : operands)
        if (v->is_array()) {
            rows = std::max<std::uint64_t>(rows, v->as_array().rows);
            cols = std::max<std::uint64_t>(cols, v->as_array().cols);
        }
    return rows * cols;
}

// Applies `fn` (Value -> EvalResult) to a scalar, or to each element of an array, where a
// failure becomes an Error element: the lift of a scalar function over array arguments.
template <class F>
EvalResult map_elements(const Value& v, F&& fn) {
    const Value* operands[] = {&v};
    return broadcast(operands, [&](std::span<const Value* const> at) { return fn(*at[0]); });
}

// The shape the array values among a call's arguments broadcast to, for the handlers that
// pick one argument's element at each position (IF, IFS, SWITCH, IFERROR, CHOOSE): unlike
// broadcast's, a position an array does not reach is #N/A only where that array's element is
// the one picked.
class BroadcastGrid {
  public:
    void take(const Value& v) {
        if (!v.is_array()) return;
        rows_ = std::max(rows_, v.as_array().rows);
        cols_ = std::max(cols_, v.as_array().cols);
    }
    std::size_t size() const { return std::size_t{rows_} * cols_; }
    bool too_large() const { return size() > kMaxArrayElements; }

    // The element of `v` at position p (row-major): a scalar is itself, an array of the
    // grid's shape its p-th element.
    Value at(const Value& v, std::size_t p) const {
        if (!v.is_array()) return v;
        const ArrayValue& a = v.as_array();
        if (a.rows == rows_ && a.cols == cols_) return a.values[p];
        const Value* e = broadcast_element(v, static_cast<std::uint32_t>(p / cols_),
                                           static_cast<std::uint32_t>(p % cols_));
        return e ? *e : Value::error(ErrorKind::NA);
    }

    // The positions computed weigh against the made bound, as a broadcast's do.
    Value shaped(std::vector<Value> values) const {
        count_lifted(values.size());
        return make_array_value(array_from_values(rows_, cols_, std::move(values)));
    }

  private:
    std::uint32_t rows_ = 0;
    std::uint32_t cols_ = 0;
};

struct YearMonthDay {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
    bool operator==(const YearMonthDay&) const = default;
};

// The serial of a date (month 1..12; any day, counted from the first of the month). Bit 0
// of `flags` selects the 1904 system; the 1900 system keeps the fictitious 1900-02-29 (60).
std::int64_t ymd_to_date_serial(std::int64_t year, std::int64_t month, std::int64_t day,
                                std::uint8_t flags);

// The date of a serial truncated toward zero and clamped to +-10,000,000; the 1900 system's
// serial 0 is (1900, 1, 0) and 60 is (1900, 2, 29).
YearMonthDay date_serial_to_ymd(std::uint8_t flags, double serial);

}  // namespace belvo::calc
