// The price of a security with regular coupons and the yield solver over a price function,
// shared by the coupon-bond and odd-period functions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "base/expected.hpp"
#include "calc/functions/common/root_finder.hpp"
#include "calc/value.hpp"

namespace belvo::calc::financial {

// Price per 100 face value; #NUM! when settlement is not before maturity or the period
// length is 0.
Expected<double, ErrorKind> bond_price(int frequency, int basis, std::uint8_t flags,
                                       double settlement, double maturity, double rate, double yld,
                                       double redemption);

// The yield at which `price_at` (yield -> price, NaN where it has none) gives `price`.
template <class PriceAt>
std::optional<double> solve_yield(double price, std::span<const double> guesses,
                                  const PriceAt& price_at) {
    const auto g = [&](double y) { return price_at(y) - price; };
    const auto objective = [&](double y) { return central_difference(g, y); };
    return newton_solve(guesses, objective, {.above_minus_one = false});
}

}  // namespace belvo::calc::financial
