// Newton's method from several starting points for the rate and yield solvers.
#include "calc/functions/common/root_finder.hpp"

#include <algorithm>

namespace belvo::calc {

namespace {

// Near a root at zero the step is relative to this instead: 1e-9 of it is 1e-16, the
// rounding an objective of ordinary amounts carries there, where a step relative to the root
// itself could never become small enough.
constexpr double kAbsoluteFloor = 1e-7;

}  // namespace

std::optional<double> newton_solve(std::span<const double> guesses, NewtonObjective f,
                                   NewtonOptions options) {
    for (const double guess : guesses) {
        double x = guess;
        for (int step = 0; step < options.max_steps; ++step) {
            if (options.above_minus_one && x <= -1) break;
            const NewtonPoint p = f(x);
            if (!std::isfinite(p.value)) break;
            if (p.slope == 0 || !std::isfinite(p.slope)) break;
            const double delta = p.value / p.slope;
            const double next = x - delta;
            if (!std::isfinite(next)) break;
            if (std::fabs(delta) <= options.tolerance * std::max(std::fabs(next), kAbsoluteFloor))
                return next;
            x = next;
        }
    }
    return std::nullopt;
}

}  // namespace belvo::calc
