// The layout and page getters build new dictionaries from the stored records on every call;
// a slot the load did not fill (feature not requested, or a chartsheet's single records)
// answers None.
#include "python/turbo_layout_py.hpp"

#include "package/scan/a1.hpp"
#include "python/py_records.hpp"

namespace belvo::turbo_py {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;
using pyrec::optional_bool;
using pyrec::optional_float;
using pyrec::optional_str;
using pyrec::optional_uint;

PyResult<Ref> cell_text(const std::optional<CellCoord>& cell) {
    if (!cell) return py::none();
    return py::make_str(package::a1_cell_text(cell->row, cell->col));
}

PyResult<Ref> pane_to_dict(const package::Pane& p) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("x_split", optional_float(p.x_split)));
    BELVO_CHECK(d.set("y_split", optional_float(p.y_split)));
    BELVO_CHECK(d.set("top_left_cell", cell_text(p.top_left_cell)));
    BELVO_CHECK(d.set("active_pane", py::make_str(package::pane_name_text(p.active_pane))));
    BELVO_CHECK(d.set("state", py::make_str(package::pane_state_text(p.state))));
    return d.finish();
}

PyResult<Ref> column_to_dict(const package::ColumnDimension& c) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("min", py::make_uint(c.min)));
    BELVO_CHECK(d.set("max", py::make_uint(c.max)));
    BELVO_CHECK(d.set("width", optional_float(c.width)));
    BELVO_CHECK(d.set("hidden", py::boolean(c.hidden)));
    BELVO_CHECK(d.set("best_fit", py::boolean(c.best_fit)));
    BELVO_CHECK(d.set("outline_level", py::make_uint(c.outline_level)));
    BELVO_CHECK(d.set("collapsed", py::boolean(c.collapsed)));
    BELVO_CHECK(d.set("style", optional_uint(c.style)));
    return d.finish();
}

}  // namespace

py::PyResult<py::Ref> row_dimensions(PyObject*, TurboSheet& s) {
    if (!s.data.row_dimensions) return py::none();
    py::Ref dict = BELVO_TRY(py::checked(PyDict_New()));
    for (const turbo::RowDimension& d : *s.data.row_dimensions) {
        py::Ref entry = BELVO_TRY(py::checked(PyDict_New()));
        py::Ref height = d.height ? BELVO_TRY(py::make_float(*d.height)) : py::none();
        py::Ref style = d.style ? BELVO_TRY(py::make_uint(*d.style)) : py::none();
        // Made before the table: a failure returning from inside it would leak its elements.
        py::Ref outline_level = BELVO_TRY(py::make_uint(d.outline_level));
        const std::pair<const char*, py::Ref> fields[] = {
            {"height", std::move(height)},
            {"hidden", py::boolean(d.hidden)},
            {"outline_level", std::move(outline_level)},
            {"collapsed", py::boolean(d.collapsed)},
            {"style", std::move(style)},
        };
        for (const auto& [key, value] : fields)
            BELVO_CHECK(py::checked_status(PyDict_SetItemString(entry.get(), key, value.get())));
        py::Ref row = BELVO_TRY(py::make_uint(d.row));
        BELVO_CHECK(py::checked_status(PyDict_SetItem(dict.get(), row.get(), entry.get())));
    }
    return dict;
}

py::PyResult<py::Ref> column_dimensions(PyObject*, TurboSheet& s) {
    if (!s.data.layout.column_dimensions) return py::none();
    return pyrec::list_of(*s.data.layout.column_dimensions, column_to_dict);
}

py::PyResult<py::Ref> sheet_format(PyObject*, TurboSheet& s) {
    if (!s.data.layout.sheet_format) return py::none();
    const turbo::SheetFormat& f = *s.data.layout.sheet_format;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("base_col_width", optional_uint(f.base_col_width)));
    BELVO_CHECK(d.set("default_col_width", optional_float(f.default_col_width)));
    BELVO_CHECK(d.set("default_row_height", optional_float(f.default_row_height)));
    BELVO_CHECK(d.set("custom_height", optional_bool(f.custom_height)));
    BELVO_CHECK(d.set("zero_height", optional_bool(f.zero_height)));
    BELVO_CHECK(d.set("outline_level_row", optional_uint(f.outline_level_row)));
    BELVO_CHECK(d.set("outline_level_col", optional_uint(f.outline_level_col)));
    return d.finish();
}

