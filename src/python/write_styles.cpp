// Style dictionaries. Every alias present is converted, the first present wins, and a None
// value is a value (handed to its reader, which refuses it). The converted record is checked
// by the writer's style rules before it is stored anywhere.
#include "python/write_styles.hpp"

#include <algorithm>
#include <string>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_formulas.hpp"
#include "python/write_input.hpp"
#include "python/write_values.hpp"
#include "write/model/style_rules.hpp"

namespace belvo::py {

namespace {

using write::StyleSpec;

PyResult<std::optional<std::int32_t>> i32_of(PyObject* dict,
                                              std::initializer_list<const char*> keys) {
    return aliased<std::int32_t>(dict, keys, to_i32);
}
PyResult<std::optional<double>> f64_of(PyObject* dict, std::initializer_list<const char*> keys) {
    return aliased<double>(dict, keys, to_f64);
}
PyResult<std::optional<write::ColorSpec>> color_of(PyObject* dict,
                                                   std::initializer_list<const char*> keys) {
    return aliased<write::ColorSpec>(dict, keys, parse_color_value);
}

constexpr std::string_view kFontKeys[] = {"name",       "bold",    "b",      "italic",  "i",
                                          "underline",  "u",       "strike", "outline", "shadow",
                                          "condense",   "extend",  "family", "scheme",  "vertAlign",
                                          "vert_align", "charset", "sz",     "size",    "color"};

PyResult<write::FontSpec> parse_font_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("font must be a dict");
    BELVO_CHECK(warn_unknown_keys(d, {kFontKeys}, "a font"));
    write::FontSpec f;
    f.name = BELVO_TRY(text_of(d, {"name"}));
    f.b = BELVO_TRY(bool_of(d, {"bold", "b"}));
    f.i = BELVO_TRY(bool_of(d, {"italic", "i"}));
    f.u = BELVO_TRY(text_of(d, {"underline", "u"}));
    f.strike = BELVO_TRY(bool_of(d, {"strike"}));
    f.outline = BELVO_TRY(bool_of(d, {"outline"}));
    f.shadow = BELVO_TRY(bool_of(d, {"shadow"}));
    f.condense = BELVO_TRY(bool_of(d, {"condense"}));
    f.extend = BELVO_TRY(bool_of(d, {"extend"}));
    f.family = BELVO_TRY(i32_of(d, {"family"}));
    f.scheme = BELVO_TRY(text_of(d, {"scheme"}));
    f.vert_align = BELVO_TRY(text_of(d, {"vertAlign", "vert_align"}));
    f.charset = BELVO_TRY(i32_of(d, {"charset"}));
    f.sz = BELVO_TRY(f64_of(d, {"sz", "size"}));
    f.color = BELVO_TRY(color_of(d, {"color"}));
    return f;
}

PyResult<write::GradientFill> parse_gradient(PyObject* d, const std::optional<std::string>& kind) {
    const std::string type = kind.value_or("linear");
    const Alias stops_alias = BELVO_TRY(first_present(d, {"stops", "stop"}));
    if (!stops_alias.value)
        return value_error(
            "gradient fill needs 'stops' (list of {position, color} dicts or colors)");
    std::vector<Ref> items;
    if (is_list(stops_alias.value.get())) {
        for (Py_ssize_t i = 0;; ++i) {
            Ref item = list_item(stops_alias.value.get(), i);
            if (!item) break;
            items.push_back(std::move(item));
        }
    } else {
        items.push_back(stops_alias.value);
    }
    write::GradientFill fill{write::LinearGradient{}, {}};
    const bool all_text = std::ranges::all_of(items, [](const Ref& r) {
        return PyUnicode_Check(r.get()) != 0;
    });
    if (all_text) {
        const std::size_t n = items.size();
        const double step = n <= 2 ? 1.0 : 1.0 / static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i)
            fill.stops.push_back(
                {BELVO_TRY(parse_color_value(items[i].get())), static_cast<double>(i) * step});
    } else {
        for (const Ref& item : items) {
            if (!is_dict(item.get()))
                return value_error("each gradient stop must be a {position, color} dict");
            static constexpr std::string_view kStopKeys[] = {"position", "color"};
            BELVO_CHECK(warn_unknown_keys(item.get(), {kStopKeys}, "a gradient stop"));
            const double position = BELVO_TRY(f64_of(item.get(), {"position"})).value_or(0.0);
            const Ref color = BELVO_TRY(dict_item(item.get(), "color"));
            if (!color) return value_error("gradient stop missing 'color'");
            fill.stops.push_back({BELVO_TRY(parse_color_value(color.get())), position});
        }
    }
    if (type == "linear") {
        fill.gradient_type = write::LinearGradient{BELVO_TRY(f64_of(d, {"degree"})).value_or(0.0)};
    } else if (type == "path") {
        // A value that is no number is refused, not taken as 0.
        write::PathGradient path;
        path.left = BELVO_TRY(f64_of(d, {"left"})).value_or(0.0);
        path.right = BELVO_TRY(f64_of(d, {"right"})).value_or(0.0);
        path.top = BELVO_TRY(f64_of(d, {"top"})).value_or(0.0);
        path.bottom = BELVO_TRY(f64_of(d, {"bottom"})).value_or(0.0);
        fill.gradient_type = path;
    } else {
        return value_error(cat("gradient type must be 'linear' or 'path'; got ", type));
    }
    return fill;
}

