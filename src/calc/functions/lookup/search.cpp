// The lookup searches.
#include "calc/functions/lookup/search.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "calc/coerce.hpp"
#include "calc/eval_index.hpp"

namespace belvo::calc::lookup {

// Finds entries along a line, which is a row or column seen in place through a start, a count and
// a step. Approximate and exact search each have a plain scan that defines the answer and a faster
// way for many searches: a sorted order of positions, or a ValueIndex. The faster ways must give
// what the scan gives, including which error and which of several ties, and they fall back to the
// scan where they cannot. Work is reported through count_reads along the way. A line does not own
// its values, so the table must outlive it.
Line row_line(const MatrixArg& table, std::uint32_t row) {
    const auto values = table.values();
    return {values.data() + static_cast<std::size_t>(row) * table.cols(), table.cols(), 1};
}

Line column_line(const MatrixArg& table, std::uint32_t col) {
    const auto values = table.values();
    // Steps by the table's width: column 2 of a table 4 wide visits entries 2, 6, 10 and so on.
    return {values.data() + col, table.rows(), table.cols()};
}

// A single cell counts as a row. A table with several rows and several columns gives nothing.
std::optional<Line> vector_line(const MatrixArg& table) {
    if (table.rows() == 1) return row_line(table, 0);
    if (table.cols() == 1) return column_line(table, 0);
    return std::nullopt;
}

SearchOutcome stopped_at(std::size_t i, SearchOutcome outcome) {
    // The entry at i was read as well, hence the + 1.
    count_reads(i + 1);
    return outcome;
}

// Needs no sorted input, as it visits the whole line. Direction 0 finds the greatest entry not
// above lookup, any other direction the smallest entry not below it.
SearchOutcome approximate_match_scan(const Line& entries, const Value& lookup, int direction,
                                     bool later_ties, bool skip_errors) {
    const Order rejected = direction == 0 ? Order::Greater : Order::Less;
    bool have = false;
    std::size_t best = 0;
    for (std::size_t i = 0; i < entries.count; ++i) {
        const Value& e = entries[i];
        if (skip_errors && e.is_error()) continue;
        const auto c = compare_values(e, lookup);
        if (!c) return stopped_at(i, SearchOutcome::failed(c.error()));
        if (*c == rejected) continue;
        if (!have) {
            have = true;
            best = i;
            continue;
        }
        const auto d = compare_values(e, entries[best]);
        if (!d) return stopped_at(i, SearchOutcome::failed(d.error()));
        // The order that rules an entry out against lookup is the one that makes it better than
        // the best so far. For 5, 1, 7, 3 with lookup 4 and direction 0, 5 and 7 are rejected, 1
        // becomes best and then 3 replaces it.
        if (*d == rejected || (*d == Order::Equal && later_ties)) best = i;
    }
    count_reads(entries.count);
    return have ? SearchOutcome::found(best) : SearchOutcome{};
}

namespace {

// Below this many searches a scan of each costs less than sorting or indexing the line.
constexpr std::size_t kSortedSearchesFrom = 8;

// Stands for an empty entry in the sorted order: the 0 the scan compares it as, against
// any entry that is not the empty text or FALSE.
const Value& blank_stand_in() {
    static const Value zero = Value::number(0);
    return zero;
}

}  // namespace

// Prepares the line once for many lookups by sorting positions, not values. Wherever it returns
// with sorted_ still false, each search scans instead, so giving up costs speed but not
// correctness.
ApproximateSearch::ApproximateSearch(const Line& entries, bool skip_errors, std::size_t lookups)
    : entries_(entries), skip_errors_(skip_errors) {
    // Positions are kept in 32 bits, so a longer line is left to the scan.
    if (lookups < kSortedSearchesFrom || entries.count > UINT32_MAX) return;
    count_reads(entries.count);
    bool stands_apart = false;  // the empty text or FALSE, which a blank equals
    for (std::size_t i = 0; i < entries.count; ++i) {
        const Value& e = entries[i];
        if (e.is_error()) {
            if (!skip_errors) {
                first_error_ = i;
                break;
            }
            continue;
        }
        if (e.is_empty()) {
            // Blanks stay out of the order; their first and last positions are all a search needs
            // to settle ties.
            has_blank_ = true;
            first_blank_ = std::min(first_blank_, i);
            last_blank_ = i;
            continue;
        }
        // These have no place in a sorted order. What order_ holds by now is not used, as sorted_
        // is false.
        if (e.is_array() || (e.is_number() && std::isnan(e.as_number()))) return;
        stands_apart =
            stands_apart || (e.is_text() && e.as_text().empty()) || (e.is_bool() && !e.as_bool());
        order_.push_back(static_cast<std::uint32_t>(i));
    }
    // A scan for a plain lookup cannot get past this error, so no order is needed: sorted_ with
    // first_error_ set means fail with it.
    if (first_error_ != SIZE_MAX) {
        order_.clear();
        sorted_ = true;
        return;
    }
    // A blank equals 0, the empty text and FALSE, though these differ from each other, so no
    // single order could hold them all.
    if (has_blank_ && stands_apart) {
        order_.clear();
        return;
    }
    count_reads(sort_reads(order_.size()));
    // Stability keeps equal entries in line order, so the first of a run is the earliest position
    // and the last the latest.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto c = compare_values(entries_[a], entries_[b]);
        return c && *c == Order::Less;
    });
    sorted_ = true;
}

