// Pivot readers. Elements are found by local name (any prefix the readers know) as a reader
// meets them (one branch of each `mc:AlternateContent`, no foreign element) and end where
// element_end says, attributes inside the bytes of their start tag, which ends at its first
// '>' outside quotes within the region searched.
#include "package/structural/pivots.hpp"

#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The region of the first `name` element: from its start tag to its close tag, or to the
// end of the part. A self-closing element holds nothing: reading on would take the fields
// of the lists after it.
std::optional<std::string_view> element_region(std::string_view part, std::string_view name) {
    const auto element = chosen_element(part, 0, name);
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
    const auto element = chosen_element(part, 0, "cacheSource");
    if (!element) return out;
    if (element->gt != npos) {
        if (auto type = attr_text(element->start_tag(part), "type")) out.type = std::move(*type);
        if (element->self_closing) return out;
    }
    const std::string_view region = element->whole(part);
    const auto source = TagWalk(region).next_start("worksheetSource");
    if (!source) return out;
    const std::string_view tag = source->bytes(region);
    WorksheetSource worksheet;
    worksheet.at = element->lt + source->lt;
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
    // A field's extension list holds a look-alike (`x14:cacheField`) that is no field.
    ReadTags walk(part);
    while (const auto field = walk.next_own("cacheField")) {
        info.cache_field_names.push_back(
            attr_text(field->bytes(part), "name").value_or(std::string()));
        if (!field->ended) break;
    }
    return info;
}

std::vector<std::uint64_t> read_pivot_field_list(std::string_view part,
                                                 std::string_view container) {
    std::vector<std::uint64_t> fields;
    const auto region = element_region(part, container);
    if (!region) return fields;
    std::string scratch;
    TagWalk walk(*region);
    while (const auto field = walk.next_start("field")) {
        if (const auto position = attr_index(field->bytes(*region), "x", scratch))
            fields.push_back(position->value);
    }
    return fields;
}

std::optional<PivotTableInfo> read_pivot_table_definition(
    std::string_view part, std::uint32_t sheet, std::shared_ptr<const PivotCacheInfo> cache) {
    const auto definition = TagWalk(part).next_start("pivotTableDefinition");
    if (!definition || !definition->ended) return std::nullopt;
    const std::string_view tag = definition->bytes(part);
    PivotTableInfo info;
    info.name = attr_text(tag, "name").value_or(std::string());
    info.cache_id = u32_or_zero(tag, "cacheId");
    if (const auto location = TagWalk(part).next_start("location"); location && location->ended)
        info.location_ref = attr_text(location->bytes(part), "ref").value_or(std::string());
    info.row_fields = read_pivot_field_list(part, "rowFields");
    info.col_fields = read_pivot_field_list(part, "colFields");
    if (const auto region = element_region(part, "dataFields")) {
        ReadTags walk(*region);
        while (const auto field = walk.next_own("dataField")) {
            const std::string_view field_tag = field->bytes(*region);
            info.data_fields.push_back(
                {attr_text(field_tag, "name"), u32_or_zero(field_tag, "fld")});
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
