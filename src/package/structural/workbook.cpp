// Workbook-part readers, over the structural parts' tag walk (decode/tag_walk.hpp): what
// lies inside a comment, CDATA section or processing instruction is no element, and a tag that
// another '<' cuts off is none either. The `sheets` and `definedNames` lists are located first
// and their children are taken only inside them, so a huge `extLst` or a stray element
// elsewhere in the part is never taken for a sheet or a name.
#include "package/structural/workbook.hpp"

#include <array>

#include "base/text.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A walk standing just inside the list `list_name` (its first start tag); none when the part
// has no such list or it is self-closing.
std::optional<TagWalk> walk_into_list(std::string_view part, std::string_view list_name) {
    TagWalk walk(part);
    const auto list = walk.next_start(list_name);
    if (!list || list->self_closing(part)) return std::nullopt;
    return walk;
}

SheetState sheet_state(const std::optional<std::string>& text) {
    return text ? sheet_state_from_text(*text).value_or(SheetState::Visible) : SheetState::Visible;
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

void read_sheets(std::string_view part, std::vector<WorkbookSheet>& out) {
    auto walk = walk_into_list(part, "sheets");
    if (!walk) return;
    while (const auto found = walk->next_start("sheet", "sheets")) {
        const std::string_view tag = found->bytes(part);
        auto name = attr_xstring(tag, "name");
        if (!name) continue;
        out.push_back(
            {std::move(*name), attr_text(tag, "r:id"), sheet_state(attr_text(tag, "state"))});
    }
}

// The close tag that ends the value of the defined name whose start tag `walk` stands after:
// its own close or the list's; none when the part ends first.
std::optional<WalkedTag> value_close(TagWalk walk) {
    while (const auto tag = walk.next())
        if (tag->close && (tag->local == "definedName" || tag->local == "definedNames")) return tag;
    return std::nullopt;
}

}  // namespace

bool read_date1904(std::string_view part) {
    const auto start = TagWalk(part).next_start("workbookPr");
    if (!start) return false;
    return attr_flag(start->bytes(part), "date1904");
}

DefinedNameWalk::DefinedNameWalk(std::string_view part)
    : part_(part), walk_(walk_into_list(part, "definedNames")) {}

std::optional<DefinedNameSite> DefinedNameWalk::next() {
    const auto found = walk_ ? walk_->next_start("definedName", "definedNames") : std::nullopt;
    if (!found) return std::nullopt;
    DefinedNameSite site{*found, found->stop, found->stop, std::nullopt};
    // A start tag cut off by the end of the part has no value.
    if (found->ended && !found->self_closing(part_)) {
        site.value = found->stop + 1;
        if (close_ < site.value) {
            const auto close = value_close(*walk_);
            close_ = close ? close->lt : part_.size();
            close_end_.reset();
            if (close && close->ended && close->local == "definedName")
                close_end_ = close->stop + 1;
        }
        site.value_end = close_;
        site.end = close_end_;
    }
    return site;
}

WorkbookDefinedName read_defined_name(std::string_view part, const DefinedNameSite& site) {
    const std::string_view tag = site.tag.bytes(part);
    WorkbookDefinedName dn;
    dn.name = attr_xstring(tag, "name").value_or("");
    dn.scope = attr_u32(tag, "localSheetId");
    dn.hidden = attr_flag(tag, "hidden");
    dn.value = character_data_text(part, site.value, site.value_end);
    dn.reserved = reserved_name_of(dn.name);
    dn.external = dn.value.size() >= 2 && dn.value[0] == '[' && is_ascii_digit(dn.value[1]);
    dn.kind = classify_defined_name(dn.value);
    return dn;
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
    read_sheets(part, info.sheets);
    DefinedNameWalk names(part);
    while (const auto site = names.next())
        info.defined_names.push_back(read_defined_name(part, *site));
    return info;
}

PivotCacheMap read_pivot_caches(std::string_view part, const RelationshipMap& rels,
                                std::string_view folder, const HoldsPart& holds) {
    PivotCacheMap caches;
    TagWalk walk(part);
    while (const auto found = walk.next_start("pivotCache")) {
        const std::string_view tag = found->bytes(part);
        const auto cache_id = attr_u32(tag, "cacheId");
        auto r_id = attr_text(tag, "r:id");
        if (!cache_id || !r_id) continue;
        const Relationship* rel = rels.find(*r_id);
        if (!rel) continue;
        if (auto path = related_part(*rel, folder, holds))
            caches.insert_or_assign(*cache_id, std::move(*path));
    }
    return caches;
}

}  // namespace belvo::package