SearchOutcome ApproximateSearch::operator()(const Value& lookup, int direction,
                                            bool later_ties) const {
    const bool plain = !lookup.is_empty() && !lookup.is_error() && !lookup.is_array() &&
                       !(lookup.is_number() && std::isnan(lookup.as_number()));
    const bool blank_equal =
        (lookup.is_text() && lookup.as_text().empty()) || (lookup.is_bool() && !lookup.as_bool());
    if (sorted_ && (lookup.is_empty() || blank_equal)) {
        // Such lookups equal a blank but do not fit the order, so they are scanned. There are only
        // 3 kinds x 2 directions x 2 tie rules, so each scan is done once and kept.
        const int kind = lookup.is_empty() ? 0 : lookup.is_text() ? 1 : 2;
        auto& kept = blank_scans_[kind][direction == 0 ? 0 : 1][later_ties ? 1 : 0];
        if (!kept)
            kept = approximate_match_scan(entries_, lookup, direction, later_ties, skip_errors_);
        return *kept;
    }
    if (!sorted_ || !plain)
        return approximate_match_scan(entries_, lookup, direction, later_ties, skip_errors_);
    if (first_error_ != SIZE_MAX) return SearchOutcome::failed(entries_[first_error_].as_error());
    // Each search bisects twice: to its best entry and to the other end of its run.
    count_reads(2 * bisection_reads(order_.size()));
    // Blanks are 0 to every comparison here: they join the order as a run of zeros, merged in
    // by position.
    const auto less = [](const Value& a, const Value& b) {
        const auto c = compare_values(a, b);
        return c && *c == Order::Less;
    };
    const auto at = [&](std::uint32_t i) -> const Value& { return entries_[i]; };
    // The run of entries equal to the best one, and the best itself (first or last of them).
    const auto key_below = [&](const Value& key) {  // entries not greater than key end here
        return std::upper_bound(order_.begin(), order_.end(), key,
                                [&](const Value& k, std::uint32_t i) { return less(k, at(i)); });
    };
    const auto key_from = [&](const Value& key) {  // entries not less than key start here
        return std::lower_bound(order_.begin(), order_.end(), key,
                                [&](std::uint32_t i, const Value& k) { return less(at(i), k); });
    };
    std::optional<std::size_t> best;
    const Value* best_value = nullptr;
    if (direction == 0) {
        // In sorted values 1, 3, 3, 5 with lookup 4, end stands at the 5 and the best value is 3;
        // the run then starts at the first 3, the earliest in the line.
        const auto end = key_below(lookup);
        if (end != order_.begin()) {
            best_value = &at(*(end - 1));
            const auto run = key_from(*best_value);
            best = later_ties ? *(end - 1) : *run;
        }
    } else {
        // The mirror case: the first entry not below lookup is best, and it already starts its
        // run.
        const auto begin = key_from(lookup);
        if (begin != order_.end()) {
            best_value = &at(*begin);
            const auto run_end = key_below(*best_value);
            best = later_ties ? *(run_end - 1) : *begin;
        }
    }
    if (!has_blank_) return best ? SearchOutcome::found(*best) : SearchOutcome{};
    // The blanks, as zeros, may beat or tie the best entry.
    const Value& zero = blank_stand_in();
    // Zero can only be an answer when it lies on the allowed side of lookup: not above it for
    // direction 0, not below it otherwise.
    const bool blank_candidate =
        !less(direction == 0 ? lookup : zero, direction == 0 ? zero : lookup);
    if (!blank_candidate) return best ? SearchOutcome::found(*best) : SearchOutcome{};
    if (best) {
        const bool zero_better = direction == 0 ? less(*best_value, zero) : less(zero, *best_value);
        const bool zero_tied = !zero_better && !less(zero, *best_value) && !less(*best_value, zero);
        if (!zero_better && !zero_tied) return SearchOutcome::found(*best);
        // On a tie position decides: with the first blank at 2 and the best entry at 5, the
        // earlier one, 2, is found unless later ties are wanted.
        if (zero_tied)
            return SearchOutcome::found(later_ties ? std::max(last_blank_, *best)
                                                   : std::min(first_blank_, *best));
    }
    // The blanks alone are best: the first or last of them.
    return SearchOutcome::found(later_ties ? last_blank_ : first_blank_);
}

