// Every source value is written in its record, blanks included: a field that lists its
// items gives a blank a missing item of its own, so record positions never shift and every
// index an axis refers to resolves. Item and tuple lookups are hashed because a pivot over
// many rows with many distinct items is the common large case.
#include "write/sheet/pivot_xml.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/calendar.hpp"
#include "base/log.hpp"
#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/model/pivot_rules.hpp"
#include "write/model/satellite_rules.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kTarget = "belvo::turbo::write::pivot";
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kMainNs = package::xmlns::kSpreadsheetMain;
constexpr std::string_view kRelNs = package::xmlns::kOfficeRelationships;
constexpr std::string_view kPackageRelNs = package::xmlns::kPackageRelationships;

struct AggregationText {
    std::string_view subtotal;
    std::string_view caption;
};
constexpr AggregationText kAggregations[] = {
    {"sum", "Sum of"},         {"count", "Count of"},   {"countNums", "Count of"},
    {"average", "Average of"}, {"max", "Max of"},       {"min", "Min of"},
    {"product", "Product of"}, {"stdDev", "StdDev of"}, {"stdDevp", "StdDevp of"},
    {"var", "Var of"},         {"varp", "Varp of"},
};

struct CacheField {
    std::vector<PivotValue> items;      // distinct values, a blank among them, first seen first
    std::vector<std::uint32_t> of_row;  // the item of each data row
    std::vector<double> numbers;        // per row when the numbers are written inline
    std::optional<double> min, max, min_date, max_date;
    bool has_number = false, has_string = false, has_date = false, has_blank = false;
    bool fraction = false;
    bool numbers_only() const { return has_number && !has_string && !has_date; }
    bool mixed() const { return int(has_number) + int(has_string) + int(has_date) >= 2; }
};

void widen(std::optional<double>& lo, std::optional<double>& hi, double v) {
    if (!lo) {
        lo = hi = v;
        return;
    }
    if (!std::isnan(v)) {
        if (std::isnan(*lo) || v < *lo) lo = v;
        if (std::isnan(*hi) || v > *hi) hi = v;
    }
}

CacheField build_field(const SheetSpec& sheet, std::uint32_t first_row, std::uint32_t rows,
                       std::uint32_t col, bool inline_numbers_allowed) {
    CacheField f;
    std::vector<PivotValue> values;
    values.reserve(rows);
    for (std::uint32_t j = 0; j < rows; ++j) {
        PivotValue v = pivot_source_value(sheet.rows, first_row + j, col);
        if (std::holds_alternative<pivot_value::Blank>(v)) {
            f.has_blank = true;
        } else if (std::holds_alternative<pivot_value::Text>(v)) {
            f.has_string = true;
        } else if (const auto* n = std::get_if<pivot_value::Number>(&v)) {
            f.has_number = true;
            widen(f.min, f.max, n->value);
            if (!std::isfinite(n->value) || n->value != std::trunc(n->value)) f.fraction = true;
        } else {
            const double d = std::get<pivot_value::Date>(v).serial;
            f.has_date = true;
            widen(f.min_date, f.max_date, d);
        }
        values.push_back(std::move(v));
    }
    if (inline_numbers_allowed && f.numbers_only()) {
        f.numbers.reserve(rows);
        for (const PivotValue& v : values) {
            const auto* n = std::get_if<pivot_value::Number>(&v);
            f.numbers.push_back(n ? n->value : std::nan(""));
            f.of_row.push_back(n ? 0 : 1);  // 1 marks a blank row
        }
        return f;
    }
    std::unordered_map<std::string, std::uint32_t> seen;
    f.of_row.reserve(rows);
    for (PivotValue& v : values) {
        const auto key = pivot_item_key(v);
        if (key) {
            const auto [it, added] =
                seen.try_emplace(*key, static_cast<std::uint32_t>(f.items.size()));
            if (added) f.items.push_back(std::move(v));
            f.of_row.push_back(it->second);
        } else {
            f.of_row.push_back(static_cast<std::uint32_t>(f.items.size()));
            f.items.push_back(std::move(v));
        }
    }
    return f;
}

