// Pivot input checked, and the source's columns, headers and fields resolved from its cells.
#include "write/model/pivot_rules.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "write/model/grid_rules.hpp"
#include "write/model/satellite_rules.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

std::string cell_fault_text(std::string_view text, CellTextFault fault) {
    switch (fault) {
        case CellTextFault::RowZero:
            return cat(quoted_text(text), " row must be >= 1");
        case CellTextFault::Beyond:
            return cat(quoted_text(text), " is beyond the grid's last cell XFD1048576");
        case CellTextFault::Malformed:
            break;
    }
    return cat(quoted_text(text), " is not an A1 cell reference");
}

}  // namespace

std::optional<PivotAggregation> parse_pivot_aggregation(std::string_view text) {
    std::string key;
    for (char c : text) {
        if (c == ' ' || c == '-') continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    static constexpr std::pair<std::string_view, PivotAggregation> kNames[] = {
        {"sum", PivotAggregation::Sum},         {"count", PivotAggregation::Count},
        {"countnums", PivotAggregation::CountNums}, {"average", PivotAggregation::Average},
        {"avg", PivotAggregation::Average},     {"mean", PivotAggregation::Average},
        {"max", PivotAggregation::Max},         {"min", PivotAggregation::Min},
        {"product", PivotAggregation::Product}, {"stddev", PivotAggregation::StdDev},
        {"stddevp", PivotAggregation::StdDevp}, {"var", PivotAggregation::Var},
        {"varp", PivotAggregation::Varp},
    };
    for (const auto& [name, agg] : kNames)
        if (key == name) return agg;
    return std::nullopt;
}

WriteResult<CellCoord> parse_pivot_cell_ref(std::string_view text) {
    const auto cell = parse_cell_text(text);
    if (!cell) return refuse(cell_fault_text(text, cell.error()));
    return *cell;
}

WriteResult<CellRange> parse_pivot_source(std::string_view range) {
    const std::size_t colon = range.find(':');
    const std::string_view first = colon == std::string_view::npos ? range : range.substr(0, colon);
    const std::string_view last = colon == std::string_view::npos ? range : range.substr(colon + 1);
    CellCoord corners[2];
    for (int k = 0; k < 2; ++k) {
        const std::string_view corner = k == 0 ? first : last;
        const auto cell = parse_cell_text(corner);
        if (!cell) {
            std::string message = cell_fault_text(corner, cell.error());
            // A corner that reads but lies past the grid is named with its range.
            if (cell.error() == CellTextFault::Beyond)
                message = cat("source_range ", quoted_text(range), ": ", message);
            return refuse(std::move(message));
        }
        corners[k] = *cell;
    }
    return CellRange{corners[0].row, corners[0].col, corners[1].row, corners[1].col};
}

namespace {

PivotValue cached_value(const FormulaCache& cache) {
    switch (cache.kind) {
        case FormulaCache::Number: return pivot_value::Number{cache.number};
        case FormulaCache::Bool: return pivot_value::Number{cache.flag ? 1.0 : 0.0};
        case FormulaCache::Error:
            return pivot_value::Text{std::string(cell_error_literal(cache.error))};
        case FormulaCache::Text: return pivot_value::Text{cache.text};
        default: return pivot_value::Blank{};
    }
}

}  // namespace

PivotValue pivot_source_value(std::span<const RowSpec> rows, std::uint32_t row,
                              std::uint32_t col) {
    const auto r = std::ranges::lower_bound(rows, row, {}, &RowSpec::row);
    if (r == rows.end() || r->row != row) return pivot_value::Blank{};
    const auto c = std::ranges::lower_bound(r->cells, col, {}, &SheetCell::col);
    if (c == r->cells.end() || c->col != col) return pivot_value::Blank{};
    return std::visit(
        [](const auto& v) -> PivotValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, cell::Number>)
                return pivot_value::Number{v.value};
            else if constexpr (std::is_same_v<T, cell::Bool>)
                return pivot_value::Number{v.value ? 1.0 : 0.0};
            else if constexpr (std::is_same_v<T, cell::Error>)
                return pivot_value::Text{std::string(cell_error_literal(v.kind))};
            else if constexpr (std::is_same_v<T, cell::Text>)
                return pivot_value::Text{std::string(v.text.view())};
            else if constexpr (std::is_same_v<T, cell::DateSerial>) {
                if (v.kind != cell::SerialKind::Date) return pivot_value::Number{v.serial};
                return pivot_value::Date{v.serial};
            } else if constexpr (std::is_same_v<T, cell::RichText>) {
                std::string joined;
                for (const RichRun& run : v.runs) joined.append(run.text);
                return pivot_value::Text{std::move(joined)};
            } else if constexpr (std::is_same_v<T, cell::BoxedFormula>)
                return cached_value(v->cached);
            else
                return pivot_value::Blank{};
        },
        c->value);
}

