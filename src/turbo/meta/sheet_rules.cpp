#include "turbo/meta/sheet_rules.hpp"

namespace belvo::turbo {

SheetRulesSlots new_rules_slots(Features) {
    return {};
}

void run_rules_steps(const SheetContext&, SheetRulesSlots&) {}

}  // namespace belvo::turbo
