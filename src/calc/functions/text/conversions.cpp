// Text to numbers (VALUE, NUMBERVALUE) and values to display text (VALUETOTEXT,
// ARRAYTOTEXT, T). VALUE reads a fixed set of forms, never the locale: decimal numbers,
// percentages, times of day and year-first dates.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/date_text.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::text {

namespace {

// The decimal floating-point syntax; the words inf and nan read but are not finite.
EvalResult decimal_result(std::string_view s) {
    const auto parsed = parse_float_literal(s);
    if (!parsed) return std::unexpected(ErrorKind::Value);
    return number_result(parsed->value);
}

// Tries the forms in a fixed order: percentages, then dates and times, then plain decimals. A text
// that ends in a percent sign never reaches the date reader.
EvalResult value_of_text(std::string_view s, std::uint8_t date1904) {
    s = trim_white_space(s);
    if (s.empty()) return std::unexpected(ErrorKind::Value);
    if (s.back() == '%') {
        int percents = 0;
        while (!s.empty() && s.back() == '%') {
            s.remove_suffix(1);
            ++percents;
        }
        const auto x = decimal_result(trim_white_space(s));
        if (!x) return x;
        // Each sign divides by 100 again: "50%%" is 50 / 10000, or 0.005.
        return number_result(x->as_number() / std::pow(100.0, percents));
    }
    // VALUE's forms are stricter than the date functions': no AM/PM, a time after the date
    // separator, and 24:00 as one whole day.
    static constexpr calendar::DateTextOptions kValueForms{
        .meridiem = false, .hour_24_is_one_day = true, .bare_separator_after_date = false};
    // Only the lowest bit of date1904 picks the date system.
    const auto dt =
        calendar::parse_date_time_text(s, calendar::date_system((date1904 & 1) != 0), kValueForms);
    if (dt) return Value::number(static_cast<double>(dt->date_serial) + dt->time);
    return decimal_result(s);
}

// The format argument of VALUETOTEXT and ARRAYTOTEXT: true for strict.
Expected<bool, ErrorKind> format_arg(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() < 2) return false;
    const auto f = BELVO_TRY(count_arg(frame, args[1]));
    if (f != 0 && f != 1) return std::unexpected(ErrorKind::Value);
    return f == 1;
}

// An empty text passes, which lets number_value accept a missing fraction but makes it test each
// group for emptiness itself.
bool only_digits(std::string_view s) {
    for (const char c : s)
        if (!is_ascii_digit(c)) return false;
    return true;
}

// The first character of a separator argument's text, or #VALUE! when it has none.
Expected<std::string, ErrorKind> separator(const EvalResult& v) {
    // The argument's result arrives unopened, so a failed evaluation leaves here with its own
    // error.
    BELVO_CHECK(v);
    const auto t = BELVO_TRY(value_to_text(*v));
    if (t.empty()) return std::unexpected(ErrorKind::Value);
    // Cuts after the whole first character, which may be several bytes long. What follows is
    // ignored, so ".x" means ".".
    return t.substr(0, decode_utf8_char(t, 0).length);
}

// The text without its White_Space characters, except those that are one of the separators.
std::string without_blanks(std::string_view s, std::string_view decimal, std::string_view group) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8_char(s, i);
        // decimal and group hold one character each, so comparing the bytes of one character is
        // enough. With a space as group separator, "1 234" keeps its space and can be split there.
        const std::string_view bytes = s.substr(i, c.length);
        if (!is_white_space(c.code_point) || bytes == decimal || bytes == group) out.append(bytes);
        i += c.length;
    }
    return out;
}

// Splits at each occurrence of `sep`.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    // sep must not be empty, or find would return 0 forever; separator() ensures this for given
    // arguments. The result has at least one piece, so callers may read the first unchecked, and a
    // separator at the end adds an empty last piece.
    std::vector<std::string_view> out;
    for (std::size_t at = s.find(sep);; at = s.find(sep)) {
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + sep.size());
    }
    return out;
}