// "2024-03-05T06:30:00" for a 1900-system serial.
std::string iso_date_time(double serial) {
    if (!std::isfinite(serial)) return pivot_number_text(serial);
    const double day = std::floor(serial);
    const calendar::Civil c =
        calendar::civil_from_serial(static_cast<std::int64_t>(day), calendar::DateSystem::k1900);
    auto seconds = static_cast<std::int64_t>(std::llround((serial - day) * 86400.0));
    if (seconds >= 86400) seconds = 86399;
    auto two = [](std::int64_t v) { return cat(v < 10 ? "0" : "", v); };
    std::string year = cat(c.year);
    while (year.size() < 4)
        year.insert(0, "0");
    return cat(year, "-", two(c.month), "-", two(c.day), "T", two(seconds / 3600), ":",
               two(seconds / 60 % 60), ":", two(seconds % 60));
}

void write_item(std::string& out, const PivotValue& v) {
    if (std::holds_alternative<pivot_value::Blank>(v)) {
        out.append("<m/>");
    } else if (const auto* t = std::get_if<pivot_value::Text>(&v)) {
        out.append("<s");
        attr(out, "v", t->text);
        out.append("/>");
    } else if (const auto* n = std::get_if<pivot_value::Number>(&v)) {
        out.append("<n");
        attr(out, "v", pivot_number_text(n->value));
        out.append("/>");
    } else {
        out.append("<d");
        attr(out, "v", iso_date_time(std::get<pivot_value::Date>(v).serial));
        out.append("/>");
    }
}

void write_shared_items(std::string& out, const CacheField& f) {
    const bool listed = f.numbers.empty();
    out.append("<sharedItems");
    const bool dates_only = f.has_date && !f.has_number && !f.has_string;
    attr_flag(out, "containsSemiMixedTypes", f.mixed());
    if (dates_only) attr(out, "containsNonDate", "0");
    attr_flag(out, "containsString", f.has_string);
    attr_flag(out, "containsBlank", f.has_blank);
    attr_flag(out, "containsNumber", f.has_number);
    if (f.numbers_only()) attr_flag(out, "containsInteger", !f.fraction);
    if (f.has_date) attr(out, "containsDate", "1");
    if (f.has_number && f.min) {
        attr(out, "minValue", pivot_number_text(*f.min));
        attr(out, "maxValue", pivot_number_text(*f.max));
    }
    if (f.has_date && f.min_date) {
        attr(out, "minDate", iso_date_time(*f.min_date));
        attr(out, "maxDate", iso_date_time(*f.max_date));
    }
    if (!listed) {
        out.append("/>");
        return;
    }
    if (!f.items.empty()) attr_unsigned(out, "count", f.items.size());
    out.append(">");
    for (const PivotValue& v : f.items)
        write_item(out, v);
    out.append("</sharedItems>");
}

std::string relationships(std::string_view type, std::string_view target) {
    return cat(kDeclaration, "<Relationships xmlns=\"", kPackageRelNs,
               "\"><Relationship Id=\"rId1\" Type=\"", package::relationship_type::office(type),
               "\" Target=\"", target,
               "\"/></Relationships>");
}

struct Tuples {
    std::vector<std::vector<std::uint32_t>> list;
};

Tuples axis_tuples(std::uint32_t rows, const std::vector<CacheField>& fields,
                   const std::vector<std::uint32_t>& axis) {
    Tuples t;
    if (axis.empty()) return t;
    std::unordered_set<std::string> seen;
    std::vector<std::uint32_t> tuple(axis.size());
    for (std::uint32_t j = 0; j < rows; ++j) {
        for (std::size_t k = 0; k < axis.size(); ++k)
            tuple[k] = fields[axis[k]].of_row[j];
        std::string key(reinterpret_cast<const char*>(tuple.data()),
                        tuple.size() * sizeof(std::uint32_t));
        if (seen.insert(std::move(key)).second) t.list.push_back(tuple);
    }
    return t;
}

