// The orders of SORT and SORTBY (errors last, case folded, ties stable, both branches of
// the sort), and sorts that must finish under the inconsistent order of mixed empties.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "calc/coerce.hpp"
#include "calc/sort.hpp"

using namespace belvo::calc;

namespace {

Value num(double x) {
    return Value::number(x);
}
Value txt(std::string_view s) {
    return Value::text(s);
}
Value boolean(bool b) {
    return Value::boolean(b);
}
Value err(ErrorKind k) {
    return Value::error(k);
}

std::string render(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Number:
            return number_to_text(v.as_number());
        case ValueTag::Text:
            return "'" + std::string(v.as_text()) + "'";
        case ValueTag::Bool:
            return v.as_bool() ? "TRUE" : "FALSE";
        case ValueTag::Empty:
            return "()";
        case ValueTag::Error:
            return std::string(error_text(v.as_error()));
        case ValueTag::Array:
            return "{…}";
    }
    return "?";
}

std::vector<std::uint32_t> iota_indices(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// SORT of a one-column array, rendered in the sorted order.
std::string sorted_column(std::vector<Value> column, bool ascending) {
    const std::size_t n = column.size();
    const ArrayValue array = array_from_values(static_cast<std::uint32_t>(n), 1, std::move(column));
    auto idx = iota_indices(n);
    sort_indices(idx, SortContext{array.values, 1, false, 0, ascending});
    std::string out;
    for (const auto i : idx)
        out += render(array.values[i]) + " ";
    return out;
}

std::vector<Value> mixed_column() {
    return {num(3),        err(ErrorKind::NA), num(1),         txt("b"),
            boolean(true), txt("A"),           boolean(false), err(ErrorKind::Div0)};
}

}  // namespace

TEST(CalcSort, ValueOrderOfSort) {
    EXPECT_EQ(sorted_column(mixed_column(), true), "1 3 'A' 'b' FALSE TRUE #N/A #DIV/0! ");
    EXPECT_EQ(sorted_column(mixed_column(), false), "#N/A #DIV/0! TRUE FALSE 'b' 'A' 3 1 ");
    EXPECT_EQ(sorted_column({txt("b"), txt("B")}, true), "'b' 'B' ");
    EXPECT_EQ(sorted_column({txt("b"), txt("B")}, false), "'b' 'B' ");
    EXPECT_EQ(sorted_column({num(0), Value(), num(-1)}, true), "-1 0 () ");

    // By column: the indices are columns and the key is a row.
    const ArrayValue wide =
        array_from_values(2, 3, {num(9), num(8), num(7), num(3), num(1), num(2)});
    auto idx = iota_indices(3);
    sort_indices(idx, SortContext{wide.values, 3, true, 1, true});
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(CalcSort, SortByKeys) {
    // Key 1 ascending ties rows 0, 2, 3; key 2 descending orders them; 2 and 3 tie on both.
    const std::vector<SortKey> keys = {
        {{num(1), num(0), num(1), num(1)}, true},
        {{num(5), num(0), num(9), num(9)}, false},
    };
    auto idx = iota_indices(4);
    sort_indices_by_keys(idx, keys);
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{1, 2, 3, 0}));

    // An error sorts after its ties when ascending, before them when descending.
    for (const bool ascending : {true, false}) {
        const std::vector<SortKey> with_error = {
            {{num(1), num(1), num(1)}, true},
            {{err(ErrorKind::NA), num(2), num(3)}, ascending},
        };
        idx = iota_indices(3);
        sort_indices_by_keys(idx, with_error);
        EXPECT_EQ(idx, ascending ? (std::vector<std::uint32_t>{1, 2, 0})
                                 : (std::vector<std::uint32_t>{0, 2, 1}));
    }
    EXPECT_FALSE(sort_keys_before({}, 0, 1));
}

TEST(CalcSort, BothBranchesGiveTheStableOrder) {
    // Many ties, consistent order: 20 rows take the insertion branch, 21 and 1000 the merge
    // sort; each must equal the stable order.
    std::mt19937 rng(7);
    for (const std::size_t n : {20u, 21u, 1000u}) {
        std::vector<Value> column;
        std::vector<int> keys;
        for (std::size_t i = 0; i < n; ++i) {
            const int k = static_cast<int>(rng() % 5);
            keys.push_back(k);
            column.push_back(k == 4 ? txt("t") : num(k));
        }
        const ArrayValue array =
            array_from_values(static_cast<std::uint32_t>(n), 1, std::move(column));
        auto idx = iota_indices(n);
        sort_indices(idx, SortContext{array.values, 1});
        auto expected = iota_indices(n);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        EXPECT_EQ(idx, expected) << n;
    }
}

TEST(CalcSort, InconsistentOrderStillGivesAPermutation) {
    // Empty = FALSE and Empty = "" but Empty < 5 < "x" < FALSE: no consistent order exists.
    std::mt19937 rng(11);
    for (const std::size_t n : {5u, 20u, 21u, 500u}) {
        std::vector<Value> column;
        for (std::size_t i = 0; i < n; ++i) {
            switch (rng() % 5) {
                case 0:
                    column.push_back(Value());
                    break;
                case 1:
                    column.push_back(num(5));
                    break;
                case 2:
                    column.push_back(boolean(false));
                    break;
                case 3:
                    column.push_back(txt(""));
                    break;
                default:
                    column.push_back(txt("x"));
                    break;
            }
        }
        const ArrayValue array =
            array_from_values(static_cast<std::uint32_t>(n), 1, std::move(column));
        auto idx = iota_indices(n);
        sort_indices(idx, SortContext{array.values, 1});
        auto sorted = idx;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, iota_indices(n)) << n;
    }
    // Up to 20 entries the result is exactly straight insertion: 5, FALSE, () stays put
    // because () ties with FALSE and never passes it.
    EXPECT_EQ(sorted_column({num(5), boolean(false), Value()}, true), "5 FALSE () ");
}
