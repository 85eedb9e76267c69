// MATCH, VLOOKUP, HLOOKUP and LOOKUP: one linear pass over a key line, never a bisection,
// so unsorted data still gives the best candidate.
#include <cmath>
#include <memory>

#include "calc/coerce.hpp"
#include "calc/eval_index.hpp"
#include "calc/functions/lookup/handlers.hpp"
#include "calc/functions/lookup/search.hpp"

namespace belvo::calc::lookup {

namespace {

EvalResult outcome_position(const SearchOutcome& found) {
    switch (found.kind) {
        case SearchOutcome::Kind::Found:
            return Value::number(static_cast<double>(found.index) + 1);
        case SearchOutcome::Kind::Failed:
            return std::unexpected(found.error);
        case SearchOutcome::Kind::NotFound:
            break;
    }
    return std::unexpected(ErrorKind::NA);
}

// The value of an argument the handler lifts itself; one absent is `absent`.
EvalResult lifted_arg(const EvalFrame& frame, std::span<const Arg> args, std::size_t i,
                      Value absent) {
    if (i >= args.size()) return absent;
    return evaluate_argument(args[i], frame);
}

// VLOOKUP (keys down the first column) and HLOOKUP (horizontal: keys along the first row).
// The lookup value, the index and range_lookup broadcast; the approximate searches of an
// array of lookup values share one sorting of the keys.
EvalResult table_lookup(const EvalFrame& frame, std::span<const Arg> args, bool horizontal) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = BELVO_TRY(matrix_arg(frame, args[1]));
    const EvalResult index = lifted_arg(frame, args, 2, Value());
    if (!index) return index;
    const EvalResult approximate = lifted_arg(frame, args, 3, Value::boolean(true));
    if (!approximate) return approximate;
    const std::uint32_t extent = horizontal ? table.rows() : table.cols();
    const Line keys = horizontal ? row_line(table, 0) : column_line(table, 0);
    const Value* operands[] = {&*lookup, &*index, &*approximate};
    const ApproximateSearch sorted(keys, false, broadcast_size(operands));
    const auto key_index = searches_index(
        argument_index(frame, args[1],
                       horizontal ? IndexedPart::FirstRow : IndexedPart::FirstColumn),
        keys, broadcast_size(operands));
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const auto column = BELVO_TRY(value_to_number(*at[1]));
        const auto near = BELVO_TRY(value_to_bool(*at[2], kLookupSwitch));
        const double n = std::trunc(column);
        if (n < 1) return std::unexpected(ErrorKind::Value);
        if (n > extent) return std::unexpected(ErrorKind::Ref);
        const auto pick = static_cast<std::uint32_t>(n) - 1;
        const SearchOutcome found =
            near ? sorted(*at[0], 0, true) : exact_scan_first(keys, *at[0], key_index.get());
        if (found.kind == SearchOutcome::Kind::Failed) return std::unexpected(found.error);
        if (found.kind == SearchOutcome::Kind::NotFound) return std::unexpected(ErrorKind::NA);
        const Line result = horizontal ? row_line(table, pick) : column_line(table, pick);
        return element_result(result[found.index]);
    });
}

}  // namespace

// The lookup value and the match type broadcast; an array of lookup values shares one
// sorting of the entries (approximate types) or one index of them (exact).
EvalResult match(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = BELVO_TRY(matrix_arg(frame, args[1]));
    const auto entries = vector_line(table);
    if (!entries) return std::unexpected(ErrorKind::Value);
    const EvalResult type = lifted_arg(frame, args, 2, Value());
    if (!type) return type;
    const Value* operands[] = {&*lookup, &*type};
    const std::size_t searches = broadcast_size(operands);
    const ApproximateSearch sorted(*entries, false, searches);
    const auto index =
        searches_index(argument_index(frame, args[1], IndexedPart::Whole), *entries, searches);
    return broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        std::int64_t kind = 1;
        if (!at[1]->is_empty()) {
            const auto t = BELVO_TRY(value_to_number(*at[1]));
            kind = truncate_count(t);
        }
        if (kind == 1) return outcome_position(sorted(*at[0], 0, true));
        if (kind == -1) return outcome_position(sorted(*at[0], 1, false));
        if (kind == 0) return outcome_position(exact_scan_first(*entries, *at[0], index.get()));
        return std::unexpected(ErrorKind::Value);
    });
}

EvalResult vlookup(const EvalFrame& frame, std::span<const Arg> args) {
    return table_lookup(frame, args, false);
}

EvalResult hlookup(const EvalFrame& frame, std::span<const Arg> args) {
    return table_lookup(frame, args, true);
}

// The approximate search passes over Error keys, so that 1/(condition) picks the last key
// whose condition holds.
EvalResult lookup_(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = BELVO_TRY(matrix_arg(frame, args[1]));
    Line keys;
    Line results;
    std::optional<MatrixArg> result_table;
    if (args.size() == 2) {
        if (table.rows() == 0 || table.cols() == 0) return std::unexpected(ErrorKind::NA);
        const bool by_row = table.rows() < table.cols();
        keys = by_row ? row_line(table, 0) : column_line(table, 0);
        results = by_row ? row_line(table, table.rows() - 1) : column_line(table, table.cols() - 1);
    } else {
        auto r = BELVO_TRY(matrix_arg(frame, args[2]));
        result_table.emplace(std::move(r));
        const auto k = vector_line(table);
        if (!k) return std::unexpected(ErrorKind::Value);
        const auto v = vector_line(*result_table);
        if (!v || v->count != k->count) return std::unexpected(ErrorKind::Value);
        keys = *k;
        results = *v;
    }
    const Value* operands[] = {&*lookup};
    const ApproximateSearch sorted(keys, true, broadcast_size(operands));
    return map_elements(*lookup, [&](const Value& x) -> EvalResult {
        const SearchOutcome found = sorted(x, 0, true);
        if (found.kind == SearchOutcome::Kind::Failed) return std::unexpected(found.error);
        if (found.kind == SearchOutcome::Kind::NotFound) return std::unexpected(ErrorKind::NA);
        return element_result(results[found.index]);
    });
}

}  // namespace belvo::calc::lookup
