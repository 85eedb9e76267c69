// Three nested scans: blocks in the part, rules in a block's body, and in a rule's body four
// independent searches (formulas, colour scale, data bar, icon set), each from the body's
// start. A missing closing tag lets an element run to the end of the range that holds it,
// and the scan of that range ends after it; what was read before stays.
#include "turbo/meta/cond_format.hpp"

#include "base/text.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kFormulaOpen = "<formula";
constexpr std::string_view kFormulaClose = "</formula>";

std::optional<std::int32_t> i32_attr_value(std::string_view tag, std::string_view name) {
    const auto n = package::attr_integer(tag, name);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// Calls `visit(window)` for every `open` start tag in `extent`, in order; a window runs from
// the tag's '<' up to its first '>' (the rest of `extent` when there is none).
template <class Visit>
void for_each_start_tag(std::string_view extent, std::string_view open, Visit&& visit) {
    std::size_t from = 0;
    while (from < extent.size()) {
        const std::size_t at = find_open_text(extent, from, open);
        if (at == npos) return;
        const std::size_t gt = package::tag_end(extent, at);
        const std::string_view window = extent.substr(at, (gt == npos ? extent.size() : gt) - at);
        visit(window);
        from = at + window.size() + 1;
    }
}

void read_rule_attrs(std::string_view tag, CfRule& rule) {
    rule.type = package::attr_text(tag, "type").value_or(std::string());
    rule.priority = i32_attr_value(tag, "priority").value_or(0);
    rule.operator_ = package::attr_text(tag, "operator");
    rule.stop_if_true = package::attr_bool(tag, "stopIfTrue");
    rule.dxf_id = package::attr_u32(tag, "dxfId");
    rule.text = package::attr_text(tag, "text");
    rule.rank = i32_attr_value(tag, "rank");
    rule.percent = package::attr_bool(tag, "percent");
    rule.bottom = package::attr_bool(tag, "bottom");
    rule.above_average = package::attr_bool(tag, "aboveAverage");
    rule.equal_average = package::attr_bool(tag, "equalAverage");
    rule.std_dev = i32_attr_value(tag, "stdDev");
    rule.time_period = package::attr_text(tag, "timePeriod");
}

void read_formulas(std::string_view body, std::vector<std::string>& out) {
    std::size_t from = 0;
    while (from <= body.size()) {
        const std::size_t at = package::find_markup_text(body, from, kFormulaOpen);
        if (at == npos) return;
        const std::size_t after = at + kFormulaOpen.size();
        if (after < body.size() && !package::ends_tag_name(body, after)) {
            from = after;
            continue;
        }
        const std::size_t gt = package::tag_end(body, at);
        if (gt == npos) return;
        if (body[gt - 1] == '/') {
            from = gt + 1;
            continue;
        }
        const std::size_t close = package::find_markup_text(body, gt + 1, kFormulaClose);
        out.push_back(
            package::character_data_text(body, gt + 1, close == npos ? body.size() : close));
        if (close == npos) return;
        from = close + kFormulaClose.size();
    }
}

std::optional<ColorScale> read_color_scale(std::string_view body) {
    const std::size_t at = package::find_markup_text(body, 0, "<colorScale");
    if (at == npos) return std::nullopt;
    const std::size_t close = package::find_markup_text(body, at, "</colorScale>");
    const std::string_view extent = body.substr(at, (close == npos ? body.size() : close) - at);
    return ColorScale{parse_cfvo(extent), parse_color_list(extent)};
}

// A data bar is self-closing when its start tag ends in "/>"; its extent is then that tag.
std::optional<DataBar> read_data_bar(std::string_view body) {
    const std::size_t at = package::find_markup_text(body, 0, "<dataBar");
    if (at == npos) return std::nullopt;
    const std::size_t gt = package::tag_end(body, at);
    std::string_view extent;
    if (gt != npos && body[gt - 1] == '/') {
        extent = body.substr(at, gt + 1 - at);
    } else {
        const std::size_t close = package::find_markup_text(body, at, "</dataBar>");
        extent = body.substr(at, (close == npos ? body.size() : close) - at);
    }
    const std::string_view window = gt == npos ? std::string_view() : body.substr(at, gt - at);
    DataBar bar;
    bar.cfvo = parse_cfvo(extent);
    auto colors = parse_color_list(extent);
    bar.color = colors.empty() ? StyleColor{ColorKind::kRgb, 0, 0.0f} : colors.front();
    bar.show_value = package::attr_bool(window, "showValue");
    return bar;
}

std::optional<IconSet> read_icon_set(std::string_view body) {
    const std::size_t at = package::find_markup_text(body, 0, "<iconSet");
    if (at == npos) return std::nullopt;
    const std::size_t gt = package::tag_end(body, at);
    const std::string_view window = gt == npos ? std::string_view() : body.substr(at, gt - at);
    IconSet icons;
    icons.icon_set = package::attr_text(window, "iconSet");
    icons.show_value = package::attr_bool(window, "showValue");
    icons.percent = package::attr_bool(window, "percent");
    icons.reverse = package::attr_bool(window, "reverse");
    return icons;
}

void read_rules(std::string_view block, const std::string& sqref, std::vector<CfRule>& out) {
    std::size_t from = 0;
    while (from <= block.size()) {
        const std::size_t at = find_open_text(block, from, "<cfRule ");
        if (at == npos) return;
        const std::size_t gt = package::tag_end(block, at);
        CfRule rule;
        rule.sqref = sqref;
        read_rule_attrs(block.substr(at, (gt == npos ? block.size() : gt) - at), rule);
        std::size_t end = block.size();
        if (gt != npos && block[gt - 1] == '/') {
            end = gt;
        } else if (gt != npos) {
            const std::size_t close = package::find_markup_text(block, gt + 1, "</cfRule>");
            if (close != npos) end = close;
            const std::string_view body = block.substr(gt + 1, end - gt - 1);
            read_formulas(body, rule.formulas);
            rule.color_scale = read_color_scale(body);
            rule.data_bar = read_data_bar(body);
            rule.icon_set = read_icon_set(body);
        }
        out.push_back(std::move(rule));
        from = end + 1;
    }
}

}  // namespace

