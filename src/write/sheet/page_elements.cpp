// The worksheet's protection, print and page elements that follow sheetData.
#include "write/sheet/page_elements.hpp"

#include <optional>
#include <string_view>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "write/sheet/range_elements.hpp"
#include "write/sheet/rule_elements.hpp"
#include "write/sheet/satellite_xml.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDefaultMargins =
    "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" "
    "footer=\"0.5\"/>";

void text_element_if(std::string& out, std::string_view name,
                     const std::optional<std::string>& text) {
    if (text && !text->empty()) cell_text_element(out, name, *text);
}

void breaks(std::string& out, std::string_view name, std::span<const std::uint32_t> ids,
            std::uint32_t max) {
    if (ids.empty()) return;
    out.push_back('<');
    out.append(name);
    attr_unsigned(out, "count", ids.size());
    attr_unsigned(out, "manualBreakCount", ids.size());
    out.push_back('>');
    for (std::uint32_t id : ids) {
        out.append("<brk");
        attr_unsigned(out, "id", id);
        attr_unsigned(out, "max", max);
        out.append(" man=\"1\"/>");
    }
    append(out, "</", name, '>');
}

}  // namespace

void write_sheet_protection(std::string& out, const package::SheetProtection& p) {
    out.append("<sheetProtection");
    attr_if(out, "password", p.password);
    attr_flag(out, "sheet", p.sheet);
    attr_flag(out, "objects", p.objects);
    attr_flag(out, "scenarios", p.scenarios);
    attr_flag(out, "formatCells", p.format_cells);
    attr_flag(out, "formatColumns", p.format_columns);
    attr_flag(out, "formatRows", p.format_rows);
    attr_flag(out, "insertColumns", p.insert_columns);
    attr_flag(out, "insertRows", p.insert_rows);
    attr_flag(out, "insertHyperlinks", p.insert_hyperlinks);
    attr_flag(out, "deleteColumns", p.delete_columns);
    attr_flag(out, "deleteRows", p.delete_rows);
    attr_flag(out, "selectLockedCells", p.select_locked_cells);
    attr_flag(out, "sort", p.sort);
    attr_flag(out, "autoFilter", p.auto_filter);
    attr_flag(out, "pivotTables", p.pivot_tables);
    attr_flag(out, "selectUnlockedCells", p.select_unlocked_cells);
    out.append("/>");
}

void write_print_options(std::string& out, const package::PrintOptions& o) {
    std::string attrs;
    auto on = [&](std::string_view name, const std::optional<bool>& value) {
        if (value.value_or(false)) attr_flag(attrs, name, true);
    };
    on("horizontalCentered", o.horizontal_centered);
    on("verticalCentered", o.vertical_centered);
    on("headings", o.headings);
    on("gridLines", o.grid_lines);
    on("gridLinesSet", o.grid_lines_set);
    if (attrs.empty()) return;
    append(out, "<printOptions", attrs, "/>");
}

void write_page_margins(std::string& out, const package::PageMargins& m) {
    const std::pair<std::string_view, double> sides[] = {
        {"left", m.left},     {"right", m.right},   {"top", m.top},
        {"bottom", m.bottom}, {"header", m.header}, {"footer", m.footer}};
    out.append("<pageMargins");
    for (const auto& [name, value] : sides)
        attr_number(out, name, value);
    out.append("/>");
}

void write_default_page_margins(std::string& out) {
    out.append(kDefaultMargins);
}

void write_page_setup(std::string& out, const package::PageSetup& s) {
    std::string attrs;
    attr_unsigned_if(attrs, "paperSize", s.paper_size);
    attr_unsigned_if(attrs, "scale", s.scale);
    attr_unsigned_if(attrs, "firstPageNumber", s.first_page_number);
    attr_unsigned_if(attrs, "fitToWidth", s.fit_to_width);
    attr_unsigned_if(attrs, "fitToHeight", s.fit_to_height);
    attr_if(attrs, "pageOrder", s.page_order);
    attr_if(attrs, "orientation", s.orientation);
    attr_flag_if(attrs, "blackAndWhite", s.black_and_white);
    attr_flag_if(attrs, "draft", s.draft);
    if (s.first_page_number) attr_flag(attrs, "useFirstPageNumber", true);
    if (attrs.empty()) return;
    append(out, "<pageSetup", attrs, "/>");
}

void write_header_footer(std::string& out, const package::HeaderFooter& h) {
    std::string attrs, body;
    attr_flag_if(attrs, "differentOddEven", h.different_odd_even);
    attr_flag_if(attrs, "differentFirst", h.different_first);
    attr_flag_if(attrs, "scaleWithDoc", h.scale_with_doc);
    attr_flag_if(attrs, "alignWithMargins", h.align_with_margins);
    text_element_if(body, "oddHeader", h.odd_header);
    text_element_if(body, "oddFooter", h.odd_footer);
    text_element_if(body, "evenHeader", h.even_header);
    text_element_if(body, "evenFooter", h.even_footer);
    text_element_if(body, "firstHeader", h.first_header);
    text_element_if(body, "firstFooter", h.first_footer);
    if (attrs.empty() && body.empty()) return;
    append(out, "<headerFooter", attrs, '>', body, "</headerFooter>");
}

void write_sheet_breaks(std::string& out, std::span<const std::uint32_t> row_breaks,
                        std::span<const std::uint32_t> col_breaks) {
    breaks(out, "rowBreaks", row_breaks, kMaxCols - 1);
    breaks(out, "colBreaks", col_breaks, kMaxRows - 1);
}

void write_sheet_elements(std::string& out, const SheetSpec& sheet) {
    if (sheet.protection) write_sheet_protection(out, *sheet.protection);
    write_scenarios_xml(out, sheet.scenarios);
    if (sheet.auto_filter) write_auto_filter(out, *sheet.auto_filter);
    write_merge_cells(out, sheet.merges);
    write_conditional_formatting(out, sheet.conditional_formats);
    write_data_validations(out, sheet.data_validations);
    write_hyperlinks(out, sheet.hyperlinks);
    if (sheet.print_options) write_print_options(out, *sheet.print_options);
    if (sheet.page_margins)
        write_page_margins(out, *sheet.page_margins);
    else
        write_default_page_margins(out);
    if (sheet.page_setup) write_page_setup(out, *sheet.page_setup);
    if (sheet.header_footer) write_header_footer(out, *sheet.header_footer);
    write_sheet_breaks(out, sheet.row_breaks, sheet.col_breaks);
}

}  // namespace belvo::write
