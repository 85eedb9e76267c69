// The styles part writer (see styles_xml.hpp). Element order, attribute order and which
// attributes are left out are fixed, so the same registry always gives the same bytes. Every
// empty element ends in " />", except the four font flags, which end in "/>".
#include "write/style_engine/styles_xml.hpp"

#include <array>
#include <cstdint>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

// The default indexed colour palette of ECMA-376 (indexes 0-63); 8-15 repeat 0-7.
constexpr std::array<std::string_view, 64> kIndexedColors = {
    "00000000", "00FFFFFF", "00FF0000", "0000FF00", "000000FF", "00FFFF00", "00FF00FF", "0000FFFF",
    "00000000", "00FFFFFF", "00FF0000", "0000FF00", "000000FF", "00FFFF00", "00FF00FF", "0000FFFF",
    "00800000", "00008000", "00000080", "00808000", "00800080", "00008080", "00C0C0C0", "00808080",
    "009999FF", "00993366", "00FFFFCC", "00CCFFFF", "00660066", "00FF8080", "000066CC", "00CCCCFF",
    "00000080", "00FF00FF", "00FFFF00", "0000FFFF", "00800080", "00800000", "00008080", "000000FF",
    "0000CCFF", "00CCFFFF", "00CCFFCC", "00FFFF99", "0099CCFF", "00FF99CC", "00CC99FF", "00FFCC99",
    "003366FF", "0033CCCC", "0099CC00", "00FFCC00", "00FF9900", "00FF6600", "00666699", "00969696",
    "00003366", "00339966", "00003300", "00333300", "00993300", "00993366", "00333399", "00333333",
};

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

constexpr std::string_view kTableStyles =
    "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
    "defaultPivotStyle=\"PivotStyleLight16\" />";

void write_num_fmts(const StyleRegistry& r, std::string& out) {
    const auto& formats = r.custom_num_fmts();
    out.append("<numFmts");
    attr_unsigned(out, "count", formats.size());
    out.push_back('>');
    for (std::size_t p = 0; p < formats.size(); ++p)
        write_num_fmt_xml(static_cast<std::uint32_t>(164 + p), formats[p], out);
    out.append("</numFmts>");
}

template <class T, class Write>
void write_list(std::string& out, std::string_view element, const std::vector<T>& items,
                Write write) {
    append(out, '<', element);
    attr_unsigned(out, "count", items.size());
    out.push_back('>');
    for (const T& item : items)
        write(item, out);
    append(out, "</", element, '>');
}

void xf_ids(const CellXf& xf, std::string& out) {
    attr_signed(out, "numFmtId", xf.num_fmt_id);
    attr_signed(out, "fontId", xf.font_id);
    attr_signed(out, "fillId", xf.fill_id);
    attr_signed(out, "borderId", xf.border_id);
}

void write_cell_style_xfs(const StyleRegistry& r, std::string& out) {
    write_list(out, "cellStyleXfs", r.named_styles(), [](const NamedStyle& s, std::string& o) {
        o.append("<xf");
        xf_ids(s.xf, o);
        if (s.alignment) o.append(" applyAlignment=\"1\"");
        if (s.protection) o.append(" applyProtection=\"1\"");
        if (!s.alignment && !s.protection) {
            o.append(" />");
            return;
        }
        o.push_back('>');
        if (s.alignment) write_alignment_xml(*s.alignment, o);
        if (s.protection) write_protection_xml(s.protection->locked, s.protection->hidden, o);
        o.append("</xf>");
    });
}

void write_cell_xfs(const StyleRegistry& r, std::string& out) {
    const auto& named = r.named_styles();
    write_list(out, "cellXfs", r.cell_xfs(), [&](const CellXf& xf, std::string& o) {
        write_cell_xf_xml(r, xf, named[xf.xf_id < named.size() ? xf.xf_id : 0].xf, o);
    });
}

void write_cell_styles(const StyleRegistry& r, std::string& out) {
    const auto& named = r.named_styles();
    out.append("<cellStyles");
    attr_unsigned(out, "count", named.size());
    out.push_back('>');
    for (std::size_t i = 0; i < named.size(); ++i) {
        out.append("<cellStyle");
        attr(out, "name", named[i].name);
        attr_unsigned(out, "xfId", i);
        if (named[i].builtin_id) attr_signed(out, "builtinId", *named[i].builtin_id);
        attr_signed(out, "hidden", named[i].hidden ? 1 : 0);
        out.append(" />");
    }
    out.append("</cellStyles>");
}

