// The financial family's own arguments, read with the kit: left to right, the first failure
// ends the call, integer arguments truncated before they are checked.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "base/expected.hpp"
#include "calc/args.hpp"

namespace belvo::calc::financial {

using Num = Expected<double, ErrorKind>;

inline EvalResult num_error() {
    return std::unexpected(ErrorKind::Num);
}
inline EvalResult div_error() {
    return std::unexpected(ErrorKind::Div0);
}

// Payment timing: 0 (end of period) or 1 (beginning), truncated; else #NUM!.
Expected<bool, ErrorKind> timing_arg(const EvalFrame& frame, std::span<const Arg> args,
                                     std::size_t i);
// Coupons a year: 1, 2 or 4, truncated; else #NUM!.
Expected<int, ErrorKind> frequency_arg(const EvalFrame& frame, const Arg& arg);
// Day-count basis 0 to 4 (0 when the call has no argument i), truncated; else #NUM!.
Expected<int, ErrorKind> basis_arg(const EvalFrame& frame, std::span<const Arg> args,
                                   std::size_t i);

}  // namespace belvo::calc::financial
