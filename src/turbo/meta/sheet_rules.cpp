// The turbo load's auto-filter, protection, data-validation and conditional-format steps.
#include "turbo/meta/sheet_rules.hpp"

namespace belvo::turbo {

SheetRulesSlots new_rules_slots(Features features) {
    SheetRulesSlots slots;
    if (features.has(Features::kValidations)) slots.data_validations.emplace();
    if (features.has(Features::kCondFormat)) slots.conditional_formatting.emplace();
    return slots;
}

void run_rules_steps(const SheetContext& ctx, SheetRulesSlots& slots) {
    if (ctx.features.has(Features::kSheetMeta)) {
        slots.auto_filter = parse_auto_filter(*ctx.tail);
        slots.protection = parse_sheet_protection(*ctx.tail).value_or(SheetProtection{});
    }
    if (ctx.features.has(Features::kValidations))
        slots.data_validations = parse_data_validations(*ctx.tail);
    if (ctx.features.has(Features::kCondFormat))
        slots.conditional_formatting = parse_conditional_formatting(*ctx.tail);
}

}  // namespace belvo::turbo