std::vector<Cfvo> parse_cfvo(std::string_view extent) {
    std::vector<Cfvo> out;
    for_each_start_tag(extent, "<cfvo ", [&](std::string_view window) {
        out.push_back(Cfvo{package::attr_text(window, "type").value_or(std::string()),
                           package::attr_text(window, "val"), package::attr_bool(window, "gte")});
    });
    return out;
}

std::vector<StyleColor> parse_color_list(std::string_view extent) {
    std::vector<StyleColor> out;
    for_each_start_tag(extent, "<color ", [&](std::string_view window) {
        out.push_back(parse_style_color(window.substr(1)));
    });
    return out;
}

std::vector<CfRule> parse_conditional_formatting(std::string_view tail) {
    std::vector<CfRule> out;
    std::size_t from = 0;
    while (from < tail.size()) {
        const std::size_t at = find_open_text(tail, from, "<conditionalFormatting ");
        if (at == npos) break;
        const std::size_t gt = package::tag_end(tail, at);
        const std::string_view tag = tail.substr(at, (gt == npos ? tail.size() : gt) - at);
        const std::string sqref = package::attr_text(tag, "sqref").value_or(std::string());
        if (gt == npos) break;
        if (tail[gt - 1] == '/') {
            from = gt + 1;
            continue;
        }
        const std::size_t close =
            package::find_markup_text(tail, gt + 1, "</conditionalFormatting>");
        const std::size_t end = close == npos ? tail.size() : close;
        read_rules(tail.substr(gt + 1, end - gt - 1), sqref, out);
        if (close == npos) break;
        from = close + 1;
    }
    return out;
}

}  // namespace belvo::turbo