void write_x(std::string& out, std::uint64_t v) {
    if (v == 0) {
        out.append("<x/>");
    } else {
        out.append("<x");
        attr_unsigned(out, "v", v);
        out.append("/>");
    }
}

// The source and the fields the pivot places on its axes and in its data area, each resolved
// against the source's columns; `columns.range` is narrowed to the columns they use.
struct PivotLayout {
    PivotColumns columns;
    std::vector<std::uint32_t> row_fields, col_fields;
    std::vector<std::pair<std::uint32_t, PivotAggregation>> data_fields;
};

std::optional<PivotLayout> resolve_layout(const SheetSpec& sheet, const PivotSpec& pivot) {
    const auto source = parse_pivot_source(pivot.source_range);
    if (!source) return std::nullopt;
    if (source->last_row < source->first_row || source->last_col < source->first_col) {
        log::warn(kTarget, "pivot ", pivot.name, ": source range ", quoted_text(pivot.source_range),
                  " inverted");
        return std::nullopt;
    }
    PivotLayout layout{pivot_columns(sheet.rows, *source), {}, {}, {}};
    for (const auto& [refs, axis] :
         {std::pair{&pivot.rows, &layout.row_fields}, std::pair{&pivot.cols, &layout.col_fields}}) {
        for (const PivotFieldRef& ref : *refs) {
            const auto p = resolve_pivot_field(ref, layout.columns);
            if (!p) {
                log::warn(kTarget, "pivot ", pivot.name, ": ", p.error().message);
                return std::nullopt;
            }
            axis->push_back(*p);
        }
    }
    for (const PivotDataFieldSpec& d : pivot.data) {
        const auto p = resolve_pivot_field(d.field, layout.columns);
        if (!p) {
            log::warn(kTarget, "pivot ", pivot.name, ": ", p.error().message);
            return std::nullopt;
        }
        layout.data_fields.emplace_back(*p, d.aggregation);
    }
    for (const std::vector<std::uint32_t>* axis : {&layout.row_fields, &layout.col_fields})
        for (std::uint32_t p : *axis)
            layout.columns.keep(p);
    for (const auto& d : layout.data_fields)
        layout.columns.keep(d.first);
    return layout;
}

enum class FieldRole : std::uint8_t { None, Row, Col, Data };

// The cache: one field per column of the narrowed source, with its items and the item (or
// the number) of every record.
struct PivotCache {
    std::uint32_t record_count = 0;
    std::vector<FieldRole> roles;
    std::vector<CacheField> fields;
};

PivotCache build_cache(const SheetSpec& sheet, const PivotLayout& layout) {
    const CellRange& range = layout.columns.range;
    // 1-based, as the sheet model numbers its rows and columns.
    const std::uint32_t header_row = range.first_row + 1;
    const std::uint32_t first_col = range.first_col + 1;
    const std::uint32_t field_count = range.last_col - range.first_col + 1;
    PivotCache cache;
    cache.record_count = range.last_row - range.first_row;
    cache.roles.assign(field_count, FieldRole::None);
    for (const auto& d : layout.data_fields)
        cache.roles[d.first] = FieldRole::Data;
    for (std::uint32_t p : layout.col_fields)
        cache.roles[p] = FieldRole::Col;
    for (std::uint32_t p : layout.row_fields)
        cache.roles[p] = FieldRole::Row;
    cache.fields.reserve(field_count);
    for (std::uint32_t i = 0; i < field_count; ++i) {
        const bool on_axis = cache.roles[i] == FieldRole::Row || cache.roles[i] == FieldRole::Col;
        cache.fields.push_back(
            build_field(sheet, header_row + 1, cache.record_count, first_col + i, !on_axis));
    }
    return cache;
}

