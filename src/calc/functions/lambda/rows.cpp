// The lambda family's rows. Their arguments always arrive unevaluated; at the top of a
// formula each opens a session with a fresh budget, inside one the evaluator calls `in_env`.
#include "calc/functions/families.hpp"
#include "calc/functions/lambda/handlers.hpp"
#include "calc/lambda.hpp"

namespace belvo::calc {

namespace {

using namespace lambda;

constexpr std::uint8_t kFamily = kChooses | kTakesArrays;

// Listed as LAMBDA and LET under Logical, the functions that apply lambdas under Lookup &
// Reference; ISOMITTED is not listed.
constexpr FunctionSpec kRows[] = {
    {"LAMBDA", 1, kAnyCount, &lambda_family_entry<&lambda_>, kFamily, {}, &lambda_},
    {"LET", 3, kAnyCount, &lambda_family_entry<&let_>, kFamily, {}, &let_,
     &lambda_family_place<&let_>},
    {"BYCOL", 2, 2, &lambda_family_entry<&bycol>, kFamily, {}, &bycol},
    {"BYROW", 2, 2, &lambda_family_entry<&byrow>, kFamily, {}, &byrow},
    {"MAKEARRAY", 3, 3, &lambda_family_entry<&makearray>, kFamily, {}, &makearray},
    {"MAP", 2, kAnyCount, &lambda_family_entry<&map>, kFamily, {}, &map},
    {"REDUCE", 3, 3, &lambda_family_entry<&reduce>, kFamily, {}, &reduce},
    {"SCAN", 3, 3, &lambda_family_entry<&scan>, kFamily, {}, &scan},
    {"ISOMITTED", 1, 1, &lambda_family_entry<&isomitted>, kFamily, {}, &isomitted},
};

}  // namespace

std::span<const FunctionSpec> lambda_rows() {
    return kRows;
}

}  // namespace belvo::calc
