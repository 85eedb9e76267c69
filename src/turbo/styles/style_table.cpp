// The styles part reader. Each section is the first child of its name of the styleSheet, in
// whatever order they come; its items are its children of their name, each read one level of
// children at a time (meta/attrs.hpp: elements found through the decode floor, a child
// without its close tag running to the end of its section). Values are read by the package's
// attribute readers, which decode them as XML does.
#include "turbo/styles/style_table.hpp"

#include <limits>
#include <unordered_set>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/structural/styles_index.hpp"
#include "turbo/meta/attrs.hpp"
#include "turbo/styles/number_formats.hpp"

namespace belvo::turbo {

namespace {

// An element of the part: its start tag (from its '<') and what it holds.
struct Node {
    // Both views point into the bytes the element was found in, so a node is usable only while the
    // part stays in memory.
    std::string_view start_tag;
    std::string_view content;
};

// `in` must be the very view `e` was found in, since the element's tag and content are cut out of
// it.
Node node_of(std::string_view in, const package::Element& e) {
    return {e.start_tag(in), e.content(in)};
}

// The first child of `in` named `name`.
std::optional<Node> child(std::string_view in, std::string_view name) {
    const auto e = first_child(in, name);
    if (!e) return std::nullopt;
    return node_of(in, *e);
}

// --- Attribute values ---------------------------------------------------------------------

std::optional<std::uint32_t> hex_u32(std::string_view v) {
    // One leading '+' is allowed, so "+FF" reads as 255, while "+" alone, like empty text, gives
    // nothing.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps `n` within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow. The limit is on the value, not the length: "100000000"
        // is refused at its ninth digit, "00000000FF" is 255.
        if (n > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// A flag element: false when missing, true without `val`, else the flag value of `val`.
bool flag_element(std::string_view parent, std::string_view name) {
    auto e = child(parent, name);
    if (!e) return false;
    return package::attr_bool(e->start_tag, "val").value_or(true);
}

// Keeps a missing element apart from one that says false, which `flag_element` merges; a
// differential font needs the difference.
std::optional<bool> optional_flag_element(std::string_view parent, std::string_view name) {
    auto e = child(parent, name);
    if (!e) return std::nullopt;
    return package::attr_bool(e->start_tag, "val").value_or(true);
}

// `u` without `val` is a single underline.
std::optional<std::string> underline_element(std::string_view parent) {
    auto e = child(parent, "u");
    if (!e) return std::nullopt;
    // A written `val` is returned as it stands, so "none" comes back as a value; having a value
    // does not by itself mean underlined.
    return package::attr_text(e->start_tag, "val").value_or("single");
}

// --- Records ------------------------------------------------------------------------------

StyleFont parse_font(std::string_view font) {
    // Starts from the defaults of `StyleFont` and replaces a field only when its value could be
    // read: a `name` without `val` leaves "Calibri", an unreadable `sz` leaves 11.
    StyleFont f;
    if (auto name = child(font, "name"))
        if (auto val = package::attr_text(name->start_tag, "val"))
            f.name = std::move(*val);
    if (auto sz = child(font, "sz"))
        if (auto val = package::attr_float(sz->start_tag, "val")) f.size = *val;
    f.bold = flag_element(font, "b");
    f.italic = flag_element(font, "i");
    f.underline = underline_element(font);
    if (auto color = child(font, "color")) f.color = parse_style_color(color->start_tag);
    return f;
}

// Reads the same children as `parse_font` but fills in no default name or size, so what the part
// leaves out stays empty.
DifferentialFont parse_differential_font(std::string_view font) {
    DifferentialFont f;
    if (auto name = child(font, "name"))
        f.name = package::attr_text(name->start_tag, "val");
    if (auto sz = child(font, "sz")) f.sz = package::attr_float(sz->start_tag, "val");
    f.b = optional_flag_element(font, "b");
    f.i = optional_flag_element(font, "i");
    f.u = underline_element(font);
    if (auto color = child(font, "color")) f.color = parse_style_color(color->start_tag);
    return f;
}

// `gradient_counts`: a fill of `fills` without `patternFill` is a gradient when it has a
// `gradientFill`; a differential fill does not look for one.
StyleFill parse_fill(std::string_view fill, bool gradient_counts) {
    StyleFill f;
    auto pattern = child(fill, "patternFill");
    if (!pattern) {
        // Only the pattern name records the gradient; both colours stay at their defaults.
        if (gradient_counts && child(fill, "gradientFill")) f.pattern = "gradient";
        return f;
    }
    // Without `patternType` the pattern stays "none" even when colours follow, so a fill holding
    // only a `bgColor` gives "none" with `bg` set.
    if (auto type = package::attr_text(pattern->start_tag, "patternType"))
        f.pattern = std::move(*type);
    // The colours are children of `patternFill`, and `child` looks one level down, so the search
    // must start from the pattern's content, not the fill's.
    if (auto fg = child(pattern->content, "fgColor")) f.fg = parse_style_color(fg->start_tag);
    if (auto bg = child(pattern->content, "bgColor")) f.bg = parse_style_color(bg->start_tag);
    return f;
}

BorderSide parse_border_side(std::string_view border, std::string_view side_name) {
    BorderSide side;
    auto e = child(border, side_name);
    if (!e) return side;
    side.style = package::attr_text(e->start_tag, "style");
    // An empty style counts as none, so a style that is set is never empty text. The colour below
    // is read either way.
    if (side.style && side.style->empty()) side.style.reset();
    if (auto color = child(e->content, "color"))
        side.color = parse_style_color(color->start_tag);
    return side;
}

// Takes the whole node because the diagonal and outline flags sit on the border's own start tag
// while the sides are its children.
StyleBorder parse_border(const Node& border) {
    StyleBorder b;
    b.diagonal_up = package::attr_bool(border.start_tag, "diagonalUp").value_or(false);
    b.diagonal_down = package::attr_bool(border.start_tag, "diagonalDown").value_or(false);
    b.outline = package::attr_bool(border.start_tag, "outline").value_or(true);
    b.left = parse_border_side(border.content, "left");
    b.right = parse_border_side(border.content, "right");
    b.top = parse_border_side(border.content, "top");
    b.bottom = parse_border_side(border.content, "bottom");
    b.diagonal = parse_border_side(border.content, "diagonal");
    return b;
}

// Numbers without a readable value become 0, but the flags stay optional so that a caller can tell
// "not written" from false.
StyleAlignment parse_alignment(std::string_view tag) {
    StyleAlignment a;
    a.horizontal = package::attr_text(tag, "horizontal");
    a.vertical = package::attr_text(tag, "vertical");
    a.text_rotation = package::attr_int<std::uint16_t>(tag, "textRotation").value_or(0);
    a.relative_indent = package::attr_int<std::int16_t>(tag, "relativeIndent").value_or(0);
    a.wrap_text = package::attr_bool(tag, "wrapText");
    a.shrink_to_fit = package::attr_bool(tag, "shrinkToFit");
    a.justify_last_line = package::attr_bool(tag, "justifyLastLine");
    a.indent = package::attr_int<std::uint8_t>(tag, "indent").value_or(0);
    a.reading_order = package::attr_int<std::uint8_t>(tag, "readingOrder").value_or(0);
    return a;
}

// The fallbacks equal the defaults of `StyleProtection`, so an element without attributes means
// the same as no element: locked and not hidden.
StyleProtection parse_protection(std::string_view tag) {
    return {package::attr_bool(tag, "locked").value_or(true),
            package::attr_bool(tag, "hidden").value_or(false)};
}

// `num_fmt_id`: as the styles index read it; one beyond the fast path's 16 bits reads as 0.
CellFormat parse_cell_format(const Node& xf, std::uint32_t num_fmt_id) {
    CellFormat f;
    if (auto a = child(xf.content, "alignment")) f.alignment = parse_alignment(a->start_tag);
    if (auto p = child(xf.content, "protection")) f.protection = parse_protection(p->start_tag);
    // A bare cast would wrap a large id onto another format's: 65550 would become 14. Skipping the
    // assignment leaves 0 instead.
    if (num_fmt_id <= std::numeric_limits<std::uint16_t>::max())
        f.num_fmt_id = static_cast<std::uint16_t>(num_fmt_id);
    // The ids are not checked against their lists here; `resolve_cell_xf` deals with one that
    // points beyond its list.
    f.font_id = package::attr_int<std::uint16_t>(xf.start_tag, "fontId").value_or(0);
    f.fill_id = package::attr_int<std::uint16_t>(xf.start_tag, "fillId").value_or(0);
    f.border_id = package::attr_int<std::uint16_t>(xf.start_tag, "borderId").value_or(0);
    f.xf_id = package::attr_int<std::uint16_t>(xf.start_tag, "xfId").value_or(0);
    return f;
}

DifferentialFormat parse_dxf(std::string_view dxf) {
    DifferentialFormat d;
    if (auto font = child(dxf, "font")) d.font = parse_differential_font(font->content);
    if (auto fill = child(dxf, "fill")) d.fill = parse_fill(fill->content, false);
    if (auto border = child(dxf, "border")) d.border = parse_border(*border);
    // Only the code text is kept, not the id; a `numFmt` without `formatCode` leaves `num_fmt`
    // empty.
    if (auto fmt = child(dxf, "numFmt"))
        d.num_fmt = package::attr_text(fmt->start_tag, "formatCode");
    if (auto a = child(dxf, "alignment")) d.alignment = parse_alignment(a->start_tag);
    if (auto p = child(dxf, "protection")) d.protection = parse_protection(p->start_tag);
    return d;
}

// Calls `visit(node)` for each `item` child of the styleSheet's first `section` child; a
// section missing, closing itself or left open has none.
template <class Visit>
void for_each_in_section(const ChildList& sheet, std::string_view section, std::string_view item,
                         Visit&& visit) {
    const auto e = sheet.first(section);
    if (!e || !e->closed || e->self_closing) return;
    const std::string_view body = e->content(sheet.in());
    // The items are found within `body`, so their nodes must be cut from `body` and not from the
    // whole sheet.
    for_each_child(body, item, [&](const package::Element& i) { visit(node_of(body, i)); });
}

// The fast path reads only lists that are closed, as it reads its other sections.
bool reads(const std::optional<package::StylesList>& list) {
    return list && list->closed && !list->self_closing;
}

// Keeps the first style for each xf id, in the part's order, and makes sure that id 0 has one.
void read_cell_styles(const ChildList& sheet, StyleTable& t) {
    std::unordered_set<std::uint16_t> seen;
    for_each_in_section(sheet, "cellStyles", "cellStyle", [&](const Node& e) {
        CellStyle s;
        s.name = package::attr_text(e.start_tag, "name").value_or("");
        // A style without a readable `xfId` counts as one for id 0, so it can take that place and
        // keep "Normal" from being added below.
        s.xf_id = package::attr_int<std::uint16_t>(e.start_tag, "xfId").value_or(0);
        s.builtin_id = package::attr_int<std::uint16_t>(e.start_tag, "builtinId");
        s.hidden = package::attr_bool(e.start_tag, "hidden").value_or(false);
        // `insert` reports true only for a new id: styles with xf ids 0, 3, 3 leave two entries,
        // the second 3 being dropped.
        if (seen.insert(s.xf_id).second) t.cell_styles.push_back(std::move(s));
    });
    if (!seen.contains(0))
        t.cell_styles.insert(t.cell_styles.begin(), CellStyle{"Normal", 0, 0, false});
}

}  // namespace

std::string_view color_kind_name(ColorKind kind) {
    switch (kind) {
        case ColorKind::kNone:
            return "none";
        case ColorKind::kAuto:
            return "auto";
        case ColorKind::kRgb:
            return "rgb";
        case ColorKind::kIndexed:
            return "indexed";
        case ColorKind::kTheme:
            return "theme";
    }
    // Reached only by a value outside the enumerators above, each of which returns.
    internal_failure("colour of unknown kind");
}

// The first attribute present decides the kind, in the order rgb, indexed, theme, auto. An
// unreadable value does not pass the choice on: `rgb="zz"` beside a `theme` still gives an rgb
// colour of 0.
StyleColor parse_style_color(std::string_view tag) {
    if (auto rgb = package::attr_text(tag, "rgb")) {
        std::string text(package::trim_xml_space(*rgb));
        // Six digits get a zero top byte, so "FF0000" becomes "00FF0000"; eight digits keep the
        // top byte they have.
        if (text.size() == 6) text.insert(0, "00");
        return {ColorKind::kRgb, hex_u32(text).value_or(0), 0.0f};
    }
    // Presence is tested on the text and the number read separately, so an index that is not a
    // number gives indexed colour 0 instead of falling through to `theme`.
    if (package::attr_text(tag, "indexed"))
        return {ColorKind::kIndexed, package::attr_u32(tag, "indexed").value_or(0), 0.0f};
    if (package::attr_text(tag, "theme"))
        return {ColorKind::kTheme, package::attr_u32(tag, "theme").value_or(0),
                package::attr_float(tag, "tint").value_or(0.0f)};
    if (package::attr_bool(tag, "auto").value_or(false)) return {ColorKind::kAuto, 1, 0.0f};
    return {};
}

// Number formats and cell formats come from `index`, the other lists from a walk over the part, so
// `index` must have been built from this same `part`. The number formats and cell formats must
// both be complete before the last loop joins them.
StyleTable parse_styles_xml(std::string_view part, const package::StylesIndex& index) {
    StyleTable t;

    if (reads(index.num_fmts)) {
        for (const package::CustomNumberFormat& format : index.custom_formats) {
            // When two formats share an id, the later one overwrites the earlier.
            if (format.id <= std::numeric_limits<std::uint16_t>::max() && format.code)
                t.num_fmts[static_cast<std::uint16_t>(format.id)] = utf8_lossy(*format.code);
        }
    }

    const ChildList sheet(root_children(part));
    for_each_in_section(sheet, "fonts", "font",
                        [&](const Node& e) { t.fonts.push_back(parse_font(e.content)); });
    // One default entry keeps index 0 valid, which `entry_or_first` relies on; fills, borders and
    // cell formats are treated alike.
    if (t.fonts.empty()) t.fonts.emplace_back();

    for_each_in_section(sheet, "fills", "fill",
                        [&](const Node& e) { t.fills.push_back(parse_fill(e.content, true)); });
    if (t.fills.empty()) t.fills.emplace_back();

    for_each_in_section(sheet, "borders", "border",
                        [&](const Node& e) { t.borders.push_back(parse_border(e)); });
    if (t.borders.empty()) t.borders.emplace_back();

    read_cell_styles(sheet, t);

    if (reads(index.cell_xfs)) {
        for (std::size_t i = 0; i < index.cell_xfs->entries.size(); ++i) {
            const std::string_view xf = index.cell_xfs->entries[i].element.of(part);
            // `xf` is already cut down to the element's own bytes, so the element starts at offset
            // 0 and its node is taken from `xf`, not `part`.
            const Node e = node_of(xf, package::element_from(xf, 0));
            // The ids run parallel to the entries: `index` must hold at least one id per entry.
            t.cell_xfs.push_back(parse_cell_format(e, index.xf_num_fmt_ids[i]));
        }
    }
    // Must come before the loop over `cell_xfs` below, so that the default format also gets its
    // code and flag.
    if (t.cell_xfs.empty()) t.cell_xfs.emplace_back();

    // No default is added here: without any `dxf` the list stays empty.
    for_each_in_section(sheet, "dxfs", "dxf",
                        [&](const Node& e) { t.dxfs.push_back(parse_dxf(e.content)); });

    t.xf_number_formats.reserve(t.cell_xfs.size());
    t.xf_is_date.reserve(t.cell_xfs.size());
    for (const CellFormat& xf : t.cell_xfs) {
        std::string code = number_format_code(t.num_fmts, xf.num_fmt_id);
        // A custom code is judged by its text, a built-in one by its id. For an id such as 27
        // without a custom code the text is just "General", which would hide that it shows a date.
        t.xf_is_date.push_back(t.num_fmts.contains(xf.num_fmt_id)
                                   ? format_code_is_date(code)
                                   : builtin_format_is_date(xf.num_fmt_id));
        t.xf_number_formats.push_back(std::move(code));
    }
    return t;
}

namespace {

// Entry `i`, or entry 0 when `i` is beyond the list; the table build keeps every list it
// falls back on non-empty.
template <class T>
const T& entry_or_first(const std::vector<T>& list, std::size_t i, const char* what) {
    ensure(!list.empty(), what);
    // With three entries, index 2 gives the last and index 3 gives entry 0.
    return list[i < list.size() ? i : 0];
}

}  // namespace

ResolvedXf resolve_cell_xf(const StyleTable& t, std::uint32_t index) {
    // Kept apart from `xf`, which falls back to format 0: beyond the list the font, fill and
    // border are still those of format 0, but its number format and date flag are not used.
    const bool in_range = index < t.cell_xfs.size();
    const CellFormat& xf = entry_or_first(t.cell_xfs, index, "style table without cell formats");
    // The two lists are indexed by cell format below, so a table whose lists differ in length has
    // to stop here.
    ensure(
        t.xf_number_formats.size() == t.cell_xfs.size() && t.xf_is_date.size() == t.cell_xfs.size(),
        "style table without one number format per cell format");
    ResolvedXf r;
    r.number_format = in_range ? t.xf_number_formats[index] : "General";
    r.is_date = in_range && t.xf_is_date[index];
    r.font = entry_or_first(t.fonts, xf.font_id, "style table without fonts");
    r.fill = entry_or_first(t.fills, xf.fill_id, "style table without fills");
    r.border = entry_or_first(t.borders, xf.border_id, "style table without borders");
    // The id stays as written even when the border fell back: id 9 in a list of four gives border
    // 0 with `border_id` 9.
    r.border_id = xf.border_id;
    r.alignment = xf.alignment;
    r.locked = xf.protection.locked;
    r.hidden = xf.protection.hidden;
    // Matches on the format's `xf_id`, not on `index`; without a match `name` stays empty.
    for (const CellStyle& s : t.cell_styles) {
        if (s.xf_id == xf.xf_id) {
            r.name = s.name;
            break;
        }
    }
    return r;
}

}  // namespace belvo::turbo