std::string write_cache_definition(const SheetSpec& sheet, const PivotSpec& pivot,
                                   const PivotLayout& layout, const PivotCache& cache) {
    const std::vector<std::string> names = pivot_cache_field_names(layout.columns.headers);
    std::string def;
    def.reserve(1024);
    def.append(kDeclaration).append("\n<pivotCacheDefinition");
    attr(def, "xmlns", kMainNs);
    attr(def, "xmlns:r", kRelNs);
    def.append(
        " refreshedBy=\"belvo\" createdVersion=\"8\" refreshedVersion=\"8\" "
        "minRefreshableVersion=\"3\"");
    attr_unsigned(def, "recordCount", cache.record_count);
    def.append(" refreshOnLoad=\"1\"><cacheSource type=\"worksheet\"><worksheetSource");
    attr(def, "sheet", sheet.name);
    // The source as given, even where the cache holds only the part of it that has cells:
    // the refresh on load reads the range the caller named, rows added later included.
    attr(def, "ref", pivot.source_range);
    def.append("/></cacheSource><cacheFields");
    attr_unsigned(def, "count", cache.fields.size());
    def.append(">");
    for (std::size_t i = 0; i < cache.fields.size(); ++i) {
        def.append("<cacheField");
        attr(def, "name", names[i]);
        def.append(" numFmtId=\"0\">");
        write_shared_items(def, cache.fields[i]);
        def.append("</cacheField>");
    }
    def.append("</cacheFields></pivotCacheDefinition>");
    return def;
}

std::string write_cache_records(const PivotCache& cache) {
    std::string records;
    records.reserve(std::size_t{8} * cache.record_count * cache.fields.size() + 256);
    records.append(kDeclaration).append("\n<pivotCacheRecords");
    attr(records, "xmlns", kMainNs);
    attr_unsigned(records, "count", cache.record_count);
    records.append(">");
    for (std::uint32_t j = 0; j < cache.record_count; ++j) {
        records.append("<r>");
        for (const CacheField& f : cache.fields) {
            if (!f.numbers.empty()) {
                if (f.of_row[j] != 0) {
                    records.append("<m/>");
                } else {
                    records.append("<n v=\"");
                    append_pivot_number(records, f.numbers[j]);
                    records.append("\"/>");
                }
            } else {
                records.append("<x v=\"");
                write_decimal(records, f.of_row[j]);
                records.append("\"/>");
            }
        }
        records.append("</r>");
    }
    records.append("</pivotCacheRecords>");
    return records;
}

// Where the table stands on the sheet: the distinct tuples of its two axes, and its range.
struct TablePlacement {
    Tuples row_tuples, col_tuples;
    CellRange location;
};

std::optional<TablePlacement> place_table(const PivotSpec& pivot, const PivotLayout& layout,
                                          const PivotCache& cache) {
    TablePlacement placed;
    placed.row_tuples = axis_tuples(cache.record_count, cache.fields, layout.row_fields);
    placed.col_tuples = axis_tuples(cache.record_count, cache.fields, layout.col_fields);
    const CellCoord target = parse_pivot_cell_ref(pivot.target_cell).value_or(CellCoord{});
    const auto [last_row, last_col] =
        pivot_table_end(target, {!layout.row_fields.empty(), !layout.col_fields.empty(),
                                 placed.row_tuples.list.size(), placed.col_tuples.list.size(),
                                 layout.data_fields.size()});
    if (last_row >= kMaxRows || last_col >= kMaxCols) {
        log::warn(kTarget, "pivot ", pivot.name, ": the table at ", quoted_text(pivot.target_cell),
                  " would run past the grid");
        return std::nullopt;
    }
    placed.location = {target.row, target.col, static_cast<std::uint32_t>(last_row),
                       static_cast<std::uint32_t>(last_col)};
    return placed;
}

