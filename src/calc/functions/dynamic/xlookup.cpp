// XLOOKUP and XMATCH: four match modes over four search modes. The bisection modes follow a
// fixed probe sequence and never test the entries for order, so on unsorted data they give
// whatever that sequence meets.
#include <algorithm>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/area.hpp"
#include "calc/eval_index.hpp"
#include "calc/functions/dynamic/handlers.hpp"
#include "calc/functions/lookup/search.hpp"

namespace belvo::calc::dynamic {

namespace {

using lookup::Line;
using lookup::SearchOutcome;

// Linear exact (mode 0) or wildcard (mode 2) search; backwards keeps scanning after a match
// so an error entry anywhere still fails.
SearchOutcome linear_exact(const Line& e, const Value& v, bool wildcards, bool backwards) {
    const lookup::ExactMatcher matches(v, wildcards);
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < e.count; ++i) {
        const auto m = matches(e[i]);
        if (!m) return lookup::stopped_at(i, SearchOutcome::failed(m.error()));
        if (!*m) continue;
        if (!backwards) return lookup::stopped_at(i, SearchOutcome::found(i));
        last = i;
    }
    count_reads(e.count);
    return last ? SearchOutcome::found(*last) : SearchOutcome{};
}

// linear_exact without wildcards, with an index naming the entries worth testing: the scan
// forwards stops at the first Error entry, backwards any Error entry fails it.
SearchOutcome indexed_exact(const Line& e, const Value& v, const ValueIndex* index,
                            bool backwards) {
    if (index == nullptr || index->size() != e.count) return linear_exact(e, v, false, backwards);
    const lookup::ExactMatcher matches(v, false);
    const std::size_t stop = index->first_error();
    if (backwards && stop < e.count) return SearchOutcome::failed(e[stop].as_error());
    std::optional<std::size_t> found;
    std::uint64_t visited = 0;
    const bool offered = index->visit_candidates(v, [&](std::size_t i) {
        if (i >= stop) return false;
        ++visited;
        const auto m = matches(e[i]);
        if (m && *m) found = i;
        return backwards || !found;
    });
    if (!offered) return linear_exact(e, v, false, backwards);
    count_reads(visited);
    if (found) return SearchOutcome::found(*found);
    if (stop < e.count) return SearchOutcome::failed(e[stop].as_error());
    return {};
}

SearchOutcome bisect(const Line& e, const Value& v, int match, bool ascending) {
    count_reads(bisection_reads(e.count));
    std::size_t lo = 0, hi = e.count;
    std::optional<std::size_t> candidate;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto c = compare_values(e[mid], v);
        if (!c) return SearchOutcome::failed(c.error());
        // Under a descending order "greater" plays the part that "less" plays ascending.
        const Order o = ascending ? *c : static_cast<Order>(-static_cast<int>(*c));
        if (match == 0) {
            if (o == Order::Equal) return SearchOutcome::found(mid);
            if (o == Order::Less) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
            continue;
        }
        // Mode -1 records entries not greater than v, mode 1 entries not less; the recorded
        // side narrows toward the later entries ascending (-1) or the earlier (1).
        const bool keep = match == -1 ? *c != Order::Greater : *c != Order::Less;
        const bool go_right = (match == -1) == ascending;
        if (keep) {
            candidate = mid;
            if (go_right) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        } else if (go_right) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return candidate ? SearchOutcome::found(*candidate) : SearchOutcome{};
}

// `sorted` answers the approximate linear modes over the same entries, `index` (or null) the
// exact ones.
SearchOutcome xlookup_search(const Line& e, const lookup::ApproximateSearch& sorted,
                             const ValueIndex* index, const Value& v, int match, int search) {
    if (match == 2) return linear_exact(e, v, true, search == -1);
    if (search == 2 || search == -2) return bisect(e, v, match, search == 2);
    if (match == 0) return indexed_exact(e, v, index, search == -1);
    return sorted(v, match == -1 ? 0 : 1, search == -1);
}

// A mode: empty gives `fallback`, else the number truncated.
Expected<int, ErrorKind> mode_of(const Value& v, int fallback) {
    if (v.is_empty()) return fallback;
    const auto x = BELVO_TRY(value_to_number(v));
    return static_cast<int>(std::clamp(truncate_count(x), std::int64_t{-9}, std::int64_t{9}));
}

Expected<std::pair<int, int>, ErrorKind> modes_of(const Value& match_mode,
                                                  const Value& search_mode) {
    const auto match = BELVO_TRY(mode_of(match_mode, 0));
    const auto search = BELVO_TRY(mode_of(search_mode, 1));
    if (match < -1 || match > 2 || search == 0 || search < -2 || search > 2)
        return std::unexpected(ErrorKind::Value);
    return std::pair{match, search};
}

// Argument i as given; one absent is empty.
EvalResult given_arg(const EvalFrame& frame, std::span<const Arg> args, std::size_t i) {
    if (i >= args.size()) return Value();
    return evaluate_scalar_argument(args[i], frame);
}

}  // namespace

