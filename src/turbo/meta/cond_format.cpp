// Three levels of children: blocks in the tail, rules in a block, and in a rule its formulas,
// colour scale, data bar and icon set. A missing closing tag lets an element run to the end
// of the range that holds it, and the walk of that range ends after it; what was read before
// stays.
#include "turbo/meta/cond_format.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

void read_rule_attrs(std::string_view tag, CfRule& rule) {
    rule.type = package::attr_text(tag, "type").value_or(std::string());
    rule.priority = package::attr_int<std::int32_t>(tag, "priority").value_or(0);
    rule.operator_ = package::attr_text(tag, "operator");
    rule.stop_if_true = package::attr_bool(tag, "stopIfTrue");
    rule.dxf_id = package::attr_u32(tag, "dxfId");
    rule.text = package::attr_text(tag, "text");
    rule.rank = package::attr_int<std::int32_t>(tag, "rank");
    rule.percent = package::attr_bool(tag, "percent");
    rule.bottom = package::attr_bool(tag, "bottom");
    rule.above_average = package::attr_bool(tag, "aboveAverage");
    rule.equal_average = package::attr_bool(tag, "equalAverage");
    rule.std_dev = package::attr_int<std::int32_t>(tag, "stdDev");
    rule.time_period = package::attr_text(tag, "timePeriod");
}

// Every `cfvo` child of `content`, and every `color` child.
std::vector<Cfvo> parse_cfvo(std::string_view content) {
    std::vector<Cfvo> out;
    for_each_child(content, "cfvo", [&](const package::Element& e) {
        const std::string_view tag = e.start_tag(content);
        out.push_back(Cfvo{package::attr_text(tag, "type").value_or(std::string()),
                           package::attr_text(tag, "val"), package::attr_bool(tag, "gte")});
    });
    return out;
}

std::vector<StyleColor> parse_color_list(std::string_view content) {
    std::vector<StyleColor> out;
    for_each_child(content, "color", [&](const package::Element& e) {
        out.push_back(parse_style_color(e.start_tag(content)));
    });
    return out;
}

// The text of each `formula` of a rule; one that closes itself holds none.
void read_formulas(const ChildList& body, std::vector<std::string>& out) {
    body.each("formula", [&](const package::Element& e) {
        if (e.gt == package::Element::npos || e.self_closing) return;
        out.push_back(package::character_data_text(
            body.in(), e.gt + 1, e.close == package::Element::npos ? body.in().size() : e.close));
    });
}

std::optional<ColorScale> read_color_scale(const ChildList& body) {
    const auto e = body.first("colorScale");
    if (!e) return std::nullopt;
    const std::string_view content = e->content(body.in());
    return ColorScale{parse_cfvo(content), parse_color_list(content)};
}

std::optional<DataBar> read_data_bar(const ChildList& body) {
    const auto e = body.first("dataBar");
    if (!e) return std::nullopt;
    const std::string_view content = e->content(body.in());
    DataBar bar;
    bar.cfvo = parse_cfvo(content);
    auto colors = parse_color_list(content);
    bar.color = colors.empty() ? StyleColor{ColorKind::kRgb, 0, 0.0f} : colors.front();
    if (e->gt != package::Element::npos)
        bar.show_value = package::attr_bool(e->start_tag(body.in()), "showValue");
    return bar;
}

std::optional<IconSet> read_icon_set(const ChildList& body) {
    const auto e = body.first("iconSet");
    if (!e) return std::nullopt;
    IconSet icons;
    if (e->gt == package::Element::npos) return icons;
    const std::string_view window = e->start_tag(body.in());
    icons.icon_set = package::attr_text(window, "iconSet");
    icons.show_value = package::attr_bool(window, "showValue");
    icons.percent = package::attr_bool(window, "percent");
    icons.reverse = package::attr_bool(window, "reverse");
    return icons;
}

void read_rules(std::string_view block, const std::string& sqref, std::vector<CfRule>& out) {
    for_each_child(block, "cfRule", [&](const package::Element& e) {
        CfRule rule;
        rule.sqref = sqref;
        read_rule_attrs(e.start_tag(block), rule);
        // One walk of the rule's children serves its four readers.
        const ChildList body(e.content(block));
        read_formulas(body, rule.formulas);
        rule.color_scale = read_color_scale(body);
        rule.data_bar = read_data_bar(body);
        rule.icon_set = read_icon_set(body);
        out.push_back(std::move(rule));
    });
}

}  // namespace

std::vector<CfRule> parse_conditional_formatting(const ChildList& tail) {
    std::vector<CfRule> out;
    tail.each("conditionalFormatting", [&](const package::Element& e) {
        const std::string_view tag = e.start_tag(tail.in());
        const std::string sqref = list_attr(tag, "sqref").value_or(std::string());
        read_rules(e.content(tail.in()), sqref, out);
    });
    return out;
}

}  // namespace belvo::turbo
