// The turbo load's sheet properties, format, columns, view and page layout steps.
#include "turbo/meta/sheet_layout.hpp"

namespace belvo::turbo {

SheetLayoutSlots new_layout_slots(Features features) {
    SheetLayoutSlots slots;
    if (features.has(Features::kSheetMeta)) slots.column_dimensions.emplace();
    return slots;
}

void run_layout_steps(const SheetContext& ctx, SheetLayoutSlots& slots) {
    const bool meta = ctx.features.has(Features::kSheetMeta);
    const bool page = ctx.features.has(Features::kPageSetup);
    if (meta) {
        SheetLayout layout = parse_sheet_layout(*ctx.head);
        slots.sheet_properties = std::move(layout.properties);
        slots.sheet_format = layout.sheet_format.value_or(package::new_sheet_format());
        slots.column_dimensions = std::move(layout.column_dimensions);
        slots.sheet_view = std::move(layout.sheet_view).value_or(package::SheetView{});
    }
    if (!page) return;
    slots.page_setup = parse_page_setup(*ctx.tail).value_or(PageSetup{});
    slots.page_setup->fit_to_page =
        meta ? slots.sheet_properties->fit_to_page : parse_sheet_properties(*ctx.head).fit_to_page;
    slots.page_margins = parse_page_margins(*ctx.tail).value_or(PageMargins{});
    slots.print_options = parse_print_options(*ctx.tail).value_or(PrintOptions{});
    slots.header_footer = parse_header_footer(*ctx.tail).value_or(HeaderFooter{});
}

}  // namespace belvo::turbo