void write_dxf(const DxfSpec& dxf, std::string& out) {
    out.append("<dxf>");
    if (dxf.font) write_font_xml(*dxf.font, out);
    if (dxf.num_fmt) {
        out.append("<numFmt");
        attr_signed(out, "numFmtId", dxf.num_fmt_id);
        attr(out, "formatCode", *dxf.num_fmt);
        out.append(" />");
    }
    if (dxf.fill) write_fill_xml(*dxf.fill, out);
    if (dxf.alignment) write_alignment_xml(*dxf.alignment, out);
    if (dxf.border) write_border_xml(*dxf.border, out);
    if (dxf.protection) write_protection_xml(dxf.protection->locked, dxf.protection->hidden, out);
    out.append("</dxf>");
}

void write_indexed_colors(std::string& out) {
    out.append("<colors><indexedColors>");
    for (std::string_view rgb : kIndexedColors) {
        out.append("<rgbColor");
        attr(out, "rgb", rgb);
        out.append(" />");
    }
    out.append("</indexedColors></colors>");
}

void write_border_side(const std::optional<BorderSideSpec>& side, std::string_view element,
                       std::string& out) {
    if (!side) return;
    append(out, '<', element);
    if (side->style) attr(out, "style", *side->style);
    if (!side->color) {
        out.append(" />");
        return;
    }
    out.push_back('>');
    write_color_xml(*side->color, "color", out);
    append(out, "</", element, '>');
}

}  // namespace

std::string write_styles_xml(const StyleRegistry& registry) {
    std::string out;
    out.reserve(16 * 1024);
    belvo::append(out, kDeclaration, "<styleSheet xmlns=\"", package::xmlns::kSpreadsheetMain,
                  "\">");
    write_num_fmts(registry, out);
    write_list(out, "fonts", registry.fonts(), write_font_xml);
    write_list(out, "fills", registry.fills(), write_fill_xml);
    write_list(out, "borders", registry.borders(), write_border_xml);
    write_cell_style_xfs(registry, out);
    write_cell_xfs(registry, out);
    write_cell_styles(registry, out);
    if (!registry.dxfs().empty()) write_list(out, "dxfs", registry.dxfs(), write_dxf);
    out.append(kTableStyles);
    write_indexed_colors(out);
    out.append("</styleSheet>");
    return out;
}

void write_num_fmt_xml(std::uint32_t id, std::string_view code, std::string& out) {
    out.append("<numFmt");
    attr_signed(out, "numFmtId", id);
    attr(out, "formatCode", code);
    out.append(" />");
}

void write_cell_xf_xml(const StyleRegistry& r, const CellXf& xf, const CellXf& base,
                       std::string& out) {
    out.append("<xf");
    xf_ids(xf, out);
    if (xf.num_fmt_id != base.num_fmt_id) out.append(" applyNumberFormat=\"1\"");
    if (xf.font_id != base.font_id) out.append(" applyFont=\"1\"");
    if (xf.fill_id != base.fill_id) out.append(" applyFill=\"1\"");
    if (xf.border_id != base.border_id) out.append(" applyBorder=\"1\"");
    if (xf.alignment_id != 0) out.append(" applyAlignment=\"1\"");
    if (xf.protection_id != 0) out.append(" applyProtection=\"1\"");
    attr_signed(out, "pivotButton", xf.pivot_button);
    attr_signed(out, "quotePrefix", xf.quote_prefix);
    attr_signed(out, "xfId", xf.xf_id);
    if (xf.alignment_id == 0 && xf.protection_id == 0) {
        out.append(" />");
        return;
    }
    out.push_back('>');
    if (xf.alignment_id != 0) {
        ensure(xf.alignment_id < r.alignments().size(), "cell format alignment out of range");
        write_alignment_xml(r.alignments()[xf.alignment_id], out);
    }
    if (xf.protection_id != 0) {
        ensure(xf.protection_id < r.protections().size(), "cell format protection out of range");
        const ProtectionSpec& p = r.protections()[xf.protection_id];
        write_protection_xml(p.locked, p.hidden, out);
    }
    out.append("</xf>");
}

void write_font_xml(const FontSpec& font, std::string& out) {
    out.append("<font>");
    if (font.name) val_element(out, "name", *font.name, EmptyTag::Spaced);
    if (font.family) val_signed(out, "family", *font.family, EmptyTag::Spaced);
    if (font.charset) val_signed(out, "charset", *font.charset, EmptyTag::Spaced);
    if (font.b == true) out.append("<b val=\"1\" />");
    if (font.i == true) out.append("<i val=\"1\" />");
    if (font.strike) out.append(*font.strike ? "<strike val=\"1\" />" : "<strike val=\"0\" />");
    if (font.outline == true) out.append("<outline/>");
    if (font.shadow == true) out.append("<shadow/>");
    if (font.condense == true) out.append("<condense/>");
    if (font.extend == true) out.append("<extend/>");
    if (font.color) write_color_xml(*font.color, "color", out);
    if (font.sz) val_number(out, "sz", *font.sz, EmptyTag::Spaced);
    if (font.u) val_element(out, "u", *font.u, EmptyTag::Spaced);
    if (font.vert_align) val_element(out, "vertAlign", *font.vert_align, EmptyTag::Spaced);
    if (font.scheme) val_element(out, "scheme", *font.scheme, EmptyTag::Spaced);
    out.append("</font>");
}

