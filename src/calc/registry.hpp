// The function registry: one FunctionSpec per worksheet function, reached by its lower-case
// name. The records are the rows of the families' tables (src/calc/functions/<family>/);
// the registry is built from them once per process on first lookup (a function-local
// static, so concurrent first callers wait for one build) and only read afterwards, without
// locks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "calc/eval.hpp"

namespace belvo::calc {

// The flags of a row: how a call runs, and what the formula graph, the reach walks and the
// written form know of a call without running it. A fact of a function lives here, on its
// row, and nowhere else.
enum FunctionFlag : std::uint16_t {
    kPlain = 0,
    // Its parameters take ranges and arrays whole unless the row's `params` says otherwise;
    // without it each parameter takes one value and the call lifts it over arrays.
    kTakesArrays = 1,
    // Evaluates only the arguments it chooses: non-reference arguments arrive as Lazy nodes
    // and are evaluated with evaluate_chosen_argument, so an unchosen branch never runs.
    kChooses = 2,
    kVolatile = 4,  // a lifted call computes every element, even equal ones
    // Reads no more of the ranges and arrays it is given than it visits: it picks by position
    // or reads a shape (and what it takes is made), or it searches or walks them with the
    // shared searches and conditional walk, which count the elements they visit. Without it
    // the call counts every element of what the function reads whole.
    kCountsVisits = 8,
    // What it reads cannot be known before it runs, or it asks about references rather than
    // values: the graph cannot order a formula that calls it, which keeps its cached value.
    kOpaque = 16,
    // Makes the reference it gives while it runs, from its arguments' values rather than from
    // a reference among them (OFFSET); opaque to the graph.
    kComputesReference = 32,
    // Reads the cells its arguments' text names, which may be on any sheet (INDIRECT); it
    // computes its reference.
    kReadsByText = 64,
    // Draws from the process-wide random states: the order in which formulas are evaluated
    // decides which numbers each gets.
    kRandom = 128,
    // Gives an array, whatever its arguments.
    kGivesArray = 256,
    // Gives one of its arguments, or a value of its shape, when that is an array or a
    // reference to several cells.
    kPassesShape = 512,
    // Its arguments are arrays in the application's legacy reading of a formula too
    // (SUMPRODUCT): an operator inside one lifts there as it does here.
    kArrayArguments = 1024,
    // Gives a position counted from 1, or an error, never 0 (MATCH): as an index of INDEX it
    // picks one row or column, never the whole area.
    kGivesPosition = 2048,
    // Reads its last argument, of three, at the size and shape of its first, from the last's
    // top-left cell, whatever size that is written with (SUMIF's sum range).
    kSizedByFirst = 4096,
};

inline constexpr std::uint32_t kAnyCount = UINT32_MAX;

// What a parameter takes.
enum class ParamKind : std::uint8_t {
    // One value: given an array, or a reference to several cells, the call applies the
    // function element by element (broadcast as the operators do); a one-cell reference
    // arrives as the reference, read as its value.
    One,
    // One value per element, lifted by the handler itself (which works on the whole of
    // another argument once, not once per element); the argument arrives as written.
    Each,
    // A range or array taken whole: a reference arrives as the reference, and one of a
    // single cell is read as a one-cell range, not as a value.
    Whole,
};

// A handler that several rows share, told apart by the row's small variant value (ROUND's
// direction, the Bessel function's kind), so that a family of near-identical functions is
// one handler and no forwarding wrappers.
using VariantHandler = EvalResult (*)(const EvalFrame& frame, std::span<const Arg> args,
                                      std::uint8_t variant);

// The variant of the functions that come in a row and a column form (ROW and COLUMN, TOROW
// and TOCOL, VSTACK and HSTACK, ...): the lines the function works along or gives.
enum class Lines : std::uint8_t { Rows, Columns };

// What a row calls: its own handler, or a shared one with the row's variant. A row writes
// `&handler` or `{&handler, variant}`, the variant an enumerator of the handler's own enum.
class RowHandler {
  public:
    constexpr RowHandler() = default;
    constexpr RowHandler(FunctionHandler handler) : plain_(handler) {}
    template <class V>
        requires std::is_enum_v<V>
    constexpr RowHandler(VariantHandler handler, V variant)
        : shared_(handler), variant_(static_cast<std::uint8_t>(variant)) {}

    EvalResult operator()(const EvalFrame& frame, std::span<const Arg> args) const {
        return plain_ ? plain_(frame, args) : shared_(frame, args, variant_);
    }

  private:
    FunctionHandler plain_ = nullptr;
    VariantHandler shared_ = nullptr;
    std::uint8_t variant_ = 0;
};

// One row of a family's table.
struct FunctionSpec {
    std::string_view name;  // upper case, as written and as listed
    std::uint32_t min = 0;
    std::uint32_t max = kAnyCount;
    RowHandler handler = {};
    std::uint16_t flags = kPlain;
    // One letter a parameter: 'v' One, 'e' Each, 'w' Whole. The letters after a '*' repeat
    // for the parameters beyond; without a '*' the last letter holds for them. Empty: every
    // parameter Whole with kTakesArrays, One without.
    std::string_view params = {};
    // The lambda family's entry inside an environment; `handler` is its entry at the top,
    // which opens a session of its own.
    LambdaFamilyHandler in_env = nullptr;
    // Called in place of `handler` when the call does not lift: the function gives a
    // reference when what it chooses or computes is one.
    PlaceHandler places = nullptr;

    bool takes_arrays() const { return (flags & kTakesArrays) != 0; }
    bool chooses() const { return (flags & kChooses) != 0; }
    bool is_volatile() const { return (flags & kVolatile) != 0; }
    bool counts_visits() const { return (flags & kCountsVisits) != 0; }
    bool opaque() const { return (flags & (kOpaque | kComputesReference | kReadsByText)) != 0; }
    bool computes_reference() const { return (flags & (kComputesReference | kReadsByText)) != 0; }
    bool reads_by_text() const { return (flags & kReadsByText) != 0; }
    bool draws_random() const { return (flags & kRandom) != 0; }
    bool gives_array() const { return (flags & kGivesArray) != 0; }
    bool passes_shape() const { return (flags & kPassesShape) != 0; }
    bool array_arguments() const { return (flags & kArrayArguments) != 0; }
    bool gives_position() const { return (flags & kGivesPosition) != 0; }
    bool sized_by_first() const { return (flags & kSizedByFirst) != 0; }
    ParamKind param_kind(std::size_t i) const {
        if (params.empty()) return takes_arrays() ? ParamKind::Whole : ParamKind::One;
        return shaped_param_kind(i);
    }

  private:
    ParamKind shaped_param_kind(std::size_t i) const;
};

class FunctionRegistry {
  public:
    // Under the lower-case name; a later record of the same name replaces the earlier.
    void insert(const FunctionSpec& spec);
    // ASCII letters fold; other bytes must match.
    const FunctionSpec* find(std::string_view name) const;
    std::size_t size() const { return map_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, const FunctionSpec*, Hash, std::equal_to<>> map_;
};

// Every family's rows, in the families' order.
FunctionRegistry build_function_registry();

// The process-wide registry, built on first use.
const FunctionRegistry& function_registry();

inline const FunctionSpec* lookup_function(const FunctionRegistry& registry,
                                           std::string_view name) {
    return registry.find(name);
}

}  // namespace belvo::calc
