// Sorting of value lists. A key's element index comes from the array's width and is checked
// against the element list, which the callers' shape checks make an internal fault when it
// fails.
#include "calc/sort.hpp"

#include "base/internal_error.hpp"

namespace belvo::calc {

namespace {

bool sort_index_before(const SortContext& ctx, std::uint32_t i, std::uint32_t j) {
    auto value = [&](std::uint32_t k) -> const Value& {
        const std::size_t at =
            ctx.by_col ? ctx.key_line * ctx.width + k : k * ctx.width + ctx.key_line;
        ensure(at < ctx.values.size(), "sort key outside its array");
        return ctx.values[at];
    };
    const Order o = compare_sort_values(value(i), value(j));
    return ctx.ascending ? o == Order::Less : o == Order::Greater;
}

}  // namespace

Order compare_sort_values(const Value& a, const Value& b) {
    if (a.is_error() && b.is_error()) return Order::Equal;
    if (a.is_error()) return Order::Greater;
    if (b.is_error()) return Order::Less;
    const auto o = compare_values(a, b);
    return o ? *o : Order::Equal;
}

bool sort_keys_before(std::span<const SortKey> keys, std::uint32_t i, std::uint32_t j) {
    for (const SortKey& key : keys) {
        const Order o = compare_sort_values(key.values[i], key.values[j]);
        if (o == Order::Equal) continue;
        return key.ascending ? o == Order::Less : o == Order::Greater;
    }
    return false;
}

void sort_indices(std::vector<std::uint32_t>& indices, const SortContext& ctx) {
    stable_sort_by(indices,
                   [&](std::uint32_t i, std::uint32_t j) { return sort_index_before(ctx, i, j); });
}

void sort_indices_by_keys(std::vector<std::uint32_t>& indices, std::span<const SortKey> keys) {
    stable_sort_by(indices,
                   [&](std::uint32_t i, std::uint32_t j) { return sort_keys_before(keys, i, j); });
}

}  // namespace belvo::calc
