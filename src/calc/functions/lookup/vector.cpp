// MATCH, VLOOKUP, HLOOKUP and LOOKUP: one linear pass over a key line, never a bisection,
// so unsorted data still gives the best candidate.
#include <cmath>

#include "calc/coerce.hpp"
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

// VLOOKUP (keys down the first column) and HLOOKUP (horizontal: keys along the first row).
EvalResult table_lookup(const EvalFrame& frame, std::span<const Arg> args, bool horizontal) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = matrix_arg(frame, args[1]);
    if (!table) return std::unexpected(table.error());
    const auto index = number_arg(frame, args[2]);
    if (!index) return std::unexpected(index.error());
    const auto approximate =
        optional_bool_arg(frame, args, 3, true, kLookupSwitch, Fallback::IfAbsent);
    if (!approximate) return std::unexpected(approximate.error());
    const double n = std::trunc(*index);
    if (n < 1) return std::unexpected(ErrorKind::Value);
    const std::uint32_t extent = horizontal ? table->rows() : table->cols();
    if (n > extent) return std::unexpected(ErrorKind::Ref);
    const auto pick = static_cast<std::uint32_t>(n) - 1;
    const Line keys = horizontal ? row_line(*table, 0) : column_line(*table, 0);
    const SearchOutcome found =
        *approximate ? approximate_match_scan(keys, *lookup, 0, true)
                     : exact_scan_first(keys, *lookup,
                                        argument_index(frame, args[1],
                                                       horizontal ? IndexedPart::FirstRow
                                                                  : IndexedPart::FirstColumn)
                                            .get());
    if (found.kind == SearchOutcome::Kind::Failed) return std::unexpected(found.error);
    if (found.kind == SearchOutcome::Kind::NotFound) return std::unexpected(ErrorKind::NA);
    const Line result = horizontal ? row_line(*table, pick) : column_line(*table, pick);
    return element_result(result[found.index]);
}

}  // namespace

EvalResult match(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = matrix_arg(frame, args[1]);
    if (!table) return std::unexpected(table.error());
    const auto entries = vector_line(*table);
    if (!entries) return std::unexpected(ErrorKind::Value);
    const auto type = optional_integer_arg(frame, args, 2, 1, Fallback::IfEmpty);
    if (!type) return std::unexpected(type.error());
    if (*type == 1) return outcome_position(approximate_match_scan(*entries, *lookup, 0, true));
    if (*type == -1) return outcome_position(approximate_match_scan(*entries, *lookup, 1, false));
    if (*type == 0)
        return outcome_position(exact_scan_first(
            *entries, *lookup, argument_index(frame, args[1], IndexedPart::Whole).get()));
    return std::unexpected(ErrorKind::Value);
}

EvalResult vlookup(const EvalFrame& frame, std::span<const Arg> args) {
    return table_lookup(frame, args, false);
}

EvalResult hlookup(const EvalFrame& frame, std::span<const Arg> args) {
    return table_lookup(frame, args, true);
}

EvalResult lookup_(const EvalFrame& frame, std::span<const Arg> args) {
    const EvalResult lookup = evaluate_argument(args[0], frame);
    if (!lookup) return lookup;
    auto table = matrix_arg(frame, args[1]);
    if (!table) return std::unexpected(table.error());
    Line keys;
    Line results;
    std::optional<MatrixArg> result_table;
    if (args.size() == 2) {
        if (table->rows() == 0 || table->cols() == 0) return std::unexpected(ErrorKind::NA);
        const bool by_row = table->rows() < table->cols();
        keys = by_row ? row_line(*table, 0) : column_line(*table, 0);
        results =
            by_row ? row_line(*table, table->rows() - 1) : column_line(*table, table->cols() - 1);
    } else {
        auto r = matrix_arg(frame, args[2]);
        if (!r) return std::unexpected(r.error());
        result_table.emplace(std::move(*r));
        const auto k = vector_line(*table);
        if (!k) return std::unexpected(ErrorKind::Value);
        const auto v = vector_line(*result_table);
        if (!v || v->count != k->count) return std::unexpected(ErrorKind::Value);
        keys = *k;
        results = *v;
    }
    const SearchOutcome found = approximate_match_scan(keys, *lookup, 0, true);
    if (found.kind == SearchOutcome::Kind::Failed) return std::unexpected(found.error);
    if (found.kind == SearchOutcome::Kind::NotFound) return std::unexpected(ErrorKind::NA);
    return element_result(results[found.index]);
}

}  // namespace belvo::calc::lookup
