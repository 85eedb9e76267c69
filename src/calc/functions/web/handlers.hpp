// The handlers of the web family; rows.cpp tables them.
#pragma once

#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::web {

// ENCODEURL (encode.cpp).
EvalResult encodeurl(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::web
