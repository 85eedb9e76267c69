// Cash-flow series: present values, internal rates of return, MIRR and FVSCHEDULE.
#include <cmath>
#include <vector>

#include "calc/coerce.hpp"
#include "calc/functions/common/root_finder.hpp"
#include "calc/functions/financial/handlers.hpp"
#include "calc/functions/financial/support.hpp"

namespace belvo::calc::financial {

namespace {

using Flows = Expected<std::vector<double>, ErrorKind>;

// A scalar converts like any number argument (empty is a zero flow); inside an array or a
// range only numbers count, and an error element ends the collection.
Expected<void, ErrorKind> append_flows(const EvalFrame& frame, const Arg& arg,
                                       std::vector<double>& out) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    if (!v->is_array()) {
        const auto x = BELVO_TRY(value_to_number(*v));
        out.push_back(x);
        return {};
    }
    for (const Value& e : v->as_array().values) {
        if (e.is_error()) return std::unexpected(e.as_error());
        // Skipped elements leave no gap: in the range 100, blank, 200 npv discounts the 200 by two
        // periods, not three.
        if (e.is_number()) out.push_back(e.as_number());
    }
    return {};
}

Flows collect_flows(const EvalFrame& frame, std::span<const Arg> args) {
    std::vector<double> out;
    for (const Arg& arg : args) {
        BELVO_CHECK(append_flows(frame, arg, out));
    }
    return out;
}

// With flows of one sign the present value has no zero at rates above -1, so irr and xirr give up
// before searching.
bool has_both_signs(const std::vector<double>& values) {
    bool positive = false, negative = false;
    for (const double v : values) {
        positive |= v > 0;
        negative |= v < 0;
    }
    return positive && negative;
}

// Values with their dates; the years from the first date.
struct DatedFlows {
    std::vector<double> values;
    // Holds raw date serials after collect_dated and years only once to_years has run. That must
    // happen exactly once before any discounting, as a second run would divide by 365 again.
    std::vector<double> years;
};

Expected<DatedFlows, ErrorKind> collect_dated(const EvalFrame& frame, const Arg& values,
                                              const Arg& dates) {
    auto v = BELVO_TRY(collect_flows(frame, {&values, 1}));
    auto d = BELVO_TRY(collect_flows(frame, {&dates, 1}));
    for (const double date : d)
        if (past_last_date(frame, date)) return std::unexpected(ErrorKind::Num);
    return DatedFlows{std::move(v), std::move(d)};
}

// Both lists non-empty and of one length; the dates become years from the first date.
bool to_years(DatedFlows& flows) {
    // Equal lengths and a non-empty first list together ensure that the first date read below
    // exists.
    if (flows.values.empty() || flows.values.size() != flows.years.size()) return false;
    const double first = std::trunc(flows.years[0]);
    // A year is 365 days whatever the calendar, so 1 Jan 2024 to 1 Jan 2025 is 366 / 365. Dates
    // before the first one give negative years.
    for (double& t : flows.years)
        t = (std::trunc(t) - first) / 365;
    return true;
}

double xnpv_at(const DatedFlows& flows, double r) {
    double sum = 0;
    for (std::size_t i = 0; i < flows.values.size(); ++i)
        sum += flows.values[i] / std::pow(1 + r, flows.years[i]);
    return sum;
}

}  // namespace

EvalResult npv(const EvalFrame& frame, std::span<const Arg> args) {
    const Num r = number_arg(frame, args[0]);
    BELVO_CHECK(r);
    // At -1 or below, the base of the power would be 0 or negative.
    if (*r <= -1) return num_error();
    const auto values = BELVO_TRY(collect_flows(frame, args.subspan(1)));
    double sum = 0;
    // The first value is already one period away: at 0.1, flows of 110 and 121 are worth 100 each.
    for (std::size_t i = 0; i < values.size(); ++i)
        sum += values[i] / std::pow(1 + *r, static_cast<double>(i + 1));
    return number_result(sum);
}

EvalResult irr(const EvalFrame& frame, std::span<const Arg> args) {
    const auto values = BELVO_TRY(collect_flows(frame, args.first(1)));
    const Num guess = optional_number_arg(frame, args, 1, 0.1, Fallback::IfAbsent);
    BELVO_CHECK(guess);
    if (values.empty() || !has_both_signs(values)) return num_error();
    // Gives the present value at r and its derivative, the pair a Newton step needs. For flows
    // -100 and 110 at r = 0 that is 10 and -110, and the value reaches 0 at r = 0.1.
    const auto objective = [&](double r) -> NewtonPoint {
        const double growth = 1 + r;
        double value = 0, slope = 0, discount = 1;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // discount is (1 + r)^-i, a running product.
            value += values[i] * discount;
            // The derivative of v(1 + r)^-i is -i v (1 + r)^-(i + 1), so the current discount is
            // divided by growth once more. It has to be read before the next line moves it on to
            // the following period.
            slope -= static_cast<double>(i) * values[i] * discount / growth;
            discount /= growth;
        }
        return {value, slope};
    };
    // The caller's guess goes in first, followed by four fixed starting points.
    const double guesses[] = {*guess, 0.1, 0.5, -0.5, 2.0};
    const auto root = newton_solve(guesses, objective);
    if (!root) return num_error();
    return number_result(*root);
}

