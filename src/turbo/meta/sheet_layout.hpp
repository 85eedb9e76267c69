// The sheet-level steps of the sheet properties, format, columns, view and page layout.
#pragma once

#include "turbo/mod/sheet_context.hpp"

namespace belvo::turbo {

struct SheetLayoutSlots {};

// The slots as a load starts them for `features`.
SheetLayoutSlots new_layout_slots(Features features);

// Runs the requested steps of this group over the sheet's regions. Never fails.
void run_layout_steps(const SheetContext& ctx, SheetLayoutSlots& slots);

}  // namespace belvo::turbo
