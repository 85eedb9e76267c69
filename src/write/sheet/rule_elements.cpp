// The worksheet's conditionalFormatting and dataValidations elements.
#include "write/sheet/rule_elements.hpp"

#include <cmath>
#include <optional>

#include "base/strcat.hpp"
#include "package/formula/future_names.hpp"
#include "write/model/input_rules.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

void write_color(std::string& out, const package::Color& c) {
    using package::ColorKind;
    out.append("<color");
    switch (c.kind) {
        case ColorKind::kRgb:
            attr(out, "rgb", argb_hex_text(c.value));
            break;
        case ColorKind::kTheme:
            attr_unsigned(out, "theme", c.value);
            if (c.tint != 0.0f) attr_number(out, "tint", static_cast<double>(c.tint));
            break;
        case ColorKind::kIndexed:
            attr_unsigned(out, "indexed", c.value);
            break;
        case ColorKind::kAuto:
        case ColorKind::kNone:
            attr_flag(out, "auto", true);
            break;
    }
    out.append("/>");
}

void write_cfvos(std::string& out, std::span<const package::Cfvo> cfvos) {
    for (const package::Cfvo& v : cfvos) {
        out.append("<cfvo");
        attr_if(out, "type", v.type);
        attr_if(out, "val", v.val);
        attr_flag_if(out, "gte", v.gte);
        out.append("/>");
    }
}

void write_rule(std::string& out, const package::CfRule& r) {
    out.append("<cfRule");
    attr_if(out, "type", r.type);
    attr_unsigned_if(out, "dxfId", r.dxf_id);
    attr_signed(out, "priority", r.priority);
    attr_flag_if(out, "stopIfTrue", r.stop_if_true);
    attr_flag_if(out, "aboveAverage", r.above_average);
    attr_flag_if(out, "percent", r.percent);
    attr_flag_if(out, "bottom", r.bottom);
    attr_if(out, "operator", r.operator_);
    attr_if(out, "text", r.text);
    attr_if(out, "timePeriod", r.time_period);
    attr_signed_if(out, "rank", r.rank);
    attr_signed_if(out, "stdDev", r.std_dev);
    attr_flag_if(out, "equalAverage", r.equal_average);
    out.push_back('>');
    std::string prefixed;
    for (const std::string& formula : r.formulas)
        cell_text_element(out, "formula", package::with_storage_prefixes(formula, prefixed));
    if (r.color_scale) {
        out.append("<colorScale>");
        write_cfvos(out, r.color_scale->cfvo);
        for (const package::Color& c : r.color_scale->colors)
            write_color(out, c);
        out.append("</colorScale>");
    }
    if (r.data_bar) {
        out.append("<dataBar");
        attr_flag_if(out, "showValue", r.data_bar->show_value);
        out.push_back('>');
        write_cfvos(out, r.data_bar->cfvo);
        write_color(out, r.data_bar->color);
        out.append("</dataBar>");
    }
    if (r.icon_set) {
        out.append("<iconSet");
        attr_if(out, "iconSet", r.icon_set->icon_set);
        attr_flag_if(out, "showValue", r.icon_set->show_value);
        attr_flag_if(out, "percent", r.icon_set->percent);
        attr_flag_if(out, "reverse", r.icon_set->reverse);
        out.push_back('>');
        write_cfvos(out, r.icon_set->cfvo);
        out.append("</iconSet>");
    }
    out.append("</cfRule>");
}

}  // namespace

void write_conditional_formatting(std::string& out, std::span<const package::CfRule> rules) {
    for (std::size_t i = 0; i < rules.size();) {
        const std::string& sqref = rules[i].sqref;
        out.append("<conditionalFormatting");
        attr_if(out, "sqref", sqref);
        out.push_back('>');
        for (; i < rules.size() && rules[i].sqref == sqref; ++i)
            write_rule(out, rules[i]);
        out.append("</conditionalFormatting>");
    }
}

void write_data_validations(std::string& out,
                            std::span<const package::DataValidation> validations) {
    if (validations.empty()) return;
    out.append("<dataValidations");
    attr_unsigned(out, "count", validations.size());
    out.push_back('>');
    for (const package::DataValidation& v : validations) {
        out.append("<dataValidation");
        attr_if(out, "type", v.type);
        attr_if(out, "errorStyle", v.error_style);
        attr_if(out, "operator", v.operator_);
        attr_flag(out, "allowBlank", v.allow_blank);
        attr_flag(out, "showDropDown", v.show_drop_down);
        attr_flag(out, "showInputMessage", v.show_input_message);
        attr_flag(out, "showErrorMessage", v.show_error_message);
        attr_if(out, "errorTitle", v.error_title);
        attr_if(out, "error", v.error);
        attr_if(out, "promptTitle", v.prompt_title);
        attr_if(out, "prompt", v.prompt);
        attr_if(out, "sqref", v.sqref);
        out.push_back('>');
        std::string prefixed;
        if (v.formula1)
            cell_text_element(out, "formula1",
                              package::with_storage_prefixes(*v.formula1, prefixed));
        if (v.formula2)
            cell_text_element(out, "formula2",
                              package::with_storage_prefixes(*v.formula2, prefixed));
        out.append("</dataValidation>");
    }
    out.append("</dataValidations>");
}

}  // namespace belvo::write
