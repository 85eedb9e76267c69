#include "turbo/mod/sheet_structure.hpp"

namespace belvo::turbo {

package::TurboResult<WorkbookStructure> read_workbook_structure(std::string_view,
                                                                std::string_view,
                                                                const package::RelationshipMap&,
                                                                Features) {
    return WorkbookStructure{};
}

SheetStructureSlots new_structure_slots(Features) {
    return {};
}

package::TurboResult<void> run_structure_steps(const SheetContext&, const WorkbookStructure&,
                                               SheetStructureSlots&) {
    return {};
}

}  // namespace belvo::turbo
