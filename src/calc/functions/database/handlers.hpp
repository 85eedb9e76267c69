// The database family: twelve rows over one handler; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::database {

enum class DatabaseOp : std::uint8_t {
    Sum,
    Average,
    Count,
    CountA,
    Max,
    Min,
    Product,
    Get,
    StDev,
    StDevP,
    Var,
    VarP,
};

// Database, field, criteria; the variant a DatabaseOp. DCOUNT and DCOUNTA may leave the
// field out: with two arguments the second is the criteria and every matching record counts.
EvalResult database_function(const EvalFrame& frame, std::span<const Arg> args,
                             std::uint8_t variant);

}  // namespace belvo::calc::database
