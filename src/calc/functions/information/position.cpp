// The position functions look at the reference written as the argument, never at the cells it
// names; CELL and INFO answer from the formula's place and the context.
#include "base/grid.hpp"
#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/area.hpp"
#include "calc/functions/information/handlers.hpp"
#include "calc/refs.hpp"

namespace belvo::calc::information {

namespace {

bool is_reference(const Arg& arg) {
    return arg.kind == Arg::Kind::Ref && arg.tree->node(arg.node).kind == ExprKind::Ref;
}

// The sheet of an area argument: the formula's own, or the one its name finds.
std::optional<std::uint32_t> area_sheet(const EvalFrame& frame, const ArgArea& area) {
    if (!area.qualified) return frame.sheet;
    return frame.context.sheet_index(area.sheet);
}

// 1-based positions first..first+count-1 laid out as a column (ROW) or a row (COLUMN).
Value positions(std::uint32_t first, std::uint32_t count, bool as_column) {
    std::vector<Value> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(Value::number(static_cast<double>(first) + i + 1));
    return make_array_value(
        array_from_values(as_column ? count : 1, as_column ? 1 : count, std::move(out)));
}

}  // namespace

EvalResult isref(const EvalFrame&, std::span<const Arg> args) {
    return Value::boolean(argument_area(args[0]).has_value());
}

EvalResult isformula(const EvalFrame& frame, std::span<const Arg> args) {
    const auto area = argument_area(args[0]);
    if (!area) return std::unexpected(ErrorKind::Value);
    const auto sheet = area_sheet(frame, *area);
    if (!sheet) return std::unexpected(ErrorKind::Ref);
    const AreaBox box = area_box(*area->area);
    const auto answer = frame.context.is_formula(*sheet, box.top, box.left);
    if (!answer) return std::unexpected(kNotComputable);
    return Value::boolean(*answer);
}

// ROW (vertical) and COLUMN. A range gives every row (column) it spans; whole columns give row
// 1 and whole rows column 1, the grid's first, rather than an array the size of the grid.
EvalResult position(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool vertical = static_cast<Lines>(variant) == Lines::Rows;
    if (args.empty())
        return Value::number(static_cast<double>(vertical ? frame.row : frame.col) + 1);
    const auto area = argument_area(args[0]);
    if (!area) return std::unexpected(ErrorKind::Ref);
    const AreaBox box = area_box(*area->area);
    const bool whole_other = vertical ? std::holds_alternative<A1Columns>(*area->area)
                                      : std::holds_alternative<A1Rows>(*area->area);
    const std::uint32_t first = vertical ? box.top : box.left;
    const std::uint32_t count = vertical ? box.height : box.width;
    if (whole_other || count == 1) return Value::number(static_cast<double>(first) + 1);
    return positions(first, count, vertical);
}

EvalResult count_rows_or_columns(const EvalFrame& frame, std::span<const Arg> args,
                                 std::uint8_t variant) {
    const bool rows = static_cast<Lines>(variant) == Lines::Rows;
    const Arg& arg = args[0];
    if (const auto area = argument_area(arg)) {
        const AreaBox box = area_box(*area->area);
        return Value::number(rows ? box.height : box.width);
    }
    if (arg.kind == Arg::Kind::Lazy) return std::unexpected(ErrorKind::Value);
    const EvalResult v = evaluate_argument(arg, frame);
    if (!v) return v;
    if (v->is_error()) return std::unexpected(v->as_error());
    if (v->is_array()) return Value::number(rows ? v->as_array().rows : v->as_array().cols);
    return Value::number(1);
}

EvalResult sheet(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.empty()) return Value::number(static_cast<double>(frame.sheet) + 1);
    if (const auto area = argument_area(args[0])) {
        const auto found = area_sheet(frame, *area);
        if (!found) return std::unexpected(ErrorKind::NA);
        return Value::number(static_cast<double>(*found) + 1);
    }
    if (args[0].kind != Arg::Kind::Literal)
        return std::unexpected(is_reference(args[0]) ? ErrorKind::NA : ErrorKind::Value);
    const auto name = BELVO_TRY(value_to_text(args[0].value));
    const auto found = frame.context.sheet_index(name);
    if (!found) return std::unexpected(ErrorKind::NA);
    return Value::number(static_cast<double>(*found) + 1);
}

EvalResult sheets(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.empty()) {
        const auto count = frame.context.sheet_count();
        if (!count) return std::unexpected(kNotComputable);
        return Value::number(*count);
    }
    if (argument_area(args[0])) return Value::number(1);
    return std::unexpected(is_reference(args[0]) ? ErrorKind::Ref : ErrorKind::Value);
}

EvalResult cell(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_arg(frame, args[0]));
    std::string info(trim_white_space(text));
    for (char& c : info)
        c = ascii_lower(c);
    std::uint32_t sheet = frame.sheet, row = frame.row, col = frame.col;
    if (!is_omitted(args, 1)) {
        const auto area = argument_area(args[1]);
        if (!area)
            return std::unexpected(is_reference(args[1]) ? ErrorKind::Ref : ErrorKind::Value);
        const auto found = area_sheet(frame, *area);
        if (!found) return std::unexpected(ErrorKind::Ref);
        const AreaBox box = area_box(*area->area);
        sheet = *found;
        row = box.top;
        col = box.left;
    }
    if (info == "col") return Value::number(static_cast<double>(col) + 1);
    if (info == "row") return Value::number(static_cast<double>(row) + 1);
    if (info == "type" || info == "contents") {
        const Value v = frame.context.cell_value(sheet, row, col).value_or(Value());
        if (info == "contents") return v.is_empty() ? Value::number(0) : v;
        return Value::text(v.is_text() ? "l" : (v.is_empty() ? "b" : "v"));
    }
    if (info == "address") {
        A1Cell at;
        at.row = row;
        at.col = col;
        at.row_absolute = true;
        at.col_absolute = true;
        return Value::text(reference_a1_text(at));
    }
    return std::unexpected(ErrorKind::Value);
}

EvalResult info(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_arg(frame, args[0]));
    const std::string_view t = trim_white_space(text);
    if (equals_ignoring_ascii_case(t, "system")) return Value::text("pcdos");
    return std::unexpected(ErrorKind::NA);
}

}  // namespace belvo::calc::information