EvalResult xmatch(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    auto table = BELVO_TRY(matrix_arg(frame, args[1]));
    const EvalResult match_mode = given_arg(frame, args, 2);
    if (!match_mode) return match_mode;
    const EvalResult search_mode = given_arg(frame, args, 3);
    if (!search_mode) return search_mode;
    const auto entries = lookup::vector_line(table);
    // The modes, lifted or not, are checked before the shape of the table.
    if (!match_mode->is_array() && !search_mode->is_array())
        BELVO_CHECK(modes_of(*match_mode, *search_mode));
    if (!entries) return std::unexpected(ErrorKind::Value);
    const Value* operands[] = {&*v, &*match_mode, &*search_mode};
    const std::size_t searches = broadcast_size(operands);
    const lookup::ApproximateSearch sorted(*entries, false, searches);
    const auto index = lookup::searches_index(
        lookup::argument_index(frame, args[1], IndexedPart::Whole), *entries, searches);
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const auto m = BELVO_TRY(modes_of(*at[1], *at[2]));
        const SearchOutcome r =
            xlookup_search(*entries, sorted, index.get(), *at[0], m.first, m.second);
        if (r.kind == SearchOutcome::Kind::Failed) return std::unexpected(r.error);
        if (r.kind == SearchOutcome::Kind::NotFound) return std::unexpected(ErrorKind::NA);
        return Value::number(static_cast<double>(r.index) + 1);
    });
}

EvalResult xlookup(const EvalFrame& frame, std::span<const Arg> args) {
    return xlookup_place(frame, args).value;
}

PlaceResult xlookup_place(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult v = evaluate_argument(args[0], frame);
    if (!v) return v;
    auto keys = BELVO_TRY(matrix_arg(frame, args[1]));
    auto results = BELVO_TRY(matrix_arg(frame, args[2]));
    const EvalResult match_mode = given_arg(frame, args, 4);
    if (!match_mode) return match_mode;
    const EvalResult search_mode = given_arg(frame, args, 5);
    if (!search_mode) return search_mode;
    const auto m = BELVO_TRY(modes_of(*match_mode, *search_mode));
    const bool by_rows = keys.cols() == 1;
    if (by_rows) {
        if (results.rows() != keys.rows()) return std::unexpected(ErrorKind::Value);
    } else if (keys.rows() != 1 || results.cols() != keys.cols()) {
        return std::unexpected(ErrorKind::Value);
    }
    const Line entries = by_rows ? lookup::column_line(keys, 0) : lookup::row_line(keys, 0);
    const SearchOutcome r = xlookup_search(entries, lookup::ApproximateSearch(entries, false, 1),
                                           nullptr, *v, m.first, m.second);
    if (r.kind == SearchOutcome::Kind::Failed) return std::unexpected(r.error);
    if (r.kind == SearchOutcome::Kind::NotFound) {
        if (is_omitted(args, 3)) return std::unexpected(ErrorKind::NA);
        return {evaluate_argument(args[3], frame), argument_place(args[3])};
    }
    const auto i = static_cast<std::uint32_t>(r.index);
    // From a reference, the row or column found is a reference too.
    if (const auto area = argument_area(args[2])) {
        AreaBox box = area_box(*area->area);
        box = by_rows ? AreaBox{box.top + i, box.left, 1, box.width}
                      : AreaBox{box.top, box.left + i, box.height, 1};
        return place_result(frame, place_beside(*area, box_area(box)));
    }
    const Line picked = by_rows ? lookup::row_line(results, i) : lookup::column_line(results, i);
    if (picked.count == 1) return picked[0];
    std::vector<Value> out;
    out.reserve(picked.count);
    for (std::size_t k = 0; k < picked.count; ++k)
        out.push_back(picked[k]);
    const auto n = static_cast<std::uint32_t>(picked.count);
    return make_array_value(array_from_values(by_rows ? 1 : n, by_rows ? n : 1, std::move(out)));
}

}  // namespace belvo::calc::dynamic
