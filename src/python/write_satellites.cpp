// Comments, tables, scenarios, charts and images of a sheet dictionary. Every container is
// held by a strong reference while it is read, and types are told by type tests.
#include "python/write_satellites.hpp"

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "write/model/satellite_rules.hpp"

namespace belvo::py {

namespace {

using write::WriteResult;

// The value of a key, None counting as absent.
PyResult<Ref> present(PyObject* dict, const char* key) {
    Ref value = BELVO_TRY(dict_item(dict, key));
    if (value && value.get() == Py_None) return Ref();
    return value;
}

PyResult<std::optional<std::string>> optional_text(PyObject* dict,
                                                   std::initializer_list<const char*> keys) {
    const Alias alias = BELVO_TRY(first_present(dict, keys));
    if (!alias.value) return std::optional<std::string>();
    return std::optional<std::string>(BELVO_TRY(utf8_text(alias.value.get())));
}

// 0 .. 255.
PyResult<std::uint8_t> to_u8(PyObject* obj) {
    const std::uint32_t v = BELVO_TRY(to_u32(obj));
    if (v > 255)
        return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::uint8_t>(v);
}

// --- comments --------------------------------------------------------------------------

PyResult<void> parse_comments(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("comments must be a list");
    write::CommentList comments;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("comment must be a dict");
        static constexpr std::string_view kKeys[] = {"ref",  "ref_",   "author",
                                                     "text", "height", "width"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a comment"));
        const auto ref = BELVO_TRY(optional_text(dict, {"ref", "ref_"}));
        if (!ref) return value_error("comment requires ref");
        const auto author = BELVO_TRY(optional_text(dict, {"author"}));
        auto text = BELVO_TRY(optional_text(dict, {"text"}));
        if (!text) return value_error("comment requires text");
        write::CommentBox box;
        if (const Ref h = BELVO_TRY(dict_item(dict, "height")))
            box.height = BELVO_TRY(to_u32(h.get()));
        if (const Ref w = BELVO_TRY(dict_item(dict, "width")))
            box.width = BELVO_TRY(to_u32(w.get()));
        BELVO_CHECK(accepted(comments.add(*ref, author.value_or("Author"), std::move(*text))));
        sheet.comment_boxes.push_back(box);
    }
    sheet.comments = std::move(comments).finish();
    return {};
}

// --- tables ----------------------------------------------------------------------------

PyResult<package::TableColumnDef> parse_table_column(std::string_view table, PyObject* item) {
    package::TableColumnDef column;
    if (!is_dict(item)) {
        column.name = BELVO_TRY(utf8_text(item));
        return column;
    }
    static constexpr std::string_view kKeys[] = {"name", "totals_row_function", "totals_row_label"};
    BELVO_CHECK(warn_unknown_keys(item, {kKeys}, "a table column"));
    const auto name = BELVO_TRY(optional_text(item, {"name"}));
    if (!name) return value_error(cat("table '", table, "': a column dict requires name"));
    column.name = *name;
    column.totals_row_function = BELVO_TRY(optional_text(item, {"totals_row_function"}));
    if (column.totals_row_function)
        BELVO_CHECK(accepted(write::check_totals_function(table, *column.totals_row_function)));
    column.totals_row_label = BELVO_TRY(optional_text(item, {"totals_row_label"}));
    return column;
}

PyResult<void> parse_tables(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("tables must be a list");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("table must be a dict");
        static constexpr std::string_view kKeys[] = {
            "display_name",     "name",      "ref", "ref_", "columns", "style_name", "style",
            "show_row_stripes", "totals_row"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a table"));
        package::TableDef table;
        const auto name = BELVO_TRY(optional_text(dict, {"display_name", "name"}));
        if (!name) return value_error("table requires display_name");
        table.name = *name;
        table.display_name = *name;
        const auto ref = BELVO_TRY(optional_text(dict, {"ref", "ref_"}));
        if (!ref) return value_error("table requires ref");
        table.ref = BELVO_TRY(accepted(write::table_range(*name, *ref)));
        bool totals_given = false;
        if (const Ref columns = BELVO_TRY(dict_item(dict, "columns"))) {
            if (PyUnicode_Check(columns.get()))
                return raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
            for (const Ref& column : BELVO_TRY(to_sequence(columns.get()))) {
                table.columns.push_back(BELVO_TRY(parse_table_column(*name, column.get())));
                totals_given |= table.columns.back().totals_row_function.has_value() ||
                                table.columns.back().totals_row_label.has_value();
            }
        }
        const auto style = BELVO_TRY(optional_text(dict, {"style_name", "style"}));
        bool stripes = true;
        if (const Ref s = BELVO_TRY(dict_item(dict, "show_row_stripes")))
            stripes = BELVO_TRY(to_bool(s.get()));
        if (style) table.style = package::TableStyleInfo{*style, false, false, stripes, false};
        bool totals = totals_given;
        if (const Ref t = BELVO_TRY(dict_item(dict, "totals_row")))
            totals = BELVO_TRY(to_bool(t.get()));
        table.totals_row_count = totals ? 1 : 0;
        sheet.tables.push_back(std::move(table));
    }
    return {};
}

// --- scenarios -------------------------------------------------------------------------

PyResult<void> add_scenario_cell(write::ScenarioSpec& scenario, PyObject* ref, PyObject* val) {
    write::ScenarioCell cell{BELVO_TRY(utf8_text(ref)), BELVO_TRY(utf8_text(val))};
    BELVO_CHECK(accepted(write::check_scenario_cell(scenario.name, cell.ref)));
    scenario.cells.push_back(std::move(cell));
    return {};
}

PyResult<void> parse_scenarios(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("scenarios must be a list");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("scenario must be a dict");
        static constexpr std::string_view kKeys[] = {"name", "cells"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a scenario"));
        write::ScenarioSpec scenario;
        const auto name = BELVO_TRY(optional_text(dict, {"name"}));
        if (!name) return value_error("scenario requires name");
        scenario.name = *name;
        const Ref cells = BELVO_TRY(dict_item(dict, "cells"));
        if (cells && is_dict(cells.get())) {
            // A copy of the pairs: converting a key or value cannot change what is walked.
            const Ref pairs = BELVO_TRY(checked(PyDict_Items(cells.get())));
            for (Py_ssize_t k = 0; k < PyList_Size(pairs.get()); ++k) {
                PyObject* pair = PyList_GetItem(pairs.get(), k);
                BELVO_CHECK(add_scenario_cell(scenario, PyTuple_GetItem(pair, 0),
                                              PyTuple_GetItem(pair, 1)));
            }
        } else if (cells && is_list(cells.get())) {
            for (Py_ssize_t k = 0;; ++k) {
                const Ref pair = list_item(cells.get(), k);
                if (!pair) break;
                if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) < 2)
                    return value_error("scenario cells list items must be (ref, val)");
                BELVO_CHECK(add_scenario_cell(scenario, PyTuple_GetItem(pair.get(), 0),
                                              PyTuple_GetItem(pair.get(), 1)));
            }
        }
        sheet.scenarios.push_back(std::move(scenario));
    }
    return {};
}

