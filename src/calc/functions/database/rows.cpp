// The database family's rows: one handler, the row's variant naming the aggregation.
#include "calc/functions/database/handlers.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

using database::database_function;
using database::DatabaseOp;

// The argument bounds matter to the handler, which reads args[0] and args.back() unchecked and
// takes args[1] as the field only when there are three. Just the two counting functions admit two
// arguments, in step with the handler's own test for an optional field. The variant must be a
// DatabaseOp, because the handler casts it back without a check.
constexpr FunctionSpec kRows[] = {
    {"DSUM", 3, 3, {&database_function, DatabaseOp::Sum}, kPlain, "wew"},
    {"DAVERAGE", 3, 3, {&database_function, DatabaseOp::Average}, kPlain, "wew"},
    {"DCOUNT", 2, 3, {&database_function, DatabaseOp::Count}, kPlain, "wew"},
    {"DCOUNTA", 2, 3, {&database_function, DatabaseOp::CountA}, kPlain, "wew"},
    {"DMAX", 3, 3, {&database_function, DatabaseOp::Max}, kPlain, "wew"},
    {"DMIN", 3, 3, {&database_function, DatabaseOp::Min}, kPlain, "wew"},
    {"DPRODUCT", 3, 3, {&database_function, DatabaseOp::Product}, kPlain, "wew"},
    {"DGET", 3, 3, {&database_function, DatabaseOp::Get}, kPlain, "wew"},
    {"DSTDEV", 3, 3, {&database_function, DatabaseOp::StDev}, kPlain, "wew"},
    {"DSTDEVP", 3, 3, {&database_function, DatabaseOp::StDevP}, kPlain, "wew"},
    {"DVAR", 3, 3, {&database_function, DatabaseOp::Var}, kPlain, "wew"},
    {"DVARP", 3, 3, {&database_function, DatabaseOp::VarP}, kPlain, "wew"},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const FunctionSpec> database_rows() {
    return kRows;
}

}  // namespace belvo::calc
