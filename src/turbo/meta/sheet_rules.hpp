// The sheet-level steps of the auto-filter, protection, data validations and conditional formats.
#pragma once

#include "turbo/mod/sheet_context.hpp"

namespace belvo::turbo {

struct SheetRulesSlots {};

// The slots as a load starts them for `features`.
SheetRulesSlots new_rules_slots(Features features);

// Runs the requested steps of this group over the sheet's regions. Never fails.
void run_rules_steps(const SheetContext& ctx, SheetRulesSlots& slots);

}  // namespace belvo::turbo
