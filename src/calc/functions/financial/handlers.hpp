// The handlers of the financial family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/eval.hpp"

namespace belvo::calc::financial {

// The time value of money (money.cpp).
EvalResult pv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult fv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult pmt(const EvalFrame& frame, std::span<const Arg> args);
// IPMT and PPMT, and CUMIPMT and CUMPRINC: the variant a Part, the interest or the principal.
enum class Part : std::uint8_t { Interest, Principal };
EvalResult ipmt_or_ppmt(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult nper(const EvalFrame& frame, std::span<const Arg> args);
EvalResult rate(const EvalFrame& frame, std::span<const Arg> args);
EvalResult cumulative(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult rri(const EvalFrame& frame, std::span<const Arg> args);
EvalResult pduration(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ispmt(const EvalFrame& frame, std::span<const Arg> args);
EvalResult effect(const EvalFrame& frame, std::span<const Arg> args);
EvalResult nominal(const EvalFrame& frame, std::span<const Arg> args);
// DOLLARDE and DOLLARFR: the variant a DollarTo.
enum class DollarTo : std::uint8_t { Fraction, Decimal };
EvalResult dollar_fraction(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// Cash-flow series (flows.cpp).
EvalResult fvschedule(const EvalFrame& frame, std::span<const Arg> args);
EvalResult npv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult irr(const EvalFrame& frame, std::span<const Arg> args);
EvalResult mirr(const EvalFrame& frame, std::span<const Arg> args);
EvalResult xnpv(const EvalFrame& frame, std::span<const Arg> args);
EvalResult xirr(const EvalFrame& frame, std::span<const Arg> args);

// Depreciation (depreciation.cpp).
EvalResult sln(const EvalFrame& frame, std::span<const Arg> args);
EvalResult syd(const EvalFrame& frame, std::span<const Arg> args);
EvalResult db(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ddb(const EvalFrame& frame, std::span<const Arg> args);
EvalResult vdb(const EvalFrame& frame, std::span<const Arg> args);
EvalResult amorlinc(const EvalFrame& frame, std::span<const Arg> args);

// Coupon calendar and coupon securities (bonds.cpp).
EvalResult coupdays(const EvalFrame& frame, std::span<const Arg> args);
EvalResult coupdaybs(const EvalFrame& frame, std::span<const Arg> args);
EvalResult coupdaysnc(const EvalFrame& frame, std::span<const Arg> args);
EvalResult coupnum(const EvalFrame& frame, std::span<const Arg> args);
EvalResult coupncd(const EvalFrame& frame, std::span<const Arg> args);
EvalResult couppcd(const EvalFrame& frame, std::span<const Arg> args);
EvalResult accrint(const EvalFrame& frame, std::span<const Arg> args);
// DURATION and MDURATION: the variant a Duration.
enum class Duration : std::uint8_t { Macaulay, Modified };
EvalResult duration_of(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult price(const EvalFrame& frame, std::span<const Arg> args);
EvalResult yield(const EvalFrame& frame, std::span<const Arg> args);

// Discounted and at-maturity securities, Treasury bills (discount.cpp).
// DISC, INTRATE, RECEIVED, PRICEDISC and YIELDDISC: one handler, the variant a Discounted.
enum class Discounted : std::uint8_t { Disc, Intrate, Received, Pricedisc, Yielddisc };
EvalResult discounted(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult tbillprice(const EvalFrame& frame, std::span<const Arg> args);
EvalResult tbillyield(const EvalFrame& frame, std::span<const Arg> args);
EvalResult tbilleq(const EvalFrame& frame, std::span<const Arg> args);
EvalResult accrintm(const EvalFrame& frame, std::span<const Arg> args);
EvalResult pricemat(const EvalFrame& frame, std::span<const Arg> args);
EvalResult yieldmat(const EvalFrame& frame, std::span<const Arg> args);

// Odd first or last periods (odd.cpp).
EvalResult oddfprice(const EvalFrame& frame, std::span<const Arg> args);
EvalResult oddfyield(const EvalFrame& frame, std::span<const Arg> args);
EvalResult oddlprice(const EvalFrame& frame, std::span<const Arg> args);
EvalResult oddlyield(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::financial
