// The expression evaluator: a parsed tree, a frame and a context in, an EvalResult out.
// Operators, broadcasting and the call protocol live here; cells, sheets and names are the
// context's. The tree is walked with an explicit work stack, so a long operator chain costs
// heap, not native stack; native recursion happens only when a handler evaluates a branch
// it chose, a lambda-family function evaluates an argument or a lambda is applied, and every
// such level counts against the depth limit.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "base/utf8.hpp"
#include "calc/expr.hpp"
#include "calc/made_text.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

class ValueIndex;

// Where a defined name points: its sheet's index and a name the context knows that sheet by,
// and the area.
struct NamedPlace {
    std::uint32_t sheet = 0;
    std::string sheet_name;
    A1Area area;
};

// A defined name's formula: its tree, and the sheet its references without a sheet of their
// own are on (the sheet the name is read from, or the one its qualifier names), by index and
// by a name the context knows that sheet by.
struct NamedFormula {
    const Expr* tree = nullptr;
    std::uint32_t sheet = 0;
    std::string sheet_name;
};

// The part of a reference's area an index covers: all of it (positions in reading order, as
// in its array), its first column (positions are rows) or its first row (positions are
// columns).
enum class IndexedPart : std::uint8_t { Whole, FirstColumn, FirstRow };

// Where cells, sheets and references are read. The evaluator itself calls only
// resolve_node; the others serve the contexts' own resolve_node and the handlers.
class EvalContext {
  public:
    virtual ~EvalContext() = default;
    // The stored value of one cell; none when it has no value or lies outside the context.
    virtual std::optional<Value> cell_value(std::uint32_t sheet, std::uint32_t row,
                                            std::uint32_t col) const = 0;
    virtual std::optional<std::uint32_t> sheet_index(std::string_view name) const = 0;
    // The value of a Ref node of `tree`: a cell's value, an area's Array, or a failure.
    virtual EvalResult resolve_node(std::uint32_t sheet, const Expr& tree, NodeId node) const = 0;
    virtual EvalResult area_value(std::uint32_t sheet, const A1Area& area) const = 0;
    virtual EvalResult range_values(std::uint32_t sheet, std::uint32_t first_row,
                                    std::uint32_t last_row, std::uint16_t first_col,
                                    std::uint16_t last_col) const = 0;
    // Whether a cell holds a formula, and how many sheets there are; none where the context
    // cannot know, which the functions asking turn into kNotComputable.
    virtual std::optional<bool> is_formula(std::uint32_t /*sheet*/, std::uint32_t /*row*/,
                                           std::uint32_t /*col*/) const {
        return std::nullopt;
    }
    virtual std::optional<std::uint32_t> sheet_count() const { return std::nullopt; }
    // The area a defined name names, for ':' and '@' on the name; none where the context keeps
    // no names or the name names no plain area.
    virtual std::optional<NamedPlace> name_place(std::uint32_t /*sheet*/,
                                                 const NameRef& /*name*/) const {
        return std::nullopt;
    }
    // A defined name whose definition is a formula (of a name, a table, an operator or a
    // function): the evaluator computes it where it is read, as the application does; none
    // where the context keeps no names or the name names a plain area.
    virtual std::optional<NamedFormula> name_formula(std::uint32_t /*sheet*/,
                                                     const NameRef& /*name*/) const {
        return std::nullopt;
    }
    // The area a table reference names, read in the cell (sheet, row, col); #REF! where the
    // context keeps no tables.
    virtual Expected<NamedPlace, ErrorKind> table_place(std::uint32_t /*sheet*/,
                                                        std::uint32_t /*row*/,
                                                        std::uint32_t /*col*/,
                                                        const StructuredRef& /*ref*/) const {
        return std::unexpected(ErrorKind::Ref);
    }