py::PyResult<py::Ref> sheet_view(PyObject*, TurboSheet& s) {
    if (!s.data.layout.sheet_view) return py::none();
    const package::SheetView& v = *s.data.layout.sheet_view;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("show_grid_lines", optional_bool(v.show_grid_lines)));
    BELVO_CHECK(d.set("zoom_scale", optional_uint(v.zoom_scale)));
    BELVO_CHECK(d.set("tab_selected", optional_bool(v.tab_selected)));
    BELVO_CHECK(d.set("top_left_cell", cell_text(v.top_left_cell)));
    BELVO_CHECK(d.set("workbook_view_id", py::make_uint(v.workbook_view_id)));
    BELVO_CHECK(d.set("show_formulas", optional_bool(v.show_formulas)));
    BELVO_CHECK(d.set("show_row_col_headers", optional_bool(v.show_row_col_headers)));
    BELVO_CHECK(d.set("show_zeros", optional_bool(v.show_zeros)));
    BELVO_CHECK(d.set("right_to_left", optional_bool(v.right_to_left)));
    BELVO_CHECK(d.set("pane", v.pane ? pane_to_dict(*v.pane) : py::none()));
    BELVO_CHECK(d.set("freeze_panes", cell_text(turbo::frozen_top_left(v))));
    return d.finish();
}

py::PyResult<py::Ref> freeze_panes(PyObject*, TurboSheet& s) {
    if (!s.data.layout.sheet_view) return py::none();
    return cell_text(turbo::frozen_top_left(*s.data.layout.sheet_view));
}

py::PyResult<py::Ref> page_setup(PyObject*, TurboSheet& s) {
    if (!s.data.layout.page_setup) return py::none();
    const package::PageSetup& p = *s.data.layout.page_setup;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("orientation", optional_str(p.orientation)));
    BELVO_CHECK(d.set("paper_size", optional_uint(p.paper_size)));
    BELVO_CHECK(d.set("scale", optional_uint(p.scale)));
    BELVO_CHECK(d.set("fit_to_width", optional_uint(p.fit_to_width)));
    BELVO_CHECK(d.set("fit_to_height", optional_uint(p.fit_to_height)));
    BELVO_CHECK(d.set("fit_to_page", optional_bool(p.fit_to_page)));
    BELVO_CHECK(d.set("first_page_number", optional_uint(p.first_page_number)));
    BELVO_CHECK(d.set("page_order", optional_str(p.page_order)));
    BELVO_CHECK(d.set("black_and_white", optional_bool(p.black_and_white)));
    BELVO_CHECK(d.set("draft", optional_bool(p.draft)));
    return d.finish();
}

py::PyResult<py::Ref> page_margins(PyObject*, TurboSheet& s) {
    if (!s.data.layout.page_margins) return py::none();
    const package::PageMargins& m = *s.data.layout.page_margins;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("left", py::make_float(m.left)));
    BELVO_CHECK(d.set("right", py::make_float(m.right)));
    BELVO_CHECK(d.set("top", py::make_float(m.top)));
    BELVO_CHECK(d.set("bottom", py::make_float(m.bottom)));
    BELVO_CHECK(d.set("header", py::make_float(m.header)));
    BELVO_CHECK(d.set("footer", py::make_float(m.footer)));
    return d.finish();
}

py::PyResult<py::Ref> print_options(PyObject*, TurboSheet& s) {
    if (!s.data.layout.print_options) return py::none();
    const package::PrintOptions& p = *s.data.layout.print_options;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("horizontal_centered", optional_bool(p.horizontal_centered)));
    BELVO_CHECK(d.set("vertical_centered", optional_bool(p.vertical_centered)));
    BELVO_CHECK(d.set("headings", optional_bool(p.headings)));
    BELVO_CHECK(d.set("grid_lines", optional_bool(p.grid_lines)));
    BELVO_CHECK(d.set("grid_lines_set", optional_bool(p.grid_lines_set)));
    return d.finish();
}

py::PyResult<py::Ref> header_footer(PyObject*, TurboSheet& s) {
    if (!s.data.layout.header_footer) return py::none();
    const package::HeaderFooter& h = *s.data.layout.header_footer;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("different_odd_even", optional_bool(h.different_odd_even)));
    BELVO_CHECK(d.set("different_first", optional_bool(h.different_first)));
    BELVO_CHECK(d.set("scale_with_doc", optional_bool(h.scale_with_doc)));
    BELVO_CHECK(d.set("align_with_margins", optional_bool(h.align_with_margins)));
    BELVO_CHECK(d.set("odd_header", optional_str(h.odd_header)));
    BELVO_CHECK(d.set("odd_footer", optional_str(h.odd_footer)));
    BELVO_CHECK(d.set("even_header", optional_str(h.even_header)));
    BELVO_CHECK(d.set("even_footer", optional_str(h.even_footer)));
    BELVO_CHECK(d.set("first_header", optional_str(h.first_header)));
    BELVO_CHECK(d.set("first_footer", optional_str(h.first_footer)));
    return d.finish();
}

py::PyResult<py::Ref> code_name(PyObject*, TurboSheet& s) {
    if (!s.data.layout.sheet_properties) return py::none();
    return optional_str(s.data.layout.sheet_properties->code_name);
}

py::PyResult<py::Ref> tab_color(PyObject*, TurboSheet& s) {
    if (!s.data.layout.sheet_properties) return py::none();
    return optional_str(s.data.layout.sheet_properties->tab_color);
}

}  // namespace belvo::turbo_py
