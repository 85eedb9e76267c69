// Matrix algebra on the numeric form of array arguments: elimination with partial pivoting
// on one flat row-major copy.
#include <cmath>
#include <utility>
#include <vector>

#include "calc/functions/math/handlers.hpp"
#include "calc/functions/math/support.hpp"

namespace belvo::calc::math {

namespace {

// Numbers as they are, Empty as 0; the first other value decides the failure: an Error its
// kind, anything else #VALUE!.
Expected<void, ErrorKind> append_numbers(const MatrixArg& m, std::vector<double>& out) {
    // The walk is row by row, so the failure reported is the first in that order. On failure, out
    // keeps the numbers appended so far.
    for (const Value& v : m.values()) {
        if (v.is_number()) {
            out.push_back(v.as_number());
        } else if (v.is_empty()) {
            out.push_back(0);
        } else {
            return std::unexpected(v.is_error() ? v.as_error() : ErrorKind::Value);
        }
    }
    return {};
}

// The LU factors of a square matrix argument, in place in one row-major copy: the unit
// lower factor below the diagonal, the upper one on and above it, the row exchanges in the
// order made and the sign of their permutation. `singular`: a pivot column was all zeros.
struct Factors {
    std::vector<double> lu;
    std::size_t n = 0;
    // Each pair is (row, pivot row). Whoever solves with the factors must replay them on the
    // right-hand side in this same order, as minverse does.
    std::vector<std::pair<std::size_t, std::size_t>> swaps;
    double sign = 1;
    // When set, lu is only partly reduced, so callers must test this before reading any factor.
    bool singular = false;
};

// Traced on {1,2;3,4}: 3 pivots, the rows are exchanged and sign becomes -1; the factor is 1/3 and
// the last element becomes 2 - 4/3 = 2/3. mdeterm then gets -1 x 3 x 2/3 = -2.
Expected<Factors, ErrorKind> factorise(const EvalFrame& frame, const Arg& arg) {
    const auto m = BELVO_TRY(matrix_arg(frame, arg));
    // Tested before the elements are read, so a shape that is not square gives #VALUE! even if a
    // cell holds another error.
    if (m.rows() != m.cols()) return std::unexpected(ErrorKind::Value);
    Factors f;
    const std::size_t n = f.n = m.rows();
    std::vector<double>& a = f.lu;
    a.reserve(n * n);
    BELVO_CHECK(append_numbers(m, a));
    for (std::size_t i = 0; i < n; ++i) {
        // The largest magnitude pivots; on a tie the upper row.
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < n; ++r)
            if (std::fabs(a[r * n + i]) > std::fabs(a[pivot * n + i])) pivot = r;
        // The pivot has the largest magnitude left in the column, so a zero here means the rest
        // are zero too, and going on would divide by zero. The comparison is exact, with no
        // tolerance.
        if (a[pivot * n + i] == 0) {
            f.singular = true;
            return f;
        }
        if (pivot != i) {
            // Whole rows are exchanged, including the factors already stored left of the diagonal.
            // That keeps each factor with its row and lets minverse apply all exchanges before
            // substituting.
            for (std::size_t c = 0; c < n; ++c)
                std::swap(a[i * n + c], a[pivot * n + c]);
            f.swaps.emplace_back(i, pivot);
            f.sign = -f.sign;
        }
        for (std::size_t l = i + 1; l < n; ++l) {
            const double factor = a[l * n + i] / a[i * n + i];
            // Column i is skipped because its result is known to be zero; that slot stores the
            // factor instead.
            for (std::size_t c = i + 1; c < n; ++c)
                a[l * n + c] -= factor * a[i * n + c];
            a[l * n + i] = factor;
        }
    }
    return f;
}

Value array_of(std::uint32_t rows, std::uint32_t cols, const std::vector<double>& xs) {
    std::vector<Value> out;
    out.reserve(xs.size());
    for (const double x : xs)
        out.push_back(Value::number(x));
    return make_array_value(array_from_values(rows, cols, std::move(out)));
}

}  // namespace

