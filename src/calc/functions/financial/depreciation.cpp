// Depreciation: straight line, sum of years' digits, declining balances, and the French
// linear schedule with a prorated first period.
#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/functions/financial/daycount.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

// Computes the depreciation of an asset for one period, or for vdb over a span of periods that may
// start and end inside one. Each handler reads its numbers, rejects ranges its formula can't take,
// and returns an error or a number. Most of the work is in vdb, which goes through vdb_core to
// either a plain declining balance or vdb_periods, the walk that can switch to straight line. db
// also walks its periods, because each amount depends on the sum of those before; the others use
// closed formulas.
constexpr double kMaxPeriods = 10'000'000;

// The declining-balance amount of period p at rate r, never negative; at r >= 1 the whole
// cost goes in the first period.
double declining_amount(double cost, double salvage, double r, double p, bool floor_salvage) {
    double d;
    if (r >= 1) {
        // With the whole cost gone in period 1, a later period comes out at 0 less the salvage,
        // which the final max turns into 0.
        d = (p == 1 ? cost : 0) - (floor_salvage ? std::max(0.0, salvage) : salvage);
    } else {
        // Book value at the start of the period less that at its end, which can't fall below
        // salvage. Cost 1000, salvage 700 and rate 0.2 give 200, then 800 - 700 = 100, then 640 -
        // 700, raised to 0.
        d = cost * std::pow(1 - r, p - 1) - std::max(cost * std::pow(1 - r, p), salvage);
    }
    return std::max(d, 0.0);
}

// Declining balance over periods 1..ceil(end), switching to straight line over the
// remaining life at the first period where that is strictly larger.
double vdb_periods(double cost, double salvage, double life, double remaining_life, double end,
                   double factor) {
    const double n = std::ceil(end);
    if (n < 1) return 0;
    const double r = factor / life;
    // The share of the last period that is used: end 2.5 gives n = 3 and w = 0.5, and a whole end
    // gives 1.
    const double w = end + 1 - n;
    double left = cost - salvage;
    double sum = 0;
    bool straight = false;
    double straight_amount = 0;
    for (double i = 1; i <= n; ++i) {
        double amount;
        if (!straight) {
            const double db = declining_amount(cost, salvage, r, i, true);
            // Spreads what is still to be written off over the periods left. Cost 1000, salvage 0,
            // life 5 and factor 2 give 400, 240 and 144; then 216 / 2 = 108 beats 86.4, and 108 is
            // kept for periods 4 and 5.
            const double sl = left / (remaining_life - (i - 1));
            if (sl > db) {
                straight = true;
                straight_amount = sl;
                amount = sl;
            } else {
                amount = db;
                left -= db;
            }
        } else {
            amount = straight_amount;
        }
        sum += i == n ? amount * w : amount;
    }
    return sum;
}

double vdb_core(bool no_switch, double cost, double salvage, double life, double start, double end,
                double factor) {
    // A salvage above cost gives a negative amount, all of it within the first period: cost 100
    // and salvage 150 from 0 to 0.5 give -25, and to 3 give -50.
    if (cost < salvage) {
        if (no_switch || start >= 1) return 0;
        return -std::min(salvage - cost, (salvage - cost) * (end - start));
    }
    if (!no_switch) {
        // First takes what is written off up to start, then treats the rest as a new asset whose
        // periods begin at start. The rate still comes from the full life; only the straight-line
        // part uses the life left.
        const double before = vdb_periods(cost, salvage, life, life, start, factor);
        return vdb_periods(cost - before, salvage, life, life - start, end - start, factor);
    }
    const double first = std::floor(start) + 1;
    const double last = std::ceil(end);
    if (first > last) return 0;
    const double r = factor / life;
    double sum = 0;
    for (double p = first; p <= last; ++p) {
        double d = declining_amount(cost, salvage, r, p, false);
        // Partial periods count by their share: start 0.5 and end 2.25 weigh periods 1 to 3 by
        // 0.5, 1 and 0.25. When both ends lie in one period, this branch alone gives end - start.
        if (p == first)
            d *= std::min(end, std::floor(start) + 1) - start;
        else if (p == last)
            d *= end + 1 - std::ceil(end);
        sum += d;
    }
    return sum;
}

}  // namespace

EvalResult sln(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<3>(frame, args));
    const auto [cost, salvage, life] = a;
    if (life == 0) return div_error();
    return number_result((cost - salvage) / life);
}

EvalResult syd(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const auto [cost, salvage, life, per] = a;
    if (per > life || salvage < 0 || life <= 0 || per < 1) return num_error();
    // The divisor is the sum of the digits 1 to life. Cost 1000, salvage 100 and life 5 give 900 *
    // 5 / 15 = 300 in period 1 and 60 in period 5.
    return number_result((cost - salvage) * (life - per + 1) / (life * (life + 1) * 0.5));
}

