// The worksheet part a save writes for a sheet the workbook names whose part the package
// lacks: the writer's part holding the edited cells alone, under the name the workbook gives
// it, which must be a name a package may hold (nothing of the package could stand in for it,
// and a name needing escapes would be written as another part).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "edit/overlay/cell_splice.hpp"
#include "edit/overlay/style_merge.hpp"

namespace belvo::edit {

// Whether `name` may name a part the save creates: path segments of letters, digits and
// "-._~" (what a part name holds without any escaping), none empty, none ending in '.'.
[[nodiscard]] bool valid_part_name(std::string_view name);

// The part of sheet `name` holding `edits` (dates in the 1904 system when `date1904`, each
// date given a date format through `styles` where there is one; a formula in the
// dynamic-array form pointing at `dynamic_array_cm`).
[[nodiscard]] std::string new_sheet_part(const std::string& name, const SheetEdits& edits,
                                         bool date1904, std::uint32_t dynamic_array_cm,
                                         StyleMerge* styles);

}  // namespace belvo::edit