constexpr std::string_view kFillKeys[] = {"type",     "fill_type",   "degree",       "stops",
                                          "stop",     "left",        "right",        "top",
                                          "bottom",   "patternType", "pattern_type", "fgColor",
                                          "fg_color", "fgColorRgb",  "start_color",  "color",
                                          "bgColor",  "bg_color",    "end_color",    "fg"};

PyResult<write::FillSpec> parse_fill_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("fill must be a dict");
    BELVO_CHECK(warn_unknown_keys(d, {kFillKeys}, "a fill"));
    const std::optional<std::string> kind = BELVO_TRY(text_of(d, {"type", "fill_type"}));
    bool gradient = kind == "linear" || kind == "path";
    for (const char* key : {"degree", "stops", "stop"})
        gradient = gradient || static_cast<bool>(BELVO_TRY(dict_item(d, key)));
    if (gradient) return write::FillSpec{BELVO_TRY(parse_gradient(d, kind))};
    write::PatternFill p;
    p.pattern_type =
        BELVO_TRY(text_of(d, {"patternType", "pattern_type", "fill_type"})).value_or("solid");
    p.fg_color =
        BELVO_TRY(color_of(d, {"fgColor", "fg_color", "fgColorRgb", "start_color", "color"}));
    p.bg_color = BELVO_TRY(color_of(d, {"bgColor", "bg_color", "end_color"}));
    if (!p.fg_color) p.fg_color = BELVO_TRY(color_of(d, {"fg"}));
    return write::FillSpec{std::move(p)};
}

PyResult<write::BorderSideSpec> parse_border_side_value(PyObject* v) {
    if (PyUnicode_Check(v)) return write::BorderSideSpec{BELVO_TRY(utf8_text(v)), std::nullopt};
    if (!is_dict(v)) return value_error("border side must be str or dict");
    static constexpr std::string_view kSideKeys[] = {"style", "border_style", "color"};
    BELVO_CHECK(warn_unknown_keys(v, {kSideKeys}, "a border side"));
    write::BorderSideSpec side;
    side.style = BELVO_TRY(text_of(v, {"style", "border_style"}));
    side.color = BELVO_TRY(color_of(v, {"color"}));
    return side;
}

