// FILTER, SORT, SORTBY and UNIQUE pick or reorder the items (rows, or columns) of a table by
// index lists and copy each kept element once into the result. Sorting by value goes through
// the engine's own stable sorts, never std::sort, because the value order is not transitive;
// UNIQUE sorts its items by hash, a plain integer order, so that finding the groups costs a
// sort of integers and a comparison of each item with its group's first.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/eval_index.hpp"
#include "calc/functions/common/rounding.hpp"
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

// UNIQUE merges two elements of one kind whose texts are equal: numbers by their 15-digit text,
// texts without regard to ASCII case, errors by kind, arrays by shape. A number's text is
// told by the number its 15 digits read back as (infinite past the largest double), which a
// whole number below 10^15 already is.
double merged_number(double x) {
    if (x == 0) return 0.0;
    if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (std::abs(x) < 1e15 && x == std::trunc(x)) return x;
    return round_to_15_digits(x);
}

// Each element's merged number (numbers only) and hash, made once.
struct UniqueKeys {
    std::vector<double> numbers;
    std::vector<std::uint64_t> hashes;
};

UniqueKeys unique_keys(std::span<const Value> values) {
    UniqueKeys keys{std::vector<double>(values.size()), std::vector<std::uint64_t>(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        const auto tag = static_cast<std::uint64_t>(v.tag()) << 56;
        std::uint64_t h = 0;
        switch (v.tag()) {
            case ValueTag::Number:
                keys.numbers[i] = merged_number(v.as_number());
                h = std::bit_cast<std::uint64_t>(keys.numbers[i]);
                break;
            case ValueTag::Text:
                h = folded_text_hash(v.as_text());
                break;
            case ValueTag::Bool:
                h = v.as_bool() ? 1 : 0;
                break;
            case ValueTag::Empty:
                break;
            case ValueTag::Error:
                h = static_cast<std::uint64_t>(v.as_error());
                break;
            case ValueTag::Array:
                h = (std::uint64_t{v.as_array().rows} << 32) | v.as_array().cols;
                break;
        }
        keys.hashes[i] = hash_mix(h ^ tag);
    }
    return keys;
}

// Keys of a hash's top bits over an item's number in the low bits, in order of those top bits
// (kHashBits of them), keys of equal bits in the order they came: a stable radix sort in
// passes of kRadixBits, linear in the keys, or a plain sort of few keys.
constexpr int kHashBits = 33;
constexpr int kRadixBits = 11;
static_assert(kHashBits % kRadixBits == 0);
constexpr std::size_t kPlainSortMax = 1024;

void sort_by_hash(std::vector<std::uint64_t>& keys) {
    if (keys.size() <= kPlainSortMax) {
        // The item is the key's low bits and the keys came in item order, so sorting whole keys
        // keeps the order of equal top bits.
        std::ranges::sort(keys);
        return;
    }
    constexpr int kPasses = kHashBits / kRadixBits;
    constexpr std::size_t kBuckets = std::size_t{1} << kRadixBits;
    std::vector<std::array<std::uint32_t, kBuckets>> starts(kPasses);
    for (auto& s : starts)
        s.fill(0);
    const auto digit = [](std::uint64_t key, int pass) {
        return static_cast<std::size_t>(key >> (64 - kHashBits + pass * kRadixBits)) &
               (kBuckets - 1);
    };
    for (const std::uint64_t key : keys)
        for (int pass = 0; pass < kPasses; ++pass)
            ++starts[pass][digit(key, pass)];
    for (auto& s : starts) {
        std::uint32_t at = 0;
        for (std::uint32_t& c : s)
            at += std::exchange(c, at);
    }
    std::vector<std::uint64_t> moved(keys.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const std::uint64_t key : keys)
            moved[starts[pass][digit(key, pass)]++] = key;
        keys.swap(moved);
    }
}

bool same_unique_element(const Value& a, const Value& b, double a_number, double b_number) {
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
        case ValueTag::Number:
            return std::bit_cast<std::uint64_t>(a_number) == std::bit_cast<std::uint64_t>(b_number);
        case ValueTag::Text:
            return equals_ignoring_ascii_case(a.as_text(), b.as_text());
        case ValueTag::Bool:
            return a.as_bool() == b.as_bool();
        case ValueTag::Empty:
            return true;
        case ValueTag::Error:
            return a.as_error() == b.as_error();
        case ValueTag::Array:
            return a.as_array().rows == b.as_array().rows && a.as_array().cols == b.as_array().cols;
    }
    return false;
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
    std::vector<std::uint32_t> items = all_items(by_col ? a.cols() : a.rows());
    sort_indices(items, SortContext{a.values(), a.cols(), by_col,
                                    static_cast<std::uint32_t>(index - 1), order == 1});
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
    const auto at = [&](std::uint32_t item, std::uint32_t k) {
        return by_col ? k * width + item : item * width + k;
    };
    const UniqueKeys keys = unique_keys(v);
    const auto same_item = [&](std::uint32_t x, std::uint32_t y) {
        for (std::uint32_t k = 0; k < len; ++k) {
            const std::size_t i = at(x, k);
            const std::size_t j = at(y, k);
            if (!same_unique_element(v[i], v[j], keys.numbers[i], keys.numbers[j])) return false;
        }
        return true;
    };
    // Items sorted by the top bits of the hash of their elements: only items of equal bits can
    // merge, and a run of equal bits holds each group's items in order, so a group's first item
    // comes first in it. Elements of one array hold fewer than 2^31 items.
    static_assert(64 - kHashBits >= 31);
    const std::uint64_t item_mask = (std::uint64_t{1} << (64 - kHashBits)) - 1;
    std::vector<std::uint64_t> by_hash(n);
    for (std::uint32_t item = 0; item < n; ++item) {
        std::uint64_t h = 0;
        for (std::uint32_t k = 0; k < len; ++k)
            h = hash_mix(h) ^ keys.hashes[at(item, k)];
        by_hash[item] = (h & ~item_mask) | item;
    }
    count_reads(sort_reads(n));
    sort_by_hash(by_hash);
    // Each group's count, kept at its first item.
    std::vector<std::uint32_t> counts(n, 0);
    std::vector<std::uint32_t> firsts;
    for (std::size_t lo = 0; lo < by_hash.size();) {
        std::size_t hi = lo + 1;
        while (hi < by_hash.size() && (by_hash[hi] ^ by_hash[lo]) <= item_mask)
            ++hi;
        firsts.clear();
        for (std::size_t i = lo; i < hi; ++i) {
            const auto item = static_cast<std::uint32_t>(by_hash[i] & item_mask);
            const auto group =
                std::ranges::find_if(firsts, [&](std::uint32_t f) { return same_item(f, item); });
            if (group == firsts.end()) {
                firsts.push_back(item);
                counts[item] = 1;
            } else {
                ++counts[*group];
            }
        }
        lo = hi;
    }
    std::vector<std::uint32_t> kept;
    for (std::uint32_t item = 0; item < n; ++item)
        if (counts[item] != 0 && (!exactly_once || counts[item] == 1)) kept.push_back(item);
    if (kept.empty()) return std::unexpected(ErrorKind::Calc);
    return pick_items(a, kept, by_col);
}

}  // namespace belvo::calc::dynamic
