// Every call builds new dictionaries from the stored records, so two calls give equal but
// distinct objects and a caller's changes never reach the sheet.
#include "python/turbo_rules_py.hpp"

#include "package/scan/a1.hpp"
#include "python/py_records.hpp"
#include "python/turbo_styles_py.hpp"

namespace belvo::turbo_py {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;
using pyrec::optional_bool;
using pyrec::optional_int;
using pyrec::optional_str;
using pyrec::optional_uint;
using pyrec::str_list;

// The column dictionary keeps the same five keys for each column. `blank` is the one field that
// may be absent from the record, so it goes through the optional helper while the two button flags
// are plain booleans.
PyResult<Ref> filter_column_dict(const turbo::FilterColumn& c) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("col_id", py::make_uint(c.col_id)));
    BELVO_CHECK(d.set("hidden_button", py::boolean(c.hidden_button)));
    BELVO_CHECK(d.set("show_button", py::boolean(c.show_button)));
    BELVO_CHECK(d.set("values", str_list(c.values)));
    BELVO_CHECK(d.set("blank", optional_bool(c.blank)));
    return d.finish();
}

// Each key is set whether or not the record carries the field, so a caller can index the
// dictionary without testing for keys first. `operator_` has its trailing underscore because
// `operator` is a C++ keyword; the Python key drops it.
PyResult<Ref> validation_dict(const turbo::DataValidation& v) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("type", optional_str(v.type)));
    BELVO_CHECK(d.set("operator", optional_str(v.operator_)));
    BELVO_CHECK(d.set("allow_blank", py::boolean(v.allow_blank)));
    BELVO_CHECK(d.set("show_input_message", py::boolean(v.show_input_message)));
    BELVO_CHECK(d.set("show_error_message", py::boolean(v.show_error_message)));
    BELVO_CHECK(d.set("show_drop_down", py::boolean(v.show_drop_down)));
    BELVO_CHECK(d.set("error_style", optional_str(v.error_style)));
    // `sqref` is already text in the record and goes out as stored, unlike the auto filter's
    // `ref`, which is a range that has to be rendered as A1 text.
    BELVO_CHECK(d.set("sqref", py::make_str(v.sqref)));
    BELVO_CHECK(d.set("formula1", optional_str(v.formula1)));
    BELVO_CHECK(d.set("formula2", optional_str(v.formula2)));
    BELVO_CHECK(d.set("prompt_title", optional_str(v.prompt_title)));
    BELVO_CHECK(d.set("prompt", optional_str(v.prompt)));
    BELVO_CHECK(d.set("error_title", optional_str(v.error_title)));
    BELVO_CHECK(d.set("error", optional_str(v.error)));
    return d.finish();
}

// Serves as the per-item converter that `color_scale_dict` and `data_bar_dict` pass to `list_of`,
// so a changed key or signature here shows up in both.
PyResult<Ref> cfvo_dict(const turbo::Cfvo& c) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("type", py::make_str(c.type)));
    BELVO_CHECK(d.set("val", optional_str(c.val)));
    BELVO_CHECK(d.set("gte", optional_bool(c.gte)));
    return d.finish();
}

// Takes the optional itself, so `cf_rule_dict` can call it for every rule without a test of its
// own. A rule that carries just a data bar gives None under `color_scale` and `icon_set` and a
// dictionary under `data_bar`.
PyResult<Ref> color_scale_dict(const std::optional<turbo::ColorScale>& scale) {
    if (!scale) return py::none();
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    // The thresholds and the colors go out as two separate lists, and their lengths are not
    // compared here.
    BELVO_CHECK(d.set("cfvo", pyrec::list_of(scale->cfvo, cfvo_dict)));
    BELVO_CHECK(d.set("colors", pyrec::list_of(scale->colors, style_color_dict)));
    return d.finish();
}

PyResult<Ref> data_bar_dict(const std::optional<turbo::DataBar>& bar) {
    if (!bar) return py::none();
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("cfvo", pyrec::list_of(bar->cfvo, cfvo_dict)));
    // A data bar has a single color, so this is one color dictionary and not a list as in the
    // color scale.
    BELVO_CHECK(d.set("color", style_color_dict(bar->color)));
    BELVO_CHECK(d.set("show_value", optional_bool(bar->show_value)));
    return d.finish();
}

// The result describes the icon set by its name and three optional flags; unlike the color scale
// and data bar dictionaries it has no `cfvo` key.
PyResult<Ref> icon_set_dict(const std::optional<turbo::IconSet>& icons) {
    if (!icons) return py::none();
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("icon_set", optional_str(icons->icon_set)));
    BELVO_CHECK(d.set("show_value", optional_bool(icons->show_value)));
    BELVO_CHECK(d.set("percent", optional_bool(icons->percent)));
    BELVO_CHECK(d.set("reverse", optional_bool(icons->reverse)));
    return d.finish();
}

// None without a style table or when `dxf_id` is absent or beyond the table's `dxfs`.
PyResult<Ref> dxf_dict(const turbo::StyleTable* styles, const std::optional<std::uint32_t>& id) {
    // The order of the tests matters: the table pointer and the id are each checked before the
    // last test dereferences them. With three entries in `dxfs`, id 2 picks the last one and id 3
    // gives None.
    if (!styles || !id || *id >= styles->dxfs.size()) return py::none();
    return differential_format_dict(styles->dxfs[*id]);
}