// --- anchors ---------------------------------------------------------------------------

// A pair of offsets: a sequence of two integers, or "a, b"; a value of another shape is (0, 0).
// Reading the sequence runs its own code, whose exception reaches the caller.
PyResult<std::pair<std::int64_t, std::int64_t>> parse_offset_pair(PyObject* dict, const char* key) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    const Ref value = BELVO_TRY(present(dict, key));
    if (!value) return Pair{0, 0};
    PyObject* v = value.get();
    if (PyUnicode_Check(v))
        return write::parse_offset_text(BELVO_TRY(utf8_view(v))).value_or(Pair{0, 0});
    if (!PySequence_Check(v)) return Pair{0, 0};
    const Ref items = BELVO_TRY(checked(PySequence_List(v)));
    if (PyList_Size(items.get()) != 2) return Pair{0, 0};
    std::int64_t out[2] = {0, 0};
    for (Py_ssize_t k = 0; k < 2; ++k) {
        PyObject* item = PyList_GetItem(items.get(), k);
        if (!PyLong_Check(item)) return Pair{0, 0};
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (n == -1 && PyErr_Occurred()) return fail();
        if (overflow != 0) return Pair{0, 0};
        out[k] = n;
    }
    return Pair{out[0], out[1]};
}

PyResult<std::int64_t> i64_or(PyObject* dict, const char* key, std::int64_t fallback,
                              bool none_is_absent) {
    const Ref value = BELVO_TRY(none_is_absent ? present(dict, key) : dict_item(dict, key));
    if (!value) return fallback;
    return to_i64(value.get());
}

