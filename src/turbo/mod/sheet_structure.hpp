// The structural features of a load: the workbook-level persons, VBA project and pivot
// caches, and the sheet-level merges, hyperlinks, tables, comments, drawings and pivots.
//
// A part's relationships are read from `<folder>/_rels/<name>.rels` beside the part, and
// their targets resolve against the part's own folder, wherever the part lies. Where one
// relationship of a kind is taken, or several are visited, document order decides, so a
// load gives the same result every time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/scan/a1.hpp"
#include "package/structural/comments.hpp"
#include "package/structural/document_order_map.hpp"
#include "package/structural/pivots.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/sheet_links.hpp"
#include "package/structural/tables.hpp"
#include "turbo/mod/drawings.hpp"
#include "turbo/mod/sheet_context.hpp"

namespace belvo::turbo {

struct VbaProject {
    bool present = false;
    std::optional<std::string> part_name;
    std::optional<std::string> data;  // the part's bytes, never parsed; absent when missing
};

using PersonList = std::vector<package::PersonEntry>;
using PivotCacheDefinitions =
    package::DocumentOrderMap<std::uint32_t, std::shared_ptr<const package::PivotCacheInfo>>;

struct WorkbookStructure {
    // comments requested: the first persons part; empty without one. Shared with the
    // sheet's threaded comments, which name their authors by position in it.
    std::optional<std::shared_ptr<const PersonList>> persons;
    std::optional<VbaProject> vba;       // vba requested
    PivotCacheDefinitions pivot_caches;  // pivots requested: cache id → definition
};

// The workbook-level steps for the requested features, from the workbook part, its
// relationships and its folder ("xl/" for xl/workbook.xml). Fails only on a part that cannot
// be looked up or inflated.
package::PackageResult<WorkbookStructure> read_workbook_structure(
    std::string_view package, std::string_view workbook_xml,
    const package::RelationshipMap& workbook_rels, std::string_view folder, Features features);

struct ThreadedComments {
    std::vector<package::ThreadedCommentEntry> entries;
    std::shared_ptr<const PersonList> persons;  // what `entries[i].person` points into
};

// One optional per feature: absent when not requested, empty when requested and not found.
struct SheetStructureSlots {
    std::optional<std::vector<CellRange>> merges;
    std::optional<package::SheetHyperlinks> hyperlinks;
    std::optional<std::vector<package::TableDef>> tables;
    std::optional<package::LegacyComments> comments;
    std::optional<ThreadedComments> threaded_comments;
    std::optional<std::vector<ChartInfo>> charts;
    std::optional<std::vector<ImageInfo>> images;
    std::optional<std::vector<package::PivotTableInfo>> pivots;
};

// The slots as a load starts them for `features`.
SheetStructureSlots new_structure_slots(Features features);

// The requested sheet-level steps of a worksheet or a chartsheet.
package::PackageResult<void> run_structure_steps(const SheetContext& ctx,
                                                 const WorkbookStructure& workbook,
                                                 SheetStructureSlots& slots);

// The `cacheId` of a pivot table part's `pivotTableDefinition`.
std::optional<std::uint32_t> scan_pivot_cache_id(std::string_view pivot_table_part);

}  // namespace belvo::turbo
