// The merged ranges and hyperlinks of a worksheet part.
#include "package/structural/sheet_links.hpp"

#include <unordered_map>

#include "package/decode/read_children.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

// Calls `visit(tag)` for the start tag of every element named `name` a reader takes for one of
// the worksheet's (ReadTags::next_own: one branch of each alternative, none inside a foreign
// element, never another namespace's of the same local name, `x14:mergeCell`). A tag cut off
// by the end of the input is the last one.
template <class Visit>
void for_each_start_tag(std::string_view in, std::string_view name, Visit&& visit) {
    ReadTags walk(in);
    while (const auto tag = walk.next_own(name)) {
        visit(tag->bytes(in));
        if (!tag->ended) return;
    }
}

}  // namespace

std::vector<CellRange> read_merge_cells(std::string_view worksheet) {
    std::vector<CellRange> merges;
    for_each_start_tag(worksheet, "mergeCell", [&](std::string_view tag) {
        if (const auto ref = attr_text(tag, "ref")) merges.push_back(parse_ref_range(*ref));
    });
    return merges;
}

SheetHyperlinks read_hyperlinks(std::string_view worksheet, const RelationshipMap& sheet_rels) {
    SheetHyperlinks out;
    std::unordered_map<const Relationship*, std::uint32_t> target_of;
    for_each_start_tag(worksheet, "hyperlink", [&](std::string_view tag) {
        const auto ref = attr_text(tag, "ref");
        if (!ref) return;
        HyperlinkEntry link;
        link.ref = parse_ref_range(*ref);
        link.location = attr_text(tag, "location");
        link.display = attr_text(tag, "display");
        link.tooltip = attr_text(tag, "tooltip");
        const auto id = attr_text(tag, "r:id");
        if (const Relationship* rel = id ? sheet_rels.find(*id) : nullptr) {
            const auto [it, added] =
                target_of.try_emplace(rel, static_cast<std::uint32_t>(out.targets.size()));
            if (added) out.targets.push_back(rel->target);
            link.target = it->second;
        }
        out.links.push_back(std::move(link));
    });
    return out;
}

}  // namespace belvo::package