PyResult<package::DrawingImagePlacement> parse_anchor(PyObject* value) {
    if (PyUnicode_Check(value)) {
        const std::string cell = BELVO_TRY(utf8_text(value));
        package::OneCellImagePlacement one;
        one.from = BELVO_TRY(accepted(write::anchor_cell(cell)));
        one.cx = write::kDefaultAnchorCx;
        one.cy = write::kDefaultAnchorCy;
        return package::DrawingImagePlacement(one);
    }
    if (!is_dict(value)) return value_error("anchor must be str or dict");
    // The keys of every type of anchor: a key another type reads is passed over.
    static constexpr std::string_view kKeys[] = {
        "type",    "from",      "from_cell", "from_off", "to",     "to_cell", "to_off",
        "edit_as", "x",         "y",         "cx",       "cy",     "cell",    "width_cm",
        "width",   "height_cm", "height",    "col_off",  "row_off"};
    BELVO_CHECK(warn_unknown_keys(value, {kKeys}, "an anchor"));
    const std::string type = BELVO_TRY(optional_text(value, {"type"})).value_or("oneCell");
    if (type == "twoCell" || type == "two_cell") {
        package::TwoCellImagePlacement two;
        const auto from = BELVO_TRY(optional_text(value, {"from", "from_cell"}));
        if (!from) return value_error("twoCell needs from");
        two.from = BELVO_TRY(accepted(write::anchor_cell(*from)));
        std::tie(two.from.col_off, two.from.row_off) =
            BELVO_TRY(parse_offset_pair(value, "from_off"));
        const auto to = BELVO_TRY(optional_text(value, {"to", "to_cell"}));
        if (!to) return value_error("twoCell needs to");
        two.to = BELVO_TRY(accepted(write::anchor_cell(*to)));
        std::tie(two.to.col_off, two.to.row_off) = BELVO_TRY(parse_offset_pair(value, "to_off"));
        two.edit_as = BELVO_TRY(optional_text(value, {"edit_as"}));
        if (two.edit_as) BELVO_CHECK(accepted(write::check_edit_as(*two.edit_as)));
        return package::DrawingImagePlacement(std::move(two));
    }
    if (type == "absolute") {
        package::AbsoluteImagePlacement abs;
        abs.x = BELVO_TRY(i64_or(value, "x", 0, true));
        abs.y = BELVO_TRY(i64_or(value, "y", 0, true));
        abs.cx = BELVO_TRY(i64_or(value, "cx", write::kDefaultAnchorCx, false));
        abs.cy = BELVO_TRY(i64_or(value, "cy", write::kDefaultAnchorCy, false));
        return package::DrawingImagePlacement(abs);
    }
    package::OneCellImagePlacement one;
    const std::string cell = BELVO_TRY(optional_text(value, {"cell"})).value_or("E15");
    one.from = BELVO_TRY(accepted(write::anchor_cell(cell)));
    double width = 15.0, height = 7.5;
    if (const Alias w = BELVO_TRY(first_present(value, {"width_cm", "width"})); w.value)
        width = BELVO_TRY(to_f64(w.value.get()));
    if (const Alias h = BELVO_TRY(first_present(value, {"height_cm", "height"})); h.value)
        height = BELVO_TRY(to_f64(h.value.get()));
    one.from.col_off = BELVO_TRY(i64_or(value, "col_off", 0, true));
    one.from.row_off = BELVO_TRY(i64_or(value, "row_off", 0, true));
    one.cx = BELVO_TRY(accepted(write::centimetres_to_emu("width", width)));
    one.cy = BELVO_TRY(accepted(write::centimetres_to_emu("height", height)));
    return package::DrawingImagePlacement(one);
}

