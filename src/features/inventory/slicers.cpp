// The slicer and timeline inventory of a package, with the worksheets' slicer references.
#include "features/inventory/slicers.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/expected.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/relationship_types.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

constexpr auto npos = std::string_view::npos;

enum class PartKind { None, Slicer, Timeline, SlicerCache, TimelineCache };

constexpr std::pair<std::string_view, PartKind> kFolders[] = {
    {"xl/slicers/", PartKind::Slicer},
    {"xl/timelines/", PartKind::Timeline},
    {"xl/slicerCaches/", PartKind::SlicerCache},
    {"xl/timelineCaches/", PartKind::TimelineCache},
};

PartKind folder_kind(std::string_view name) {
    for (const auto& [prefix, kind] : kFolders) {
        if (name.starts_with(prefix)) return kind;
    }
    return PartKind::None;
}

// A part the inventory reads: an XML file directly in its folder.
PartKind part_kind(std::string_view name) {
    const PartKind kind = folder_kind(name);
    if (kind == PartKind::None) return kind;
    const std::string_view rest = name.substr(name.find('/', 3) + 1);
    if (rest.find('/') != npos || !rest.ends_with(".xml") || rest.size() <= 4)
        return PartKind::None;
    return kind;
}

// Calls `visit(tag)` for each start tag with that local name a reader meets (one branch of each
// alternative, none inside a foreign element), from the '<' up to its '>'.
template <class Visit>
PackageResult<void> for_each_element(std::string_view part, std::string_view name, Visit visit) {
    package::TagWalk walk(part);
    while (const auto tag = walk.next_start(name)) {
        BELVO_CHECK(visit(tag->bytes(part)));
        if (!tag->ended) break;
    }
    return {};
}

PackageResult<std::string> required_attr(std::string_view tag, std::string_view name,
                                         const char* missing) {
    auto value = package::attr_text(tag, name);
    if (!value) return std::unexpected(PackageError::format(missing));
    return std::move(*value);
}

std::optional<std::string_view> root_tag(std::string_view part, std::string_view name) {
    const auto tag = package::TagWalk(part).next_start(name);
    if (!tag) return std::nullopt;
    return tag->bytes(part);
}

PackageResult<void> read_part(std::string_view part, PartKind kind, SlicerInventory& out) {
    switch (kind) {
        case PartKind::Slicer:
            return for_each_element(
                part, "slicer", [&](std::string_view tag) -> PackageResult<void> {
                    SlicerInfo slicer;
                    slicer.name =
                        BELVO_TRY(required_attr(tag, "name", "slicer missing name attribute"));
                    slicer.cache =
                        BELVO_TRY(required_attr(tag, "cache", "slicer missing cache attribute"));
                    slicer.caption = package::attr_text(tag, "caption");
                    slicer.column_count = package::attr_u32(tag, "columnCount");
                    out.slicers.push_back(std::move(slicer));
                    return {};
                });
        case PartKind::Timeline:
            return for_each_element(
                part, "timeline", [&](std::string_view tag) -> PackageResult<void> {
                    TimelineInfo timeline;
                    timeline.name =
                        BELVO_TRY(required_attr(tag, "name", "timeline missing name attribute"));
                    timeline.cache =
                        BELVO_TRY(required_attr(tag, "cache", "timeline missing cache attribute"));
                    timeline.caption = package::attr_text(tag, "caption");
                    out.timelines.push_back(std::move(timeline));
                    return {};
                });
        case PartKind::SlicerCache: {
            const auto root = root_tag(part, "slicerCacheDefinition");
            if (!root)
                return std::unexpected(
                    PackageError::format("slicerCacheDefinition root element not found"));
            SlicerCacheInfo cache;
            cache.name = BELVO_TRY(
                required_attr(*root, "name", "slicerCacheDefinition missing name attribute"));
            cache.source_name = package::attr_text(*root, "sourceName");
            BELVO_CHECK(for_each_element(part, "pivotTable",
                                         [&](std::string_view tag) -> PackageResult<void> {
                                             if (auto name = package::attr_text(tag, "name"))
                                                 cache.pivot_tables.push_back(std::move(*name));
                                             return {};
                                         }));
            out.slicer_caches.push_back(std::move(cache));
            return {};
        }
        case PartKind::TimelineCache: {
            const auto root = root_tag(part, "timelineCacheDefinition");
            if (!root)
                return std::unexpected(
                    PackageError::format("timelineCacheDefinition root element not found"));
            if (auto name = package::attr_text(*root, "name"))
                out.timeline_cache_names.push_back(std::move(*name));
            return {};
        }
        case PartKind::None:
            break;
    }
    return {};
}

