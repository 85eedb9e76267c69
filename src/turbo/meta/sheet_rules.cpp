// The turbo load's auto-filter, protection, data-validation and conditional-format steps.
#include "turbo/meta/sheet_rules.hpp"

#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

SheetRulesSlots new_rules_slots(Features features) {
    SheetRulesSlots slots;
    if (features.has(Features::kValidations)) slots.data_validations.emplace();
    if (features.has(Features::kCondFormat)) slots.conditional_formatting.emplace();
    return slots;
}

std::optional<AutoFilter> sheet_auto_filter(std::string_view tail) {
    const auto views = locate_element(tail, "<customSheetViews", "</customSheetViews>", true);
    if (!views) return parse_auto_filter(tail);
    // The custom views are cut out: the sheet's filter is looked for before them, then after.
    const std::size_t start = static_cast<std::size_t>(views->start_tag.data() - tail.data());
    const std::size_t body_end =
        views->self_closing
            ? start + views->start_tag.size()
            : static_cast<std::size_t>(views->body.data() + views->body.size() - tail.data());
    const std::size_t close = package::tag_end(tail, body_end);
    if (auto before = parse_auto_filter(tail.substr(0, start))) return before;
    if (close == std::string_view::npos) return std::nullopt;
    return parse_auto_filter(tail.substr(close + 1));
}

void run_rules_steps(const SheetContext& ctx, SheetRulesSlots& slots) {
    if (ctx.features.has(Features::kSheetMeta)) {
        slots.auto_filter = sheet_auto_filter(ctx.tail);
        slots.protection = parse_sheet_protection(ctx.tail).value_or(SheetProtection{});
    }
    if (ctx.features.has(Features::kValidations))
        slots.data_validations = parse_data_validations(ctx.tail);
    if (ctx.features.has(Features::kCondFormat))
        slots.conditional_formatting = parse_conditional_formatting(ctx.tail);
}

}  // namespace belvo::turbo
