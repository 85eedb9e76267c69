// The lookup searches.
#include "calc/functions/lookup/search.hpp"

#include <cmath>

#include "base/text.hpp"
#include "calc/coerce.hpp"
#include "calc/eval_index.hpp"

namespace belvo::calc::lookup {

Line row_line(const MatrixArg& table, std::uint32_t row) {
    const auto values = table.values();
    return {values.data() + static_cast<std::size_t>(row) * table.cols(), table.cols(), 1};
}

Line column_line(const MatrixArg& table, std::uint32_t col) {
    const auto values = table.values();
    return {values.data() + col, table.rows(), table.cols()};
}

std::optional<Line> vector_line(const MatrixArg& table) {
    if (table.rows() == 1) return row_line(table, 0);
    if (table.cols() == 1) return column_line(table, 0);
    return std::nullopt;
}

SearchOutcome approximate_match_scan(const Line& entries, const Value& lookup, int direction,
                                     bool later_ties) {
    const Order rejected = direction == 0 ? Order::Greater : Order::Less;
    bool have = false;
    std::size_t best = 0;
    for (std::size_t i = 0; i < entries.count; ++i) {
        const Value& e = entries[i];
        const auto c = compare_values(e, lookup);
        if (!c) return SearchOutcome::failed(c.error());
        if (*c == rejected) continue;
        if (!have) {
            have = true;
            best = i;
            continue;
        }
        const auto d = compare_values(e, entries[best]);
        if (!d) return SearchOutcome::failed(d.error());
        if (*d == rejected || (*d == Order::Equal && later_ties)) best = i;
    }
    return have ? SearchOutcome::found(best) : SearchOutcome{};
}

namespace {

bool has_wildcard(std::string_view pattern) {
    return pattern.find_first_of("*?~") != std::string_view::npos;
}

}  // namespace

ExactMatcher::ExactMatcher(const Value& lookup, bool wildcards)
    : lookup_(lookup), pattern_(wildcards && lookup.is_text() && has_wildcard(lookup.as_text())) {}

Expected<bool, ErrorKind> ExactMatcher::operator()(const Value& entry) const {
    if (entry.is_error()) return std::unexpected(entry.as_error());
    if (!lookup_.is_text()) {
        const auto order = compare_values(entry, lookup_);
        if (!order) return std::unexpected(order.error());
        return *order == Order::Equal;
    }
    std::string_view text;
    if (entry.is_text()) {
        text = entry.as_text();
    } else if (!entry.is_empty()) {
        return false;
    }
    if (pattern_) return wildcard_match(lookup_.as_text(), text);
    return equals_ignoring_ascii_case(text, lookup_.as_text());
}

SearchOutcome exact_scan_first(const Line& entries, const Value& lookup) {
    const ExactMatcher matches(lookup, true);
    for (std::size_t i = 0; i < entries.count; ++i) {
        const auto m = matches(entries[i]);
        if (!m) return SearchOutcome::failed(m.error());
        if (*m) return SearchOutcome::found(i);
    }
    return {};
}

SearchOutcome exact_scan_first(const Line& entries, const Value& lookup, const ValueIndex* index) {
    if (index == nullptr || index->size() != entries.count ||
        (lookup.is_text() && has_wildcard(lookup.as_text())))
        return exact_scan_first(entries, lookup);
    // Entries before the first Error cannot fail the test, and those the index does not offer
    // do not match: the scan would pass over them.
    const ExactMatcher matches(lookup, true);
    const std::size_t stop = index->first_error();
    std::optional<std::size_t> found;
    const bool offered = index->visit_candidates(lookup, [&](std::size_t i) {
        if (i >= stop) return false;
        const auto m = matches(entries[i]);
        if (m && *m) {
            found = i;
            return false;
        }
        return true;
    });
    if (!offered) return exact_scan_first(entries, lookup);
    if (found) return SearchOutcome::found(*found);
    if (stop < entries.count) return SearchOutcome::failed(entries[stop].as_error());
    return {};
}

std::shared_ptr<const ValueIndex> argument_index(const EvalFrame& frame, const Arg& arg,
                                                 IndexedPart part) {
    if (arg.kind != Arg::Kind::Ref) return nullptr;
    return frame.context.value_index(frame.sheet, *arg.tree, arg.node, part);
}

EvalResult element_result(const Value& v) {
    if (v.is_number() && !std::isfinite(v.as_number())) return std::unexpected(ErrorKind::Num);
    return v;
}

}  // namespace belvo::calc::lookup
