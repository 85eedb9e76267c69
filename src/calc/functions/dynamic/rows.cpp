// The dynamic-array family's rows.
#include "calc/functions/dynamic/handlers.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

using namespace dynamic;

// Every row takes arrays whole: an array argument is the table to work on, never spread.
constexpr FunctionSpec kRows[] = {
    {"XLOOKUP", 3, 6, &xlookup, kTakesArrays | kCountsVisits, "vwwevv", nullptr, &xlookup_place},
    {"FILTER", 2, 3, &filter, kTakesArrays | kGivesArray, "wwe"},
    {"UNIQUE", 1, 3, &unique, kTakesArrays | kGivesArray, "wvv"},
    {"SORT", 1, 4, &sort, kTakesArrays | kGivesArray, "weee"},
    {"SORTBY", 2, kAnyCount, &sortby, kTakesArrays | kGivesArray, "e"},
    {"SEQUENCE", 1, 4, &sequence, kTakesArrays | kGivesArray, "v"},
    {"RANDARRAY", 0, 5, &randarray, kTakesArrays | kVolatile | kRandom | kGivesArray, "v"},
    {"XMATCH", 2, 4, &xmatch, kTakesArrays | kCountsVisits | kGivesPosition, "ewee"},
    {"TOCOL", 1, 3, {&flatten, Lines::Columns}, kTakesArrays | kGivesArray, "wvv"},
    {"TOROW", 1, 3, {&flatten, Lines::Rows}, kTakesArrays | kGivesArray, "wvv"},
    {"TAKE", 2, 3, &take, kTakesArrays | kCountsVisits | kGivesArray, "wvv"},
    {"DROP", 2, 3, &drop, kTakesArrays | kCountsVisits | kGivesArray, "wvv"},
    {"CHOOSECOLS", 2, 254, {&choose_lines, Lines::Columns},
     kTakesArrays | kCountsVisits | kGivesArray},
    {"CHOOSEROWS", 2, 254, {&choose_lines, Lines::Rows},
     kTakesArrays | kCountsVisits | kGivesArray},
    {"EXPAND", 2, 4, &expand, kTakesArrays | kGivesArray, "wvve"},
    {"HSTACK", 1, 254, {&stack, Lines::Columns}, kTakesArrays | kGivesArray},
    {"VSTACK", 1, 254, {&stack, Lines::Rows}, kTakesArrays | kGivesArray},
    {"TEXTSPLIT", 2, 6, &textsplit, kTakesArrays | kGivesArray, "vwwvvv"},
};

}  // namespace

std::span<const FunctionSpec> dynamic_rows() {
    return kRows;
}

}  // namespace belvo::calc