void append_pivot_number(std::string& out, double v) {
    if (std::isfinite(v) && std::fabs(v) < 9007199254740992.0 && v == std::trunc(v)) {
        out.append(cat(static_cast<std::int64_t>(v)));
        return;
    }
    if (std::isnan(v)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(v)) {
        out.append(v > 0 ? "inf" : "-inf");
        return;
    }
    write_number_text(out, v);
}

std::string pivot_number_text(double v) {
    std::string out;
    append_pivot_number(out, v);
    return out;
}

std::vector<std::string> pivot_header_names(std::span<const RowSpec> rows,
                                            std::uint32_t header_row, std::uint32_t first_col,
                                            std::uint32_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PivotValue v = pivot_source_value(rows, header_row, first_col + i);
        if (std::holds_alternative<pivot_value::Blank>(v))
            names.push_back(cat("Column", i + 1));
        else if (const auto* n = std::get_if<pivot_value::Number>(&v))
            names.push_back(pivot_number_text(n->value));
        else if (const auto* d = std::get_if<pivot_value::Date>(&v))
            names.push_back(pivot_number_text(d->serial));
        else
            names.push_back(std::move(std::get<pivot_value::Text>(v).text));
    }
    return names;
}

std::vector<std::string> pivot_cache_field_names(std::span<const std::string> headers) {
    std::vector<std::string> names;
    names.reserve(headers.size());
    std::unordered_set<std::string> used;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string base = headers[i].empty() ? cat("Column", i + 1) : headers[i];
        std::string name = base;
        for (std::uint64_t k = 2; used.contains(name); ++k) name = cat(base, k);
        used.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

void PivotColumns::keep(std::uint32_t position) {
    while (headers.size() <= position) {
        headers.push_back(cat("Column", headers.size() + 1));
        ++range.last_col;
    }
}

PivotColumns pivot_columns(std::span<const RowSpec> rows, const CellRange& source) {
    PivotColumns out;
    out.range = {source.first_row, source.first_col, source.first_row, source.first_col};
    out.source_width = source.last_col - source.first_col + 1;
    // The model numbers rows and columns from 1; rows and the cells of each ascend.
    auto row = std::ranges::lower_bound(rows, source.first_row + 1, {}, &RowSpec::row);
    for (; row != rows.end() && row->row <= source.last_row + 1; ++row) {
        const auto first =
            std::ranges::lower_bound(row->cells, source.first_col + 1, {}, &SheetCell::col);
        const auto end =
            std::ranges::upper_bound(row->cells, source.last_col + 1, {}, &SheetCell::col);
        if (first >= end) continue;
        out.range.last_row = row->row - 1;
        out.range.last_col = std::max(out.range.last_col, std::prev(end)->col - 1);
    }
    out.headers = pivot_header_names(rows, source.first_row + 1, source.first_col + 1,
                                     out.range.last_col - out.range.first_col + 1);
    return out;
}

namespace {

// n of a "Column<n>" name as pivot_header_names gives it: digits without a leading zero.
std::optional<std::uint64_t> generated_column(std::string_view name) {
    constexpr std::string_view kPrefix = "Column";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size());
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

WriteResult<std::uint32_t> resolve_pivot_field(const PivotFieldRef& ref,
                                               const PivotColumns& columns) {
    const std::vector<std::string>& headers = columns.headers;
    if (const auto* index = std::get_if<PivotFieldIndex>(&ref)) {
        if (index->index < columns.source_width) return index->index;
        return refuse(cat("field index ", index->index, " out of range (source has ",
                          columns.source_width, " columns)"));
    }
    const std::string& name = std::get<PivotFieldName>(ref).text;
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i] == name) return static_cast<std::uint32_t>(i);
    // The columns past the cells have blank headers, each named after its position.
    if (const auto n = generated_column(name);
        n && *n > headers.size() && *n <= columns.source_width)
        return static_cast<std::uint32_t>(*n - 1);
    return refuse(cat("field ", quoted_text(name), " not found in source header"));
}

