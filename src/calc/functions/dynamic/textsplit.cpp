// TEXTSPLIT cuts a text into rows at one delimiter and each row into columns at another;
// short rows are padded. Each level is split once into views of the text, and the padded
// array is allocated once at its final size.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/functions/dynamic/handlers.hpp"

namespace belvo::calc::dynamic {

namespace {

// The position of `delimiter` in `text` from `from`, exactly or (ignore_case) with ASCII
// letters folded; npos when absent.
std::size_t find_delimiter(std::string_view text, std::string_view delimiter, std::size_t from,
                           bool ignore_case) {
    if (!ignore_case) return text.find(delimiter, from);
    for (std::size_t i = from; i + delimiter.size() <= text.size(); ++i)
        if (equals_ignoring_ascii_case(text.substr(i, delimiter.size()), delimiter)) return i;
    return std::string_view::npos;
}

// The pieces between non-overlapping occurrences, left to right; an empty delimiter leaves
// the text whole.
std::vector<std::string_view> split(std::string_view text, std::string_view delimiter,
                                    bool ignore_empty, bool ignore_case) {
    std::vector<std::string_view> pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t from = 0;
    while (true) {
        const std::size_t at = find_delimiter(text, delimiter, from, ignore_case);
        const std::string_view piece =
            text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!(ignore_empty && piece.empty())) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        from = at + delimiter.size();
    }
    return pieces;
}

}  // namespace

EvalResult textsplit(const EvalFrame& frame, std::span<const Arg> args) {
    const auto text = BELVO_TRY(text_arg(frame, args[0]));
    const auto col_delimiter =
        BELVO_TRY(optional_text_arg(frame, args, 1, "", Fallback::IfOmitted));
    const auto row_delimiter =
        BELVO_TRY(optional_text_arg(frame, args, 2, "", Fallback::IfOmitted));
    const auto ignore_empty =
        BELVO_TRY(optional_bool_arg(frame, args, 3, false, kSwitchRule, Fallback::IfOmitted));
    const auto match_mode = BELVO_TRY(optional_integer_arg(frame, args, 4, 0, Fallback::IfOmitted));
    Value pad = Value::error(ErrorKind::NA);
    if (!is_omitted(args, 5)) {
        EvalResult p = evaluate_argument(args[5], frame);
        if (!p) return p;
        pad = std::move(*p);
    }
    if (match_mode != 0 && match_mode != 1) return std::unexpected(ErrorKind::Value);
    if (col_delimiter.empty() && row_delimiter.empty()) return std::unexpected(ErrorKind::Value);
    const bool ignore_case = match_mode == 1;
    std::vector<std::vector<std::string_view>> rows;
    std::size_t cols = 0;
    for (const std::string_view line : split(text, row_delimiter, ignore_empty, ignore_case)) {
        rows.push_back(split(line, col_delimiter, ignore_empty, ignore_case));
        cols = std::max(cols, rows.back().size());
    }
    if (rows.empty() || cols == 0) return std::unexpected(ErrorKind::Calc);
    if (static_cast<std::uint64_t>(rows.size()) * cols > kMaxArrayElements)
        return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(rows.size() * cols);
    for (const auto& row : rows) {
        for (const std::string_view piece : row)
            out.push_back(Value::text(piece));
        for (std::size_t c = row.size(); c < cols; ++c)
            out.push_back(pad);
    }
    return make_array_value(array_from_values(static_cast<std::uint32_t>(rows.size()),
                                              static_cast<std::uint32_t>(cols), std::move(out)));
}

}  // namespace belvo::calc::dynamic