// Strips blanks, one sign and trailing percent signs, then rebuilds the number as plain digits
// with a '.' for parse_decimal. "1,234.5" splits into "1,234" and "5", its groups join to "1234",
// and "1234.5" is parsed.
EvalResult number_value(std::string_view text, std::string_view decimal, std::string_view group) {
    // Equal separators would leave each occurrence ambiguous. A lone ',' given as the decimal
    // separator meets the default group separator and fails here too.
    if (decimal == group) return std::unexpected(ErrorKind::Value);
    const std::string compact = without_blanks(text, decimal, group);
    std::string_view s = trim_white_space(compact);
    if (s.empty()) return std::unexpected(ErrorKind::Value);
    const bool negative = s.front() == '-';
    if (negative || s.front() == '+') s = trim_white_space(s.substr(1));
    int percents = 0;
    while (!s.empty() && s.back() == '%') {
        s = trim_white_space(s.substr(0, s.size() - 1));
        ++percents;
    }
    if (s.empty()) return std::unexpected(ErrorKind::Value);
    const auto pieces = split(s, decimal);
    if (pieces.size() > 2) return std::unexpected(ErrorKind::Value);
    const std::string_view fraction = pieces.size() == 2 ? pieces[1] : std::string_view();
    if (!only_digits(fraction)) return std::unexpected(ErrorKind::Value);
    std::string digits = negative ? "-" : "";
    if (!pieces[0].empty()) {
        const auto groups = split(pieces[0], group);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string_view g = groups[i];
            // Without a group separator the whole part may have any length. Otherwise the first
            // group has one to three digits and the others exactly three, so "12,34" and
            // "1234,567" are refused.
            const bool sized = groups.size() == 1 || (i == 0 ? g.size() <= 3 : g.size() == 3);
            if (g.empty() || !only_digits(g) || !sized) return std::unexpected(ErrorKind::Value);
            digits += g;
        }
    } else if (fraction.empty()) {
        // Neither side of the decimal separator has digits, as in "." alone.
        return std::unexpected(ErrorKind::Value);
    } else {
        // A text such as ".5" is parsed as "0.5".
        digits += '0';
    }
    if (!fraction.empty()) digits.append(".").append(fraction);
    const auto parsed = parse_decimal(digits);
    if (!parsed) return std::unexpected(ErrorKind::Value);
    return number_result(parsed->value / std::pow(100.0, percents));
}

}  // namespace

std::string value_display_text(const Value& v, bool strict) {
    switch (v.tag()) {
        case ValueTag::Number:
            return number_to_text(v.as_number());
        case ValueTag::Text: {
            if (!strict) return std::string(v.as_text());
            // Doubling the inner quotes keeps the closing one unambiguous: a"b becomes "a""b".
            std::string out = "\"";
            for (const char c : v.as_text()) {
                if (c == '"') out += '"';
                out += c;
            }
            return out + '"';
        }
        case ValueTag::Bool:
            return v.as_bool() ? "TRUE" : "FALSE";
        case ValueTag::Empty:
            return "";
        case ValueTag::Error:
            return std::string(error_text(v.as_error()));
        case ValueTag::Array: {
            const ArrayValue& a = v.as_array();
            return "Array(" + std::to_string(a.rows) + "x" + std::to_string(a.cols) + ")";
        }
    }
    // Reached only by a tag that has no case above.
    return "";
}

EvalResult value(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    switch (v->tag()) {
        case ValueTag::Number:
            return number_result(v->as_number());
        // An error can come as a failed evaluation, returned above, or as a value with this tag;
        // both pass through unchanged.
        case ValueTag::Error:
            return v;
        case ValueTag::Text:
            return value_of_text(v->as_text(), frame.date1904);
        default:
            return std::unexpected(ErrorKind::Value);
    }
}

EvalResult numbervalue(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(text_arg(frame, args[0]));
    std::string decimal = ".";
    std::string group = ",";
    // Each separator given replaces its default, so both must be read before number_value compares
    // them.
    if (args.size() >= 2) {
        auto d = BELVO_TRY(separator(evaluate_argument(args[1], frame)));
        decimal = std::move(d);
    }
    if (args.size() == 3) {
        auto g = BELVO_TRY(separator(evaluate_argument(args[2], frame)));
        group = std::move(g);
    }
    return number_value(s, decimal, group);
}

EvalResult valuetotext(const EvalFrame& frame, std::span<const Arg> args) {
    // The format is checked before the value is evaluated, so a bad format wins over an error in
    // the value.
    const auto strict = BELVO_TRY(format_arg(frame, args));
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    TextJoin out;
    out.append(value_display_text(*v, strict));
    return out.take();
}

EvalResult arraytotext(const EvalFrame& frame, std::span<const Arg> args) {
    const auto strict = BELVO_TRY(format_arg(frame, args));
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    const MatrixArg m(*v);
    const auto values = m.values();
    TextJoin out;
    if (strict) out.append("{");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // In strict form a new row starts at each multiple of the column count: a 2x2 array reads
        // {1,2;3,4}. Index 0 would also pick ";", but the i > 0 test below keeps it from being
        // written.
        const std::string_view separator = !strict ? ", " : i % m.cols() == 0 ? ";" : ",";
        // When append returns false the loop stops at once, and take() supplies the result,
        // without the closing brace.
        if ((i > 0 && !out.append(separator)) || !out.append(value_display_text(values[i], strict)))
            return out.take();
    }
    if (strict) out.append("}");
    return out.take();
}

EvalResult t(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    // Texts and errors pass through as they are; numbers, logicals and empty values end as an
    // empty text below.
    if (v->is_text() || v->is_error()) return v;
    if (v->is_array()) return std::unexpected(ErrorKind::Value);
    return Value::text("");
}

}  // namespace belvo::calc::text
