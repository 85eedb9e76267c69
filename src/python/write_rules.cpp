// Every alias present is converted and the first present wins; a None value is a value.
#include "python/write_rules.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_styles.hpp"
#include "python/write_values.hpp"
#include "write/model/rule_checks.hpp"

namespace belvo::py {

namespace {

// The downcast error a list key gives for any other value.
PyResult<PyObject*> as_list(PyObject* value) {
    if (!is_list(value))
        return raise(PyExc_TypeError, cat("'", BELVO_TRY(type_name(value)),
                                          "' object cannot be converted to 'PyList'"));
    return value;
}

PyResult<package::Cfvo> parse_cfvo(PyObject* d) {
    if (!is_dict(d)) return value_error("cfvo must be dict{type, val?}");
    static constexpr std::string_view kKeys[] = {"type", "type_", "val", "value"};
    BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "a cfvo"));
    package::Cfvo v;
    v.type = BELVO_TRY(text_of(d, {"type", "type_"})).value_or("min");
    v.val = BELVO_TRY(text_of(d, {"val", "value"}));
    return v;
}

PyResult<std::vector<package::Cfvo>> parse_cfvos(PyObject* d) {
    const Alias alias = BELVO_TRY(first_present(d, {"cfvos", "cfvo"}));
    std::vector<package::Cfvo> out;
    if (!alias.value) return out;
    for (const Ref& item : BELVO_TRY(list_items(BELVO_TRY(as_list(alias.value.get())))))
        out.push_back(BELVO_TRY(parse_cfvo(item.get())));
    return out;
}

PyResult<std::vector<std::string>> parse_formulas(PyObject* d) {
    std::vector<std::string> out;
    if (const Ref many = BELVO_TRY(dict_item(d, "formulas"))) {
        for (const Ref& item : BELVO_TRY(list_items(BELVO_TRY(as_list(many.get())))))
            out.push_back(BELVO_TRY(utf8_text(item.get())));
    } else if (const Ref one = BELVO_TRY(dict_item(d, "formula"))) {
        out.push_back(BELVO_TRY(utf8_text(one.get())));
    }
    return out;
}

// The keys of every kind of rule: a key another kind reads is passed over without a word.
constexpr std::string_view kRuleKeys[] = {
    "type",      "type_",      "priority",     "formulas", "formula", "dxf",
    "operator",  "stopIfTrue", "stop_if_true", "cfvos",    "cfvo",    "color",
    "showValue", "show_value", "iconSet",      "icon_set", "reverse", "colors"};
// A block of rules over one range, or one rule given with its range.
constexpr std::string_view kBlockKeys[] = {"sqref", "range", "rules"};

struct ParsedRule {
    package::CfRule rule;
    std::optional<write::DxfSpec> dxf;
};

bool dxf_is_empty(const write::DxfSpec& x) {
    return !x.font && !x.fill && !x.num_fmt && !x.alignment && !x.border && !x.protection;
}

// `block_keys`: the rule is given with its range, in the keys of a block.
PyResult<ParsedRule> parse_cf_rule(PyObject* d, std::uint32_t default_priority,
                                   const std::string& sqref, KnownKeys block_keys = {}) {
    if (!is_dict(d)) return value_error("cf rule must be a dict");
    BELVO_CHECK(warn_unknown_keys(d, {kRuleKeys, block_keys}, "a conditional format rule"));
    ParsedRule parsed;
    package::CfRule& rule = parsed.rule;
    rule.sqref = sqref;
    const std::string type = BELVO_TRY(text_of(d, {"type", "type_"})).value_or("cellIs");
    std::uint32_t priority = default_priority;
    if (const Ref p = BELVO_TRY(dict_item(d, "priority"))) priority = BELVO_TRY(to_u32(p.get()));
    if (priority == 0 || priority > 0x7FFFFFFFu)
        return value_error(cat("invalid cf rule priority ", priority, ": expected 1 or more"));
    rule.priority = static_cast<std::int32_t>(priority);
    if (type == "cellIs" || type == "cell_is" || type == "expression") {
        const bool cell_is = type != "expression";
        rule.type = cell_is ? "cellIs" : "expression";
        rule.formulas = BELVO_TRY(parse_formulas(d));
        if (const Ref dxf = BELVO_TRY(dict_item(d, "dxf"))) {
            write::DxfSpec x = BELVO_TRY(parse_dxf_dict(dxf.get()));
            if (!dxf_is_empty(x)) parsed.dxf = std::move(x);
        }
        if (cell_is) rule.operator_ = BELVO_TRY(text_of(d, {"operator"})).value_or("greaterThan");
        rule.stop_if_true = BELVO_TRY(bool_of(d, {"stopIfTrue", "stop_if_true"}));
    } else if (type == "dataBar" || type == "data_bar") {
        rule.type = "dataBar";
        package::DataBar bar;
        bar.cfvo = BELVO_TRY(parse_cfvos(d));
        if (const Ref color = BELVO_TRY(dict_item(d, "color")))
            bar.color = write::rule_color(BELVO_TRY(parse_color_value(color.get())));
        else
            bar.color = {package::ColorKind::kRgb, 0x00638EC6u};
        bar.show_value = BELVO_TRY(bool_of(d, {"showValue", "show_value"}));
        rule.data_bar = std::move(bar);
    } else if (type == "iconSet" || type == "icon_set") {
        rule.type = "iconSet";
        package::IconSet icons;
        icons.cfvo = BELVO_TRY(parse_cfvos(d));
        icons.icon_set = BELVO_TRY(text_of(d, {"iconSet", "icon_set"})).value_or("3TrafficLights1");
        icons.show_value = BELVO_TRY(bool_of(d, {"showValue", "show_value"}));
        icons.reverse = BELVO_TRY(bool_of(d, {"reverse"}));
        rule.icon_set = std::move(icons);
    } else if (type == "colorScale" || type == "color_scale") {
        rule.type = "colorScale";
        package::ColorScale scale;
        scale.cfvo = BELVO_TRY(parse_cfvos(d));
        if (const Ref colors = BELVO_TRY(dict_item(d, "colors"))) {
            for (const Ref& item : BELVO_TRY(list_items(BELVO_TRY(as_list(colors.get())))))
                scale.colors.push_back(write::rule_color(BELVO_TRY(parse_color_value(item.get()))));
        }
        rule.color_scale = std::move(scale);
    } else {
        return value_error(cat("unknown CF rule type ", type));
    }
    BELVO_CHECK(accepted(write::settle_cf_rule(rule)));
    return parsed;
}

