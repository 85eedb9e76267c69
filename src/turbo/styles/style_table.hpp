// The parsed xl/styles.xml of the fast read path. The reader is a byte-level search over the
// part held in memory: it finds each section by its tag, collects the children by name and
// reads attributes from start tags. It never fails; whatever it cannot find or parse takes a
// fixed default, so even a damaged or empty part yields a table whose lists can be indexed
// (fonts, fills, borders, cell formats and cell styles are never empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/structural/styles_index.hpp"
#include "package/vocab/color.hpp"

namespace belvo::turbo {

using ColorKind = package::ColorKind;
using StyleColor = package::Color;

// The lower-case name Python sees ("none", "auto", "rgb", "indexed", "theme").
std::string_view color_kind_name(ColorKind kind);

// `start_tag`: the bytes after '<' up to '>' of one colour element (color, fgColor, bgColor).
StyleColor parse_style_color(std::string_view start_tag);

struct StyleFont {
    std::string name = "Calibri";
    float size = 11.0f;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> underline;
    StyleColor color;
};

struct StyleFill {
    std::string pattern = "none";
    StyleColor fg;
    StyleColor bg;
};

struct BorderSide {
    std::optional<std::string> style;
    StyleColor color{ColorKind::kNone, 0, 0.0f};
};

struct StyleBorder {
    BorderSide left, right, top, bottom, diagonal;
    bool diagonal_up = false;
    bool diagonal_down = false;
    bool outline = true;
};

struct StyleAlignment {
    std::optional<std::string> horizontal;
    std::optional<std::string> vertical;
    std::uint16_t text_rotation = 0;
    std::int16_t relative_indent = 0;
    std::optional<bool> wrap_text;
    std::optional<bool> shrink_to_fit;
    std::optional<bool> justify_last_line;
    std::uint8_t indent = 0;
    std::uint8_t reading_order = 0;
};

struct StyleProtection {
    bool locked = true;
    bool hidden = false;
};

// One `xf` of `cellXfs`. The apply* attributes are not read: every id is taken as written.
struct CellFormat {
    StyleAlignment alignment;
    StyleProtection protection;
    std::uint16_t num_fmt_id = 0;
    std::uint16_t font_id = 0;
    std::uint16_t fill_id = 0;
    std::uint16_t border_id = 0;
    std::uint16_t xf_id = 0;
};

struct CellStyle {
    std::string name;
    std::uint16_t xf_id = 0;
    std::optional<std::uint16_t> builtin_id;
    bool hidden = false;
};

// The font of a `dxf`: every field only where the part writes it (no defaults).
struct DifferentialFont {
    std::optional<std::string> name;
    std::optional<float> sz;
    std::optional<bool> b;
    std::optional<bool> i;
    std::optional<std::string> u;
    std::optional<StyleColor> color;
};

// One `dxf` of `dxfs`: a part is present when the dxf has a child of that name, even an
// empty one.
struct DifferentialFormat {
    std::optional<DifferentialFont> font;
    std::optional<StyleFill> fill;
    std::optional<StyleBorder> border;
    std::optional<std::string> num_fmt;
    std::optional<StyleAlignment> alignment;
    std::optional<StyleProtection> protection;
};

struct StyleTable {
    std::unordered_map<std::uint16_t, std::string> num_fmts;
    std::vector<StyleFont> fonts;
    std::vector<StyleFill> fills;
    std::vector<StyleBorder> borders;
    std::vector<CellFormat> cell_xfs;
    std::vector<CellStyle> cell_styles;  // always holds an entry with xf_id 0
    std::vector<DifferentialFormat> dxfs;
    // One number-format code and one is-date flag per `cell_xfs` entry, worked out once.
    std::vector<std::string> xf_number_formats;
    std::vector<bool> xf_is_date;
};

// The table of styles part `part`, whose lists `index` indexes. Never fails: markup it does
// not understand leaves defaults. An empty part gives the default table.
StyleTable parse_styles_xml(std::string_view part, const package::StylesIndex& index);

// One cell format with everything it points to copied in.
struct ResolvedXf {
    std::string number_format;
    bool is_date = false;
    StyleFont font;
    StyleFill fill;
    StyleBorder border;
    std::uint16_t border_id = 0;
    StyleAlignment alignment;
    bool locked = true;
    bool hidden = false;
    std::optional<std::string> name;  // the cell style whose xf_id matches
};

// An index beyond `cell_xfs` resolves as cell format 0 with "General" and not a date; a font,
// fill or border id beyond its list takes entry 0.
ResolvedXf resolve_cell_xf(const StyleTable& table, std::uint32_t index);

}  // namespace belvo::turbo