EvalResult mmult(const EvalFrame& frame, std::span<const Arg> args) {
    const auto a = BELVO_TRY(matrix_arg(frame, args[0]));
    const auto b = BELVO_TRY(matrix_arg(frame, args[1]));
    if (a.cols() != b.rows()) return std::unexpected(ErrorKind::Value);
    const std::size_t rows = a.rows();
    const std::size_t inner = a.cols();
    const std::size_t cols = b.cols();
    // The product can be far larger than its inputs: a 3,000 x 1 column times a 1 x 3,000 row asks
    // for 9,000,000 elements. The test comes before any buffer is reserved, and multiplies in 64
    // bits.
    if (static_cast<std::uint64_t>(rows) * cols > kMaxArrayElements)
        return std::unexpected(ErrorKind::Value);
    std::vector<double> x, y;
    x.reserve(rows * inner);
    y.reserve(inner * cols);
    BELVO_CHECK(append_numbers(a, x));
    BELVO_CHECK(append_numbers(b, y));
    std::vector<double> out(rows * cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            double s = 0;
            for (std::size_t t = 0; t < inner; ++t) {
                const double p = x[i * inner + t] * y[t * cols + j];
                s += p;
            }
            out[i * cols + j] = s;
        }
    return array_of(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols), out);
}

EvalResult mdeterm(const EvalFrame& frame, std::span<const Arg> args) {
    const auto f = BELVO_TRY(factorise(frame, args[0]));
    if (f.singular) return Value::number(0);
    // The lower factor has ones on its diagonal, so the determinant is the product of the upper
    // factor's diagonal, with the sign of the row exchanges.
    double det = f.sign;
    for (std::size_t i = 0; i < f.n; ++i)
        det *= f.lu[i * f.n + i];
    return number_result(det);
}

EvalResult minverse(const EvalFrame& frame, std::span<const Arg> args) {
    const auto f = BELVO_TRY(factorise(frame, args[0]));
    if (f.singular) return std::unexpected(ErrorKind::Num);
    const std::size_t n = f.n;
    const std::vector<double>& lu = f.lu;
    std::vector<double> out(n * n);
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The vector is shared by all columns, so each pass must reset it to column k of the
        // identity before the exchanges.
        std::fill(v.begin(), v.end(), 0.0);
        v[k] = 1;
        for (const auto& [i, p] : f.swaps)
            std::swap(v[i], v[p]);
        // Forward substitution; no division is needed, as the lower factor's diagonal is 1.
        for (std::size_t l = 0; l < n; ++l)
            for (std::size_t m = 0; m < l; ++m)
                v[l] -= lu[l * n + m] * v[m];
        // Back substitution from the last row up, reading the entries of column k already solved
        // below. Testing before the decrement lets the unsigned index stop after row 0 without
        // wrapping.
        for (std::size_t l = n; l-- > 0;) {
            double s = v[l];
            for (std::size_t m = l + 1; m < n; ++m)
                s -= lu[l * n + m] * out[m * n + k];
            out[l * n + k] = s / lu[l * n + l];
        }
    }
    return array_of(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), out);
}

EvalResult transpose(const EvalFrame& frame, std::span<const Arg> args) {
    const auto m = BELVO_TRY(matrix_arg(frame, args[0]));
    const std::uint32_t rows = m.rows();
    const std::uint32_t cols = m.cols();
    const auto values = m.values();
    std::vector<Value> out;
    out.reserve(values.size());
    // Values are moved across unchanged, so text, errors and empty cells survive, unlike in the
    // handlers that go through append_numbers.
    for (std::uint32_t c = 0; c < cols; ++c)
        for (std::uint32_t r = 0; r < rows; ++r)
            out.push_back(values[static_cast<std::size_t>(r) * cols + c]);
    return make_array_value(array_from_values(cols, rows, std::move(out)));
}

EvalResult munit(const EvalFrame& frame, std::span<const Arg> args) {
    const auto d = BELVO_TRY(number_arg(frame, args[0]));
    const double n = std::trunc(d);
    // 2,000 x 2,000 is the largest square within the array limit.
    if (n < 1 || n > 2000) return std::unexpected(ErrorKind::Value);
    // The range test comes first because converting a double that does not fit the integer type is
    // undefined.
    const auto size = static_cast<std::uint32_t>(n);
    std::vector<Value> out(static_cast<std::size_t>(size) * size, Value::number(0));
    for (std::uint32_t i = 0; i < size; ++i)
        out[static_cast<std::size_t>(i) * size + i] = Value::number(1);
    return make_array_value(array_from_values(size, size, std::move(out)));
}

}  // namespace belvo::calc::math
