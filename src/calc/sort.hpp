// Sorting of value lists: the order of SORT and SORTBY.
// Sorts move 32-bit indices and read values through them. A whole sort counts the n log2 n
// elements it visits as read (count_reads): a sort repeated by many applications is work the
// reads bound sees.
//
// The value order is not transitive (an Empty equals FALSE and "" yet is below every
// positive number, which is below every boolean), so std::sort and std::stable_sort, whose
// behaviour is undefined under such an order, are never used: up to 20 indices are sorted by
// straight insertion, more by a bottom-up merge sort, and both finish with a permutation
// whatever the comparison says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "calc/coerce.hpp"
#include "calc/meters.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

// The insertion branch's bound: this many entries or fewer are sorted by straight insertion.
inline constexpr std::size_t kInsertionSortMax = 20;

// compare_values with every Error after every other value and all Errors equal; a failing
// comparison (an Array element) is equal.
Order compare_sort_values(const Value& a, const Value& b);

// SORT's order: by the key column (or, by_col, key row) of the row-major `values`, `width`
// to a row.
struct SortContext {
    std::span<const Value> values;
    std::size_t width = 1;
    bool by_col = false;
    std::uint32_t key_line = 0;
    bool ascending = true;
};

// One SORTBY key: entry i belongs to index i.
struct SortKey {
    std::vector<Value> values;
    bool ascending = true;
};

bool sort_keys_before(std::span<const SortKey> keys, std::uint32_t i, std::uint32_t j);

// The whole sorts of SORT and SORTBY, stable_sort_by's.
void sort_indices(std::vector<std::uint32_t>& indices, const SortContext& ctx);
void sort_indices_by_keys(std::vector<std::uint32_t>& indices, std::span<const SortKey> keys);

// Stable, and a permutation even when `before` is not a consistent order.
template <class T, class Before>
void insertion_step(std::vector<T>& v, std::size_t t, Before&& before) {
    T x = v[t];
    if (!before(x, v[t - 1])) return;
    std::size_t gap = t;
    v[gap] = v[gap - 1];
    --gap;
    while (gap > 0 && before(x, v[gap - 1])) {
        v[gap] = v[gap - 1];
        --gap;
    }
    v[gap] = x;
}

template <class T, class Before>
void merge_sort(std::vector<T>& v, Before&& before) {
    std::vector<T> scratch(v.size());
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, v.size());
            const std::size_t hi = std::min(lo + 2 * width, v.size());
            std::size_t a = lo;
            std::size_t b = mid;
            std::size_t out = lo;
            // The right run's entry goes first only when it sorts strictly before: stable.
            while (a < mid && b < hi)
                scratch[out++] = before(v[b], v[a]) ? v[b++] : v[a++];
            while (a < mid)
                scratch[out++] = v[a++];
            while (b < hi)
                scratch[out++] = v[b++];
        }
        v.swap(scratch);
    }
}

template <class T, class Before>
void stable_sort_by(std::vector<T>& v, Before&& before) {
    if (v.size() < 2) return;
    count_reads(sort_reads(v.size()));
    if (v.size() <= kInsertionSortMax) {
        for (std::size_t t = 1; t < v.size(); ++t)
            insertion_step(v, t, before);
        return;
    }
    merge_sort(v, before);
}

}  // namespace belvo::calc
