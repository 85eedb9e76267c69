// Payment timing, coupon frequency and day-count basis as the financial functions read them.
#include "calc/functions/financial/support.hpp"

#include <cmath>

namespace belvo::calc::financial {

Expected<bool, ErrorKind> timing_arg(const EvalFrame& frame, std::span<const Arg> args,
                                     std::size_t i) {
    const Num t = optional_number_arg(frame, args, i, 0, Fallback::IfAbsent);
    BELVO_CHECK(t);
    const double whole = std::trunc(*t);
    if (whole != 0 && whole != 1) return std::unexpected(ErrorKind::Num);
    return whole == 1;
}

Expected<int, ErrorKind> frequency_arg(const EvalFrame& frame, const Arg& arg) {
    const Num f = number_arg(frame, arg);
    BELVO_CHECK(f);
    const double whole = std::trunc(*f);
    if (whole != 1 && whole != 2 && whole != 4) return std::unexpected(ErrorKind::Num);
    return static_cast<int>(whole);
}

Expected<int, ErrorKind> basis_arg(const EvalFrame& frame, std::span<const Arg> args,
                                   std::size_t i) {
    const Num b = optional_number_arg(frame, args, i, 0, Fallback::IfAbsent);
    BELVO_CHECK(b);
    const double whole = std::trunc(*b);
    if (!(whole >= 0 && whole <= 4)) return std::unexpected(ErrorKind::Num);
    return static_cast<int>(whole);
}

}  // namespace belvo::calc::financial
