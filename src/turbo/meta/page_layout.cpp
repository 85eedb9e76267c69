// Page layout from the tail of a worksheet part. Each reader examines only the first
// occurrence of its element's name, as the schema places one of each after the cell data.
#include "turbo/meta/page_layout.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::optional<LocatedElement> element(std::string_view tail, std::string_view open,
                                      std::string_view close) {
    return locate_element(tail, open, close, true);
}

}  // namespace

std::optional<PageSetup> parse_page_setup(std::string_view tail) {
    auto e = element(tail, "<pageSetup", "</pageSetup>");
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag;
    PageSetup p;
    p.orientation = package::attr_text(t, "orientation");
    p.paper_size = package::attr_u32(t, "paperSize");
    p.scale = package::attr_u32(t, "scale");
    p.fit_to_width = package::attr_u32(t, "fitToWidth");
    p.fit_to_height = package::attr_u32(t, "fitToHeight");
    p.first_page_number = package::attr_u32(t, "firstPageNumber");
    p.page_order = package::attr_text(t, "pageOrder");
    p.black_and_white = package::attr_bool(t, "blackAndWhite");
    p.draft = package::attr_bool(t, "draft");
    return p;
}

std::optional<PageMargins> parse_page_margins(std::string_view tail) {
    auto e = element(tail, "<pageMargins", "</pageMargins>");
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag;
    PageMargins m;
    m.left = package::attr_double(t, "left").value_or(m.left);
    m.right = package::attr_double(t, "right").value_or(m.right);
    m.top = package::attr_double(t, "top").value_or(m.top);
    m.bottom = package::attr_double(t, "bottom").value_or(m.bottom);
    m.header = package::attr_double(t, "header").value_or(m.header);
    m.footer = package::attr_double(t, "footer").value_or(m.footer);
    return m;
}

std::optional<PrintOptions> parse_print_options(std::string_view tail) {
    auto e = element(tail, "<printOptions", "</printOptions>");
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag;
    return PrintOptions{
        .horizontal_centered = package::attr_bool(t, "horizontalCentered"),
        .vertical_centered = package::attr_bool(t, "verticalCentered"),
        .headings = package::attr_bool(t, "headings"),
        .grid_lines = package::attr_bool(t, "gridLines"),
        .grid_lines_set = package::attr_bool(t, "gridLinesSet"),
    };
}

std::optional<HeaderFooter> parse_header_footer(std::string_view tail) {
    auto e = element(tail, "<headerFooter", "</headerFooter>");
    if (!e) return std::nullopt;
    const std::string_view t = e->start_tag;
    HeaderFooter h;
    h.different_odd_even = package::attr_bool(t, "differentOddEven");
    h.different_first = package::attr_bool(t, "differentFirst");
    h.scale_with_doc = package::attr_bool(t, "scaleWithDoc");
    h.align_with_margins = package::attr_bool(t, "alignWithMargins");
    if (e->self_closing) return h;
    const std::string_view body = e->body;
    h.odd_header = package::element_text(body, "oddHeader");
    h.odd_footer = package::element_text(body, "oddFooter");
    h.even_header = package::element_text(body, "evenHeader");
    h.even_footer = package::element_text(body, "evenFooter");
    h.first_header = package::element_text(body, "firstHeader");
    h.first_footer = package::element_text(body, "firstFooter");
    return h;
}

std::string_view sheet_own_tail(std::string_view tail, std::string& storage) {
    constexpr std::string_view kOpen = "<customSheetViews";
    constexpr std::string_view kClose = "</customSheetViews>";
    std::size_t at = package::find_markup_text(tail, 0, kOpen);
    if (at == npos) return tail;
    storage.clear();
    std::size_t kept_from = 0;
    while (at != npos) {
        const std::size_t next = at + kOpen.size();
        if (next < tail.size() && !package::ends_tag_name(tail, next)) {
            at = package::find_markup_text(tail, next, kOpen);  // a longer name: not a custom view
            continue;
        }
        storage.append(tail.substr(kept_from, at - kept_from));
        const std::size_t gt = package::tag_end(tail, next);
        std::size_t end = npos;
        if (gt != npos && tail[gt - 1] == '/') {
            end = gt + 1;
        } else if (gt != npos) {
            end = package::find_markup_text(tail, gt + 1, kClose);
            if (end != npos) end += kClose.size();
        }
        if (end == npos) return storage;
        kept_from = end;
        at = package::find_markup_text(tail, end, kOpen);
    }
    storage.append(tail.substr(kept_from));
    return storage;
}

}  // namespace belvo::turbo
