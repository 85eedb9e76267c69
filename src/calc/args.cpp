// The argument kit. Reading an argument is evaluate_argument: a Literal's value, a Ref's
// resolution through the context; the scalar readers take a one-cell range as its value.
#include "calc/args.hpp"

#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "base/calendar.hpp"
#include "base/date_text.hpp"
#include "base/text.hpp"
#include "calc/coerce.hpp"

namespace belvo::calc {

namespace {

// Bounds the serial before date_serial_to_ymd casts it, since converting a double outside the
// range of std::int64_t is undefined; an infinity ends at this bound too.
constexpr double kSerialClamp = 10'000'000;

}  // namespace

// Lets a handler pass on its raw arithmetic without testing for overflow: 1E308 * 10 is infinite
// and comes out as #NUM!, as does a NaN.
EvalResult number_result(double x) {
    if (!std::isfinite(x)) return std::unexpected(ErrorKind::Num);
    return Value::number(x);
}

// The count is tested first because args[i] does not exist past it. An empty literal marked
// `referenced` counts as given, which keeps it apart from an argument written as nothing.
bool is_omitted(std::span<const Arg> args, std::size_t i) {
    return i >= args.size() ||
           (args[i].kind == Arg::Kind::Literal && !args[i].referenced && args[i].value.is_empty());
}

namespace {

// The value of argument i, or none where `when` lets the fallback stand for it.
Expected<std::optional<Value>, ErrorKind> given_value(const EvalFrame& frame,
                                                      std::span<const Arg> args, std::size_t i,
                                                      Fallback when) {
    // The count test holds in every mode. For =F(1,) and i = 1, IfAbsent goes on to evaluate the
    // empty literal, while IfOmitted and IfEmpty stop here with no value.
    if (i >= args.size() || (when != Fallback::IfAbsent && is_omitted(args, i)))
        return std::nullopt;
    EvalResult v = evaluate_scalar_argument(args[i], frame);
    BELVO_CHECK(v);
    // A blank cell behind a reference shows itself only after evaluation, so this test comes late.
    // A failed evaluation has already returned by then and is never replaced by the fallback.
    if (when == Fallback::IfEmpty && v->is_empty()) return std::nullopt;
    return std::move(*v);
}

}  // namespace

Expected<double, ErrorKind> number_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    BELVO_CHECK(v);
    return value_to_number(*v);
}

Expected<std::string, ErrorKind> text_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    BELVO_CHECK(v);
    return value_to_text(*v);
}

// Text is tried as a date or time first and as a plain number only when that gives nothing, so a
// text readable both ways is a date. Date and time parts add up to one serial: 45000 and 0.5 give
// 45000.5.
Expected<double, ErrorKind> date_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    const calendar::DateSystem system = calendar::date_system((frame.date1904 & 1) != 0);
    std::optional<double> serial;
    if (v->is_text())
        if (const auto parsed = calendar::parse_date_time_text(v->as_text(), system, {}))
            serial = static_cast<double>(parsed->date_serial) + parsed->time;
    // Reached by values that are no text and by text that did not parse as a date; a failed
    // conversion returns its own error.
    if (!serial) {
        const auto x = value_to_number(*v);
        if (!x) return x;
        serial = *x;
    }
    if (past_last_date(frame, *serial)) return std::unexpected(ErrorKind::Num);
    return *serial;
}

// Truncating first lets any time on the last day pass: in the 1900 system the last serial is
// 2958465, so 2958465.75 is still a date and 2958466 is not. Negative serials and NaN give false.
bool past_last_date(const EvalFrame& frame, double serial) {
    const calendar::DateSystem system = calendar::date_system((frame.date1904 & 1) != 0);
    return std::trunc(serial) > static_cast<double>(calendar::last_spreadsheet_serial(system));
}

Expected<double, ErrorKind> strict_number_arg(const EvalFrame& frame, const Arg& arg) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    BELVO_CHECK(v);
    // Must come before the conversion, which would read TRUE as 1.
    if (v->is_bool()) return std::unexpected(ErrorKind::Value);
    return value_to_number(*v);
}

EvalResult lifted_number_arg(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    if (!v || v->is_array()) return v;
    // Run only for its error: the caller gets the value unconverted. Arrays have left above, so a
    // bad element is met by whoever reads the elements, and spoils only its own position.
    BELVO_CHECK(value_to_number(*v));
    return v;
}

Expected<double, ErrorKind> optional_number_arg(const EvalFrame& frame, std::span<const Arg> args,
                                                std::size_t i, double fallback, Fallback when) {
    // The fallback stands in for a missing argument only; a given one that does not convert still
    // returns its error.
    const auto v = BELVO_TRY(given_value(frame, args, i, when));
    if (!v) return fallback;
    return value_to_number(*v);
}