PyResult<write::BorderSpec> parse_border_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("border must be a dict");
    static constexpr std::string_view kBorderKeys[] = {"left",     "right", "top",  "bottom",
                                                       "diagonal", "style", "color"};
    BELVO_CHECK(warn_unknown_keys(d, {kBorderKeys}, "a border"));
    write::BorderSpec b;
    b.outline = true;
    const Alias side_key = BELVO_TRY(first_present(d, {"left", "right", "top", "bottom"}));
    if (!side_key.value) {
        if (const std::optional<std::string> style = BELVO_TRY(text_of(d, {"style"}))) {
            const write::BorderSideSpec side{*style, BELVO_TRY(color_of(d, {"color"}))};
            b.left = b.right = b.top = b.bottom = side;
            return b;
        }
    }
    auto side = [&](const char* key) -> PyResult<std::optional<write::BorderSideSpec>> {
        const Ref v = BELVO_TRY(dict_item(d, key));
        if (!v) return std::optional<write::BorderSideSpec>();
        return std::optional<write::BorderSideSpec>(BELVO_TRY(parse_border_side_value(v.get())));
    };
    b.left = BELVO_TRY(side("left"));
    b.right = BELVO_TRY(side("right"));
    b.top = BELVO_TRY(side("top"));
    b.bottom = BELVO_TRY(side("bottom"));
    b.diagonal = BELVO_TRY(side("diagonal"));
    return b;
}

PyResult<write::AlignmentSpec> parse_alignment_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("alignment must be a dict");
    static constexpr std::string_view kAlignmentKeys[] = {
        "horizontal",        "vertical",        "textRotation",
        "text_rotation",     "wrapText",        "wrap_text",
        "shrinkToFit",       "shrink_to_fit",   "indent",
        "relativeIndent",    "relative_indent", "justifyLastLine",
        "justify_last_line", "readingOrder",    "reading_order"};
    BELVO_CHECK(warn_unknown_keys(d, {kAlignmentKeys}, "an alignment"));
    write::AlignmentSpec a;
    a.horizontal = BELVO_TRY(text_of(d, {"horizontal"}));
    a.vertical = BELVO_TRY(text_of(d, {"vertical"}));
    a.text_rotation = BELVO_TRY(i32_of(d, {"textRotation", "text_rotation"})).value_or(0);
    a.wrap_text = BELVO_TRY(bool_of(d, {"wrapText", "wrap_text"}));
    a.shrink_to_fit = BELVO_TRY(bool_of(d, {"shrinkToFit", "shrink_to_fit"}));
    a.indent = BELVO_TRY(i32_of(d, {"indent"})).value_or(0);
    a.relative_indent = BELVO_TRY(i32_of(d, {"relativeIndent", "relative_indent"})).value_or(0);
    a.justify_last_line = BELVO_TRY(bool_of(d, {"justifyLastLine", "justify_last_line"}));
    a.reading_order = BELVO_TRY(i32_of(d, {"readingOrder", "reading_order"})).value_or(0);
    return a;
}

PyResult<write::ProtectionSpec> parse_protection_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("protection must be a dict");
    static constexpr std::string_view kProtectionKeys[] = {"locked", "hidden"};
    BELVO_CHECK(warn_unknown_keys(d, {kProtectionKeys}, "a cell protection"));
    write::ProtectionSpec p;
    p.locked = BELVO_TRY(bool_of(d, {"locked"})).value_or(true);
    p.hidden = BELVO_TRY(bool_of(d, {"hidden"})).value_or(false);
    return p;
}

// The reader of `key` when the key is present, whatever its value.
template <class T, class Read>
PyResult<std::optional<T>> part_of(PyObject* dict, const char* key, Read read) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::optional<T>();
    return std::optional<T>(BELVO_TRY(read(v.get())));
}

void insert_cell_style(write::RowSpec& row, std::uint32_t col,
                       std::shared_ptr<const StyleSpec> style) {
    auto at = std::ranges::lower_bound(row.cells, col, {}, &write::SheetCell::col);
    if (at != row.cells.end() && at->col == col) {
        at->pending_style = std::move(style);
        return;
    }
    row.cells.insert(at, write::SheetCell{write::CellInput{}, std::nullopt, std::move(style), col});
}