    // Work that many formulas repeat over the same cells, done once by a context whose cells
    // stay still while formulas read them (a recalculation's store). A context that keeps
    // none answers none, and the functions read the cells themselves; an answer is always
    // what that reading would give.
    //
    // SUM's total of a reference: the numbers of its array added from 0 in reading order, or
    // the kind of its first Error element.
    virtual std::optional<Expected<double, ErrorKind>> reference_sum(std::uint32_t /*sheet*/,
                                                                     const Expr& /*tree*/,
                                                                     NodeId /*node*/) const {
        return std::nullopt;
    }
    // An index of the values a reference reads (or of a part of them), its positions those of
    // the reference's array.
    virtual std::shared_ptr<const ValueIndex> value_index(std::uint32_t /*sheet*/,
                                                          const Expr& /*tree*/, NodeId /*node*/,
                                                          IndexedPart /*part*/) const {
        return nullptr;
    }
};

// The answer of a function whose question the context cannot answer: an error that a
// recalculation reads as "not computable" and so keeps the cell's cached value.
inline constexpr ErrorKind kNotComputable = ErrorKind::GettingData;

// What every handler receives besides its arguments; fixed for one evaluation.
struct EvalFrame {
    const EvalContext& context;
    std::uint32_t sheet = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint8_t date1904 = 0;  // bit 0: the 1904 date system
};

// Nesting deeper than this gives #VALUE!. Only real nesting counts: a unary or percent
// operand, a binary operator's right operand and a call's arguments are one level deeper,
// while a binary operator's left operand stays at its operator's level, so the left-leaning
// chain A1+A2+…+A300 is one level however long it is.
inline constexpr std::uint32_t kMaxEvalDepth = 256;

// Arrays built from computed sizes and ranges read by the contexts stop here (#VALUE!).
inline constexpr std::uint64_t kMaxArrayElements = 4'000'000;
// An array whose elements compute new texts stops when those texts pass this many bytes
// (#VALUE!): a short formula can otherwise ask for millions of long texts.
inline constexpr std::uint64_t kMaxArrayTextBytes = 100'000'000;

// The text bytes an array under construction has taken; fits() turns false past the limit.
class ArrayTextBudget {
  public:
    bool fits(const Value& element) {
        if (element.is_text()) bytes_ += element.as_text().size();
        return bytes_ <= kMaxArrayTextBytes;
    }

  private:
    std::uint64_t bytes_ = 0;
};

struct LambdaScope;
class LambdaSession;
struct LambdaClosure;

// The names in force where a node is evaluated: none outside the lambda family (LET,
// LAMBDA and the functions that apply lambdas), whose evaluations share one session.
struct LambdaEnv {
    LambdaScope* scope = nullptr;
    LambdaSession* session = nullptr;
    explicit operator bool() const { return session != nullptr; }
};

// A reference a result comes from: a Ref node of the formula's tree, or of a tree the
// evaluation built for a reference a function computed (INDEX, OFFSET, ':' and the like),
// which lives as new_place says.
struct Place {
    const Expr* tree = nullptr;
    NodeId node = 0;
    explicit operator bool() const { return tree != nullptr; }
};

// A result inside an environment: a value, a failure, or a lambda value (which exists only
// here and in bindings, never inside a Value). A value read from a reference keeps its place,
// so that ':', '@' and the functions taking references see the reference, and everything
// else its value.
struct LambdaResult {
    EvalResult value;
    const LambdaClosure* lambda = nullptr;
    Place place;
};

// What a function that may give a reference gives: a value, and its place when the value is
// a reference's.
struct PlaceResult {
    PlaceResult() = default;
    template <class V>
        requires std::constructible_from<EvalResult, V>
    PlaceResult(V&& v, Place p = {}) : value(std::forward<V>(v)), place(p) {}

    EvalResult value;
    Place place;
};

// One prepared argument of a call. Literal: an evaluated value. Ref: an unevaluated
// reference node. Lazy: an unevaluated node (of a function that evaluates only what it
// chooses), to be evaluated at `depth` in `env`. Ref and Lazy point into the calling tree,
// which outlives the call.
struct Arg {
    enum class Kind : std::uint8_t { Literal, Ref, Lazy };
    Kind kind = Kind::Literal;
    // Ref: the reference is read as a range whatever its size, so a single cell's value
    // arrives as a 1 x 1 array and follows the rules of values from references.
    bool range = false;
    // Literal: the value was read from a reference (an element of a range the call lifts
    // over, or the value of a name), so an empty one is a blank cell, not an omission.
    bool referenced = false;
    // Ref inside an environment: whether its cells are counted against the session's reads,
    // which the call's first reading of them does (a lifted call reads them again for every
    // element); set from the start where the function counts what it visits (kCountsVisits).
    mutable bool counted = false;
    Value value;
    const Expr* tree = nullptr;
    NodeId node = 0;
    std::uint32_t depth = 0;
    LambdaEnv env;
};