PyResult<package::DrawingImagePlacement> anchor_or_default(PyObject* dict) {
    const Ref anchor = BELVO_TRY(present(dict, "anchor"));
    if (!anchor) return write::default_anchor();
    return parse_anchor(anchor.get());
}

// --- charts ----------------------------------------------------------------------------

PyResult<std::optional<std::uint32_t>> parse_series_colour(PyObject* dict) {
    auto colour_of = [](std::string text) -> PyResult<std::optional<std::uint32_t>> {
        return std::optional<std::uint32_t>(BELVO_TRY(accepted(write::parse_chart_colour(text))));
    };
    constexpr std::string_view kMessage = "series color must be hex str or {rgb: ...}";
    const Alias colour = BELVO_TRY(first_present(dict, {"colour", "color"}));
    if (colour.value) {
        PyObject* v = colour.value.get();
        if (PyUnicode_Check(v)) return colour_of(BELVO_TRY(utf8_text(v)));
        if (is_dict(v)) {
            const Ref rgb = BELVO_TRY(dict_item(v, "rgb"));
            if (!rgb) return value_error(kMessage);
            return colour_of(BELVO_TRY(utf8_text(rgb.get())));
        }
        return value_error(kMessage);
    }
    const Ref props = BELVO_TRY(dict_item(dict, "graphicalProperties"));
    if (!props || !is_dict(props.get())) return std::optional<std::uint32_t>();
    static constexpr std::string_view kPropsKeys[] = {"solidFill"};
    BELVO_CHECK(warn_unknown_keys(props.get(), {kPropsKeys}, "a series' graphicalProperties"));
    const Ref fill = BELVO_TRY(dict_item(props.get(), "solidFill"));
    if (!fill) return std::optional<std::uint32_t>();
    if (PyUnicode_Check(fill.get())) return colour_of(BELVO_TRY(utf8_text(fill.get())));
    if (!is_dict(fill.get())) return std::optional<std::uint32_t>();
    static constexpr std::string_view kFillKeys[] = {"rgb", "color"};
    BELVO_CHECK(warn_unknown_keys(fill.get(), {kFillKeys}, "a series' solidFill"));
    const auto text = BELVO_TRY(optional_text(fill.get(), {"rgb", "color"}));
    if (!text) return std::optional<std::uint32_t>();
    return colour_of(*text);
}

