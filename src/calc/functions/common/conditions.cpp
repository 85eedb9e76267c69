// The conditional walk's indexes and the keys of criteria values.
#include "calc/functions/common/conditions.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace belvo::calc {

namespace {

// The value an equality criterion compares cells with, when an index can name its matches.
std::optional<Value> equality_key(const Criterion& c) {
    if (c.op != CriterionOp::Equal || c.mode != CriterionMode::Whole) return std::nullopt;
    switch (c.kind) {
        case Criterion::Kind::Number:
            return Value::number(c.number);
        case Criterion::Kind::Bool:
            return Value::boolean(c.number != 0);
        case Criterion::Kind::Text:
            if (c.wildcards || c.text.empty()) return std::nullopt;
            return Value::text(c.text);
        default:
            return std::nullopt;
    }
}

}  // namespace

ConditionalRanges::ConditionalRanges(const EvalFrame& frame, std::span<const Arg* const> args,
                                     std::span<const MatrixArg* const> ranges, bool lifted)
    : ranges_(ranges.begin(), ranges.end()),
      size_(ranges.empty() ? 0 : ranges.front()->values().size()),
      first_error_(size_) {
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const std::uint64_t cut =
            args[k]->kind == Arg::Kind::Ref
                ? calc::cut_cells(*args[k]->tree, args[k]->node, ranges[k]->value())
                : 0;
        if (k == 0 || cut != cut_) cut_ = k == 0 ? cut : 0;
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        std::shared_ptr<const ValueIndex> index;
        if (args[k]->kind == Arg::Kind::Ref)
            index = frame.context.value_index(frame.sheet, *args[k]->tree, args[k]->node,
                                              IndexedPart::Whole);
        if (!index && lifted && ranges[k]->value().is_array()) {
            count_reads(sort_reads(size_));
            index = std::make_shared<const ValueIndex>(ranges[k]->value());
        }
        if (!index || index->size() != size_) {
            indexes_.clear();
            return;
        }
        first_error_ = std::min(first_error_, index->first_error());
        indexes_.push_back(std::move(index));
    }
}

std::optional<std::pair<std::size_t, Value>> ConditionalRanges::keyed_condition(
    std::span<const Condition> conditions) const {
    if (indexes_.empty()) return std::nullopt;
    for (std::size_t k = 0; k < conditions.size(); ++k)
        if (auto key = equality_key(conditions[k].criterion)) return std::pair{k, std::move(*key)};
    return std::nullopt;
}

Expected<ConditionalArgs, ErrorKind> read_conditional(const EvalFrame& frame,
                                                      std::span<const Arg> args,
                                                      std::size_t first_pair) {
    ConditionalArgs read;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i >= first_pair && (i - first_pair) % 2 == 1) {
            EvalResult v = evaluate_argument(args[i], frame);
            // An array of criteria lifts the call over its whole shape.
            if (args[i].kind == Arg::Kind::Ref) v = with_cut_cells(*args[i].tree, args[i].node, v);
            BELVO_CHECK(v);
            read.criteria.push_back(std::move(*v));
            continue;
        }
        auto m = BELVO_TRY(matrix_arg(frame, args[i]));
        read.matrices.push_back(std::move(m));
        read.range_args.push_back(&args[i]);
    }
    return read;
}

Expected<ConditionalArgs, ErrorKind> read_target_conditional(const EvalFrame& frame,
                                                             std::span<const Arg> args) {
    if (args.size() % 2 == 0) {
        BELVO_CHECK(matrix_arg(frame, args[0]));
        return std::unexpected(ErrorKind::Value);
    }
    return read_conditional(frame, args, 1);
}

Expected<std::vector<Condition>, ErrorKind> target_conditions(
    const ConditionalRanges& ranges, std::span<const Value* const> criteria) {
    std::vector<Condition> conditions;
    for (std::size_t k = 0; k < criteria.size(); ++k) {
        if (!ranges.range(k + 1).same_shape(ranges.range(0)))
            return std::unexpected(ErrorKind::Value);
        auto criterion = BELVO_TRY(parse_criterion(*criteria[k]));
        conditions.push_back({k + 1, std::move(criterion)});
    }
    return conditions;
}

void append_criterion_key(std::string& key, const Value& v) {
    key.push_back(static_cast<char>(v.tag()));
    const auto append_bits = [&](std::uint64_t bits) {
        for (int i = 0; i < 8; ++i)
            key.push_back(static_cast<char>(bits >> (8 * i)));
    };
    switch (v.tag()) {
        case ValueTag::Number: {
            const double x = v.as_number();
            append_bits(std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x));  // -0 is 0
            break;
        }
        case ValueTag::Text:
            append_bits(v.as_text().size());
            key.append(v.as_text());
            break;
        case ValueTag::Bool:
            key.push_back(v.as_bool() ? '1' : '0');
            break;
        case ValueTag::Error:
            key.push_back(static_cast<char>(v.as_error()));
            break;
        case ValueTag::Empty:
        case ValueTag::Array:
            break;
    }
}

}  // namespace belvo::calc
