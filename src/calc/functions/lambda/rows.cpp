// The lambda family's rows. Their arguments always arrive unevaluated; at the top of a
// formula each opens a session with a fresh budget, inside one the evaluator calls `in_env`.
#include "calc/functions/families.hpp"
#include "calc/functions/lambda/handlers.hpp"
#include "calc/lambda.hpp"

namespace belvo::calc {

namespace {

using namespace lambda;

constexpr std::uint16_t kFamily = kChooses | kTakesArrays;

// Listed as LAMBDA and LET under Logical, the functions that apply lambdas under Lookup &
// Reference; ISOMITTED is not listed.
constexpr FunctionSpec kRows[] = {
    {"LAMBDA", 1, kAnyCount, &lambda_family_entry<&lambda_>, kFamily, {}, &lambda_},
    {"LET", 3, kAnyCount, &lambda_family_entry<&let_>, kFamily | kPassesShape, {}, &let_,
     &lambda_family_place<&let_>},
    {"BYCOL", 2, 2, &lambda_family_entry<&bycol>, kFamily | kOpaque | kGivesArray, {}, &bycol},
    {"BYROW", 2, 2, &lambda_family_entry<&byrow>, kFamily | kOpaque | kGivesArray, {}, &byrow},
    {"MAKEARRAY", 3, 3, &lambda_family_entry<&makearray>, kFamily | kGivesArray, {}, &makearray},
    {"MAP", 2, kAnyCount, &lambda_family_entry<&map>, kFamily | kOpaque | kGivesArray, {}, &map},
    {"REDUCE", 3, 3, &lambda_family_entry<&reduce>, kFamily | kOpaque, {}, &reduce},
    {"SCAN", 3, 3, &lambda_family_entry<&scan>, kFamily | kOpaque | kGivesArray, {}, &scan},
    {"ISOMITTED", 1, 1, &lambda_family_entry<&isomitted>, kFamily, {}, &isomitted},
};

}  // namespace

std::span<const FunctionSpec> lambda_rows() {
    return kRows;
}

}  // namespace belvo::calc
