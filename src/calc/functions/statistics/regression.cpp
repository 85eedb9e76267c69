// Least squares: LINEST and LOGEST report a fit, TREND and GROWTH evaluate it at new points.
// One design builder and one solver serve all four. The solver orthogonalises the columns
// (intercept first) by modified Gram-Schmidt; a column whose remainder is negligible beside
// its own length depends on the earlier ones and is left out of the fit, reported with
// coefficient 0 and standard error 0.
#include <cmath>
#include <optional>
#include <vector>

#include "calc/functions/statistics/handlers.hpp"
#include "calc/functions/statistics/support.hpp"

namespace belvo::calc::statistics {

namespace {

// A remainder at most this fraction of its column's length counts as dependent.
constexpr double kRankTolerance = 1e-12;

struct Design {
    Numbers y;
    std::vector<Numbers> x;  // one row of k values per kept observation
    std::size_t k = 1;
    bool y_is_column = true;
};

struct Fit {
    Numbers coefficients;  // the k variables in order, then the intercept
    Numbers errors;        // NaN when no degree of freedom is left
    std::size_t k = 0;
    bool has_const = true;
    double r2 = 0;
    double df = 0;
    double ss_reg = 0;
    double ss_resid = 0;
    std::optional<double> se_y;
    std::optional<double> f;
};

// Element (line, position) of a matrix read along rows (by_row) or down columns.
const Value& at(const ArrayValue& m, bool by_row, std::size_t line, std::size_t pos) {
    return by_row ? m.values[line * m.cols + pos] : m.values[pos * m.cols + line];
}

// A cell of the design: a number, nothing for any other kind, an Error its kind.
Expected<std::optional<double>, ErrorKind> design_cell(const Value& v) {
    if (v.is_error()) return std::unexpected(v.as_error());
    if (v.is_number()) return v.as_number();
    return std::nullopt;
}

Expected<Design, ErrorKind> read_design(const EvalFrame& frame, std::span<const Arg> args) {
    const auto ym = BELVO_TRY(eval_arg_as_matrix(frame, args[0]));
    if (ym.rows >= 2 && ym.cols >= 2) return std::unexpected(ErrorKind::Ref);
    Design d;
    d.y_is_column = ym.cols == 1;
    const std::size_t length = d.y_is_column ? ym.rows : ym.cols;
    std::vector<std::optional<double>> ys(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto y = BELVO_TRY(design_cell(ym.values[i]));
        ys[i] = y;
    }
    if (args.size() < 2) {
        double c = 0;
        for (const auto& y : ys) {
            if (!y) continue;
            d.y.push_back(*y);
            d.x.push_back({++c});
        }
    } else {
        const auto xm = BELVO_TRY(eval_arg_as_matrix(frame, args[1]));
        // Each variable is one line of known_x, read along the positions of known_y.
        bool by_row = false;
        if (d.y_is_column) {
            if (xm.rows == length) {
                d.k = xm.cols;
                by_row = false;
            } else if (xm.rows == 1 && xm.cols == length) {
                d.k = 1;
                by_row = true;
            } else {
                return std::unexpected(ErrorKind::Ref);
            }
        } else {
            if (xm.cols == length) {
                d.k = xm.rows;
                by_row = true;
            } else if (xm.cols == 1 && xm.rows == length) {
                d.k = 1;
                by_row = false;
            } else {
                return std::unexpected(ErrorKind::Ref);
            }
        }
        for (std::size_t i = 0; i < length; ++i) {
            Numbers row(d.k);
            bool complete = ys[i].has_value();
            for (std::size_t j = 0; j < d.k; ++j) {
                const auto x = BELVO_TRY(design_cell(at(xm, by_row, j, i)));
                if (x)
                    row[j] = *x;
                else
                    complete = false;
            }
            if (!complete) continue;
            d.y.push_back(*ys[i]);
            d.x.push_back(std::move(row));
        }
    }
    if (d.y.size() < 2) return std::unexpected(ErrorKind::Ref);
    return d;
}

double dot(const Numbers& a, const Numbers& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

Expected<Fit, ErrorKind> solve(const Design& d, bool has_const) {
    const std::size_t n = d.y.size();
    const std::size_t k = d.k;
    const std::size_t p = k + (has_const ? 1 : 0);
    if (n < p) return std::unexpected(ErrorKind::Ref);
    // Processing column c is the intercept (c = 0 with const) or variable c - offset; its
    // place among the reported coefficients is `slot`.
    const std::size_t offset = has_const ? 1 : 0;
    auto slot = [&](std::size_t c) { return has_const && c == 0 ? k : c - offset; };
    std::vector<Numbers> q;         // the kept orthonormal columns
    std::vector<std::size_t> kept;  // their processing columns
    std::vector<Numbers> r(p, Numbers(p, 0.0));
    for (std::size_t c = 0; c < p; ++c) {
        Numbers v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = has_const && c == 0 ? 1.0 : d.x[i][c - offset];
        const double length = std::sqrt(dot(v, v));
        for (std::size_t t = 0; t < q.size(); ++t) {
            const double rij = dot(q[t], v);
            r[t][c] = rij;
            for (std::size_t i = 0; i < n; ++i)
                v[i] -= rij * q[t][i];
        }
        const double rest = std::sqrt(dot(v, v));
        if (!(rest > kRankTolerance * length)) continue;
        r[q.size()][c] = rest;
        for (double& e : v)
            e /= rest;
        q.push_back(std::move(v));
        kept.push_back(c);
    }
    const std::size_t rank = kept.size();
    // Back substitution over the kept columns: R[t][kept[u]] for t <= u is triangular.
    Numbers qty(rank);
    for (std::size_t t = 0; t < rank; ++t)
        qty[t] = dot(q[t], d.y);
    Numbers beta(rank);
    for (std::size_t t = rank; t-- > 0;) {
        double s = qty[t];
        for (std::size_t u = t + 1; u < rank; ++u)
            s -= r[t][kept[u]] * beta[u];
        beta[t] = s / r[t][kept[t]];
    }
    Fit f;
    f.k = k;
    f.has_const = has_const;
    f.coefficients.assign(p, 0.0);
    f.errors.assign(p, 0.0);
    for (std::size_t t = 0; t < rank; ++t)
        f.coefficients[slot(kept[t])] = beta[t];
    const double ymean = sum_of(d.y) / static_cast<double>(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double fit = has_const ? f.coefficients[k] : 0.0;
        for (std::size_t j = 0; j < k; ++j)
            fit += d.x[i][j] * f.coefficients[j];
        const double e = d.y[i] - fit;
        f.ss_resid += e * e;
        f.ss_reg += has_const ? (fit - ymean) * (fit - ymean) : fit * fit;
        total += has_const ? (d.y[i] - ymean) * (d.y[i] - ymean) : d.y[i] * d.y[i];
    }
    f.r2 = total == 0 ? 0 : f.ss_reg / total;
    f.df = static_cast<double>(n) - static_cast<double>(rank);
    const double ms = f.ss_resid / f.df;
    // The diagonal of (R^T R)^-1 from the columns of R^-1, found by back substitution.
    for (std::size_t j = 0; j < rank; ++j) {
        Numbers col(rank, 0.0);
        col[j] = 1 / r[j][kept[j]];
        for (std::size_t t = j; t-- > 0;) {
            double s = 0;
            for (std::size_t u = t + 1; u <= j; ++u)
                s += r[t][kept[u]] * col[u];
            col[t] = -s / r[t][kept[t]];
        }
        // Row j of R^-1 adds to coefficient j; accumulate the squares row-wise below.
        for (std::size_t t = 0; t <= j; ++t)
            f.errors[slot(kept[t])] += col[t] * col[t];
    }
    for (std::size_t t = 0; t < rank; ++t) {
        double& e = f.errors[slot(kept[t])];
        e = f.df > 0 ? std::sqrt(ms * e) : std::nan("");
    }
    if (f.df > 0) {
        f.se_y = std::sqrt(ms);
        const double k_fitted = static_cast<double>(rank) - (has_const ? 1.0 : 0.0);
        if (f.ss_resid > 0) f.f = (f.ss_reg / k_fitted) / ms;
    }
    return f;
}

double predict(const Fit& f, std::span<const double> xs) {
    double y = f.has_const ? f.coefficients[f.k] : 0.0;
    for (std::size_t j = 0; j < f.k; ++j)
        y += xs[j] * f.coefficients[j];
    return y;
}

// A flag argument: its number read as TRUE unless 0; an omitted trailing one the default.
Expected<bool, ErrorKind> flag_arg(const EvalFrame& frame, std::span<const Arg> args, std::size_t i,
                                   bool fallback) {
    const auto x =
        BELVO_TRY(optional_number_arg(frame, args, i, fallback ? 1 : 0, Fallback::IfAbsent));
    return x != 0;
}

Expected<void, ErrorKind> take_logs(Numbers& ys) {
    for (double& y : ys) {
        if (!(y > 0)) return std::unexpected(ErrorKind::Num);
        y = std::log(y);
    }
    return {};
}

Value number_or(double x, ErrorKind otherwise) {
    return std::isfinite(x) ? Value::number(x) : Value::error(otherwise);
}

}  // namespace

EvalResult report(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool exponential = static_cast<Curve>(variant) == Curve::Exponential;
    auto d = BELVO_TRY(read_design(frame, args));
    const auto has_const = BELVO_TRY(flag_arg(frame, args, 2, true));
    const auto stats = BELVO_TRY(flag_arg(frame, args, 3, false));
    if (exponential) {
        BELVO_CHECK(take_logs(d.y));
    }
    const auto f = BELVO_TRY(solve(d, has_const));
    const std::size_t p = f.coefficients.size();
    const std::size_t rows = stats ? 5 : 1;
    std::vector<Value> cells(rows * p, Value::error(ErrorKind::NA));
    for (std::size_t c = 0; c < p; ++c) {
        // The last variable first, the intercept last.
        const std::size_t j = c < f.k ? f.k - 1 - c : f.k;
        const double b = f.coefficients[j];
        cells[c] = Value::number(exponential ? std::exp(b) : b);
        if (stats) cells[p + c] = number_or(f.errors[j], ErrorKind::Div0);
    }
    if (stats) {
        cells[2 * p] = number_or(f.r2, ErrorKind::Num);
        cells[3 * p] = f.f ? number_or(*f.f, ErrorKind::Num) : Value::error(ErrorKind::Num);
        cells[4 * p] = number_or(f.ss_reg, ErrorKind::Num);
        if (p > 1) {
            cells[2 * p + 1] =
                f.se_y ? number_or(*f.se_y, ErrorKind::Num) : Value::error(ErrorKind::Div0);
            cells[3 * p + 1] = Value::number(f.df);
            cells[4 * p + 1] = number_or(f.ss_resid, ErrorKind::Num);
        }
    }
    return make_array_value(array_from_values(static_cast<std::uint32_t>(rows),
                                              static_cast<std::uint32_t>(p), std::move(cells)));
}

EvalResult predictions(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant) {
    const bool exponential = static_cast<Curve>(variant) == Curve::Exponential;
    auto d = BELVO_TRY(read_design(frame, args));
    const auto has_const = BELVO_TRY(flag_arg(frame, args, 3, true));
    if (exponential) {
        BELVO_CHECK(take_logs(d.y));
    }
    const auto f = BELVO_TRY(solve(d, has_const));
    auto out = [&](double y) { return Value::number(exponential ? std::exp(y) : y); };
    std::vector<Value> cells;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    if (args.size() < 3) {
        for (const Numbers& row : d.x)
            cells.push_back(out(predict(f, row)));
        const auto n = static_cast<std::uint32_t>(cells.size());
        rows = d.y_is_column ? n : 1;
        cols = d.y_is_column ? 1 : n;
    } else {
        const auto nx = BELVO_TRY(eval_arg_as_matrix(frame, args[2]));
        Numbers xs;
        xs.reserve(nx.values.size());
        for (const Value& v : nx.values) {
            const auto x = BELVO_TRY(value_to_number(v));
            xs.push_back(x);
        }
        if (d.k == 1) {
            if (nx.rows != 1 && nx.cols != 1) return std::unexpected(ErrorKind::Ref);
            for (const double x : xs)
                cells.push_back(out(predict(f, std::span(&x, 1))));
            rows = nx.rows;
            cols = nx.cols;
        } else {
            if (nx.cols != d.k) return std::unexpected(ErrorKind::Ref);
            for (std::size_t i = 0; i < nx.rows; ++i)
                cells.push_back(out(predict(f, std::span(xs).subspan(i * d.k, d.k))));
            rows = nx.rows;
            cols = 1;
        }
    }
    for (Value& v : cells)
        if (v.is_number() && !std::isfinite(v.as_number())) v = Value::error(ErrorKind::Num);
    return make_array_value(array_from_values(rows, cols, std::move(cells)));
}

}  // namespace belvo::calc::statistics
