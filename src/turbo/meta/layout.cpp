// Sheet layout from the head of a worksheet part, read one level of children at a time. A
// start tag without '>' runs to the end of the range that holds it, so a truncated part still
// gives its attributes.
#include "turbo/meta/layout.hpp"

#include "base/utf8.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

std::optional<std::string> tab_color(std::string_view tag) {
    if (auto rgb = package::attr_text(tag, "rgb")) return rgb;
    if (auto theme = package::attr_text(tag, "theme")) return "theme:" + *theme;
    if (auto indexed = package::attr_text(tag, "indexed")) return "indexed:" + *indexed;
    return std::nullopt;
}

std::optional<CellCoord> cell_attr(std::string_view tag, std::string_view name) {
    const auto text = package::attr_text(tag, name);
    if (!text) return std::nullopt;
    const CellRange r = package::parse_ref_range(*text);
    return CellCoord{r.first_row, r.first_col};
}

std::optional<SheetFormat> parse_sheet_format(const ChildList& head) {
    const auto e = head.first("sheetFormatPr");
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag(head.in());
    return SheetFormat{
        .base_col_width = package::attr_u32(t, "baseColWidth"),
        .default_col_width = package::attr_double(t, "defaultColWidth"),
        .default_row_height = package::attr_double(t, "defaultRowHeight"),
        .custom_height = package::attr_bool(t, "customHeight"),
        .zero_height = package::attr_bool(t, "zeroHeight"),
        .outline_level_row = package::attr_int<std::uint8_t>(t, "outlineLevelRow"),
        .outline_level_col = package::attr_int<std::uint8_t>(t, "outlineLevelCol"),
    };
}

std::vector<package::ColumnDimension> parse_columns(const ChildList& head) {
    std::vector<package::ColumnDimension> out;
    const std::string_view body = head.first_content("cols");
    for_each_child(body, "col", [&](const package::Element& col) {
        const std::string_view t = col.start_tag(body);
        package::ColumnDimension c;
        c.min = package::attr_u32(t, "min").value_or(1);
        c.max = package::attr_u32(t, "max").value_or(c.min);
        if (c.min > c.max) return;
        c.width = package::attr_double(t, "width");
        c.hidden = package::attr_bool(t, "hidden").value_or(false);
        c.best_fit = package::attr_bool(t, "bestFit").value_or(false);
        c.outline_level = package::attr_int<std::uint8_t>(t, "outlineLevel").value_or(0);
        c.collapsed = package::attr_bool(t, "collapsed").value_or(false);
        c.style = package::attr_u32(t, "style");
        out.push_back(c);
    });
    return out;
}

package::Pane parse_pane(std::string_view t) {
    package::Pane p;
    p.x_split = package::attr_double(t, "xSplit");
    p.y_split = package::attr_double(t, "ySplit");
    p.top_left_cell = cell_attr(t, "topLeftCell");
    const auto active = package::attr_text(t, "activePane");
    p.active_pane = (active ? package::pane_name_from_text(*active) : std::nullopt)
                        .value_or(package::PaneName::BottomRight);
    const auto state = package::attr_text(t, "state");
    p.state = (state ? package::pane_state_from_text(*state) : std::nullopt)
                  .value_or(package::PaneState::Split);
    return p;
}

std::optional<package::SheetView> parse_sheet_view(const ChildList& head) {
    const auto views = head.first("sheetViews");
    if (!views) return std::nullopt;
    const std::string_view list = views->content(head.in());
    const auto e = first_child(list, "sheetView");
    if (!e) return package::SheetView{};
    const std::string_view t = e->start_tag(list);
    package::SheetView v;
    v.show_grid_lines = package::attr_bool(t, "showGridLines");
    v.zoom_scale = package::attr_u32(t, "zoomScale");
    v.tab_selected = package::attr_bool(t, "tabSelected");
    v.top_left_cell = cell_attr(t, "topLeftCell");
    v.workbook_view_id = package::attr_u32(t, "workbookViewId").value_or(0);
    v.show_formulas = package::attr_bool(t, "showFormulas");
    v.show_row_col_headers = package::attr_bool(t, "showRowColHeaders");
    v.show_zeros = package::attr_bool(t, "showZeros");
    v.right_to_left = package::attr_bool(t, "rightToLeft");
    const std::string_view body = e->content(list);
    if (const auto pane = first_child(body, "pane")) v.pane = parse_pane(pane->start_tag(body));
    return v;
}

}  // namespace

SheetProperties parse_sheet_properties(const ChildList& head) {
    SheetProperties p;
    const auto e = head.first("sheetPr");
    if (!e) return p;
    p.code_name = package::attr_text(e->start_tag(head.in()), "codeName");
    const std::string_view body = e->content(head.in());
    if (const auto color = first_child(body, "tabColor"))
        p.tab_color = tab_color(color->start_tag(body));
    if (const auto setup = first_child(body, "pageSetUpPr"))
        p.fit_to_page = package::attr_bool(setup->start_tag(body), "fitToPage");
    return p;
}

SheetLayout parse_sheet_layout(const ChildList& head) {
    return SheetLayout{
        .properties = parse_sheet_properties(head),
        .sheet_format = parse_sheet_format(head),
        .column_dimensions = parse_columns(head),
        .sheet_view = parse_sheet_view(head),
    };
}

std::optional<CellCoord> frozen_top_left(const package::SheetView& view) {
    if (!view.pane || view.pane->state == package::PaneState::Split) return std::nullopt;
    return view.pane->top_left_cell;
}

}  // namespace belvo::turbo
