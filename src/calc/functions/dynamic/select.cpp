// FILTER, SORT, SORTBY and UNIQUE pick or reorder the items (rows, or columns) of a table by
// index lists and copy each kept element once into the result. Sorting goes through the
// engine's own stable sorts, never std::sort, because the value order is not transitive.
#include <string>
#include <unordered_map>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/dynamic/handlers.hpp"
#include "calc/sort.hpp"

namespace belvo::calc::dynamic {

namespace {

std::vector<std::uint32_t> all_items(std::uint32_t n) {
    std::vector<std::uint32_t> items(n);
    for (std::uint32_t i = 0; i < n; ++i)
        items[i] = i;
    return items;
}

Expected<bool, ErrorKind> mark_keeps(const Value& mark) {
    switch (mark.tag()) {
        case ValueTag::Number:
            return mark.as_number() != 0;
        case ValueTag::Text: {
            const auto x = BELVO_TRY(text_to_number(mark.as_text()));
            return x != 0;
        }
        case ValueTag::Bool:
            return mark.as_bool();
        case ValueTag::Empty:
            return false;
        case ValueTag::Error:
            return std::unexpected(mark.as_error());
        case ValueTag::Array:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

// The key text of one element: a kind letter and its text, numbers at 15 significant digits
// and text folded in ASCII, so that equal keys are exactly the values UNIQUE merges.
void append_key(std::string& key, const Value& v) {
    switch (v.tag()) {
        case ValueTag::Number:
            key += 'n';
            key += number_to_text(v.as_number());
            break;
        case ValueTag::Text:
            key += 't';
            for (const char c : v.as_text())
                key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            break;
        case ValueTag::Bool:
            key += v.as_bool() ? "btrue" : "bfalse";
            break;
        case ValueTag::Empty:
            key += 'z';
            break;
        case ValueTag::Error:
            key += 'e';
            key += error_text(v.as_error());
            break;
        case ValueTag::Array:
            key +=
                'a' + std::to_string(v.as_array().rows) + 'x' + std::to_string(v.as_array().cols);
            break;
    }
    key += '\x1F';
}

}  // namespace

// The table with the chosen items in order: rows (by_col false) or columns.
EvalResult pick_items(const MatrixArg& a, const std::vector<std::uint32_t>& items, bool by_col) {
    const std::uint32_t rows = by_col ? a.rows() : static_cast<std::uint32_t>(items.size());
    const std::uint32_t cols = by_col ? static_cast<std::uint32_t>(items.size()) : a.cols();
    if (static_cast<std::uint64_t>(rows) * cols > kMaxArrayElements)
        return std::unexpected(ErrorKind::Value);
    const auto v = a.values();
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows) * cols);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) {
            const std::size_t sr = by_col ? r : items[r];
            const std::size_t sc = by_col ? items[c] : c;
            out.push_back(v[sr * a.cols() + sc]);
        }
    return make_array_value(array_from_values(rows, cols, std::move(out)));
}

EvalResult filter(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    auto include = BELVO_TRY(matrix_arg(frame, args[1]));
    bool by_col = false;
    if (include.cols() == 1 && include.rows() == a.rows()) {
        by_col = false;
    } else if (include.rows() == 1 && include.cols() == a.cols()) {
        by_col = true;
    } else {
        return std::unexpected(ErrorKind::Value);
    }
    std::vector<std::uint32_t> kept;
    const auto marks = include.values();
    for (std::uint32_t i = 0; i < marks.size(); ++i) {
        const auto keep = BELVO_TRY(mark_keeps(marks[i]));
        if (keep) kept.push_back(i);
    }
    if (kept.empty()) {
        if (is_omitted(args, 2)) return std::unexpected(ErrorKind::Calc);
        return evaluate_argument(args[2], frame);
    }
    return pick_items(a, kept, by_col);
}

EvalResult sort(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto index = BELVO_TRY(optional_integer_arg(frame, args, 1, 1, Fallback::IfOmitted));
    const auto order = BELVO_TRY(optional_integer_arg(frame, args, 2, 1, Fallback::IfOmitted));
    const auto by_col =
        BELVO_TRY(optional_bool_arg(frame, args, 3, false, kSwitchRule, Fallback::IfOmitted));
    if (order != 1 && order != -1) return std::unexpected(ErrorKind::Value);
    const std::uint32_t lines = by_col ? a.rows() : a.cols();
    if (index < 1 || index > lines) return std::unexpected(ErrorKind::Value);
    const auto key = static_cast<std::uint32_t>(index - 1);
    const auto v = a.values();
    const std::size_t width = a.cols();
    auto key_of = [&](std::uint32_t item) -> const Value& {
        return by_col ? v[key * width + item] : v[item * width + key];
    };
    std::vector<std::uint32_t> items = all_items(by_col ? a.cols() : a.rows());
    const bool ascending = order == 1;
    stable_sort_by(items, [&](std::uint32_t x, std::uint32_t y) {
        const Order o = compare_sort_values(key_of(x), key_of(y));
        return ascending ? o == Order::Less : o == Order::Greater;
    });
    return pick_items(a, items, by_col);
}

EvalResult sortby(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const bool by_col = a.rows() < 2;
    const std::uint32_t n = by_col ? a.cols() : a.rows();
    std::vector<SortKey> keys;
    bool pending = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const EvalResult v = evaluate_argument(args[i], frame);
        if (!v) return v;
        if (pending) {
            pending = false;
            if (v->is_empty()) continue;
            if (v->is_number() && (v->as_number() == 1 || v->as_number() == -1)) {
                keys.back().ascending = v->as_number() == 1;
                continue;
            }
        }
        const MatrixArg by(*v);
        const bool fits = by_col ? by.rows() == 1 && by.cols() == a.cols()
                                 : by.cols() == 1 && by.rows() == a.rows();
        if (!fits) return std::unexpected(ErrorKind::Value);
        const auto values = by.values();
        keys.push_back(SortKey{{values.begin(), values.end()}, true});
        pending = true;
    }
    std::vector<std::uint32_t> items = all_items(n);
    sort_indices_by_keys(items, keys);
    return pick_items(a, items, by_col);
}

EvalResult unique(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto by_col =
        BELVO_TRY(optional_bool_arg(frame, args, 1, false, kSwitchRule, Fallback::IfOmitted));
    const auto exactly_once =
        BELVO_TRY(optional_bool_arg(frame, args, 2, false, kSwitchRule, Fallback::IfOmitted));
    const std::uint32_t n = by_col ? a.cols() : a.rows();
    const std::uint32_t len = by_col ? a.rows() : a.cols();
    const auto v = a.values();
    const std::size_t width = a.cols();
    // Each distinct key: its count and its first item, in order of first meeting.
    std::unordered_map<std::string, std::uint32_t> seen;
    seen.reserve(n);
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> counts;
    std::string key;
    for (std::uint32_t item = 0; item < n; ++item) {
        key.clear();
        for (std::uint32_t k = 0; k < len; ++k)
            append_key(key, by_col ? v[k * width + item] : v[item * width + k]);
        const auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(first.size()));
        if (fresh) {
            first.push_back(item);
            counts.push_back(1);
        } else {
            ++counts[it->second];
        }
    }
    if (exactly_once) {
        std::vector<std::uint32_t> once;
        for (std::size_t g = 0; g < first.size(); ++g)
            if (counts[g] == 1) once.push_back(first[g]);
        first.swap(once);
    }
    if (first.empty()) return std::unexpected(ErrorKind::Calc);
    return pick_items(a, first, by_col);
}

}  // namespace belvo::calc::dynamic