PyResult<void> parse_cf_list(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("conditional_formatting must be a list");
    std::vector<package::CfRule> rules;
    std::vector<std::pair<std::uint64_t, write::DxfSpec>> dxfs;
    auto add = [&](ParsedRule parsed) {
        if (parsed.dxf) dxfs.emplace_back(rules.size(), std::move(*parsed.dxf));
        rules.push_back(std::move(parsed.rule));
    };
    for (const Ref& item : BELVO_TRY(list_items(value))) {
        PyObject* block = item.get();
        if (!is_dict(block)) return value_error("CF item must be dict{sqref, rules}");
        const std::string sqref = BELVO_TRY(text_of(block, {"sqref", "range"})).value_or("A1");
        if (const Ref list = BELVO_TRY(dict_item(block, "rules"))) {
            std::uint32_t k = 0;
            BELVO_CHECK(warn_unknown_keys(block, {kBlockKeys}, "a conditional format"));
            for (const Ref& rule : BELVO_TRY(list_items(BELVO_TRY(as_list(list.get())))))
                add(BELVO_TRY(parse_cf_rule(rule.get(), ++k, sqref)));
        } else {
            add(BELVO_TRY(parse_cf_rule(block, 1, sqref, kBlockKeys)));
        }
    }
    sheet.conditional_formats = std::move(rules);
    sheet.cf_dxf_styles = std::move(dxfs);
    return {};
}

PyResult<void> parse_dv_list(write::SheetSpec& sheet, PyObject* value) {
    if (!is_list(value)) return value_error("data_validations must be a list");
    std::vector<package::DataValidation> out;
    for (const Ref& item : BELVO_TRY(list_items(value))) {
        PyObject* d = item.get();
        if (!is_dict(d)) return value_error("DV item must be a dict");
        static constexpr std::string_view kKeys[] = {"type",
                                                     "type_",
                                                     "operator",
                                                     "formula1",
                                                     "formula",
                                                     "formula2",
                                                     "sqref",
                                                     "range",
                                                     "allow_blank",
                                                     "allowBlank",
                                                     "show_error_message",
                                                     "showErrorMessage",
                                                     "show_input_message",
                                                     "showInputMessage",
                                                     "show_drop_down",
                                                     "showDropDown",
                                                     "errorTitle",
                                                     "error_title",
                                                     "error",
                                                     "promptTitle",
                                                     "prompt_title",
                                                     "prompt"};
        BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "a data validation"));
        package::DataValidation v;
        v.type = BELVO_TRY(text_of(d, {"type", "type_"}));
        v.operator_ = BELVO_TRY(text_of(d, {"operator"}));
        v.formula1 = BELVO_TRY(text_of(d, {"formula1", "formula"}));
        v.formula2 = BELVO_TRY(text_of(d, {"formula2"}));
        v.sqref = BELVO_TRY(text_of(d, {"sqref", "range"})).value_or("");
        v.allow_blank = BELVO_TRY(bool_of(d, {"allow_blank", "allowBlank"})).value_or(true);
        v.show_error_message =
            BELVO_TRY(bool_of(d, {"show_error_message", "showErrorMessage"})).value_or(false);
        v.show_input_message =
            BELVO_TRY(bool_of(d, {"show_input_message", "showInputMessage"})).value_or(false);
        v.show_drop_down =
            BELVO_TRY(bool_of(d, {"show_drop_down", "showDropDown"})).value_or(false);
        v.error_title = BELVO_TRY(text_of(d, {"errorTitle", "error_title"}));
        v.error = BELVO_TRY(text_of(d, {"error"}));
        v.prompt_title = BELVO_TRY(text_of(d, {"promptTitle", "prompt_title"}));
        v.prompt = BELVO_TRY(text_of(d, {"prompt"}));
        BELVO_CHECK(accepted(write::settle_data_validation(v)));
        out.push_back(std::move(v));
    }
    sheet.data_validations = std::move(out);
    return {};
}

}  // namespace

PyResult<bool> parse_rule_keys(write::SheetSpec& sheet, PyObject* dict) {
    bool given = false;
    const Alias cf = BELVO_TRY(first_present(dict, {"conditional_formatting", "cf"}));
    if (cf.value && cf.value.get() != Py_None) {
        BELVO_CHECK(parse_cf_list(sheet, cf.value.get()));
        given = true;
    }
    const Alias dv = BELVO_TRY(first_present(dict, {"data_validations", "validations", "dv"}));
    if (dv.value && dv.value.get() != Py_None) {
        BELVO_CHECK(parse_dv_list(sheet, dv.value.get()));
        given = true;
    }
    return given;
}

}  // namespace belvo::py