PyResult<write::ChartSeriesSpec> parse_series(PyObject* dict) {
    static constexpr std::string_view kKeys[] = {"marker",    "marker_symbol",
                                                 "symbol",    "marker_size",
                                                 "size",      "smooth",
                                                 "title_ref", "title_literal",
                                                 "title",     "cat_ref",
                                                 "cat",       "val_ref",
                                                 "val",       "x_ref",
                                                 "x",         "y_ref",
                                                 "y",         "bubble_size_ref",
                                                 "bubble",    "colour",
                                                 "color",     "graphicalProperties"};
    BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a chart series"));
    write::ChartSeriesSpec s;
    if (const Ref marker = BELVO_TRY(dict_item(dict, "marker"))) {
        if (is_dict(marker.get())) {
            static constexpr std::string_view kMarkerKeys[] = {"symbol", "size"};
            BELVO_CHECK(warn_unknown_keys(marker.get(), {kMarkerKeys}, "a series marker"));
            if (const Ref symbol = BELVO_TRY(dict_item(marker.get(), "symbol")))
                s.marker_symbol = BELVO_TRY(utf8_text(symbol.get()));
            if (const Ref size = BELVO_TRY(dict_item(marker.get(), "size")))
                s.marker_size = BELVO_TRY(to_u8(size.get()));
        } else if (PyUnicode_Check(marker.get())) {
            s.marker_symbol = BELVO_TRY(utf8_text(marker.get()));
        }
    }
    if (!s.marker_symbol)
        s.marker_symbol = BELVO_TRY(optional_text(dict, {"marker_symbol", "symbol"}));
    if (!s.marker_size) {
        const Alias size = BELVO_TRY(first_present(dict, {"marker_size", "size"}));
        if (size.value) s.marker_size = BELVO_TRY(to_u8(size.value.get()));
    }
    if (s.marker_symbol) BELVO_CHECK(accepted(write::check_marker_symbol(*s.marker_symbol)));
    if (s.marker_size) BELVO_CHECK(accepted(write::check_marker_size(*s.marker_size)));
    if (const Ref smooth = BELVO_TRY(dict_item(dict, "smooth"))) {
        if (PyBool_Check(smooth.get()))
            s.smooth = smooth.get() == Py_True;
        else if (PyLong_Check(smooth.get()))
            s.smooth = BELVO_TRY(to_i32(smooth.get())) != 0;
        else
            return value_error("smooth must be a bool");
    }
    s.title_ref = BELVO_TRY(optional_text(dict, {"title_ref"}));
    s.title_literal = BELVO_TRY(optional_text(dict, {"title_literal", "title"}));
    s.cat_ref = BELVO_TRY(optional_text(dict, {"cat_ref", "cat"}));
    s.val_ref = BELVO_TRY(optional_text(dict, {"val_ref", "val"}));
    s.x_ref = BELVO_TRY(optional_text(dict, {"x_ref", "x"}));
    s.y_ref = BELVO_TRY(optional_text(dict, {"y_ref", "y"}));
    s.bubble_size_ref = BELVO_TRY(optional_text(dict, {"bubble_size_ref", "bubble"}));
    s.colour = BELVO_TRY(parse_series_colour(dict));
    return s;
}

PyResult<void> parse_charts(std::vector<write::ChartSpec>& charts, PyObject* value) {
    if (!is_list(value)) return value_error("charts must be a list");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("chart must be a dict");
        static constexpr std::string_view kKeys[] = {"type",   "chart_type", "title", "series",
                                                     "anchor", "legend_pos", "style", "grouping"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a chart"));
        write::ChartSpec chart;
        const auto type = BELVO_TRY(optional_text(dict, {"type", "chart_type"}));
        if (!type) return value_error("chart requires type");
        const auto kind = write::parse_chart_kind(*type);
        if (!kind) return value_error(cat("unknown chart type ", write::quoted_text(*type)));
        chart.kind = *kind;
        chart.title = BELVO_TRY(optional_text(dict, {"title"}));
        if (const Ref series = BELVO_TRY(dict_item(dict, "series"))) {
            if (!is_list(series.get())) return value_error("chart series must be a list");
            for (Py_ssize_t k = 0;; ++k) {
                const Ref s = list_item(series.get(), k);
                if (!s) break;
                if (!is_dict(s.get())) return value_error("series must be a dict");
                chart.series.push_back(BELVO_TRY(parse_series(s.get())));
            }
        }
        if (const Ref anchor = BELVO_TRY(dict_item(dict, "anchor")))
            chart.anchor = BELVO_TRY(parse_anchor(anchor.get()));
        chart.legend_pos = BELVO_TRY(optional_text(dict, {"legend_pos"}));
        if (chart.legend_pos)
            BELVO_CHECK(accepted(write::check_legend_position(*chart.legend_pos)));
        if (const Ref style = BELVO_TRY(dict_item(dict, "style"))) {
            chart.style = BELVO_TRY(to_u8(style.get()));
            BELVO_CHECK(accepted(write::check_chart_style(*chart.style)));
        }
        if (const auto grouping = BELVO_TRY(optional_text(dict, {"grouping"}))) {
            const auto parsed = write::parse_chart_grouping(*grouping);
            if (!parsed)
                return value_error(cat("unknown grouping ", write::quoted_text(*grouping)));
            chart.grouping = *parsed;
        }
        charts.push_back(std::move(chart));
    }
    return {};
}

// --- images ----------------------------------------------------------------------------

