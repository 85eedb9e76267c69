// Sorting of value lists. A key's element index comes from the array's width and is checked
// against the element list, which the callers' shape checks make an internal fault when it
// fails.
#include "calc/sort.hpp"

#include "base/internal_error.hpp"

namespace belvo::calc {

namespace {

Order reversed(Order o) {
    return o == Order::Less ? Order::Greater : o == Order::Greater ? Order::Less : o;
}

const Value& element(const ArrayValue& a, std::uint64_t index) {
    ensure(index < a.values.size(), "sort key outside its array");
    return a.values[index];
}

}  // namespace

Order compare_sort_values(const Value& a, const Value& b) {
    if (a.is_error() && b.is_error()) return Order::Equal;
    if (a.is_error()) return Order::Greater;
    if (b.is_error()) return Order::Less;
    const auto o = compare_values(a, b);
    return o ? *o : Order::Equal;
}

bool sort_index_before(const SortContext& ctx, std::uint32_t i, std::uint32_t j) {
    const ArrayValue& a = *ctx.array;
    auto value = [&](std::uint32_t k) -> const Value& {
        return ctx.by_col ? element(a, static_cast<std::uint64_t>(ctx.key_line) * a.cols + k)
                          : element(a, static_cast<std::uint64_t>(k) * a.cols + ctx.key_line);
    };
    Order o = compare_sort_values(value(i), value(j));
    if (ctx.direction == -1) o = reversed(o);
    return o == Order::Less;
}

void sort_values_small(std::vector<std::uint32_t>& indices, std::size_t offset,
                       const SortContext& ctx) {
    auto before = [&](std::uint32_t i, std::uint32_t j) { return sort_index_before(ctx, i, j); };
    for (std::size_t t = offset; t < indices.size(); ++t)
        insertion_step(indices, t, before);
}

bool sort_keys_before(std::span<const SortKey> keys, std::uint32_t i, std::uint32_t j) {
    for (const SortKey& key : keys) {
        const Order o = compare_sort_values(key.values[i], key.values[j]);
        if (o == Order::Equal) continue;
        return key.ascending ? o == Order::Less : o == Order::Greater;
    }
    return false;
}

void insertion_step_by_part_name(std::vector<std::size_t>& indices, std::size_t t,
                                 std::span<const std::string_view> names) {
    // string_view's order is unsigned byte order with the shorter text first on a prefix.
    insertion_step(indices, t, [&](std::size_t i, std::size_t j) { return names[i] < names[j]; });
}

void sort_indices(std::vector<std::uint32_t>& indices, const SortContext& ctx) {
    if (indices.size() < 2) return;
    count_reads(sort_reads(indices.size()));
    if (indices.size() <= kInsertionSortMax) return sort_values_small(indices, 1, ctx);
    merge_sort(indices,
               [&](std::uint32_t i, std::uint32_t j) { return sort_index_before(ctx, i, j); });
}

void sort_indices_by_keys(std::vector<std::uint32_t>& indices, std::span<const SortKey> keys) {
    stable_sort_by(indices,
                   [&](std::uint32_t i, std::uint32_t j) { return sort_keys_before(keys, i, j); });
}

}  // namespace belvo::calc