bool names_slicer(std::string_view rels) {
    return std::ranges::any_of(package::relationship_tags(rels), [](const auto& rel) {
        return package::relationship_type::is(rel.type, package::relationship_type::kSlicer);
    });
}

PackageResult<void> sheet_refs(std::string_view archive, const package::ZipIndex& index,
                               package::InflateBudget& budget, SlicerInventory& out) {
    // The first entry of each part name, so a part is found in one lookup.
    std::unordered_map<std::string_view, const package::ZipEntry*, package::PartNameHash,
                       package::PartNameEqual>
        by_name;
    by_name.reserve(index.entries.size());
    std::vector<std::string> names;
    names.reserve(index.entries.size());
    for (const auto& entry : index.entries) {
        by_name.try_emplace(entry.name, &entry);
        names.push_back(entry.name);
    }
    const auto entry_of = [&](std::string_view name) -> const package::ZipEntry* {
        const auto found = by_name.find(name);
        return found == by_name.end() ? nullptr : found->second;
    };
    // The workbook only adds names to those of the parts: one that does not read names none.
    package::WorkbookOpener opener(
        {[&](std::string_view name) -> PackageResult<package::PartTextRef> {
             const package::ZipEntry* entry = entry_of(name);
             if (entry == nullptr) return nullptr;
             return package::shared_part_text(
                 package::read_indexed_part_text(archive, *entry, budget));
         },
         package::archive_holds(archive),
         {}},
        {.unreadable_structure_absent = true});
    const auto sheets = BELVO_TRY(opener.worksheet_parts(names));
    for (const package::WorksheetPart& sheet_part : sheets) {
        const package::ZipEntry* entry = entry_of(sheet_part.path);
        const package::ZipEntry* rels_entry = entry_of(package::rels_path_of(sheet_part.path));
        if (entry == nullptr || rels_entry == nullptr) continue;
        const std::string rels =
            BELVO_TRY(package::read_indexed_part_text(archive, *rels_entry, budget));
        if (!names_slicer(rels)) continue;
        const std::string sheet =
            BELVO_TRY(package::read_indexed_part_text(archive, *entry, budget));
        if (sheet.find("slicerList") == std::string::npos) continue;
        // The slicer list follows the cell data, which a walk of every tag need not cross.
        const package::SheetDataPlace data = package::locate_sheet_data(sheet);
        const std::string_view tail =
            data.end == npos ? std::string_view(sheet) : std::string_view(sheet).substr(data.end);
        BELVO_CHECK(
            for_each_element(tail, "slicer", [&](std::string_view tag) -> PackageResult<void> {
                if (const auto id = package::attr_text(tag, "r:id"))
                    out.sheet_slicer_refs.push_back(*id);
                return {};
            }));
    }
    return {};
}

}  // namespace

PackageResult<SlicerInventory> build_slicer_inventory(std::string_view archive) {
    const auto index = BELVO_TRY(package::index_entries(archive));
    SlicerInventory out;
    package::InflateBudget budget(archive);
    bool any = false;
    for (const auto& entry : index.entries) {
        const PartKind kind = part_kind(entry.name);
        if (kind == PartKind::None) continue;
        any = true;
        const std::string part = BELVO_TRY(package::read_indexed_part_text(archive, entry, budget));
        BELVO_CHECK(read_part(part, kind, out));
    }
    if (any) BELVO_CHECK(sheet_refs(archive, index, budget, out));
    return out;
}

PackageResult<PartList> list_slicer_parts(std::string_view archive) {
    auto index = BELVO_TRY(package::index_entries(archive));
    PartList names;
    for (auto& entry : index.entries) {
        if (folder_kind(entry.name) != PartKind::None) names.push_back(std::move(entry.name));
    }
    return names;
}

}  // namespace belvo::features
