// The workbook part (xl/workbook.xml): sheets in tab order, defined names, pivot caches.
// Read by scanning for the few elements needed; everything else in the part is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/document_order_map.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/defined_name.hpp"
#include "package/vocab/sheet_state.hpp"

namespace belvo::package {

struct WorkbookSheet {
    std::string name;                 // entity-decoded
    std::optional<std::string> r_id;  // raw
    SheetState state = SheetState::Visible;

    friend bool operator==(const WorkbookSheet&, const WorkbookSheet&) = default;
};

struct WorkbookPartInfo {
    std::vector<WorkbookSheet> sheets;               // document (tab) order
    std::vector<WorkbookDefinedName> defined_names;  // document order
};

// Cache id → package path of its pivot cache definition, in document order.
using PivotCacheMap = DocumentOrderMap<std::uint32_t, std::string>;

// "sheet" entries without `name` are skipped; names and values are entity-decoded, a name
// without `name` is "". Never fails.
WorkbookPartInfo read_workbook_sheets(std::string_view part);

// The date system of the workbook: true when the first `workbookPr` (any prefix) has
// `date1904` "1" or "true" (either case). Never fails.
bool read_date1904(std::string_view part);

// Range, constant or formula, decided on the value trimmed of white space.
DefinedNameKind classify_defined_name(std::string_view value);

// Each `pivotCache` with a numeric `cacheId` and an `r:id` of an internal relationship in
// `rels`, the part it names located from `folder`, the workbook part's, in the package `holds`
// answers for. A repeated cache id keeps the later path. Never fails.
PivotCacheMap read_pivot_caches(std::string_view part, const RelationshipMap& rels,
                                std::string_view folder, const HoldsPart& holds);

}  // namespace belvo::package
