// The dynamic-array family's rows, and the argument readings its handlers share.
#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/dynamic/handlers.hpp"
#include "calc/functions/families.hpp"
#include "calc/functions/lookup/search.hpp"

namespace belvo::calc {

namespace dynamic {

std::expected<bool, ErrorKind> flag_value_to_bool(const Value& v) {
    return lookup::lookup_flag_to_bool(v, false);
}

std::expected<bool, ErrorKind> optional_flag(const EvalFrame& frame, std::span<const Arg> args,
                                             std::size_t i, bool fallback) {
    if (is_omitted(args, i)) return fallback;
    const EvalResult v = evaluate_argument(args[i], frame);
    if (!v) return std::unexpected(v.error());
    return flag_value_to_bool(*v);
}

std::int64_t truncate_count(double x) {
    return static_cast<std::int64_t>(std::clamp(std::trunc(x), -9.0e18, 9.0e18));
}

std::expected<std::int64_t, ErrorKind> optional_count(const EvalFrame& frame,
                                                      std::span<const Arg> args, std::size_t i,
                                                      std::int64_t fallback) {
    if (is_omitted(args, i)) return fallback;
    const auto x = number_arg(frame, args[i]);
    if (!x) return std::unexpected(x.error());
    return truncate_count(*x);
}

}  // namespace dynamic

namespace {

using namespace dynamic;

// Every row takes arrays whole: an array argument is the table to work on, never spread.
constexpr FunctionSpec kRows[] = {
    {"XLOOKUP", 3, 6, &xlookup, kTakesArrays, "vwwevv"},
    {"FILTER", 2, 3, &filter, kTakesArrays, "wwe"},
    {"UNIQUE", 1, 3, &unique, kTakesArrays, "wvv"},
    {"SORT", 1, 4, &sort, kTakesArrays, "weee"},
    {"SORTBY", 2, kAnyCount, &sortby, kTakesArrays, "e"},
    {"SEQUENCE", 1, 4, &sequence, kTakesArrays, "v"},
    {"RANDARRAY", 0, 5, &randarray, kTakesArrays | kVolatile, "v"},
    {"XMATCH", 2, 4, &xmatch, kTakesArrays, "ewvv"},
    {"TOCOL", 1, 3, &tocol, kTakesArrays, "wvv"},
    {"TOROW", 1, 3, &torow, kTakesArrays, "wvv"},
    {"TAKE", 2, 3, &take, kTakesArrays, "wvv"},
    {"DROP", 2, 3, &drop, kTakesArrays, "wvv"},
    {"CHOOSECOLS", 2, 254, &choosecols, kTakesArrays},
    {"CHOOSEROWS", 2, 254, &chooserows, kTakesArrays},
    {"EXPAND", 2, 4, &expand, kTakesArrays, "wvve"},
    {"HSTACK", 1, 254, &hstack, kTakesArrays},
    {"VSTACK", 1, 254, &vstack, kTakesArrays},
    {"TEXTSPLIT", 2, 6, &textsplit, kTakesArrays, "vwwvve"},
};

}  // namespace

std::span<const FunctionSpec> dynamic_rows() {
    return kRows;
}

}  // namespace belvo::calc