void write_fill_xml(const FillSpec& fill, std::string& out) {
    out.append("<fill>");
    if (const auto* pattern = std::get_if<PatternFill>(&fill)) {
        out.append("<patternFill");
        if (pattern->pattern_type) attr(out, "patternType", *pattern->pattern_type);
        if (!pattern->fg_color && !pattern->bg_color) {
            out.append(" />");
        } else {
            out.push_back('>');
            if (pattern->fg_color) write_color_xml(*pattern->fg_color, "fgColor", out);
            if (pattern->bg_color) write_color_xml(*pattern->bg_color, "bgColor", out);
            out.append("</patternFill>");
        }
    } else {
        const auto& gradient = std::get<GradientFill>(fill);
        out.append("<gradientFill");
        if (const auto* linear = std::get_if<LinearGradient>(&gradient.gradient_type)) {
            out.append(" type=\"linear\"");
            if (linear->degree != 0.0) attr_integral(out, "degree", linear->degree);
        } else {
            const auto& path = std::get<PathGradient>(gradient.gradient_type);
            out.append(" type=\"path\"");
            if (path.left != 0.0) attr_integral(out, "left", path.left);
            if (path.right != 0.0) attr_integral(out, "right", path.right);
            if (path.top != 0.0) attr_integral(out, "top", path.top);
            if (path.bottom != 0.0) attr_integral(out, "bottom", path.bottom);
        }
        out.push_back('>');
        for (const GradientStop& stop : gradient.stops) {
            out.append("<stop");
            attr_integral(out, "position", stop.position);
            out.push_back('>');
            write_color_xml(stop.color, "color", out);
            out.append("</stop>");
        }
        out.append("</gradientFill>");
    }
    out.append("</fill>");
}

void write_border_xml(const BorderSpec& border, std::string& out) {
    out.append("<border");
    if (border.diagonal_up) out.append(" diagonalUp=\"1\"");
    if (border.diagonal_down) out.append(" diagonalDown=\"1\"");
    if (!border.outline) out.append(" outline=\"0\"");
    if (!border.left && !border.right && !border.top && !border.bottom && !border.diagonal) {
        out.append(" />");
        return;
    }
    out.push_back('>');
    write_border_side(border.left, "left", out);
    write_border_side(border.right, "right", out);
    write_border_side(border.top, "top", out);
    write_border_side(border.bottom, "bottom", out);
    write_border_side(border.diagonal, "diagonal", out);
    out.append("</border>");
}

void write_alignment_xml(const AlignmentSpec& a, std::string& out) {
    out.append("<alignment");
    if (a.horizontal) attr(out, "horizontal", *a.horizontal);
    if (a.vertical) attr(out, "vertical", *a.vertical);
    if (a.text_rotation != 0) attr_signed(out, "textRotation", a.text_rotation);
    if (a.wrap_text == true) out.append(" wrapText=\"1\"");
    if (a.shrink_to_fit == true) out.append(" shrinkToFit=\"1\"");
    if (a.indent != 0) attr_signed(out, "indent", a.indent);
    if (a.relative_indent != 0) attr_signed(out, "relativeIndent", a.relative_indent);
    if (a.justify_last_line == true) out.append(" justifyLastLine=\"1\"");
    if (a.reading_order != 0) attr_signed(out, "readingOrder", a.reading_order);
    out.append(" />");
}

void write_color_xml(const ColorSpec& color, std::string_view element, std::string& out) {
    append(out, '<', element);
    if (const auto* rgb = std::get_if<RgbColor>(&color)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        char digits[8];
        for (int k = 0; k < 8; ++k)
            digits[k] = kHex[(rgb->argb >> (28 - 4 * k)) & 0xF];
        attr(out, "rgb", std::string_view(digits, 8));
    } else if (const auto* theme = std::get_if<ThemeColor>(&color)) {
        attr_unsigned(out, "theme", theme->theme);
        if (theme->tint != 0.0) attr_number(out, "tint", theme->tint);
    } else if (const auto* indexed = std::get_if<IndexedColor>(&color)) {
        attr_unsigned(out, "indexed", indexed->indexed);
    } else {
        out.append(" auto=\"1\"");
    }
    out.append(" />");
}

void write_protection_xml(bool locked, bool hidden, std::string& out) {
    out.append("<protection");
    attr_flag(out, "locked", locked);
    attr_flag(out, "hidden", hidden);
    out.append(" />");
}

}  // namespace belvo::write
