// The structural features of a load: the workbook-level persons, VBA project and pivot
// caches, and the sheet-level merges, hyperlinks, tables, comments, drawings and pivots.
#pragma once

#include <string_view>

#include "package/error.hpp"
#include "package/structural/relationships.hpp"
#include "turbo/mod/sheet_context.hpp"

namespace belvo::turbo {

struct WorkbookStructure {};

// The workbook-level steps for the requested features, from xl/workbook.xml and the
// workbook relationships. Fails only on a part that cannot be looked up or inflated.
package::TurboResult<WorkbookStructure> read_workbook_structure(
    std::string_view package, std::string_view workbook_xml,
    const package::RelationshipMap& workbook_rels, Features features);

struct SheetStructureSlots {};

// The slots as a load starts them for `features`.
SheetStructureSlots new_structure_slots(Features features);

// The requested sheet-level steps of a worksheet or a chartsheet.
package::TurboResult<void> run_structure_steps(const SheetContext& ctx,
                                               const WorkbookStructure& workbook,
                                               SheetStructureSlots& slots);

}  // namespace belvo::turbo
