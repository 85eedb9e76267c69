// Routines the math family's handlers share.
#pragma once

#include "calc/args.hpp"

namespace belvo::calc::math {

// The binomial coefficient of whole numbers 0 <= k <= n as a product of quotients,
// infinite once it overflows; below 2^53 a whole number.
double binomial_product(double n, double k);

}  // namespace belvo::calc::math