void write_pivot_fields(std::string& table, const PivotCache& cache) {
    table.append("<pivotFields");
    attr_unsigned(table, "count", cache.fields.size());
    table.append(">");
    for (std::size_t i = 0; i < cache.fields.size(); ++i) {
        const FieldRole role = cache.roles[i];
        if (role == FieldRole::Row || role == FieldRole::Col) {
            table.append(role == FieldRole::Row
                             ? "<pivotField axis=\"axisRow\" showAll=\"0\"><items"
                             : "<pivotField axis=\"axisCol\" showAll=\"0\"><items");
            attr_unsigned(table, "count", cache.fields[i].items.size() + 1);
            table.append(">");
            for (std::size_t k = 0; k < cache.fields[i].items.size(); ++k) {
                table.append("<item");
                attr_unsigned(table, "x", k);
                table.append("/>");
            }
            table.append("<item t=\"default\"/></items></pivotField>");
        } else if (role == FieldRole::Data) {
            table.append("<pivotField dataField=\"1\" showAll=\"0\"/>");
        } else {
            table.append("<pivotField showAll=\"0\"/>");
        }
    }
    table.append("</pivotFields>");
}

void write_row_axis(std::string& table, const std::vector<std::uint32_t>& row_fields,
                    const Tuples& row_tuples) {
    if (row_fields.empty()) return;
    table.append("<rowFields");
    attr_unsigned(table, "count", row_fields.size());
    table.append(">");
    for (std::uint32_t p : row_fields)
        table.append(cat("<field x=\"", p, "\"/>"));
    table.append("</rowFields><rowItems");
    attr_unsigned(table, "count", row_tuples.list.size() + 1);
    table.append(">");
    for (const auto& tuple : row_tuples.list) {
        table.append("<i>");
        for (std::uint32_t v : tuple)
            write_x(table, v);
        table.append("</i>");
    }
    table.append("<i t=\"grand\">");
    for (std::size_t k = 0; k < row_fields.size(); ++k)
        table.append("<x/>");
    table.append("</i></rowItems>");
}

// Two or more data fields form a field of their own on the column axis.
void write_col_axis(std::string& table, const std::vector<std::uint32_t>& col_fields,
                    const Tuples& col_tuples, std::size_t data_count) {
    const bool data_axis = data_count >= 2;
    if (col_fields.empty() && !data_axis) return;
    table.append("<colFields");
    attr_unsigned(table, "count", col_fields.size() + (data_axis ? 1 : 0));
    table.append(">");
    for (std::uint32_t p : col_fields)
        table.append(cat("<field x=\"", p, "\"/>"));
    if (data_axis) table.append("<field x=\"-2\"/>");
    table.append("</colFields><colItems");
    const std::size_t per = data_axis ? data_count : 1;
    attr_unsigned(table, "count", (col_tuples.list.size() + 1) * per);
    table.append(">");
    for (const auto& tuple : col_tuples.list) {
        for (std::size_t d = 0; d < per; ++d) {
            table.append("<i");
            if (d > 0) attr_unsigned(table, "i", d);
            table.append(">");
            for (std::uint32_t v : tuple)
                write_x(table, v);
            if (data_axis) write_x(table, d);
            table.append("</i>");
        }
    }
    if (col_fields.empty()) {
        for (std::size_t d = 0; d < per; ++d) {
            table.append("<i");
            if (d > 0) attr_unsigned(table, "i", d);
            table.append(">");
            write_x(table, d);
            table.append("</i>");
        }
    } else {
        for (std::size_t d = 0; d < per; ++d) {
            table.append("<i t=\"grand\"");
            if (d > 0) attr_unsigned(table, "i", d);
            table.append(">");
            write_x(table, data_axis ? d : 0);
            table.append("</i>");
        }
    }
    table.append("</colItems>");
}

void write_data_fields(std::string& table, const PivotLayout& layout) {
    table.append("<dataFields");
    attr_unsigned(table, "count", layout.data_fields.size());
    table.append(">");
    for (const auto& [p, agg] : layout.data_fields) {
        const AggregationText& text = kAggregations[static_cast<std::size_t>(agg)];
        table.append("<dataField");
        attr(table, "name", cat(text.caption, " ", layout.columns.headers[p]));
        attr_unsigned(table, "fld", p);
        table.append(" baseField=\"0\" baseItem=\"0\"");
        attr(table, "subtotal", text.subtotal);
        table.append("/>");
    }
    table.append("</dataFields>");
}