constexpr std::string_view kNotBytes = "image 'data' must be bytes";

PyResult<std::string> image_bytes(PyObject* source) {
    if (PyBytes_Check(source))
        return std::string(PyBytes_AsString(source),
                           static_cast<std::size_t>(PyBytes_Size(source)));
    if (PyByteArray_Check(source))
        return std::string(PyByteArray_AsString(source),
                           static_cast<std::size_t>(PyByteArray_Size(source)));
    if (PyUnicode_Check(source) || is_path_like(source)) {
        const std::string path = BELVO_TRY(to_path(source));
        return accepted(write::read_image_file(path));
    }
    if (!PyList_Check(source) && !PyTuple_Check(source)) return value_error(kNotBytes);
    const Ref items = BELVO_TRY(checked(PySequence_List(source)));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(PyList_Size(items.get())));
    for (Py_ssize_t k = 0; k < PyList_Size(items.get()); ++k) {
        PyObject* item = PyList_GetItem(items.get(), k);
        if (!PyLong_Check(item)) return value_error(kNotBytes);
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow != 0 || n < 0 || n > 255) return value_error(kNotBytes);
        bytes.push_back(static_cast<char>(n));
    }
    return bytes;
}

PyResult<void> parse_images(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("images must be a list of dicts");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("each image must be a dict");
        static constexpr std::string_view kKeys[] = {"data", "bytes", "path", "anchor"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "an image"));
        const Alias source = BELVO_TRY(first_present(dict, {"data", "bytes", "path"}));
        if (!source.value || source.value.get() == Py_None)
            return value_error("image requires 'data' (bytes) or 'path' (str or os.PathLike)");
        std::string bytes = BELVO_TRY(image_bytes(source.value.get()));
        write::ImageSpec image;
        image.format = BELVO_TRY(accepted(write::sniff_image_format(bytes)));
        image.anchor = BELVO_TRY(anchor_or_default(dict));
        image.data = std::make_shared<const std::string>(std::move(bytes));
        sheet.images.push_back(std::move(image));
    }
    return {};
}

}  // namespace

PyResult<void> parse_sheet_satellites(write::SheetSpec& sheet, PyObject* dict) {
    if (const Ref v = BELVO_TRY(present(dict, "tables"))) BELVO_CHECK(parse_tables(sheet, v.get()));
    if (const Ref v = BELVO_TRY(present(dict, "comments")))
        BELVO_CHECK(parse_comments(sheet, v.get()));
    if (const Ref v = BELVO_TRY(present(dict, "scenarios")))
        BELVO_CHECK(parse_scenarios(sheet, v.get()));
    if (const Ref v = BELVO_TRY(present(dict, "charts")))
        BELVO_CHECK(parse_charts(sheet.charts, v.get()));
    if (const Ref v = BELVO_TRY(present(dict, "images"))) BELVO_CHECK(parse_images(sheet, v.get()));
    return {};
}

PyResult<void> parse_chartsheets(write::WorkbookSpec& spec, PyObject* value) {
    if (!is_list(value)) return value_error("chartsheets must be a list");
    write::SheetNames names;
    for (const write::SheetSpec& sheet : spec.sheets)
        if (!names.add(sheet.name)) break;  // already checked with the worksheets
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        PyObject* dict = item.get();
        if (!is_dict(dict)) return value_error("chartsheet must be a dict");
        static constexpr std::string_view kKeys[] = {"name", "title", "charts"};
        BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a chartsheet"));
        write::ChartsheetSpec chartsheet;
        const auto name = BELVO_TRY(optional_text(dict, {"name", "title"}));
        if (!name) return value_error("chartsheet requires name");
        chartsheet.name = *name;
        BELVO_CHECK(accepted(names.add(chartsheet.name)));
        if (const Ref charts = BELVO_TRY(dict_item(dict, "charts")))
            BELVO_CHECK(parse_charts(chartsheet.charts, charts.get()));
        spec.chartsheets.push_back(std::move(chartsheet));
    }
    return {};
}

}  // namespace belvo::py
