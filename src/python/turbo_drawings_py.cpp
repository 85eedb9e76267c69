// The chart and picture dictionaries of `_TurboSheet.charts()` and `.images()`. Keys go in
// in a fixed order and every key is present for its anchor kind, None standing for an
// absent value. Pictures that show the same media share one path str and one bytes object
// per call, so a drawing that places one large image many times costs one copy of it.
#include "python/turbo_drawings_py.hpp"

#include <unordered_map>

#include "python/py_records.hpp"

namespace belvo::turbo_py {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;

PyResult<Ref> optional_str_list(const std::optional<std::vector<std::string>>& texts) {
    if (!texts) return py::none();
    return pyrec::str_list(*texts);
}

PyResult<Ref> optional_float_list(const std::optional<std::vector<double>>& values) {
    if (!values) return py::none();
    return pyrec::list_of(*values, [](double v) { return py::make_float(v); });
}

PyResult<Ref> cell_dict(std::uint32_t col, std::uint32_t row) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_TRY(d.set("col", py::make_uint(col)));
    BELVO_TRY(d.set("row", py::make_uint(row)));
    return d.finish();
}

PyResult<Ref> chart_anchor_dict(const turbo::ChartAnchor& a) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_TRY(d.set("kind", py::make_str(package::drawing_anchor_kind_text(a.kind))));
    if (a.kind == package::DrawingAnchorKind::TwoCell ||
        a.kind == package::DrawingAnchorKind::OneCell) {
        BELVO_TRY(d.set("from", cell_dict(a.from.col, a.from.row)));
    }
    if (a.kind == package::DrawingAnchorKind::TwoCell) {
        BELVO_TRY(d.set("to", cell_dict(a.to.col, a.to.row)));
    }
    return d.finish();
}

PyResult<Ref> series_dict(const turbo::ChartSeries& s) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_TRY(d.set("title_ref", pyrec::optional_str(s.title_ref)));
    BELVO_TRY(d.set("title_cache", optional_str_list(s.title_cache)));
    BELVO_TRY(d.set("categories_ref", pyrec::optional_str(s.categories_ref)));
    BELVO_TRY(d.set("categories_cache", optional_str_list(s.categories_cache)));
    BELVO_TRY(d.set("values_ref", pyrec::optional_str(s.values_ref)));
    BELVO_TRY(d.set("values_cache", optional_float_list(s.values_cache)));
    return d.finish();
}

PyResult<Ref> chart_dict(const turbo::ChartInfo& c) {
    const std::vector<std::string_view> names = turbo::chart_kind_names(c.kinds);
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_TRY(d.set("sheet", py::make_uint(c.sheet)));
    BELVO_TRY(d.set("part", py::make_str(c.part)));
    BELVO_TRY(d.set("chart_types", pyrec::str_list(names)));
    BELVO_TRY(d.set("type", py::make_str(names.empty() ? std::string_view("other") : names[0])));
    BELVO_TRY(d.set("title", pyrec::optional_str(c.title)));
    BELVO_TRY(d.set("x_axis_title", pyrec::optional_str(c.x_axis_title)));
    BELVO_TRY(d.set("y_axis_title", pyrec::optional_str(c.y_axis_title)));
    BELVO_TRY(d.set("anchor", chart_anchor_dict(c.anchor)));
    BELVO_TRY(d.set("series", pyrec::list_of(c.series, series_dict)));
    return d.finish();
}

PyResult<void> set_point(DictBuilder& parent, const char* key, const turbo::AnchorPoint& p) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_TRY(d.set("col", py::make_uint(p.col)));
    BELVO_TRY(d.set("col_off", py::make_int(p.col_off)));
    BELVO_TRY(d.set("row", py::make_uint(p.row)));
    BELVO_TRY(d.set("row_off", py::make_int(p.row_off)));
    return parent.set(key, d.finish());
}

PyResult<Ref> image_anchor_dict(const turbo::DrawingAnchor& anchor) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    if (const auto* a = std::get_if<package::TwoCellImagePlacement>(&anchor)) {
        BELVO_TRY(d.set("kind", py::make_str("twoCell")));
        BELVO_TRY(set_point(d, "from", a->from));
        BELVO_TRY(set_point(d, "to", a->to));
        BELVO_TRY(d.set("edit_as", pyrec::optional_str(a->edit_as)));
    } else if (const auto* a = std::get_if<package::OneCellImagePlacement>(&anchor)) {
        BELVO_TRY(d.set("kind", py::make_str("oneCell")));
        BELVO_TRY(set_point(d, "from", a->from));
        BELVO_TRY(d.set("cx", py::make_int(a->cx)));
        BELVO_TRY(d.set("cy", py::make_int(a->cy)));
    } else {
        const auto& abs = std::get<package::AbsoluteImagePlacement>(anchor);
        BELVO_TRY(d.set("kind", py::make_str("absolute")));
        BELVO_TRY(d.set("x", py::make_int(abs.x)));
        BELVO_TRY(d.set("y", py::make_int(abs.y)));
        BELVO_TRY(d.set("cx", py::make_int(abs.cx)));
        BELVO_TRY(d.set("cy", py::make_int(abs.cy)));
    }
    return d.finish();
}

}  // namespace

py::PyResult<py::Ref> charts_list(const std::vector<turbo::ChartInfo>& charts) {
    return pyrec::list_of(charts, chart_dict);
}

py::PyResult<py::Ref> images_list(const std::vector<turbo::ImageInfo>& images) {
    // One str and one bytes object per media part and call, shared by its pictures.
    std::unordered_map<const std::string*, Ref> made;
    auto shared = [&](const std::string& text, auto make) -> PyResult<Ref> {
        Ref& object = made[&text];
        if (!object) object = BELVO_TRY(make(text));
        return object;
    };
    auto make_bytes = [](const std::string& b) {
        return py::checked(PyBytes_FromStringAndSize(b.data(), static_cast<Py_ssize_t>(b.size())));
    };
    auto make_str = [](const std::string& t) { return py::make_str(t); };
    return pyrec::list_of(images, [&](const turbo::ImageInfo& image) -> PyResult<Ref> {
        Ref data = BELVO_TRY(shared(*image.data, make_bytes));
        DictBuilder d = BELVO_TRY(DictBuilder::make());
        BELVO_TRY(d.set("sheet", py::make_uint(image.sheet)));
        BELVO_TRY(d.set("part", shared(*image.part, make_str)));
        BELVO_TRY(d.set("data", data));
        BELVO_TRY(d.set("anchor", image_anchor_dict(image.anchor)));
        return d.finish();
    });
}

}  // namespace belvo::turbo_py