std::string write_table_definition(const PivotSpec& pivot, std::uint32_t cache_id, std::uint64_t n,
                                   const PivotLayout& layout, const PivotCache& cache,
                                   const TablePlacement& placed) {
    const std::uint32_t header_rows = layout.data_fields.size() == 1 ? 1 : 2;
    std::string table;
    table.reserve(2048);
    table.append(kDeclaration).append("\n<pivotTableDefinition");
    attr(table, "xmlns", kMainNs);
    attr(table, "name", pivot.name.empty() ? cat("PivotTable", n) : pivot.name);
    attr_unsigned(table, "cacheId", cache_id);
    table.append(
        " dataCaption=\"Values\" createdVersion=\"8\" updatedVersion=\"8\" "
        "minRefreshableVersion=\"3\" useAutoFormatting=\"1\" rowGrandTotals=\"1\" "
        "colGrandTotals=\"1\"><location");
    attr(table, "ref", package::a1_range_text(placed.location));
    table.append(" firstHeaderRow=\"1\"");
    attr_unsigned(table, "firstDataRow", header_rows + 1);
    table.append(" firstDataCol=\"1\"/>");
    write_pivot_fields(table, cache);
    write_row_axis(table, layout.row_fields, placed.row_tuples);
    write_col_axis(table, layout.col_fields, placed.col_tuples, layout.data_fields.size());
    write_data_fields(table, layout);
    table.append("</pivotTableDefinition>");
    return table;
}

// The table `n` and its cache, each with the relationships part that leads to the next.
PivotParts package_pivot(std::uint64_t n, std::string table, std::string definition,
                         std::string records) {
    PivotParts out;
    out.table_part_name = cat("xl/pivotTables/pivotTable", n, ".xml");
    out.parts.push_back({out.table_part_name, std::move(table),
                         std::string(package::content_type::kPivotTable)});
    out.parts.push_back({cat("xl/pivotTables/_rels/pivotTable", n, ".xml.rels"),
                         relationships(package::relationship_type::kPivotCacheDefinition,
                                       cat("../pivotCache/pivotCacheDefinition", n, ".xml")),
                         {}});
    out.parts.push_back({cat("xl/pivotCache/pivotCacheDefinition", n, ".xml"),
                         std::move(definition),
                         std::string(package::content_type::kPivotCacheDefinition)});
    out.parts.push_back({cat("xl/pivotCache/_rels/pivotCacheDefinition", n, ".xml.rels"),
                         relationships(package::relationship_type::kPivotCacheRecords,
                                       cat("pivotCacheRecords", n, ".xml")),
                         {}});
    out.parts.push_back({cat("xl/pivotCache/pivotCacheRecords", n, ".xml"), std::move(records),
                         std::string(package::content_type::kPivotCacheRecords)});
    return out;
}

}  // namespace

bool pivot_is_writable(const SheetSpec& sheet, const PivotSpec& pivot) {
    PivotSpec placed = pivot;
    placed.target_cell = "A1";  // a bad target only moves the table
    return validate_pivot_spec(placed, sheet).has_value();
}

std::optional<PivotParts> write_pivot_parts(const SheetSpec& sheet, const PivotSpec& pivot,
                                            std::uint32_t cache_id, std::uint64_t pivot_index) {
    const std::optional<PivotLayout> layout = resolve_layout(sheet, pivot);
    if (!layout) return std::nullopt;
    const PivotCache cache = build_cache(sheet, *layout);
    const std::optional<TablePlacement> placed = place_table(pivot, *layout, cache);
    if (!placed) return std::nullopt;
    const std::uint64_t n = pivot_index + 1;
    return package_pivot(n, write_table_definition(pivot, cache_id, n, *layout, cache, *placed),
                         write_cache_definition(sheet, pivot, *layout, cache),
                         write_cache_records(cache));
}

}  // namespace belvo::write
