// The lookup and reference family's rows.
#include "calc/functions/families.hpp"
#include "calc/functions/lookup/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace lookup;

// OFFSET, INDIRECT, ADDRESS, HYPERLINK, FORMULATEXT and IMAGE take single values: an array
// argument is reduced to the formula cell's element before they run.
constexpr FunctionSpec kRows[] = {
    {"VLOOKUP", 3, 4, &vlookup, kTakesArrays | kCountsVisits, "ewee"},
    {"HLOOKUP", 3, 4, &hlookup, kTakesArrays | kCountsVisits, "ewee"},
    {"INDEX", 2, 3, &index, kTakesArrays | kCountsVisits, "wvv", nullptr,
     &index_place},
    {"MATCH", 2, 3, &match, kTakesArrays | kCountsVisits | kGivesPosition, "ewe"},
    {"LOOKUP", 2, 3, &lookup_, kTakesArrays | kCountsVisits, "eww"},
    {"CHOOSE", 2, kAnyCount, &choose, kTakesArrays | kPassesShape, "e", nullptr, &choose_place},
    {"OFFSET", 3, 5, &offset, kVolatile | kComputesReference, "wvvvv", nullptr, &offset_place},
    {"INDIRECT", 1, 2, &indirect, kVolatile | kReadsByText, {}, nullptr, &indirect_place},
    {"ADDRESS", 2, 5, &address, kOpaque},
    {"HYPERLINK", 1, 2, &hyperlink, kPlain},
    {"AREAS", 1, 1, &areas, kTakesArrays | kCountsVisits},
    {"FORMULATEXT", 1, 1, &formulatext, kPlain, "w"},
    {"IMAGE", 1, 5, &image, kPlain},
    {"WRAPROWS", 2, 3, {&wrap_vector, Lines::Rows}, kTakesArrays | kGivesArray, "wvv"},
    {"WRAPCOLS", 2, 3, {&wrap_vector, Lines::Columns}, kTakesArrays | kGivesArray, "wvv"},
};

}  // namespace

std::span<const FunctionSpec> lookup_rows() {
    return kRows;
}

}  // namespace belvo::calc
