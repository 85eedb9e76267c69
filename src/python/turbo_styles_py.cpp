// The style getters of `_TurboSheet` and the converters from the style records to the
// dictionaries Python sees; the conditional-format getter renders its differential formats
// with the same converters, so one colour, fill or border reads the same on both roads.
#include "python/turbo_styles_py.hpp"

#include <algorithm>
#include <cstdio>

#include "python/py_records.hpp"

namespace belvo::turbo_py {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;

PyResult<Ref> argb_text(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return py::make_str(std::string_view(text, 8));
}

PyResult<Ref> color_dict(const turbo::StyleColor& c) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("kind", py::make_str(turbo::color_kind_name(c.kind))));
    switch (c.kind) {
        case turbo::ColorKind::kNone:
        case turbo::ColorKind::kAuto:
            break;
        case turbo::ColorKind::kRgb:
            BELVO_CHECK(d.set("argb", argb_text(c.value)));
            break;
        case turbo::ColorKind::kIndexed:
            BELVO_CHECK(d.set("indexed", py::make_uint(c.value)));
            break;
        case turbo::ColorKind::kTheme:
            BELVO_CHECK(d.set("theme", py::make_uint(c.value)));
            BELVO_CHECK(d.set("tint", py::make_float(c.tint)));
            break;
    }
    return d.finish();
}

PyResult<Ref> fill_dict(const turbo::StyleFill& f) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("pattern", py::make_str(f.pattern)));
    BELVO_CHECK(d.set("fg", color_dict(f.fg)));
    BELVO_CHECK(d.set("bg", color_dict(f.bg)));
    return d.finish();
}

// A side without a style draws nothing, so its colour is not shown either.
PyResult<Ref> border_side_dict(const turbo::BorderSide& side) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    if (!side.style) {
        BELVO_CHECK(d.set("style", py::none()));
        BELVO_CHECK(d.set("color", py::none()));
    } else {
        BELVO_CHECK(d.set("style", py::make_str(*side.style)));
        BELVO_CHECK(d.set("color", color_dict(side.color)));
    }
    return d.finish();
}

PyResult<Ref> border_dict(const turbo::StyleBorder& b) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("left", border_side_dict(b.left)));
    BELVO_CHECK(d.set("right", border_side_dict(b.right)));
    BELVO_CHECK(d.set("top", border_side_dict(b.top)));
    BELVO_CHECK(d.set("bottom", border_side_dict(b.bottom)));
    BELVO_CHECK(d.set("diagonal", border_side_dict(b.diagonal)));
    BELVO_CHECK(d.set("diagonal_up", py::boolean(b.diagonal_up)));
    BELVO_CHECK(d.set("diagonal_down", py::boolean(b.diagonal_down)));
    BELVO_CHECK(d.set("outline", py::boolean(b.outline)));
    return d.finish();
}

PyResult<Ref> alignment_dict(const turbo::StyleAlignment& a) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("horizontal", pyrec::optional_str(a.horizontal)));
    BELVO_CHECK(d.set("vertical", pyrec::optional_str(a.vertical)));
    BELVO_CHECK(d.set("text_rotation", py::make_uint(a.text_rotation)));
    BELVO_CHECK(d.set("wrap_text", pyrec::optional_bool(a.wrap_text)));
    BELVO_CHECK(d.set("shrink_to_fit", pyrec::optional_bool(a.shrink_to_fit)));
    BELVO_CHECK(d.set("indent", py::make_uint(a.indent)));
    BELVO_CHECK(d.set("relative_indent", py::make_int(a.relative_indent)));
    BELVO_CHECK(d.set("justify_last_line", pyrec::optional_bool(a.justify_last_line)));
    BELVO_CHECK(d.set("reading_order", py::make_uint(a.reading_order)));
    return d.finish();
}

PyResult<Ref> protection_dict(bool locked, bool hidden) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("locked", py::boolean(locked)));
    BELVO_CHECK(d.set("hidden", py::boolean(hidden)));
    return d.finish();
}

PyResult<Ref> font_dict(const turbo::StyleFont& f) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("name", py::make_str(f.name)));
    BELVO_CHECK(d.set("size", py::make_float(f.size)));
    BELVO_CHECK(d.set("bold", py::boolean(f.bold)));
    BELVO_CHECK(d.set("italic", py::boolean(f.italic)));
    BELVO_CHECK(d.set("underline", py::make_str(f.underline ? *f.underline : "none")));
    BELVO_CHECK(d.set("color", color_dict(f.color)));
    return d.finish();
}