using FunctionHandler = EvalResult (*)(const EvalFrame& frame, std::span<const Arg> args);
// A function that gives a reference when what it chooses or computes is one.
using PlaceHandler = PlaceResult (*)(const EvalFrame& frame, std::span<const Arg> args);
// A lambda-family function called inside an environment: its arguments arrive unevaluated
// (Lazy or Ref, carrying `env`); `depth` is the call's own nesting depth.
using LambdaFamilyHandler = LambdaResult (*)(const EvalFrame& frame, std::span<const Arg> args,
                                             LambdaEnv env, std::uint32_t depth);

// Inside an environment: bound names, lambda values and calls of lambdas are known, the
// work counts against the session's budget and nesting is limited to kMaxLambdaEvalDepth
// (#NUM!) in place of kMaxEvalDepth. The root is one counted evaluation.
[[nodiscard]] LambdaResult evaluate_in_env(const Expr& tree, NodeId node, const EvalFrame& frame,
                                           std::uint32_t depth, LambdaEnv env);

[[nodiscard]] EvalResult evaluate_expr(const Expr& tree, NodeId node, const EvalFrame& frame,
                                       std::uint32_t depth);

// The whole formula at depth 0.
[[nodiscard]] inline EvalResult evaluate_formula(const Expr& tree, const EvalFrame& frame) {
    return evaluate_expr(tree, tree.root(), frame, 0);
}

// A Literal's value, a Ref's (or a missing argument's) resolution, a range Ref's as an
// array even for one cell; a Lazy argument gives #VALUE! here (see evaluate_chosen_argument).
[[nodiscard]] EvalResult evaluate_argument(const Arg& arg, const EvalFrame& frame);

// The argument as one value: evaluate_argument, with a one-cell range read as its value.
[[nodiscard]] EvalResult evaluate_scalar_argument(const Arg& arg, const EvalFrame& frame);

// The value a function that evaluates only chosen arguments gets for one of them: what the
// eager call protocol would have handed over. A Lazy node is evaluated (a failure becomes an
// Error value); an array stays whole.
[[nodiscard]] EvalResult evaluate_chosen_argument(const Arg& arg, const EvalFrame& frame);

// The place of a reference argument (a Ref argument); none for a value.
[[nodiscard]] Place argument_place(const Arg& arg);

// A place for a reference a function computed; it lives until the innermost PlaceScope
// open on the thread ends, unless that scope keeps it.
[[nodiscard]] Place new_place(Reference reference);

// The places made while a scope is open end with it, but for the one it keeps: the place of
// the result it hands on, where the receiver may use it as a reference. So an evaluation
// repeated a million times (a lambda applied over an array) holds no dead places.
class PlaceScope {
  public:
    PlaceScope();
    ~PlaceScope();
    PlaceScope(const PlaceScope&) = delete;
    PlaceScope& operator=(const PlaceScope&) = delete;
    // Keeps `place` when this scope made it; one place at most.
    void keep(Place place);

  private:
    std::size_t mark_;
    bool kept_ = false;
};

// The place with its value.
[[nodiscard]] PlaceResult place_result(const EvalFrame& frame, Place place);

// evaluate_chosen_argument keeping the place of a chosen reference.
[[nodiscard]] PlaceResult evaluate_chosen_place(const Arg& arg, const EvalFrame& frame);

// Both operands are consumed. Errors fail first (left, then right); arrays broadcast.
[[nodiscard]] EvalResult apply_binary_op(BinaryOp op, Value left, Value right);
[[nodiscard]] EvalResult apply_scalar_op(BinaryOp op, const Value& left, const Value& right);

}  // namespace belvo::calc