Expected<std::string, ErrorKind> optional_text_arg(const EvalFrame& frame,
                                                   std::span<const Arg> args, std::size_t i,
                                                   std::string_view fallback, Fallback when) {
    const auto v = BELVO_TRY(given_value(frame, args, i, when));
    if (!v) return std::string(fallback);
    return value_to_text(*v);
}

// Fractions drop toward zero and huge numbers saturate: 2.9 gives 2, -2.9 gives -2, 1E300 gives
// 9E18.
Expected<std::int64_t, ErrorKind> integer_arg(const EvalFrame& frame, const Arg& arg) {
    const auto x = BELVO_TRY(number_arg(frame, arg));
    return truncate_count(x);
}

Expected<std::int64_t, ErrorKind> optional_integer_arg(const EvalFrame& frame,
                                                       std::span<const Arg> args, std::size_t i,
                                                       std::int64_t fallback, Fallback when) {
    const auto v = BELVO_TRY(given_value(frame, args, i, when));
    // The fallback skips truncate_count, so it reaches the caller exactly as passed, even beyond
    // +-9E18.
    if (!v) return fallback;
    const auto x = BELVO_TRY(value_to_number(*v));
    return truncate_count(x);
}

// A case that breaks out of the switch means the rule refuses the value, and all of them meet in
// the #VALUE! at the end. Without first_of_array, an array stays the deciding value and ends there
// as well.
Expected<bool, ErrorKind> value_to_bool(const Value& v, BoolRule rule) {
    const Value* deciding = &v;
    if (v.is_array() && rule.first_of_array) {
        const auto& values = v.as_array().values;
        if (values.empty()) return false;
        deciding = &values.front();  // arrays never nest: the element is no array
    }
    switch (deciding->tag()) {
        case ValueTag::Number:
            return deciding->as_number() != 0;
        case ValueTag::Bool:
            return deciding->as_bool();
        case ValueTag::Error:
            return std::unexpected(deciding->as_error());
        case ValueTag::Empty:
            if (rule.empty == BoolRule::Empty::Refused) break;
            return rule.empty == BoolRule::Empty::True;
        case ValueTag::Text: {
            if (rule.text == BoolRule::Text::Refused) break;
            const std::string_view t = trim_white_space(deciding->as_text());
            if (equals_ignoring_ascii_case(t, "TRUE")) return true;
            if (equals_ignoring_ascii_case(t, "FALSE")) return false;
            if (rule.text == BoolRule::Text::Words) break;
            // Under WordsOrNumber "0.5" is TRUE and "0" is FALSE; a text that is no number returns
            // the error of text_to_number, not the #VALUE! below.
            const auto x = BELVO_TRY(text_to_number(t));
            return x != 0;
        }
        case ValueTag::Array:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

Expected<bool, ErrorKind> bool_arg(const EvalFrame& frame, const Arg& arg, BoolRule rule) {
    const EvalResult v = evaluate_scalar_argument(arg, frame);
    BELVO_CHECK(v);
    return value_to_bool(*v, rule);
}

Expected<bool, ErrorKind> optional_bool_arg(const EvalFrame& frame, std::span<const Arg> args,
                                            std::size_t i, bool fallback, BoolRule rule,
                                            Fallback when) {
    const auto v = BELVO_TRY(given_value(frame, args, i, when));
    if (!v) return fallback;
    return value_to_bool(*v, rule);
}

// The array {1, "x", TRUE, blank} adds 1 without `a_mode`, and 1, 0, 1 with it. An error drops the
// numbers gathered so far.
Expected<std::vector<double>, ErrorKind> collect_numbers(const EvalFrame& frame,
                                                         std::span<const Arg> args, bool a_mode) {
    std::vector<double> out;
    for (const Arg& arg : args) {
        const EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        if (v->is_array()) {
            for (const Value& e : v->as_array().values) {
                switch (e.tag()) {
                    case ValueTag::Number:
                        out.push_back(e.as_number());
                        break;
                    case ValueTag::Text:
                        // Text in an array is never parsed: even "5" counts as 0 here, though as a
                        // scalar argument it would be converted.
                        if (a_mode) out.push_back(0);
                        break;
                    case ValueTag::Bool:
                        if (a_mode) out.push_back(e.as_bool() ? 1 : 0);
                        break;
                    case ValueTag::Error:
                        return std::unexpected(e.as_error());
                    // Blanks add nothing in either mode, so they do not raise the count a handler
                    // may divide by.
                    case ValueTag::Empty:
                    case ValueTag::Array:
                        break;
                }
            }
            continue;
        }
        // `a_mode` has no say over scalars.
        const auto x = BELVO_TRY(value_to_number(*v));
        out.push_back(x);
    }
    return out;
}

Expected<ArrayValue, ErrorKind> eval_arg_as_matrix(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    if (v->is_array()) {
        const ArrayValue& a = v->as_array();
        return array_from_values(a.rows, a.cols, a.values);
    }
    std::vector<Value> one;
    // Pushed instead of listed in braces, because an initializer list would copy the value.
    one.push_back(std::move(*v));
    return array_from_values(1, 1, std::move(one));
}

// For a scalar, values() points into the MatrixArg itself, so the object must stay alive and in
// place while such a span is used.
Expected<MatrixArg, ErrorKind> matrix_arg(const EvalFrame& frame, const Arg& arg) {
    EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    return MatrixArg(std::move(*v));
}

namespace {

// The box of whole rows or columns a Ref node names; none for anything else, which no
// context cuts.
std::optional<AreaBox> whole_lines_box(const Expr& tree, NodeId node) {
    const ExprNode& n = tree.node(node);
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const Reference& ref = tree.reference(n);
    // Stays null for any reference other than a local or sheet area; a bounded area is turned away
    // by the test below.
    const A1Area* area = nullptr;
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) area = &local->area;
    if (const auto* other = std::get_if<SheetAreaRef>(&ref)) area = &other->area;
    if (!area ||
        !(std::holds_alternative<A1Rows>(*area) || std::holds_alternative<A1Columns>(*area)))
        return std::nullopt;
    return area_box(*area);
}

}  // namespace

std::uint64_t cut_cells(const Expr& tree, NodeId node, const Value& read) {
    const auto box = whole_lines_box(tree, node);
    if (!box) return 0;
    // Widened before multiplying: 1,048,576 rows by 16,384 columns is 2^34 cells, which would wrap
    // in 32 bits.
    const std::uint64_t all = std::uint64_t{box->height} * box->width;
    const std::uint64_t held = read.is_array() ? read.as_array().values.size() : 1;
    // A box of 1,000 by 2 read as 100 by 2 gives 2,000 - 200 = 1,800. The comparison keeps the
    // unsigned difference from wrapping when more was read than the box holds.
    return all > held ? all - held : 0;
}

EvalResult with_cut_cells(const Expr& tree, NodeId node, EvalResult read) {
    if (!read || !read->is_array()) return read;
    const auto box = whole_lines_box(tree, node);
    const ArrayValue& a = read->as_array();
    // An array larger than the box in either direction is returned untouched, which keeps the copy
    // below inside its block; one of equal shape lacks nothing.
    if (!box || a.rows > box->height || a.cols > box->width ||
        (a.rows == box->height && a.cols == box->width))
        return read;
    const std::uint64_t cells = std::uint64_t{box->height} * box->width;
    // Checked before the block is allocated, so a reference to very many whole lines costs no
    // memory.
    if (cells > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    // The cut part is the far end of each line: what was read sits at the top left.
    std::vector<Value> values(cells);
    // The two row widths differ, so each element is placed anew: with a box 5 wide and 2 columns
    // read, row 1, column 1 moves from index 3 to index 6. Positions not written keep the default
    // Value.
    for (std::uint32_t r = 0; r < a.rows; ++r)
        for (std::uint32_t c = 0; c < a.cols; ++c)
            values[std::uint64_t{r} * box->width + c] = a.values[std::uint64_t{r} * a.cols + c];
    return make_array_value(array_from_values(box->height, box->width, std::move(values)));
}

std::int64_t ymd_to_date_serial(std::int64_t year, std::int64_t month, std::int64_t day,
                                std::uint8_t flags) {
    // The month must already lie in 1..12, as the cast would turn a negative one into a huge
    // number; the day stays signed.
    return calendar::serial_from_civil(year, static_cast<unsigned>(month), day,
                                       calendar::date_system((flags & 1) != 0));
}

YearMonthDay date_serial_to_ymd(std::uint8_t flags, double serial) {
    double t = std::trunc(serial);
    if (t > kSerialClamp) t = kSerialClamp;
    if (t < -kSerialClamp) t = -kSerialClamp;
    // NaN fails both comparisons above and arrives here unclamped, so it is mapped to serial 0
    // before the cast, which is undefined for it.
    const std::int64_t s = std::isnan(t) ? 0 : static_cast<std::int64_t>(t);
    const calendar::Civil c =
        calendar::civil_from_serial(s, calendar::date_system((flags & 1) != 0));
    return {c.year, c.month, c.day};
}

}  // namespace belvo::calc
