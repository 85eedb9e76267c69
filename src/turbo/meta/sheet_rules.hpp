// The sheet-level steps of the auto-filter, protection, data validations and conditional formats.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "turbo/meta/cond_format.hpp"
#include "turbo/meta/protection_filter.hpp"
#include "turbo/meta/validations.hpp"
#include "turbo/mod/sheet_context.hpp"

namespace belvo::turbo {

// Absent when the feature was not requested. The lists start empty when it was; the two
// records are set only when a worksheet with <sheetData> is read (sheet_meta).
struct SheetRulesSlots {
    std::optional<AutoFilter> auto_filter;
    std::optional<SheetProtection> protection;
    std::optional<std::vector<DataValidation>> data_validations;
    std::optional<std::vector<CfRule>> conditional_formatting;
};

// The slots as a load starts them for `features`.
SheetRulesSlots new_rules_slots(Features features);

// Runs the requested steps of this group over the sheet's regions. Never fails.
void run_rules_steps(const SheetContext& ctx, SheetRulesSlots& slots);

}  // namespace belvo::turbo