std::optional<std::string> pivot_item_key(const PivotValue& v) {
    if (std::holds_alternative<pivot_value::Blank>(v)) return std::string("b");
    if (const auto* t = std::get_if<pivot_value::Text>(&v)) return cat("s", t->text);
    const bool date = std::holds_alternative<pivot_value::Date>(v);
    double x =
        date ? std::get<pivot_value::Date>(v).serial : std::get<pivot_value::Number>(v).value;
    if (std::isnan(x)) return std::nullopt;
    if (x == 0) x = 0;  // -0 and 0 are one item
    std::string key(date ? "d" : "n");
    key.append(reinterpret_cast<const char*>(&x), sizeof x);
    return key;
}

std::pair<std::uint64_t, std::uint64_t> pivot_table_end(CellCoord target, const PivotAxes& axes) {
    const std::uint64_t header_rows = axes.data_fields == 1 ? 1 : 2;
    const std::uint64_t body_rows = axes.rows ? axes.row_tuples + 1 : 1;
    const std::uint64_t width =
        axes.cols ? axes.data_fields * (axes.col_tuples + 1) : axes.data_fields;
    return {std::uint64_t{target.row} + body_rows + header_rows - 1,
            std::uint64_t{target.col} + width};
}

namespace {

// Distinct tuples of the `axis` columns over the source's data rows, as the pivot's items
// tell them apart (a NaN is an item of its own). Positions are 0-based in the source.
std::uint64_t distinct_tuples(const SheetSpec& sheet, const CellRange& source,
                              std::span<const std::uint32_t> axis) {
    std::unordered_set<std::string> seen;
    std::uint64_t unique = 0;
    for (std::uint32_t r = source.first_row + 1; r < source.last_row + 1; ++r) {
        std::string tuple;
        bool distinct = false;
        for (std::uint32_t p : axis) {
            const auto key =
                pivot_item_key(pivot_source_value(sheet.rows, r + 1, source.first_col + p + 1));
            if (!key) {
                distinct = true;
                break;
            }
            tuple.append(cat(key->size(), ":", *key));
        }
        if (distinct)
            ++unique;
        else if (seen.insert(std::move(tuple)).second)
            ++unique;
    }
    return unique;
}

}  // namespace

WriteResult<void> validate_pivot_spec(const PivotSpec& pivot, const SheetSpec& sheet) {
    const CellRange rect = BELVO_TRY(parse_pivot_source(pivot.source_range));
    if (rect.last_row < rect.first_row || rect.last_col < rect.first_col)
        return refuse(cat("source range ", pivot.source_range, " is inverted"));
    PivotColumns columns = pivot_columns(sheet.rows, rect);
    std::vector<std::uint32_t> axis[2];
    for (const auto& [refs, role, positions] :
         {std::tuple{&pivot.rows, "row", &axis[0]}, std::tuple{&pivot.cols, "col", &axis[1]}}) {
        for (const PivotFieldRef& ref : *refs) {
            const auto r = resolve_pivot_field(ref, columns);
            if (!r) return refuse(cat(role, " field: ", r.error().message));
            positions->push_back(*r);
        }
    }
    for (const PivotDataFieldSpec& d : pivot.data)
        if (auto r = resolve_pivot_field(d.field, columns); !r)
            return refuse(cat("data field: ", r.error().message));
    const auto target = parse_pivot_cell_ref(pivot.target_cell);
    if (!target) return refuse(cat("target_cell: ", target.error().message));
    // Every data row a tuple of its own bounds the table; only a table that might not fit
    // has its tuples counted.
    const std::uint64_t records = columns.range.last_row - columns.range.first_row;
    PivotAxes axes{!axis[0].empty(), !axis[1].empty(), records, records, pivot.data.size()};
    auto fits = [](std::pair<std::uint64_t, std::uint64_t> end) {
        return end.first < kMaxRows && end.second < kMaxCols;
    };
    if (fits(pivot_table_end(*target, axes))) return {};
    if (axes.rows) axes.row_tuples = distinct_tuples(sheet, columns.range, axis[0]);
    if (axes.cols) axes.col_tuples = distinct_tuples(sheet, columns.range, axis[1]);
    const auto end = pivot_table_end(*target, axes);
    if (fits(end)) return {};
    return refuse(
        cat("target_cell: the pivot table at ", quoted_text(pivot.target_cell), " would end at ",
            column_letters(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(end.second + 1, UINT32_MAX))),
            end.first + 1, ", beyond the grid's last cell XFD1048576"));
}

}  // namespace belvo::write
