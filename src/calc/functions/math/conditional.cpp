// The conditional aggregations, on the conditional walk: the ranges are read once, and an
// array of criteria lifts the call, each distinct criterion answered once from indexes of the
// ranges made once. SUMIF and AVERAGEIF take their values from the cells of the criteria
// range's size, whatever size their value range is written with, as the application
// documents it and stored workbooks rely on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/expected.hpp"
#include "base/grid.hpp"
#include "calc/functions/common/area.hpp"
#include "calc/functions/common/conditions.hpp"
#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"
#include "calc/meters.hpp"
#include "calc/refs.hpp"

namespace belvo::calc::math {

namespace {

// The running total and count of the values taken at matching positions: numbers only
// (numeric text is not added), an Error value is the result.
struct Tally {
    double total = 0;
    double count = 0;
    Expected<void, ErrorKind> take(const Value& v) {
        if (v.is_error()) return std::unexpected(v.as_error());
        if (v.is_number()) {
            total += v.as_number();
            ++count;
        }
        return {};
    }
};

// The values of SUMIF and AVERAGEIF, at the positions of their criteria range: the cells read
// from the value range's top-left cell, `top` rows and `left` columns into what was read.
// Past what was read there is nothing: cells past the grid's edge, past the used area of
// whole rows or columns, or past an array given in place of a range.
class ValueCells {
  public:
    ValueCells(MatrixArg cells, std::uint32_t top, std::uint32_t left)
        : cells_(std::move(cells)), top_(top), left_(left) {}

    // The rows and columns held from the first position on.
    std::uint64_t rows() const { return cells_.rows() > top_ ? cells_.rows() - top_ : 0; }
    std::uint64_t cols() const { return cells_.cols() > left_ ? cells_.cols() - left_ : 0; }

    const Value* at(std::uint64_t row, std::uint64_t col) const {
        if (row >= rows() || col >= cols()) return nullptr;
        return &cells_.values()[(row + top_) * cells_.cols() + col + left_];
    }

  private:
    MatrixArg cells_;
    std::uint32_t top_;
    std::uint32_t left_;
};

// The size of the criteria range: a reference's as written (whole rows or columns span the
// grid, though their cells are read only to the used area), any other value's as read.
AreaBox criteria_box(const Arg& arg, const MatrixArg& read) {
    if (const auto area = argument_area(arg)) return area_box(*area->area);
    return {0, 0, read.rows(), read.cols()};
}

// The value range as the criteria range's size and shape from its top-left cell, whatever
// size it is written with. It is read again only where it is written smaller than that; whole
// rows or columns of criteria take the same whole lines from the value range's first one on,
// read to the used area as the criteria are.
Expected<ValueCells, ErrorKind> value_cells(const EvalFrame& frame, const AreaBox& want,
                                            const Arg& arg, MatrixArg read) {
    const auto given = argument_area(arg);
    if (!given) return ValueCells(std::move(read), 0, 0);
    const AreaBox at = area_box(*given->area);
    if (at.height >= want.height && at.width >= want.width)
        return ValueCells(std::move(read), 0, 0);
    AreaBox box{at.top, at.left, std::min(want.height, kMaxRows - at.top),
                std::min(want.width, kMaxCols - at.left)};
    std::uint32_t top = 0;
    std::uint32_t left = 0;
    if (want.height >= kMaxRows) {
        top = at.top;
        box.top = 0;
        box.height = kMaxRows;
    }
    if (want.width >= kMaxCols) {
        left = at.left;
        box.left = 0;
        box.width = kMaxCols;
    }
    std::uint32_t sheet = frame.sheet;
    if (given->qualified) {
        const auto found = frame.context.sheet_index(given->sheet);
        if (!found) return std::unexpected(ErrorKind::Ref);
        sheet = *found;
    }
    auto cells = BELVO_TRY(frame.context.area_value(sheet, box_area(box)));
    return ValueCells(MatrixArg(std::move(cells)), top, left);
}

// SUMIF and AVERAGEIF: range, criterion, optional value range.
template <class Result>
EvalResult tally_if(const EvalFrame& frame, std::span<const Arg> args, Result result) {
    auto read = BELVO_TRY(read_conditional(frame, args, 0));
    const MatrixArg& tested = read.matrices.front();
    const AreaBox want = criteria_box(args[0], tested);
    // Only the range itself is tested, walked and indexed; the values are read apart.
    std::optional<ValueCells> values;
    if (args.size() < 3) {
        values.emplace(tested, 0, 0);
    } else {
        values = BELVO_TRY(value_cells(frame, want, args[2], std::move(read.matrices.back())));
        read.matrices.pop_back();
        read.range_args.pop_back();
    }
    return over_criteria(
        frame, read,
        [&](const ConditionalRanges& ranges, std::span<const Value* const> at) -> EvalResult {
            auto criterion = BELVO_TRY(parse_criterion(*at[0]));
            Tally t;
            std::uint64_t taken = 0;
            const auto take = [&](std::uint64_t row,
                                  std::uint64_t col) -> Expected<void, ErrorKind> {
                const Value* v = values->at(row, col);
                if (v == nullptr) return {};
                ++taken;
                return t.take(*v);
            };
            const std::uint64_t cols = tested.cols();
            const Condition conditions[] = {{0, std::move(criterion)}};
            auto done =
                ranges.walk(conditions, [&](std::size_t i) { return take(i / cols, i % cols); });
            // The criteria range's cells past what was read are empty: where an empty cell
            // matches, the values beside them count too.
            if (done && ranges.cut_cells() > 0) {
                const auto blank = criterion_matches(Value(), conditions[0].criterion);
                const std::uint64_t rows = std::min<std::uint64_t>(want.height, values->rows());
                const std::uint64_t width = std::min<std::uint64_t>(want.width, values->cols());
                for (std::uint64_t r = 0; r < rows && blank && *blank && done; ++r)
                    for (std::uint64_t c = r < tested.rows() ? cols : 0; c < width && done; ++c)
                        done = take(r, c);
            }
            count_reads(taken);
            BELVO_CHECK(done);
            return result(t);
        });
}

// SUMIFS and AVERAGEIFS: a target range, then (range, criterion) pairs of its shape.
template <class Result>
EvalResult tally_ifs(const EvalFrame& frame, std::span<const Arg> args, Result result) {
    return over_target_conditions(
        frame, args,
        [&](const ConditionalRanges& ranges, std::span<const Condition> conditions) -> EvalResult {
            Tally t;
            const auto values = ranges.range(0).values();
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t i) { return t.take(values[i]); }));
            return result(t);
        });
}