PyResult<std::uint32_t> grid_column(std::string_view what, std::uint32_t col) {
    BELVO_CHECK(accepted(write::check_column_number(what, col)));
    return col;
}

PyResult<std::uint32_t> grid_row(std::string_view what, std::uint32_t row) {
    BELVO_CHECK(accepted(write::check_row_number(what, row)));
    return row;
}

}  // namespace

PyResult<StyleSpec> parse_style_dict(PyObject* d, KnownKeys also, std::string_view role) {
    if (!is_dict(d)) return value_error("style must be a dict with font/fill/border/...");
    static constexpr std::string_view kStyleKeys[] = {
        "font",         "fill",         "border",      "num_fmt",     "numFmt", "number_format",
        "numberFormat", "alignment",    "protection",  "named_style", "style",  "namedStyle",
        "quotePrefix",  "quote_prefix", "pivotButton", "pivot_button"};
    BELVO_CHECK(warn_unknown_keys(d, {kStyleKeys, also}, role));
    StyleSpec s;
    s.font = BELVO_TRY(part_of<write::FontSpec>(d, "font", parse_font_dict));
    s.fill = BELVO_TRY(part_of<write::FillSpec>(d, "fill", parse_fill_dict));
    s.border = BELVO_TRY(part_of<write::BorderSpec>(d, "border", parse_border_dict));
    s.num_fmt = BELVO_TRY(text_of(d, {"num_fmt", "numFmt", "number_format", "numberFormat"}));
    s.alignment = BELVO_TRY(part_of<write::AlignmentSpec>(d, "alignment", parse_alignment_dict));
    s.protection =
        BELVO_TRY(part_of<write::ProtectionSpec>(d, "protection", parse_protection_dict));
    s.named_style = BELVO_TRY(text_of(d, {"named_style", "style", "namedStyle"}));
    s.quote_prefix = BELVO_TRY(bool_of(d, {"quotePrefix", "quote_prefix"})).value_or(false);
    s.pivot_button = BELVO_TRY(bool_of(d, {"pivotButton", "pivot_button"})).value_or(false);
    BELVO_CHECK(accepted(write::check_style(s)));
    return s;
}

PyResult<write::DxfSpec> parse_dxf_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("dxf must be a dict");
    static constexpr std::string_view kDxfKeys[] = {"font", "fill", "border", "alignment",
                                                    "protection"};
    BELVO_CHECK(warn_unknown_keys(d, {kDxfKeys}, "a differential style"));
    write::DxfSpec x;
    x.font = BELVO_TRY(part_of<write::FontSpec>(d, "font", parse_font_dict));
    x.fill = BELVO_TRY(part_of<write::FillSpec>(d, "fill", parse_fill_dict));
    x.border = BELVO_TRY(part_of<write::BorderSpec>(d, "border", parse_border_dict));
    x.alignment = BELVO_TRY(part_of<write::AlignmentSpec>(d, "alignment", parse_alignment_dict));
    x.protection =
        BELVO_TRY(part_of<write::ProtectionSpec>(d, "protection", parse_protection_dict));
    BELVO_CHECK(accepted(write::settle_dxf(x)));
    return x;
}

