// The database functions: one engine selects the records of a database that satisfy a
// criteria range and aggregates one field of them. The criteria are parsed once, before any
// record is looked at; both ranges are read in place.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/criteria.hpp"
#include "calc/functions/database/handlers.hpp"

namespace belvo::calc::database {

namespace {

// A header's text: numbers and booleans as they display, texts as they are; none for an
// empty cell, an error or an array.
std::optional<std::string> header_text(const Value& v) {
    if (v.is_empty() || v.is_error() || v.is_array()) return std::nullopt;
    auto t = value_to_text(v);
    if (!t) return std::nullopt;
    return std::move(*t);
}

// The first database column whose header equals `name` without regard to ASCII case.
std::optional<std::uint32_t> column_named(const MatrixArg& db, std::string_view name) {
    // The cells are laid out row by row, so the first cols() of them are the header row and the
    // index c serves as both position and column number.
    const auto values = db.values();
    for (std::uint32_t c = 0; c < db.cols(); ++c) {
        const Value& h = values[c];
        if (h.is_error() || h.is_array()) continue;
        const auto t = value_to_text(h);
        if (t && equals_ignoring_ascii_case(*t, name)) return c;
    }
    return std::nullopt;
}

// A parsed criterion tied to the zero-based database column it tests, which is also the cell's
// offset within a record.
struct FieldCriterion {
    std::uint32_t column;
    Criterion criterion;
};

// One condition row: all its criteria must hold; a row under an unknown header never does.
struct ConditionRow {
    // Left empty by a row whose used cells are all blank; such a row then accepts every record
    // unless `never` is set.
    std::vector<FieldCriterion> criteria;
    bool never = false;
};

// Resolves the header row first, then turns each later row into a ConditionRow. A header may
// appear twice: with ">5" and "<10" under two columns of the same name, one row holds both
// criteria for that field and so describes a range.
Expected<std::vector<ConditionRow>, ErrorKind> parse_criteria(const MatrixArg& db,
                                                              const MatrixArg& criteria) {
    const auto cells = criteria.values();
    const std::uint32_t cols = criteria.cols();
    // Per criteria column: whether it has a header, and the database column it names.
    struct HeaderColumn {
        bool used = false;
        std::optional<std::uint32_t> column;
    };
    std::vector<HeaderColumn> columns(cols);
    for (std::uint32_t c = 0; c < cols; ++c) {
        const auto name = header_text(cells[c]);
        // A column without header text stays unused, and the cells below it are skipped
        // altogether, errors included.
        if (name && !name->empty()) columns[c] = {true, column_named(db, *name)};
    }
    std::vector<ConditionRow> rows;
    // Row 0 holds the headers. A criteria range of headers alone yields no condition rows, and
    // then no record matches.
    for (std::uint32_t r = 1; r < criteria.rows(); ++r) {
        ConditionRow row;
        for (std::uint32_t c = 0; c < cols; ++c) {
            if (!columns[c].used) continue;
            const Value& cell = cells[static_cast<std::size_t>(r) * cols + c];
            // Set before the blank test, so even an empty cell under an unknown header rules the
            // row out. The loop still goes on, because an error value further along must fail the
            // whole call.
            if (!columns[c].column) row.never = true;
            if (cell.is_empty()) continue;
            if (cell.is_error()) return std::unexpected(cell.as_error());
            if (cell.is_array()) return std::unexpected(ErrorKind::Value);
            auto parsed = BELVO_TRY(parse_criterion(cell, CriterionMode::BeginsWith));
            // The criterion is parsed even under an unknown header, so that a parse failure is
            // reported, but it is kept only when there is a column to test.
            if (columns[c].column) row.criteria.push_back({*columns[c].column, std::move(parsed)});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows are alternatives and the criteria within a row are joint conditions. `record` is a row
// index of the database range, where 0 is the header row, so callers start at 1.
bool record_matches(const MatrixArg& db, std::uint32_t record,
                    const std::vector<ConditionRow>& rows) {
    const auto cells = db.values().subspan(static_cast<std::size_t>(record) * db.cols(), db.cols());
    for (const ConditionRow& row : rows) {
        if (row.never) continue;
        bool all = true;
        for (const FieldCriterion& fc : row.criteria) {
            const auto m = criterion_matches(cells[fc.column], fc.criterion);
            // A comparison that returns an error counts as a mismatch here and does not fail the
            // function.
            if (!m || !*m) {
                all = false;
                break;
            }
        }
        // With no criteria the loop above never runs and `all` is still true, which is how a blank
        // condition row selects the record.
        if (all) return true;
    }
    return false;
}

// The field argument: a 1-based column number or a header text; none when omitted and
// `optional` allows it.
Expected<std::optional<std::uint32_t>, ErrorKind> field_column(const EvalFrame& frame,
                                                               const Arg& arg, const MatrixArg& db,
                                                               bool optional) {
    const EvalResult v = evaluate_argument(arg, frame);
    BELVO_CHECK(v);
    switch (v->tag()) {
        case ValueTag::Number: {
            // A fractional column number is cut, not rounded: 2.9 becomes 2 and gives index 1.
            const double n = std::trunc(v->as_number());
            // The range is tested before the cast to an unsigned type, and in negated form so that
            // NaN fails it too.
            if (!(n >= 1 && n <= db.cols())) return std::unexpected(ErrorKind::Value);
            return static_cast<std::uint32_t>(n) - 1;
        }
        case ValueTag::Text: {
            const auto c = column_named(db, v->as_text());
            if (!c) return std::unexpected(ErrorKind::Value);
            return *c;
        }
        case ValueTag::Empty:
            if (optional) return std::nullopt;
            return std::unexpected(ErrorKind::Value);
        case ValueTag::Error:
            return std::unexpected(v->as_error());
        default:
            return std::unexpected(ErrorKind::Value);
    }
}

// Running totals over the matching records, filled in one pass. take() screens one field cell by
// the rules of the operation, and result() reads the totals that operation needs. The caller must
// raise `matched` before each take().
struct Aggregate {
    double matched = 0;
    double values = 0;
    double numbers = 0;
    double sum = 0;
    double product = 1;
    // The infinities let the first number replace both bounds. result() gives 0 when no number was
    // taken, so these starting values do not show.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double mean = 0;
    double m2 = 0;
    Value first;

    Expected<void, ErrorKind> take(DatabaseOp op, const Value& cell) {
        switch (op) {
            case DatabaseOp::Count:
                // Count fails on an error in the field, while CountA below counts the error as a
                // non-blank value.
                if (cell.is_error()) return std::unexpected(cell.as_error());
                if (cell.is_number()) ++values;
                return {};
            case DatabaseOp::CountA:
                if (!cell.is_empty()) ++values;
                return {};
            case DatabaseOp::Get:
                // `matched` already includes this record, so 1 means the first match. Later cells
                // need no storing, since a second match makes the result #NUM!.
                if (matched == 1) first = cell;
                return {};
            default:
                break;
        }
        if (cell.is_error()) return std::unexpected(cell.as_error());
        // Texts, booleans and blanks are passed over, leaving the divisor of an average or
        // variance unchanged.
        if (!cell.is_number()) return {};
        const double x = cell.as_number();
        // Both counters move together here, so for the numeric operations the n tested in result()
        // equals the `numbers` used as divisor.
        ++numbers;
        ++values;
        sum += x;
        product *= x;
        min = std::min(min, x);
        max = std::max(max, x);
        // Welford's update: the deviation from the old mean times the deviation from the new one
        // adds to the sum of squares. For 2, 4, 9 the mean goes 2, 3, 5 and m2 goes 0, 2, 26,
        // giving a sample variance of 13. This avoids subtracting two large sums.
        const double delta = x - mean;
        mean += delta / numbers;
        m2 += delta * (x - mean);
        return {};
    }

    EvalResult result(DatabaseOp op, bool has_field) const {
        // Without a field no cell is taken and `values` stays 0, so the count must come from the
        // matching records themselves.
        const double n = has_field ? values : matched;
        const auto div0 = std::unexpected(ErrorKind::Div0);
        switch (op) {
            case DatabaseOp::Sum:
                return number_result(sum);
            case DatabaseOp::Average:
                if (n == 0) return div0;
                return number_result(sum / n);
            case DatabaseOp::Count:
            case DatabaseOp::CountA:
                return Value::number(n);
            case DatabaseOp::Max:
                return number_result(n == 0 ? 0 : max);
            case DatabaseOp::Min:
                return number_result(n == 0 ? 0 : min);
            case DatabaseOp::Product:
                return number_result(n == 0 ? 0 : product);
            case DatabaseOp::Get:
                if (matched == 0) return std::unexpected(ErrorKind::Value);
                if (matched > 1) return std::unexpected(ErrorKind::Num);
                return first;
            case DatabaseOp::StDev:
                // The sample forms divide by one less than the count, so a single number is
                // refused here; the population forms need only one.
                if (n < 2) return div0;
                return number_result(std::sqrt(m2 / (numbers - 1)));
            case DatabaseOp::StDevP:
                if (n == 0) return div0;
                return number_result(std::sqrt(m2 / numbers));
            case DatabaseOp::Var:
                if (n < 2) return div0;
                return number_result(m2 / (numbers - 1));
            case DatabaseOp::VarP:
                if (n == 0) return div0;
                return number_result(m2 / numbers);
        }
        return std::unexpected(ErrorKind::Value);
    }
};

}  // namespace

// Arguments are evaluated in the order database, field, criteria, and the first failure is
// returned. The criteria are parsed before the record loop, so a bad criterion is reported even
// when the database has no records.
EvalResult database_function(const EvalFrame& frame, std::span<const Arg> args,
                             std::uint8_t variant) {
    const auto op = static_cast<DatabaseOp>(variant);
    const bool field_optional = op == DatabaseOp::Count || op == DatabaseOp::CountA;
    const auto db = BELVO_TRY(matrix_arg(frame, args[0]));
    std::optional<std::uint32_t> field;
    if (args.size() == 3) {
        const auto f = BELVO_TRY(field_column(frame, args[1], db, field_optional));
        field = f;
    } else if (!field_optional) {
        return std::unexpected(ErrorKind::Value);
    }
    // The criteria are the last argument: the second when the field is left out, the third
    // otherwise.
    const auto criteria = BELVO_TRY(matrix_arg(frame, args.back()));
    const auto rows = BELVO_TRY(parse_criteria(db, criteria));
    Aggregate agg;
    const auto cells = db.values();
    for (std::uint32_t r = 1; r < db.rows(); ++r) {
        if (!record_matches(db, r, rows)) continue;
        ++agg.matched;
        // An omitted field, whether by two arguments or by an empty middle one, leaves nothing to
        // aggregate but the match count.
        if (!field) continue;
        // Only cells of matching records are read, so an error in a record that the criteria
        // exclude does not reach the result.
        BELVO_CHECK(agg.take(op, cells[static_cast<std::size_t>(r) * db.cols() + *field]));
    }
    return agg.result(op, field.has_value());
}

}  // namespace belvo::calc::database