PyResult<Ref> differential_font_dict(const turbo::DifferentialFont& f) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("name", pyrec::optional_str(f.name)));
    BELVO_CHECK(d.set("sz", f.sz ? py::make_float(*f.sz) : py::none()));
    BELVO_CHECK(d.set("b", pyrec::optional_bool(f.b)));
    BELVO_CHECK(d.set("i", pyrec::optional_bool(f.i)));
    BELVO_CHECK(d.set("u", pyrec::optional_str(f.u)));
    BELVO_CHECK(d.set("color", f.color ? color_dict(*f.color) : py::none()));
    return d.finish();
}

PyResult<Ref> resolved_xf_dict(const turbo::ResolvedXf& xf) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("number_format", py::make_str(xf.number_format)));
    BELVO_CHECK(d.set("is_date", py::boolean(xf.is_date)));
    BELVO_CHECK(d.set("font", font_dict(xf.font)));
    BELVO_CHECK(d.set("fill", fill_dict(xf.fill)));
    BELVO_CHECK(d.set("border_id", py::make_uint(xf.border_id)));
    BELVO_CHECK(d.set("border", border_dict(xf.border)));
    BELVO_CHECK(d.set("alignment", alignment_dict(xf.alignment)));
    BELVO_CHECK(d.set("protection", protection_dict(xf.locked, xf.hidden)));
    BELVO_CHECK(d.set("name", pyrec::optional_str(xf.name)));
    return d.finish();
}

PyResult<Ref> cell_style_dict(const turbo::CellStyle& s) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("name", py::make_str(s.name)));
    BELVO_CHECK(d.set("xf_id", py::make_uint(s.xf_id)));
    BELVO_CHECK(d.set("builtin_id", pyrec::optional_uint(s.builtin_id)));
    BELVO_CHECK(d.set("hidden", py::boolean(s.hidden)));
    return d.finish();
}

}  // namespace

// The scan keeps each style column only up to its last non-zero index (an all-zero column
// is empty), so the rest of every column reads 0 here. A sheet without any column has no
// style columns at all.
py::PyResult<py::Ref> style_indices(PyObject*, TurboSheet& s) {
    if (!s.data.style_indices || s.data.ncols == 0) return py::none();
    const auto& stored = *s.data.style_indices;
    const std::size_t nrows = s.data.nrows;
    std::vector<py::Ref> columns;
    columns.reserve(s.data.ncols);
    for (std::size_t c = 0; c < s.data.ncols; ++c) {
        const std::size_t kept = c < stored.size() ? std::min(stored[c].size(), nrows) : 0;
        std::vector<py::Ref> items;
        items.reserve(nrows);
        for (std::size_t r = 0; r < nrows; ++r)
            items.push_back(BELVO_TRY(py::make_uint(r < kept ? stored[c][r] : 0)));
        columns.push_back(BELVO_TRY(py::make_list(std::move(items))));
    }
    return py::make_list(std::move(columns));
}

py::PyResult<py::Ref> style_table(PyObject*, TurboSheet& s) {
    if (!s.styles) return py::none();
    const turbo::StyleTable& table = *s.styles;
    std::vector<Ref> out;
    out.reserve(table.cell_xfs.size());
    for (std::size_t i = 0; i < table.cell_xfs.size(); ++i)
        out.push_back(BELVO_TRY(
            resolved_xf_dict(turbo::resolve_cell_xf(table, static_cast<std::uint32_t>(i)))));
    return py::make_list(std::move(out));
}

py::PyResult<py::Ref> named_styles(PyObject*, TurboSheet& s) {
    if (!s.styles) return py::none();
    return pyrec::list_of(s.styles->cell_styles, cell_style_dict);
}

py::PyResult<py::Ref> differential_format_dict(const turbo::DifferentialFormat& dxf) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("font", dxf.font ? differential_font_dict(*dxf.font) : py::none()));
    BELVO_CHECK(d.set("fill", dxf.fill ? fill_dict(*dxf.fill) : py::none()));
    BELVO_CHECK(d.set("border", dxf.border ? border_dict(*dxf.border) : py::none()));
    BELVO_CHECK(d.set("num_fmt", pyrec::optional_str(dxf.num_fmt)));
    BELVO_CHECK(d.set("alignment", dxf.alignment ? alignment_dict(*dxf.alignment) : py::none()));
    BELVO_CHECK(d.set("protection", dxf.protection ? protection_dict(dxf.protection->locked,
                                                                     dxf.protection->hidden)
                                                   : py::none()));
    return d.finish();
}

py::PyResult<py::Ref> style_color_dict(const turbo::StyleColor& color) {
    return color_dict(color);
}

}  // namespace belvo::turbo_py