// Joins the rule's own fields with what they lead to: the differential format looked up in
// `styles`, and the three visual forms. `styles` may be null, which `dxf_dict` turns into None.
PyResult<Ref> cf_rule_dict(const turbo::CfRule& r, const turbo::StyleTable* styles) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("sqref", py::make_str(r.sqref)));
    BELVO_CHECK(d.set("type", py::make_str(r.type)));
    BELVO_CHECK(d.set("priority", py::make_int(r.priority)));
    BELVO_CHECK(d.set("operator", optional_str(r.operator_)));
    BELVO_CHECK(d.set("stop_if_true", optional_bool(r.stop_if_true)));
    // The raw id is kept beside the resolved `dxf`, so a caller can tell a rule without a format
    // from one whose id was not resolved. Id 7 with a three-entry table gives `dxf_id` 7 and `dxf`
    // None.
    BELVO_CHECK(d.set("dxf_id", optional_uint(r.dxf_id)));
    BELVO_CHECK(d.set("formulas", str_list(r.formulas)));
    BELVO_CHECK(d.set("text", optional_str(r.text)));
    BELVO_CHECK(d.set("rank", optional_int(r.rank)));
    BELVO_CHECK(d.set("percent", optional_bool(r.percent)));
    BELVO_CHECK(d.set("bottom", optional_bool(r.bottom)));
    BELVO_CHECK(d.set("above_average", optional_bool(r.above_average)));
    BELVO_CHECK(d.set("equal_average", optional_bool(r.equal_average)));
    BELVO_CHECK(d.set("std_dev", optional_int(r.std_dev)));
    BELVO_CHECK(d.set("time_period", optional_str(r.time_period)));
    BELVO_CHECK(d.set("dxf", dxf_dict(styles, r.dxf_id)));
    BELVO_CHECK(d.set("color_scale", color_scale_dict(r.color_scale)));
    BELVO_CHECK(d.set("data_bar", data_bar_dict(r.data_bar)));
    BELVO_CHECK(d.set("icon_set", icon_set_dict(r.icon_set)));
    return d.finish();
}

}  // namespace

py::PyResult<py::Ref> auto_filter(PyObject*, TurboSheet& s) {
    const auto& filter = s.data.rules.auto_filter;
    // This test must come before `filter` is dereferenced below; a sheet whose slot is empty
    // answers None and no dictionary is started.
    if (!filter) return py::none();
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("ref", py::make_str(package::a1_range_text(filter->ref))));
    BELVO_CHECK(d.set("columns", pyrec::list_of(filter->columns, filter_column_dict)));
    return d.finish();
}

py::PyResult<py::Ref> protection(PyObject*, TurboSheet& s) {
    const auto& p = s.data.rules.protection;
    if (!p) return py::none();
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    // Pairs each Python key with its flag so that one loop can set them all; a new flag needs just
    // one more row. The keys are string literals, so the stored pointers stay valid throughout.
    const std::pair<const char*, bool> flags[] = {
        {"sheet", p->sheet},
        {"objects", p->objects},
        {"scenarios", p->scenarios},
        {"format_cells", p->format_cells},
        {"format_columns", p->format_columns},
        {"format_rows", p->format_rows},
        {"insert_columns", p->insert_columns},
        {"insert_rows", p->insert_rows},
        {"insert_hyperlinks", p->insert_hyperlinks},
        {"delete_columns", p->delete_columns},
        {"delete_rows", p->delete_rows},
        {"select_locked_cells", p->select_locked_cells},
        {"select_unlocked_cells", p->select_unlocked_cells},
        {"sort", p->sort},
        {"auto_filter", p->auto_filter},
        {"pivot_tables", p->pivot_tables},
    };
    for (const auto& [key, value] : flags)
        BELVO_CHECK(d.set(key, py::boolean(value)));
    BELVO_CHECK(d.set("password", optional_str(p->password)));
    BELVO_CHECK(d.set("algorithm_name", optional_str(p->algorithm_name)));
    BELVO_CHECK(d.set("hash_value", optional_str(p->hash_value)));
    BELVO_CHECK(d.set("salt_value", optional_str(p->salt_value)));
    BELVO_CHECK(d.set("spin_count", optional_uint(p->spin_count)));
    // Repeats the `sheet` flag under a second key, so the two always agree. A protection record
    // with `sheet` false still gives a full dictionary, with both keys False.
    BELVO_CHECK(d.set("enabled", py::boolean(p->sheet)));
    return d.finish();
}

py::PyResult<py::Ref> data_validations(PyObject*, TurboSheet& s) {
    const auto& list = s.data.rules.data_validations;
    // An empty slot gives None, while a slot holding an empty list goes on to `list_of`, so the
    // two cases stay distinct for the caller.
    if (!list) return py::none();
    return pyrec::list_of(*list, validation_dict);
}

py::PyResult<py::Ref> conditional_formatting(PyObject*, TurboSheet& s) {
    const auto& list = s.data.rules.conditional_formatting;
    if (!list) return py::none();
    // A borrowed pointer, null when the load kept no style table. The sheet's shared pointer keeps
    // the table alive while the list is built, so the pointer must not be stored beyond this call.
    const turbo::StyleTable* styles = s.styles.get();
    // `list_of` calls its converter with the record alone, so the lambda carries the style table
    // along to `cf_rule_dict`.
    return pyrec::list_of(*list,
                          [styles](const turbo::CfRule& r) { return cf_rule_dict(r, styles); });
}

}  // namespace belvo::turbo_py
