// The database family's rows. DCOUNT and DCOUNTA may leave the field out: with two
// arguments the second is the criteria and every matching record counts.
#include "calc/functions/database/handlers.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

using database::DatabaseOp;

template <DatabaseOp Op, bool FieldOptional = false>
EvalResult handler(const EvalFrame& frame, std::span<const Arg> args) {
    return database::database_function_engine(frame, args, Op, FieldOptional);
}

constexpr FunctionSpec kRows[] = {
    {"DSUM", 3, 3, &handler<DatabaseOp::Sum>, kPlain, "wew"},
    {"DAVERAGE", 3, 3, &handler<DatabaseOp::Average>, kPlain, "wew"},
    {"DCOUNT", 2, 3, &handler<DatabaseOp::Count, true>, kPlain, "wew"},
    {"DCOUNTA", 2, 3, &handler<DatabaseOp::CountA, true>, kPlain, "wew"},
    {"DMAX", 3, 3, &handler<DatabaseOp::Max>, kPlain, "wew"},
    {"DMIN", 3, 3, &handler<DatabaseOp::Min>, kPlain, "wew"},
    {"DPRODUCT", 3, 3, &handler<DatabaseOp::Product>, kPlain, "wew"},
    {"DGET", 3, 3, &handler<DatabaseOp::Get>, kPlain, "wew"},
    {"DSTDEV", 3, 3, &handler<DatabaseOp::StDev>, kPlain, "wew"},
    {"DSTDEVP", 3, 3, &handler<DatabaseOp::StDevP>, kPlain, "wew"},
    {"DVAR", 3, 3, &handler<DatabaseOp::Var>, kPlain, "wew"},
    {"DVARP", 3, 3, &handler<DatabaseOp::VarP>, kPlain, "wew"},
};

}  // namespace

std::span<const FunctionSpec> database_rows() {
    return kRows;
}

}  // namespace belvo::calc
