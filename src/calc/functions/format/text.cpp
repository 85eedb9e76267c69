// TEXT, FIXED and DOLLAR: one renderer of number-format codes under all three.
#include <cmath>
#include <string>

#include "base/date_text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/rounding.hpp"
#include "calc/functions/format/handlers.hpp"
#include "calc/functions/format/render.hpp"

namespace belvo::calc::format {

namespace {

calendar::DateSystem date_system_of(const EvalFrame& frame) {
    return calendar::date_system((frame.date1904 & 1) != 0);
}

EvalResult text_result(Expected<std::string, ErrorKind> s) {
    BELVO_CHECK(s);
    return Value::text(*s);
}

// FIXED's and DOLLAR's decimals: 2 when absent, truncated, saturated to 32 bits.
Expected<std::int32_t, ErrorKind> decimals_arg(const EvalFrame& frame, std::span<const Arg> args) {
    const auto d = BELVO_TRY(optional_number_arg(frame, args, 1, 2, Fallback::IfAbsent));
    return saturating_int32(d);
}

Expected<std::string, ErrorKind> fixed_text(double x, std::int32_t decimals, bool no_commas,
                                            calendar::DateSystem system) {
    if (decimals < -127 || decimals > 127) return std::unexpected(ErrorKind::Value);
    if (decimals < 0) {
        x = round_decimal(x, decimals, RoundMode::HalfAway);
        if (!std::isfinite(x)) return std::unexpected(ErrorKind::Num);
    }
    std::string code = no_commas ? "0" : "#,##0";
    if (decimals > 0) {
        code.push_back('.');
        code.append(static_cast<std::size_t>(decimals), '0');
    }
    return format_number(x, code, system);
}

}  // namespace

EvalResult text(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult v = evaluate_argument(args[0], frame);
    BELVO_CHECK(v);
    const auto code = BELVO_TRY(text_arg(frame, args[1]));
    const calendar::DateSystem system = date_system_of(frame);
    // A cell's General display shows a boolean as its word.
    if (v->is_bool() && is_general_code(code)) return Value::text(v->as_bool() ? "TRUE" : "FALSE");
    if (v->is_text()) {
        // A date or time text shows as its serial would; any other text that is not a
        // number goes to the code's text section, or shows unchanged.
        if (const auto dt = calendar::parse_date_time_text(v->as_text(), system, {}))
            return text_result(
                format_number(static_cast<double>(dt->date_serial) + dt->time, code, system));
        const auto x = text_to_number(v->as_text());
        if (!x) return text_result(format_text(v->as_text(), code));
        return text_result(format_number(*x, code, system));
    }
    const auto x = BELVO_TRY(value_to_number(*v));
    return text_result(format_number(x, code, system));
}

EvalResult fixed(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto decimals = BELVO_TRY(decimals_arg(frame, args));
    const auto no_commas = BELVO_TRY(optional_number_arg(frame, args, 2, 0, Fallback::IfAbsent));
    return text_result(fixed_text(x, decimals, no_commas != 0, date_system_of(frame)));
}

EvalResult dollar(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto decimals = BELVO_TRY(decimals_arg(frame, args));
    auto t = BELVO_TRY(fixed_text(x, decimals, false, date_system_of(frame)));
    static constexpr std::string_view kCurrency = "\u20B9 ";
    if (!t.empty() && t.front() == '-')
        return Value::text("-" + std::string(kCurrency) + t.substr(1));
    return Value::text(std::string(kCurrency) + t);
}

}  // namespace belvo::calc::format
