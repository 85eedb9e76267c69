// Workbook-part readers. The `sheets` and `definedNames` lists are located first and their
// children are searched only inside them, so a huge `extLst` or a stray element elsewhere in
// the part is never taken for a sheet or a name.
#include "package/structural/workbook.hpp"

#include <algorithm>
#include <array>

#include "package/decode/xml.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The bytes between a list's start tag and its close tag (or the end of the part). A
// self-closing list is empty.
struct Region {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<Region> list_region(std::string_view part, std::string_view list_name) {
    auto start = find_start_tag(part, 0, list_name);
    if (!start) return std::nullopt;
    std::size_t gt = tag_end(part, *start);
    if (gt != npos && part[gt - 1] == '/') return Region{*start, *start};
    auto close = find_close_tag(part, *start, list_name);
    return Region{*start, close.value_or(part.size())};
}

SheetState sheet_state(std::optional<std::string_view> raw) {
    return raw ? sheet_state_from_text(*raw).value_or(SheetState::Visible) : SheetState::Visible;
}

// '[' and ']' belong to references into other workbooks ([1]Sheet1!$A$1).
bool is_range_byte(char c) {
    switch (c) {
        case '[':
        case ']':
        case ' ':
        case '!':
        case '$':
        case '\'':
        case ',':
        case '-':
        case '.':
        case ':':
        case '_':
            return true;
        default:
            return is_ascii_digit(c) || is_ascii_letter(c);
    }
}

void read_sheets(std::string_view part, std::string& scratch, std::vector<WorkbookSheet>& out) {
    auto region = list_region(part, "sheets");
    if (!region) return;
    std::size_t pos = region->begin;
    while (auto lt = find_start_tag(part, pos, "sheet")) {
        if (*lt >= region->end) break;
        std::size_t gt = tag_end(part, *lt, region->end);
        std::size_t tag_stop = gt == npos ? region->end : gt;
        std::string_view tag = part.substr(*lt, tag_stop - *lt);
        pos = tag_stop + 1;
        auto name = find_attr_xstring(tag, "name", scratch);
        if (!name) continue;
        out.push_back({std::move(*name), find_attr_exact(tag, "r:id"),
                       sheet_state(find_attr_value(tag, "state"))});
    }
}

void read_defined_names(std::string_view part, std::string& scratch,
                        std::vector<WorkbookDefinedName>& out) {
    auto region = list_region(part, "definedNames");
    if (!region) return;
    std::size_t pos = region->begin;
    while (auto lt = find_start_tag(part, pos, "definedName")) {
        if (*lt >= region->end) break;
        std::size_t gt = tag_end(part, *lt, region->end);
        // A start tag cut off by the end of the list has no value; the list ends with it.
        std::size_t tag_stop = gt == npos ? region->end : gt;
        std::string_view tag = part.substr(*lt, tag_stop - *lt);
        pos = tag_stop + 1;

        WorkbookDefinedName dn;
        dn.name = find_attr_xstring(tag, "name", scratch).value_or("");
        if (auto sheet = find_attr_value(tag, "localSheetId")) dn.scope = parse_u32(*sheet);
        dn.hidden = attr_flag(tag, "hidden");
        if (gt != npos && part[gt - 1] != '/') {
            auto close = find_close_tag(part, gt + 1, "definedName");
            std::size_t value_end = std::min(close.value_or(region->end), region->end);
            if (value_end > gt + 1) {
                append_utf8_lossy(
                    dn.value, decode_xml_text(part.substr(gt + 1, value_end - gt - 1), scratch));
            }
        }
        dn.reserved = reserved_name_of(dn.name);
        dn.external = dn.value.size() >= 2 && dn.value[0] == '[' && is_ascii_digit(dn.value[1]);
        dn.kind = classify_defined_name(dn.value);
        out.push_back(std::move(dn));
    }
}

}  // namespace

bool read_date1904(std::string_view part) {
    const auto start = find_start_tag(part, 0, "workbookPr");
    if (!start) return false;
    const auto value = find_attr_value(start_tag_at(part, *start), "date1904");
    return value && (*value == "1" || equals_ignoring_ascii_case(*value, "true"));
}

DefinedNameKind classify_defined_name(std::string_view value) {
    std::string_view v = trim_white_space(value);
    if (v.empty()) return DefinedNameKind::Formula;
    if (v.front() == '"') return DefinedNameKind::Constant;
    if (equals_ignoring_ascii_case(v, "TRUE") || equals_ignoring_ascii_case(v, "FALSE")) {
        return DefinedNameKind::Constant;
    }
    if (is_float_text(v)) return DefinedNameKind::Constant;
    if (v.find_first_of("(+*/") != npos) return DefinedNameKind::Formula;
    bool has_digit = false;
    for (char c : v) {
        if (!is_range_byte(c)) return DefinedNameKind::Formula;
        has_digit = has_digit || is_ascii_digit(c);
    }
    return has_digit ? DefinedNameKind::Range : DefinedNameKind::Formula;
}

WorkbookPartInfo read_workbook_sheets(std::string_view part) {
    WorkbookPartInfo info;
    std::string scratch;
    read_sheets(part, scratch, info.sheets);
    read_defined_names(part, scratch, info.defined_names);
    return info;
}

PivotCacheMap read_pivot_caches(std::string_view part, const RelationshipMap& rels,
                                std::string_view folder) {
    PivotCacheMap caches;
    std::size_t pos = 0;
    while (auto lt = find_start_tag(part, pos, "pivotCache")) {
        std::size_t gt = tag_end(part, *lt);
        std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        pos = gt == npos ? part.size() : gt + 1;
        auto raw_id = find_attr_value(tag, "cacheId");
        std::optional<std::uint32_t> cache_id = raw_id ? parse_u32(*raw_id) : std::nullopt;
        auto r_id = find_attr_exact(tag, "r:id");
        if (!cache_id || !r_id) continue;
        const Relationship* rel = rels.find(*r_id);
        if (!rel) continue;
        caches.insert_or_assign(*cache_id, resolve_part_target(folder, rel->target));
    }
    return caches;
}

}  // namespace belvo::package
