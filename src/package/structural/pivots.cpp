// Pivot readers. Elements are found by local name (any prefix the readers know) and end where
// element_end says, attributes inside the bytes of their start tag, which ends at its first
// '>' outside quotes within the region searched.
#include "package/structural/pivots.hpp"

#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The region of the first `name` element: from its start tag to its close tag, or to the
// end of the part. A self-closing element holds nothing: reading on would take the fields
// of the lists after it.
std::optional<std::string_view> element_region(std::string_view part, std::string_view name) {
    const auto element = find_element(part, 0, name);
    if (!element) return std::nullopt;
    if (element->self_closing) return std::string_view();
    return part.substr(element->lt, element->close == npos ? npos : element->close - element->lt);
}

std::uint32_t u32_or_zero(std::string_view tag, std::string_view name) {
    return attr_u32(tag, name).value_or(0);
}

}  // namespace

CacheSource read_cache_source(std::string_view part) {
    CacheSource out{"worksheet", std::nullopt};
    const auto lt = find_start_tag(part, 0, "cacheSource");
    if (!lt) return out;
    const std::size_t gt = tag_end(part, *lt);
    if (gt != npos) {
        const std::string_view tag = part.substr(*lt, gt - *lt);
        if (auto type = attr_text(tag, "type")) out.type = std::move(*type);
        if (part[gt - 1] == '/') return out;
    }
    const std::string_view region = element_from(part, *lt).whole(part);
    const auto source = find_start_tag(region, 0, "worksheetSource");
    if (!source) return out;
    const std::string_view tag = start_tag_at(region, *source);
    WorksheetSource worksheet;
    worksheet.at = *lt + *source;
    worksheet.sheet = attr_text(tag, "sheet");
    worksheet.ref = attr_text(tag, "ref");
    worksheet.name = attr_text(tag, "name");
    worksheet.external = attr_text(tag, "r:id").has_value();
    out.worksheet = std::move(worksheet);
    return out;
}

PivotCacheInfo read_pivot_cache_definition(std::string_view part, std::string cache_part) {
    PivotCacheInfo info;
    info.cache_part = std::move(cache_part);
    CacheSource source = read_cache_source(part);
    info.type = std::move(source.type);
    if (source.worksheet) {
        info.sheet = std::move(source.worksheet->sheet);
        info.ref = std::move(source.worksheet->ref);
        info.name = std::move(source.worksheet->name);
    }
    std::size_t pos = 0;
    while (const auto lt = find_start_tag(part, pos, "cacheField")) {
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        info.cache_field_names.push_back(attr_text(tag, "name").value_or(std::string()));
        if (gt == npos) break;
        pos = gt + 1;
    }
    return info;
}

std::vector<std::uint64_t> read_pivot_field_list(std::string_view part,
                                                 std::string_view container) {
    std::vector<std::uint64_t> fields;
    const auto region = element_region(part, container);
    if (!region) return fields;
    std::string scratch;
    std::size_t pos = 0;
    while (const auto lt = find_start_tag(*region, pos, "field")) {
        const std::string_view tag = start_tag_at(*region, *lt);
        if (const auto position = attr_index(tag, "x", scratch)) fields.push_back(position->value);
        pos = *lt + tag.size() + 1;
    }
    return fields;
}

std::optional<PivotTableInfo> read_pivot_table_definition(
    std::string_view part, std::uint32_t sheet, std::shared_ptr<const PivotCacheInfo> cache) {
    const auto lt = find_start_tag(part, 0, "pivotTableDefinition");
    if (!lt) return std::nullopt;
    const std::size_t gt = tag_end(part, *lt);
    if (gt == npos) return std::nullopt;
    const std::string_view tag = part.substr(*lt, gt - *lt);
    PivotTableInfo info;
    info.name = attr_text(tag, "name").value_or(std::string());
    info.cache_id = u32_or_zero(tag, "cacheId");
    if (const auto location = find_start_tag(part, 0, "location")) {
        const std::size_t location_gt = tag_end(part, *location);
        if (location_gt != npos) {
            const std::string_view location_tag = part.substr(*location, location_gt - *location);
            info.location_ref = attr_text(location_tag, "ref").value_or(std::string());
        }
    }
    info.row_fields = read_pivot_field_list(part, "rowFields");
    info.col_fields = read_pivot_field_list(part, "colFields");
    if (const auto region = element_region(part, "dataFields")) {
        std::size_t pos = 0;
        while (const auto field = find_start_tag(*region, pos, "dataField")) {
            const std::string_view field_tag = start_tag_at(*region, *field);
            info.data_fields.push_back(
                {attr_text(field_tag, "name"), u32_or_zero(field_tag, "fld")});
            pos = *field + field_tag.size() + 1;
        }
    }
    info.cache = cache ? std::move(cache) : std::make_shared<const PivotCacheInfo>();
    info.sheet = sheet;
    return info;
}

std::string field_name(const PivotCacheInfo& cache, std::uint64_t position) {
    if (position < cache.cache_field_names.size()) return cache.cache_field_names[position];
    return "field" + std::to_string(position);
}

std::string data_field_name(const PivotCacheInfo& cache, const PivotDataField& field) {
    return field.name ? *field.name : field_name(cache, field.fld);
}

}  // namespace belvo::package
