// The information family's rows.
#include "calc/functions/families.hpp"
#include "calc/functions/information/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace information;

// Every function but NA and INFO takes arrays whole: a type test of an array answers once,
// about its first element, instead of being spread over the array.
constexpr FunctionSpec kRows[] = {
    {"ISBLANK", 1, 1, &isblank, kTakesArrays, "v"},
    {"ISNUMBER", 1, 1, &isnumber, kTakesArrays, "v"},
    {"ISTEXT", 1, 1, &istext, kTakesArrays, "v"},
    {"ISNONTEXT", 1, 1, &isnontext, kTakesArrays, "v"},
    {"ISLOGICAL", 1, 1, &islogical, kTakesArrays, "v"},
    {"ISERROR", 1, 1, &iserror, kTakesArrays, "v"},
    {"ISERR", 1, 1, &iserr, kTakesArrays, "v"},
    {"ISNA", 1, 1, &isna, kTakesArrays, "v"},
    {"ISREF", 1, 1, &isref, kTakesArrays | kCountsVisits},
    {"ISEVEN", 1, 1, {&parity_test, Parity::Even}, kTakesArrays, "v"},
    {"ISODD", 1, 1, {&parity_test, Parity::Odd}, kTakesArrays, "v"},
    {"NA", 0, 0, &na, kPlain},
    {"N", 1, 1, &n, kTakesArrays, "v"},
    {"TYPE", 1, 1, &type, kTakesArrays | kOpaque, "e"},
    {"ERROR.TYPE", 1, 1, &error_type, kTakesArrays, "v"},
    {"ROW", 0, 1, {&position, Lines::Rows}, kTakesArrays | kCountsVisits | kPassesShape},
    {"COLUMN", 0, 1, {&position, Lines::Columns}, kTakesArrays | kCountsVisits | kPassesShape},
    {"ROWS", 1, 1, {&count_rows_or_columns, Lines::Rows}, kTakesArrays | kCountsVisits},
    {"COLUMNS", 1, 1, {&count_rows_or_columns, Lines::Columns}, kTakesArrays | kCountsVisits},
    {"SHEET", 0, 1, &sheet, kTakesArrays},
    {"SHEETS", 0, 1, &sheets, kTakesArrays},
    {"ISFORMULA", 1, 1, &isformula, kTakesArrays},
    {"CELL", 1, 2, &cell, kTakesArrays | kVolatile, "vw"},
    {"INFO", 1, 1, &info, kVolatile},
};

}  // namespace

std::span<const FunctionSpec> information_rows() {
    return kRows;
}

}  // namespace belvo::calc
