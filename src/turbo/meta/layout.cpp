// Sheet layout from the head of a worksheet part. Top-level start tags without '>' run to
// the end of the head, so a truncated part still gives its attributes; a child tag without
// '>' inside its parent's body is empty.
#include "turbo/meta/layout.hpp"

#include "base/utf8.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The start tag of the first `open` inside `body`, up to its '>' within the body; empty when
// the body has no '>' after it. No result when `open` is not in the body.
std::optional<std::string_view> child_start_tag(std::string_view body, std::string_view open) {
    const std::size_t at = find_open_text(body, 0, open);
    if (at == npos) return std::nullopt;
    const std::size_t gt = package::tag_end(body, at);
    if (gt == npos) return std::string_view();
    return body.substr(at, gt - at);
}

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

std::optional<SheetFormat> parse_sheet_format(std::string_view head) {
    auto e = locate_element(head, "<sheetFormatPr", "</sheetFormatPr>", false, true);
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag;
    return SheetFormat{
        .base_col_width = package::attr_u32(t, "baseColWidth"),
        .default_col_width = package::attr_double(t, "defaultColWidth"),
        .default_row_height = package::attr_double(t, "defaultRowHeight"),
        .custom_height = package::attr_bool(t, "customHeight"),
        .zero_height = package::attr_bool(t, "zeroHeight"),
        .outline_level_row = u8_attr_value(t, "outlineLevelRow"),
        .outline_level_col = u8_attr_value(t, "outlineLevelCol"),
    };
}

std::vector<package::ColumnDimension> parse_columns(std::string_view head) {
    std::vector<package::ColumnDimension> out;
    auto cols = locate_element(head, "<cols", "</cols>", true, true);
    if (!cols) return out;
    const std::size_t start = static_cast<std::size_t>(cols->start_tag.data() - head.data());
    const std::size_t end = package::find_markup_text(head, start, "</cols>");
    const std::string_view body = head.substr(start, end == npos ? npos : end - start);
    std::size_t cursor = 0;
    while (true) {
        const std::size_t at = find_open_text(body, cursor, "<col ");
        if (at == npos) break;
        const std::size_t gt = package::tag_end(body, at);
        const std::string_view t = body.substr(at, gt == npos ? npos : gt - at);
        package::ColumnDimension c;
        c.min = package::attr_u32(t, "min").value_or(1);
        c.max = package::attr_u32(t, "max").value_or(c.min);
        if (c.min <= c.max) {
            c.width = package::attr_double(t, "width");
            c.hidden = package::attr_bool(t, "hidden").value_or(false);
            c.best_fit = package::attr_bool(t, "bestFit").value_or(false);
            c.outline_level = u8_attr_value(t, "outlineLevel").value_or(0);
            c.collapsed = package::attr_bool(t, "collapsed").value_or(false);
            c.style = package::attr_u32(t, "style");
            out.push_back(c);
        }
        if (gt == npos) break;
        cursor = gt + 1;
    }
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

std::optional<package::SheetView> parse_sheet_view(std::string_view head) {
    auto e = locate_element(head, "<sheetView ", "</sheetView>", false, true);
    if (!e) {
        if (package::find_markup_text(head, 0, "<sheetViews") != npos) return package::SheetView{};
        return std::nullopt;
    }
    const std::string_view t = e->start_tag;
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
    if (!e->self_closing)
        if (auto pane = child_start_tag(e->body, "<pane ")) v.pane = parse_pane(*pane);
    return v;
}

}  // namespace

SheetProperties parse_sheet_properties(std::string_view head) {
    SheetProperties p;
    auto e = locate_element(head, "<sheetPr", "</sheetPr>", false, true);
    if (!e) return p;
    p.code_name = package::attr_text(e->start_tag, "codeName");
    if (e->self_closing) return p;
    if (auto color = child_start_tag(e->body, "<tabColor")) p.tab_color = tab_color(*color);
    if (auto setup = child_start_tag(e->body, "<pageSetUpPr"))
        p.fit_to_page = package::attr_bool(*setup, "fitToPage");
    return p;
}

SheetLayout parse_sheet_layout(std::string_view head) {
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
