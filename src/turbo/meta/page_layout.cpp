// Page layout from the tail of a worksheet part. Each reader takes the first child of its
// element's name, as the schema places one of each after the cell data; the print settings
// a custom view holds inside <customSheetViews> are never the sheet's children.
#include "turbo/meta/page_layout.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

std::optional<PageSetup> parse_page_setup(const ChildList& tail) {
    const auto t = tail.first_start_tag("pageSetup");
    if (!t) return std::nullopt;
    PageSetup p;
    p.orientation = package::attr_text(*t, "orientation");
    p.paper_size = package::attr_u32(*t, "paperSize");
    p.scale = package::attr_u32(*t, "scale");
    p.fit_to_width = package::attr_u32(*t, "fitToWidth");
    p.fit_to_height = package::attr_u32(*t, "fitToHeight");
    p.first_page_number = package::attr_u32(*t, "firstPageNumber");
    p.page_order = package::attr_text(*t, "pageOrder");
    p.black_and_white = package::attr_bool(*t, "blackAndWhite");
    p.draft = package::attr_bool(*t, "draft");
    return p;
}

std::optional<PageMargins> parse_page_margins(const ChildList& tail) {
    const auto t = tail.first_start_tag("pageMargins");
    if (!t) return std::nullopt;
    PageMargins m;
    m.left = package::attr_double(*t, "left").value_or(m.left);
    m.right = package::attr_double(*t, "right").value_or(m.right);
    m.top = package::attr_double(*t, "top").value_or(m.top);
    m.bottom = package::attr_double(*t, "bottom").value_or(m.bottom);
    m.header = package::attr_double(*t, "header").value_or(m.header);
    m.footer = package::attr_double(*t, "footer").value_or(m.footer);
    return m;
}

std::optional<PrintOptions> parse_print_options(const ChildList& tail) {
    const auto t = tail.first_start_tag("printOptions");
    if (!t) return std::nullopt;
    return PrintOptions{
        .horizontal_centered = package::attr_bool(*t, "horizontalCentered"),
        .vertical_centered = package::attr_bool(*t, "verticalCentered"),
        .headings = package::attr_bool(*t, "headings"),
        .grid_lines = package::attr_bool(*t, "gridLines"),
        .grid_lines_set = package::attr_bool(*t, "gridLinesSet"),
    };
}

std::optional<HeaderFooter> parse_header_footer(const ChildList& tail) {
    const auto e = tail.first("headerFooter");
    if (!e || e->gt == package::Element::npos) return std::nullopt;
    const std::string_view t = e->start_tag(tail.in());
    HeaderFooter h;
    h.different_odd_even = package::attr_bool(t, "differentOddEven");
    h.different_first = package::attr_bool(t, "differentFirst");
    h.scale_with_doc = package::attr_bool(t, "scaleWithDoc");
    h.align_with_margins = package::attr_bool(t, "alignWithMargins");
    const ChildList body(e->content(tail.in()));
    h.odd_header = body.first_text("oddHeader");
    h.odd_footer = body.first_text("oddFooter");
    h.even_header = body.first_text("evenHeader");
    h.even_footer = body.first_text("evenFooter");
    h.first_header = body.first_text("firstHeader");
    h.first_footer = body.first_text("firstFooter");
    return h;
}

}  // namespace belvo::turbo
