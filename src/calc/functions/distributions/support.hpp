// Results shared by the distribution handlers; their arguments are read with the kit's
// read_numbers and with_numbers.
#pragma once

#include "calc/args.hpp"

namespace belvo::calc::distributions {

inline EvalResult domain_error() {
    return std::unexpected(ErrorKind::Num);
}

}  // namespace belvo::calc::distributions