PyResult<std::shared_ptr<const StyleSpec>> parse_cell_dict_style(PyObject* cell) {
    using Result = std::shared_ptr<const StyleSpec>;
    if (!is_dict(cell)) return Result();
    // A dictionary with neither key is no cell dictionary: it is written as its text.
    static constexpr std::string_view kRichKeys[] = {"rich", "runs"};
    static constexpr std::string_view kValueKeys[] = {"value", "style"};
    const bool has_value = static_cast<bool>(BELVO_TRY(dict_item(cell, "value")));
    if (has_value || BELVO_TRY(first_present(cell, {"rich", "runs"})).value) {
        if (has_value)
            BELVO_CHECK(warn_unknown_keys(cell, {kValueKeys, kRichKeys}, "a cell"));
        else
            BELVO_CHECK(warn_unknown_keys(cell, {kRichKeys}, "a cell"));
    }
    if (!has_value) return Result();
    const Ref style = BELVO_TRY(dict_item(cell, "style"));
    if (!style || style.get() == Py_None) return Result();
    return std::make_shared<const StyleSpec>(BELVO_TRY(parse_style_dict(style.get())));
}

void set_cell_pending_style(write::SheetSpec& sheet, std::uint32_t row, std::uint32_t col,
                            std::shared_ptr<const StyleSpec> style) {
    auto& rows = sheet.rows;
    auto at = std::ranges::lower_bound(rows, row, {}, &write::RowSpec::row);
    if (at == rows.end() || at->row != row) {
        write::RowSpec fresh;
        fresh.row = row;
        at = rows.insert(at, std::move(fresh));
    }
    insert_cell_style(*at, col, std::move(style));
}

PyResult<void> parse_cell_styles(write::SheetSpec& sheet, PyObject* value) {
    if (is_dict(value)) {
        // Items are read from a snapshot: reading a style may run code that changes the dict.
        const Ref items = BELVO_TRY(checked(PyDict_Items(value)));
        for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
            const Ref pair = list_item(items.get(), i);
            if (!pair) break;
            const CellCoord at = BELVO_TRY(parse_cell_key(PyTuple_GetItem(pair.get(), 0)));
            const std::uint32_t row = BELVO_TRY(grid_row("cell_styles row", at.row + 1));
            const std::uint32_t col = BELVO_TRY(grid_column("cell_styles col", at.col + 1));
            auto style = std::make_shared<const StyleSpec>(
                BELVO_TRY(parse_style_dict(PyTuple_GetItem(pair.get(), 1))));
            set_cell_pending_style(sheet, row, col, std::move(style));
        }
        return {};
    }
    if (!is_list(value))
        return value_error("cell_styles must be dict{(r,c):style} or list of {row,col,style}");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        if (!is_dict(item.get())) return value_error("cell_styles list items must be dicts");
        static constexpr std::string_view kCellStyleKeys[] = {"row", "col", "style"};
        BELVO_CHECK(warn_unknown_keys(item.get(), {kCellStyleKeys}, "cell_styles"));
        const Ref row = BELVO_TRY(dict_item(item.get(), "row"));
        if (!row) return value_error("style needs row");
        const std::uint32_t r = std::max(BELVO_TRY(to_u32(row.get())), 1u);
        const Ref col = BELVO_TRY(dict_item(item.get(), "col"));
        if (!col) return value_error("style needs col");
        const std::uint32_t c = std::max(BELVO_TRY(to_u32(col.get())), 1u);
        const Ref style = BELVO_TRY(dict_item(item.get(), "style"));
        if (!style) return value_error("style needs style dict");
        auto parsed = std::make_shared<const StyleSpec>(BELVO_TRY(parse_style_dict(style.get())));
        set_cell_pending_style(sheet, BELVO_TRY(grid_row("cell_styles row", r)),
                               BELVO_TRY(grid_column("cell_styles col", c)), std::move(parsed));
    }
    return {};
}

PyResult<std::vector<StyleSpec>> parse_style_palette(PyObject* value) {
    if (!is_list(value)) return value_error("style_palette must be a list of style dicts");
    std::vector<StyleSpec> palette;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        palette.push_back(BELVO_TRY(parse_style_dict(item.get())));
    }
    return palette;
}

