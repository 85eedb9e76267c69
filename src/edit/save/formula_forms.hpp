// Which formulas a save writes as dynamic-array formulas. The engine computes a normal formula
// as a dynamic-array formula (it lifts and spills), and the application reads a formula stored
// without dynamic-array metadata the legacy way: a queued formula whose legacy reading could
// differ (calc's written form says which, with the workbook's names) is written over its own
// cell in the dynamic-array form, its `cm` pointing at the cell metadata metadata_part.hpp
// places. Every other formula stays plain.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "edit/fixup/part_store.hpp"
#include "edit/overlay/cell_splice.hpp"
#include "package/error.hpp"
#include "write/model/cell_input.hpp"

namespace belvo::edit {

// The cell edits of each sheet (`edits`, by the sheets `names` in the same order), each such
// formula pointed at its dynamic-array form, kept in `formed`; whether any was. The workbook's
// names are read from `store` at the first formula that may need them: most saves write none.
[[nodiscard]] package::PackageResult<bool> form_dynamic_arrays(
    PartStore& store, const std::vector<std::string_view>& names, std::vector<SheetEdits>& edits,
    std::deque<write::CellInput>& formed);

}  // namespace belvo::edit