EvalResult mean_of(const Tally& t) {
    if (t.count == 0) return std::unexpected(ErrorKind::Div0);
    return number_result(t.total / t.count);
}

EvalResult total_of(const Tally& t) {
    return number_result(t.total);
}

}  // namespace

EvalResult sumif(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_if(frame, args, total_of);
}

EvalResult averageif(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_if(frame, args, mean_of);
}

EvalResult sumifs(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_ifs(frame, args, total_of);
}

EvalResult averageifs(const EvalFrame& frame, std::span<const Arg> args) {
    return tally_ifs(frame, args, mean_of);
}

EvalResult countif(const EvalFrame& frame, std::span<const Arg> args) {
    return countifs(frame, args);
}

EvalResult countifs(const EvalFrame& frame, std::span<const Arg> args) {
    if (args.size() % 2 != 0) return std::unexpected(ErrorKind::Value);
    auto read = BELVO_TRY(read_conditional(frame, args, 0));
    return over_criteria(
        frame, read,
        [&](const ConditionalRanges& ranges, std::span<const Value* const> at) -> EvalResult {
            std::vector<Condition> conditions;
            for (std::size_t k = 0; k < at.size(); ++k) {
                auto criterion = BELVO_TRY(parse_criterion(*at[k]));
                conditions.push_back({k, std::move(criterion)});
            }
            // Shapes are compared once every pair is read.
            for (std::size_t k = 0; k < at.size(); ++k)
                if (!ranges.range(k).same_shape(ranges.range(0)))
                    return std::unexpected(ErrorKind::Value);
            double n = 0;
            BELVO_CHECK(ranges.walk(conditions, [&](std::size_t) -> Expected<void, ErrorKind> {
                ++n;
                return {};
            }));
            // The cells of whole columns or rows that were not read are empty cells.
            if (ranges.cut_cells() > 0 && std::ranges::all_of(conditions, [](const Condition& c) {
                    const auto m = criterion_matches(Value(), c.criterion);
                    return m && *m;
                }))
                n += static_cast<double>(ranges.cut_cells());
            return Value::number(n);
        });
}

}  // namespace belvo::calc::math