namespace {

bool has_wildcard(std::string_view pattern) {
    // The tilde counts too, since it escapes the other two and so needs the pattern even without
    // them.
    return pattern.find_first_of("*?~") != std::string_view::npos;
}

}  // namespace

ExactMatcher::ExactMatcher(const Value& lookup, bool wildcards) : lookup_(lookup) {
    if (wildcards && lookup.is_text() && has_wildcard(lookup.as_text()))
        pattern_.emplace(lookup.as_text());
}

Expected<bool, ErrorKind> ExactMatcher::operator()(const Value& entry) const {
    // Comes before the type tests, so an error entry fails the match whatever the lookup is.
    if (entry.is_error()) return std::unexpected(entry.as_error());
    if (!lookup_.is_text()) {
        const auto order = BELVO_TRY(compare_values(entry, lookup_));
        return order == Order::Equal;
    }
    // Stays empty for a blank entry, which is thus matched as the empty text. A number or boolean
    // entry never matches a text lookup: 5 is not "5".
    std::string_view text;
    if (entry.is_text()) {
        text = entry.as_text();
    } else if (!entry.is_empty()) {
        return false;
    }
    if (pattern_) return pattern_->matches(text);
    return equals_ignoring_ascii_case(text, lookup_.as_text());
}

// An error ahead of the first match fails the search; one after it is never reached.
SearchOutcome exact_scan_first(const Line& entries, const Value& lookup) {
    const ExactMatcher matches(lookup, true);
    for (std::size_t i = 0; i < entries.count; ++i) {
        const auto m = matches(entries[i]);
        if (!m) return stopped_at(i, SearchOutcome::failed(m.error()));
        if (*m) return stopped_at(i, SearchOutcome::found(i));
    }
    count_reads(entries.count);
    return {};
}

SearchOutcome exact_scan_first(const Line& entries, const Value& lookup, const ValueIndex* index) {
    // Only the length is compared, so the caller must pass an index built over these same entries.
    // Wildcard patterns are left to the scan.
    if (index == nullptr || index->size() != entries.count ||
        (lookup.is_text() && has_wildcard(lookup.as_text())))
        return exact_scan_first(entries, lookup);
    // Entries before the first Error cannot fail the test, and those the index does not offer
    // do not match: the scan would pass over them.
    const ExactMatcher matches(lookup, true);
    const std::size_t stop = index->first_error();
    std::optional<std::size_t> found;
    std::uint64_t visited = 0;
    const bool offered = index->visit_candidates(lookup, [&](std::size_t i) {
        // Stopping here and taking the first match both rely on candidates being offered in rising
        // position.
        if (i >= stop) return false;
        ++visited;
        const auto m = matches(entries[i]);
        if (m && *m) {
            found = i;
            return false;
        }
        return true;
    });
    if (!offered) return exact_scan_first(entries, lookup);
    count_reads(visited);
    if (found) return SearchOutcome::found(*found);
    // No match came before the error, so the scan would have run into it.
    if (stop < entries.count) return SearchOutcome::failed(entries[stop].as_error());
    return {};
}

// May return null when the searches are few or the line is too long; exact_scan_first takes that
// as a plain scan.
std::shared_ptr<const ValueIndex> searches_index(std::shared_ptr<const ValueIndex> kept,
                                                 const Line& entries, std::size_t searches) {
    if (kept || searches < kSortedSearchesFrom || entries.count > UINT32_MAX) return kept;
    count_reads(sort_reads(entries.count));
    std::vector<Value> copy;
    // The line may be a stepped view into a wider table, so its entries are copied into an n x 1
    // array of their own.
    copy.reserve(entries.count);
    for (std::size_t i = 0; i < entries.count; ++i)
        copy.push_back(entries[i]);
    const auto n = static_cast<std::uint32_t>(entries.count);
    return std::make_shared<const ValueIndex>(
        make_array_value(array_from_values(n, 1, std::move(copy))));
}

std::shared_ptr<const ValueIndex> argument_index(const EvalFrame& frame, const Arg& arg,
                                                 IndexedPart part) {
    if (arg.kind != Arg::Kind::Ref) return nullptr;
    return frame.context.value_index(frame.sheet, *arg.tree, arg.node, part);
}

// Turns NaN and infinities into #NUM!; other values pass unchanged.
EvalResult element_result(const Value& v) {
    if (v.is_number() && !std::isfinite(v.as_number())) return std::unexpected(ErrorKind::Num);
    return v;
}

}  // namespace belvo::calc::lookup
