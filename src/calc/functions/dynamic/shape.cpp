// The array builders and shapers. Counts are read at full size and their products checked
// against the element limit before anything is allocated; elements taken from an input are
// shared copies, never re-read.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/random.hpp"
#include "calc/functions/dynamic/handlers.hpp"

namespace belvo::calc::dynamic {

namespace {

// RANDARRAY's own sequence, apart from RAND's so neither disturbs the other.
std::atomic<std::uint64_t> g_randarray_state{0x4D595DF4D0F33173ULL};

bool too_many(std::int64_t rows, std::int64_t cols) {
    return static_cast<double>(rows) * static_cast<double>(cols) >
           static_cast<double>(kMaxArrayElements);
}

EvalResult make_array(std::int64_t rows, std::int64_t cols, std::vector<Value> values) {
    return make_array_value(array_from_values(static_cast<std::uint32_t>(rows),
                                              static_cast<std::uint32_t>(cols), std::move(values)));
}

// 0 keep all; 1 skip Empty; 2 skip Error values; 3 skip both.
Expected<int, ErrorKind> ignore_mode(const EvalFrame& frame, std::span<const Arg> args) {
    const auto mode = BELVO_TRY(optional_integer_arg(frame, args, 1, 0, Fallback::IfOmitted));
    if (mode < 0 || mode > 3) return std::unexpected(ErrorKind::Value);
    return static_cast<int>(mode);
}

// The first or last |n| of `size` lines (n > 0 first, n < 0 last), as a start and a count.
std::pair<std::uint32_t, std::uint32_t> take_span(std::int64_t n, std::uint32_t size) {
    const auto k = static_cast<std::uint32_t>(std::min<std::int64_t>(std::llabs(n), size));
    return {n > 0 ? 0 : size - k, k};
}

EvalResult block(const MatrixArg& a, std::uint32_t top, std::uint32_t rows, std::uint32_t left,
                 std::uint32_t cols) {
    if (too_many(rows, cols)) return std::unexpected(ErrorKind::Value);
    const auto v = a.values();
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows) * cols);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c)
            out.push_back(v[static_cast<std::size_t>(top + r) * a.cols() + left + c]);
    return make_array(rows, cols, std::move(out));
}

}  // namespace

EvalResult sequence(const EvalFrame& frame, std::span<const Arg> args) {
    const auto rows = BELVO_TRY(optional_integer_arg(frame, args, 0, 1, Fallback::IfOmitted));
    const auto cols = BELVO_TRY(optional_integer_arg(frame, args, 1, 1, Fallback::IfOmitted));
    const auto start = BELVO_TRY(optional_number_arg(frame, args, 2, 1, Fallback::IfOmitted));
    const auto step = BELVO_TRY(optional_number_arg(frame, args, 3, 1, Fallback::IfOmitted));
    if (rows < 0 || cols < 0) return std::unexpected(ErrorKind::Value);
    if (rows == 0 || cols == 0) return std::unexpected(ErrorKind::Calc);
    if (too_many(rows, cols)) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t t = 0; t < rows * cols; ++t) {
        const double x = start + step * static_cast<double>(t);
        if (!std::isfinite(x)) return std::unexpected(ErrorKind::Num);
        out.push_back(Value::number(x));
    }
    return make_array(rows, cols, std::move(out));
}