EvalResult db(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const auto [cost, salvage, life, period] = a;
    const Num month_arg = optional_number_arg(frame, args, 4, 12, Fallback::IfAbsent);
    BELVO_CHECK(month_arg);
    const double month = std::trunc(*month_arg);
    const double p = std::trunc(period);
    if (cost < salvage || cost <= 0 || salvage < 0 || life <= 0 || p < 1 || month < 1 || month > 12)
        return num_error();
    // The published tables round the rate to three decimals.
    const double rate = std::round((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
    // One period more than the life, for the months the first year left out.
    const double last = std::trunc(life) + 1;
    if (!(last <= static_cast<double>(std::numeric_limits<std::int64_t>::max())))
        return number_result(0);
    if (p > last) return number_result(0);
    double accumulated = 0;
    double amount = 0;
    for (double t = 1; t <= p; ++t) {
        if (t == 1)
            amount = cost * rate * month / 12;
        else
            amount = rate * (cost - accumulated);
        // The extra period takes the rest of the year: with month 6 the first and the extra period
        // both count half, and with the default 12 the extra one is 0.
        if (t > life) amount *= (12 - month) / 12;
        amount = std::max(amount, 0.0);
        // Nothing left to depreciate: every later period is 0 too.
        if (amount == 0 && t > 1) return number_result(0);
        accumulated += amount;
    }
    return number_result(amount);
}

EvalResult ddb(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<4>(frame, args));
    const auto [cost, salvage, life, period_arg] = a;
    const Num factor = optional_number_arg(frame, args, 4, 2, Fallback::IfAbsent);
    BELVO_CHECK(factor);
    const double period = std::trunc(period_arg);
    if (life < period || period < 1 || cost < salvage || cost < 0 || salvage < 0 || life <= 0 ||
        *factor <= 0)
        return num_error();
    double r = *factor / life;
    double before;
    if (r >= 1) {
        // A rate above 1 would make the base of the power negative, so it is capped and the cost
        // all falls in period 1.
        r = 1;
        before = period == 1 ? cost : 0;
    } else {
        before = cost * std::pow(1 - r, period - 1);
    }
    // Cost 1000, salvage 200, life 4 and factor 2 give 500, 250, then 250 - 200 = 50, then 0.
    const double d = before - std::max(cost * std::pow(1 - r, period), salvage);
    return number_result(std::max(d, 0.0));
}

EvalResult vdb(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<5>(frame, args));
    const auto [cost, salvage, life, start, end] = a;
    const Num factor = optional_number_arg(frame, args, 5, 2, Fallback::IfAbsent);
    BELVO_CHECK(factor);
    const Num no_switch = optional_number_arg(frame, args, 6, 0, Fallback::IfAbsent);
    BELVO_CHECK(no_switch);
    if (life < end || end < start || start < 0 || cost < 0 || salvage < 0 || life < 0 ||
        *factor < 0)
        return num_error();
    // The bounds above leave a zero life only with start and end at 0, so this catches it before
    // the factor is divided by life.
    if (life == 0 && start == 0 && end == 0) return div_error();
    // The schedule is walked period by period; beyond this many it would not finish.
    if (std::ceil(end) > kMaxPeriods) return num_error();
    return number_result(vdb_core(*no_switch != 0, cost, salvage, life, start, end, *factor));
}

EvalResult amorlinc(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(read_numbers<6>(frame, args, date_positions(1, 2)));
    const auto [cost, purchased, first_period, salvage, period, rate] = a;
    const auto basis = BELVO_TRY(basis_arg(frame, args, 6));
    if (cost < salvage || cost <= 0 || salvage < 0 ||
        std::trunc(purchased) > std::trunc(first_period) || period < 0 || rate <= 0 || basis == 2)
        return num_error();
    const std::uint8_t flags = frame.date1904;
    const double full = cost * rate;
    const double f0 = days_by_basis(basis, flags, purchased, first_period) /
                      year_days_by_basis(basis, flags, purchased, first_period);
    // The number of the last period with an amount. Cost 1000, salvage 100, rate 0.2 and a first
    // fraction of 0.25 give ceil(4.5 - 0.25) = 5: period 0 takes 50, periods 1 to 4 take 200 each,
    // and period 5 the remaining 50.
    const double last = std::ceil((cost - salvage) / full - f0);
    if (last < 0) return number_result(0);
    // Periods above 0 and up to 1 all mean period 1; larger ones drop their fraction.
    const double q = period > 1 ? std::floor(period) : std::ceil(period);
    if (q == 0) return number_result(full * f0);
    if (q == last) return number_result(cost - salvage - full * (q + f0 - 1));
    if (q > last) return number_result(0);
    return number_result(full);
}

}  // namespace belvo::calc::financial