void apply_style_palette(std::vector<write::RowSpec>& rows, const std::vector<StyleSpec>& palette) {
    if (palette.empty()) return;
    // One shared record per palette entry: the style pass memoises by record.
    std::vector<std::shared_ptr<const StyleSpec>> shared;
    for (const StyleSpec& s : palette)
        shared.push_back(std::make_shared<const StyleSpec>(s));
    std::size_t k = 0;
    for (write::RowSpec& row : rows) {
        for (write::SheetCell& cell : row.cells)
            cell.pending_style = shared[k++ % shared.size()];
    }
}

PyResult<void> parse_row_dims(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value))
        return value_error("row_dims must be a list of dicts {row, height?, hidden?}");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* d = item.get();
        if (!is_dict(d)) return value_error("row_dims items must be dicts");
        static constexpr std::string_view kRowDimKeys[] = {"row", "row_idx", "height", "hidden",
                                                           "style"};
        BELVO_CHECK(warn_unknown_keys(d, {kRowDimKeys}, "row_dims"));
        std::uint32_t number = 0;
        if (const Ref row = BELVO_TRY(dict_item(d, "row"))) {
            number = BELVO_TRY(to_u32(row.get()));
        } else if (const Ref idx = BELVO_TRY(dict_item(d, "row_idx"))) {
            const std::uint32_t index = BELVO_TRY(to_u32(idx.get()));
            number = index >= kMaxRows ? 0 : index + 1;  // 0 is refused below
        } else {
            return value_error("row_dim needs row or row_idx");
        }
        BELVO_CHECK(grid_row("row_dims row", number));
        const std::optional<double> height = BELVO_TRY(f64_of(d, {"height"}));
        if (height) BELVO_CHECK(accepted(write::check_row_height(*height)));
        const bool hidden = BELVO_TRY(bool_of(d, {"hidden"})).value_or(false);
        std::optional<StyleSpec> style;
        if (const Ref s = BELVO_TRY(dict_item(d, "style")); s && s.get() != Py_None)
            style = BELVO_TRY(parse_style_dict(s.get()));
        auto& rows = sheet.rows;
        auto at = std::ranges::lower_bound(rows, number, {}, &write::RowSpec::row);
        if (at == rows.end() || at->row != number) {
            write::RowSpec fresh;
            fresh.row = number;
            at = rows.insert(at, std::move(fresh));
        }
        at->height = height;
        at->hidden = hidden ? 1 : 0;
        at->custom_height = height ? 1 : 0;
        if (style) sheet.row_styles.emplace_back(number, std::move(*style));
    }
    return {};
}

PyResult<void> parse_col_dims(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value))
        return value_error("col_dims must be a list of dicts {min, max, width?, hidden?}");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* d = item.get();
        if (!is_dict(d)) return value_error("col_dims items must be dicts");
        static constexpr std::string_view kColDimKeys[] = {"min",   "col",    "max",
                                                           "width", "hidden", "style"};
        BELVO_CHECK(warn_unknown_keys(d, {kColDimKeys}, "col_dims"));
        const Alias first = BELVO_TRY(first_present(d, {"min", "col"}));
        if (!first.value) return value_error("col_dim needs min or col");
        package::ColumnDimension dim;
        dim.min = BELVO_TRY(to_u32(first.value.get()));
        dim.max = dim.min;
        if (const Ref max = BELVO_TRY(dict_item(d, "max"))) dim.max = BELVO_TRY(to_u32(max.get()));
        dim.width = BELVO_TRY(f64_of(d, {"width"}));
        dim.custom_width = dim.width.has_value();
        dim.hidden = BELVO_TRY(bool_of(d, {"hidden"})).value_or(false);
        std::optional<StyleSpec> style;
        if (const Ref s = BELVO_TRY(dict_item(d, "style")); s && s.get() != Py_None)
            style = BELVO_TRY(parse_style_dict(s.get()));
        sheet.col_dims.push_back(dim);
        if (style) sheet.col_dim_styles.emplace_back(sheet.col_dims.size() - 1, std::move(*style));
    }
    return accepted(write::settle_col_dims(sheet));
}

}  // namespace belvo::py