EvalResult randarray(const EvalFrame& frame, std::span<const Arg> args) {
    const auto rows = BELVO_TRY(optional_integer_arg(frame, args, 0, 1, Fallback::IfOmitted));
    const auto cols = BELVO_TRY(optional_integer_arg(frame, args, 1, 1, Fallback::IfOmitted));
    const auto lo = BELVO_TRY(optional_number_arg(frame, args, 2, 0, Fallback::IfOmitted));
    const auto hi = BELVO_TRY(optional_number_arg(frame, args, 3, 1, Fallback::IfOmitted));
    const auto whole =
        BELVO_TRY(optional_bool_arg(frame, args, 4, false, kSwitchRule, Fallback::IfOmitted));
    if (rows < 0 || cols < 0) return std::unexpected(ErrorKind::Value);
    if (rows == 0 || cols == 0) return std::unexpected(ErrorKind::Calc);
    if (lo > hi || too_many(rows, cols)) return std::unexpected(ErrorKind::Value);
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t t = 0; t < rows * cols; ++t) {
        const double u = next_random_unit(g_randarray_state);
        const double x = whole ? lo + std::floor((hi - lo + 1) * u) : lo + (hi - lo) * u;
        if (!std::isfinite(x)) return std::unexpected(ErrorKind::Num);
        out.push_back(Value::number(x));
    }
    return make_array(rows, cols, std::move(out));
}

EvalResult flatten(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool as_column = static_cast<Lines>(variant) == Lines::Columns;
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto mode = BELVO_TRY(ignore_mode(frame, args));
    const auto by_column =
        BELVO_TRY(optional_bool_arg(frame, args, 2, false, kSwitchRule, Fallback::IfOmitted));
    const auto v = a.values();
    const std::size_t rows = a.rows(), cols = a.cols();
    std::vector<Value> out;
    out.reserve(v.size());
    auto visit = [&](const Value& x) {
        if ((mode & 1) && x.is_empty()) return;
        if ((mode & 2) && x.is_error()) return;
        out.push_back(x);
    };
    if (by_column) {
        for (std::size_t c = 0; c < cols; ++c)
            for (std::size_t r = 0; r < rows; ++r)
                visit(v[r * cols + c]);
    } else {
        for (const Value& x : v)
            visit(x);
    }
    if (out.empty()) return std::unexpected(ErrorKind::Calc);
    const auto k = static_cast<std::int64_t>(out.size());
    return make_array(as_column ? k : 1, as_column ? 1 : k, std::move(out));
}

EvalResult take(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto rows =
        BELVO_TRY(optional_integer_arg(frame, args, 1, a.rows(), Fallback::IfOmitted));
    const auto cols =
        BELVO_TRY(optional_integer_arg(frame, args, 2, a.cols(), Fallback::IfOmitted));
    if (rows == 0 || cols == 0) return std::unexpected(ErrorKind::Calc);
    const auto [top, k] = take_span(rows, a.rows());
    const auto [left, kk] = take_span(cols, a.cols());
    if (k == 0 || kk == 0) return std::unexpected(ErrorKind::Calc);
    return block(a, top, k, left, kk);
}

EvalResult drop(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const bool rows_omitted = is_omitted(args, 1);
    const bool cols_omitted = is_omitted(args, 2);
    const auto rows = BELVO_TRY(optional_integer_arg(frame, args, 1, 0, Fallback::IfOmitted));
    const auto cols = BELVO_TRY(optional_integer_arg(frame, args, 2, 0, Fallback::IfOmitted));
    if ((!rows_omitted && rows == 0) || (!cols_omitted && cols == 0))
        return std::unexpected(ErrorKind::Value);
    if (std::llabs(rows) >= a.rows() || std::llabs(cols) >= a.cols())
        return std::unexpected(ErrorKind::Calc);
    const auto dropped_rows = static_cast<std::uint32_t>(std::llabs(rows));
    const auto dropped_cols = static_cast<std::uint32_t>(std::llabs(cols));
    return block(a, rows > 0 ? dropped_rows : 0, a.rows() - dropped_rows,
                 cols > 0 ? dropped_cols : 0, a.cols() - dropped_cols);
}