EvalResult xirr(const EvalFrame& frame, std::span<const Arg> args) {
    auto flows = BELVO_TRY(collect_dated(frame, args[0], args[1]));
    const Num guess = optional_number_arg(frame, args, 2, 0.1, Fallback::IfAbsent);
    BELVO_CHECK(guess);
    // to_years must come first: it turns the dates into the years that the objective reads, and it
    // rejects lists that don't match.
    if (!to_years(flows) || !has_both_signs(flows.values)) return num_error();
    const auto objective = [&](double r) -> NewtonPoint {
        double value = 0, slope = 0;
        for (std::size_t i = 0; i < flows.values.size(); ++i) {
            const double t = flows.years[i];
            const double v = flows.values[i];
            // The exponents are fractions of years, so no running product works as in irr; each
            // term takes its own power.
            value += v / std::pow(1 + r, t);
            slope -= v * t / std::pow(1 + r, t + 1);
        }
        return {value, slope};
    };
    const double guesses[] = {*guess, 0.1, 0.5, 2.0, -0.5};
    const auto root = newton_solve(guesses, objective);
    if (!root) return num_error();
    return number_result(*root);
}

EvalResult xnpv(const EvalFrame& frame, std::span<const Arg> args) {
    const Num r = number_arg(frame, args[0]);
    BELVO_CHECK(r);
    if (*r <= -1) return num_error();
    auto flows = BELVO_TRY(collect_dated(frame, args[1], args[2]));
    // No test for both signs, as a sum of flows of one sign is still a valid result.
    if (!to_years(flows)) return num_error();
    return number_result(xnpv_at(flows, *r));
}

EvalResult mirr(const EvalFrame& frame, std::span<const Arg> args) {
    const auto values = BELVO_TRY(collect_flows(frame, args.first(1)));
    const Num finance = number_arg(frame, args[1]);
    BELVO_CHECK(finance);
    const Num reinvest = number_arg(frame, args[2]);
    BELVO_CHECK(reinvest);
    const std::size_t n = values.size();
    // A single flow would make the root below 1 / 0.
    if (n < 2 || *reinvest == -1) return div_error();
    double terminal = 0, cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        // Receipts grow at the reinvestment rate up to the last period, and payments are
        // discounted at the finance rate to the first. Flows -100, 60, 60 at 0.1 give 126 against
        // 100 over two periods, so sqrt(1.26) - 1, about 0.1225. A zero flow adds nothing but
        // still counts as a period.
        if (v > 0)
            terminal += v * std::pow(1 + *reinvest, static_cast<double>(n - 1 - i));
        else if (v < 0)
            cost += -v / std::pow(1 + *finance, static_cast<double>(i));
    }
    // Without a payment the ratio has no divisor; without a receipt an error is returned too, not
    // -1.
    if (terminal == 0 || cost == 0) return div_error();
    return number_result(std::pow(terminal / cost, 1.0 / static_cast<double>(n - 1)) - 1);
}

EvalResult fvschedule(const EvalFrame& frame, std::span<const Arg> args) {
    const Num principal = strict_number_arg(frame, args[0]);
    BELVO_CHECK(principal);
    const EvalResult schedule = evaluate_argument(args[1], frame);
    BELVO_CHECK(schedule);
    if (!schedule->is_array()) {
        const auto r = BELVO_TRY(value_to_number(*schedule));
        return number_result(*principal * (1 + r));
    }
    double result = *principal;
    for (const Value& e : schedule->as_array().values) {
        // An empty element leaves the amount as it is, the same as a rate of 0.
        if (e.is_empty()) continue;
        // Stricter than append_flows, which passes over booleans in an array: here one ends the
        // calculation with an error.
        if (e.is_bool() || e.is_array()) return std::unexpected(ErrorKind::Value);
        const auto r = BELVO_TRY(value_to_number(e));
        // Rates compound in order: 1000 with 0.1 and 0.2 becomes 1100, then 1320.
        result *= 1 + r;
    }
    return number_result(result);
}

}  // namespace belvo::calc::financial
