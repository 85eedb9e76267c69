#include "turbo/meta/sheet_layout.hpp"

namespace belvo::turbo {

SheetLayoutSlots new_layout_slots(Features) {
    return {};
}

void run_layout_steps(const SheetContext&, SheetLayoutSlots&) {}

}  // namespace belvo::turbo