EvalResult choose_lines(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool columns = static_cast<Lines>(variant) == Lines::Columns;
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const std::int64_t size = columns ? a.cols() : a.rows();
    std::vector<std::uint32_t> chosen;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto arg = BELVO_TRY(matrix_arg(frame, args[i]));
        for (const Value& x : arg.values()) {
            const auto d = BELVO_TRY(value_to_number(x));
            const std::int64_t n = truncate_count(d);
            if (n == 0 || std::llabs(n) > size) return std::unexpected(ErrorKind::Value);
            chosen.push_back(static_cast<std::uint32_t>(n > 0 ? n - 1 : size + n));
        }
    }
    if (chosen.empty()) return std::unexpected(ErrorKind::Value);
    return pick_items(a, chosen, columns);
}

EvalResult expand(const EvalFrame& frame, std::span<const Arg> args) {
    auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto rows =
        BELVO_TRY(optional_integer_arg(frame, args, 1, a.rows(), Fallback::IfOmitted));
    const auto cols =
        BELVO_TRY(optional_integer_arg(frame, args, 2, a.cols(), Fallback::IfOmitted));
    Value pad = Value::error(ErrorKind::NA);
    if (!is_omitted(args, 3)) {
        EvalResult p = evaluate_argument(args[3], frame);
        if (!p) return p;
        pad = std::move(*p);
        // The pad fills cells one value each: an array of several is no pad.
        if (pad.is_array()) {
            const ArrayValue& one = pad.as_array();
            if (one.rows != 1 || one.cols != 1) return std::unexpected(ErrorKind::Value);
            pad = Value(one.values[0]);
        }
    }
    if (rows < a.rows() || rows == 0 || cols < 1 || cols < a.cols() || too_many(rows, cols))
        return std::unexpected(ErrorKind::Value);
    std::vector<Value> out(static_cast<std::size_t>(rows * cols), pad);
    const auto v = a.values();
    for (std::uint32_t r = 0; r < a.rows(); ++r)
        for (std::uint32_t c = 0; c < a.cols(); ++c)
            out[static_cast<std::size_t>(r * cols + c)] =
                v[static_cast<std::size_t>(r) * a.cols() + c];
    return make_array(rows, cols, std::move(out));
}

// HSTACK (side by side) and VSTACK (one below the other); short pieces are padded with #N/A.
EvalResult stack(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool vertical = static_cast<Lines>(variant) == Lines::Rows;
    std::vector<MatrixArg> parts;
    parts.reserve(args.size());
    std::uint64_t along = 0, across = 0;
    for (const Arg& arg : args) {
        auto m = BELVO_TRY(matrix_arg(frame, arg));
        along += vertical ? m.rows() : m.cols();
        across = std::max<std::uint64_t>(across, vertical ? m.cols() : m.rows());
        parts.push_back(std::move(m));
    }
    const std::uint64_t rows = vertical ? along : across;
    const std::uint64_t cols = vertical ? across : along;
    if (rows * cols > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    // Built in order, each element written once.
    struct Piece {
        std::span<const Value> values;
        std::uint32_t rows, cols;
    };
    std::vector<Piece> pieces;
    pieces.reserve(parts.size());
    for (const MatrixArg& m : parts)
        pieces.push_back({m.values(), m.rows(), m.cols()});
    const Value na = Value::error(ErrorKind::NA);
    std::vector<Value> out;
    out.reserve(rows * cols);
    const auto append_row = [&](const Piece& p, std::uint64_t r) {
        const auto row = p.values.subspan(r * p.cols, p.cols);
        out.insert(out.end(), row.begin(), row.end());
    };
    if (vertical) {
        for (const Piece& p : pieces) {
            if (p.cols == cols) {
                out.insert(out.end(), p.values.begin(), p.values.end());
                continue;
            }
            for (std::uint32_t r = 0; r < p.rows; ++r) {
                append_row(p, r);
                out.insert(out.end(), cols - p.cols, na);
            }
        }
    } else {
        for (std::uint64_t r = 0; r < rows; ++r)
            for (const Piece& p : pieces) {
                if (r < p.rows)
                    append_row(p, r);
                else
                    out.insert(out.end(), p.cols, na);
            }
    }
    return make_array(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols),
                      std::move(out));
}

}  // namespace belvo::calc::dynamic
