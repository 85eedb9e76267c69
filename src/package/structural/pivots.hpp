// Pivot cache definitions (xl/pivotCache/) and pivot table parts (xl/pivotTables/): the
// source and field names of a cache, and the name, location and fields of a table. Bytes
// are scanned in place; nothing fails, and what is missing takes its default.
//
// A table names its fields by position in its cache. The positions are kept, not copies of
// the names: one long cache field name named by many `field` elements would otherwise cost
// its length once per element, far beyond the size of the parts. `field_name` gives the text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::package {

struct PivotCacheInfo {
    std::string cache_part;            // "" for a cache that was not found
    std::string type;                  // `cacheSource` type; "worksheet" when absent in a read part
    std::optional<std::string> sheet;  // of `worksheetSource`
    std::optional<std::string> ref;
    std::optional<std::string> name;
    // Every `cacheField` in document order; one without `name` keeps its position as "", so
    // later field indices still name the right field.
    std::vector<std::string> cache_field_names;

    friend bool operator==(const PivotCacheInfo&, const PivotCacheInfo&) = default;
};

struct PivotDataField {
    std::optional<std::string> name;  // the element's own `name`
    std::uint32_t fld = 0;

    friend bool operator==(const PivotDataField&, const PivotDataField&) = default;
};

struct PivotTableInfo {
    std::string name;
    std::uint32_t cache_id = 0;
    std::string location_ref;
    std::vector<std::uint64_t> row_fields;  // cache field positions (`x`)
    std::vector<std::uint64_t> col_fields;
    std::vector<PivotDataField> data_fields;
    std::shared_ptr<const PivotCacheInfo> cache;  // never null
    std::uint32_t sheet = 0;
};

// The `worksheetSource` inside a cache definition's `cacheSource`: where its start tag lies
// and what it names, each attribute decoded.
struct WorksheetSource {
    std::size_t at = 0;  // offset of its '<' in the part
    std::optional<std::string> sheet;
    std::optional<std::string> ref;
    std::optional<std::string> name;
    bool external = false;  // it carries an `r:id`: the source lies in another workbook
};

struct CacheSource {
    std::string type;  // `cacheSource` type; "worksheet" when absent
    std::optional<WorksheetSource> worksheet;
};

CacheSource read_cache_source(std::string_view part);

PivotCacheInfo read_pivot_cache_definition(std::string_view part, std::string cache_part);

// Nothing when the part has no complete `pivotTableDefinition` start tag.
std::optional<PivotTableInfo> read_pivot_table_definition(
    std::string_view part, std::uint32_t sheet, std::shared_ptr<const PivotCacheInfo> cache);

// The `x` of every `field` in the first `container` (`rowFields`, `colFields`) that reads as
// an index into the cache's fields (attr_index: one past 32 bits reads as 4294967295); the
// values field (x -2) and unreadable values are left out.
std::vector<std::uint64_t> read_pivot_field_list(std::string_view part, std::string_view container);

// The cache's field name at `position`, or "field" and the decimal position past its end.
std::string field_name(const PivotCacheInfo& cache, std::uint64_t position);

// A data field's own name, or the name of the cache field it summarises.
std::string data_field_name(const PivotCacheInfo& cache, const PivotDataField& field);

}  // namespace belvo::package
