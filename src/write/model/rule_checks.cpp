// Conditional-format rules and data validations checked and completed as a caller gives them.
#include "write/model/rule_checks.hpp"

#include <algorithm>
#include <span>

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/rule_values.hpp"

namespace belvo::write {

namespace {

bool listed(std::span<const std::string_view> texts, std::string_view text) {
    return std::ranges::find(texts, text) != texts.end();
}

std::string joined(std::span<const std::string_view> texts) {
    std::string out;
    for (std::string_view t : texts)
        append(out, out.empty() ? "" : ", ", t);
    return out;
}

WriteResult<void> one_of(std::string_view key, std::string_view text,
                         std::span<const std::string_view> texts) {
    if (listed(texts, text)) return {};
    return refuse(cat("invalid ", key, " '", text, "': expected one of ", joined(texts)));
}

void strip_equals(std::string& formula) {
    if (!formula.empty() && formula.front() == '=') formula.erase(0, 1);
}

package::Cfvo cfvo(std::string type, std::optional<std::string> val = std::nullopt) {
    return {std::move(type), std::move(val), std::nullopt};
}

WriteResult<void> settle_cfvos(std::string_view kind, std::vector<package::Cfvo>& cfvos) {
    for (package::Cfvo& v : cfvos) {
        BELVO_CHECK(one_of(cat(kind, " cfvo type"), v.type, package::kCfvoTypeTexts));
        const bool bound = v.type == "min" || v.type == "max";
        if (!bound && !v.val)
            return refuse(cat("a ", kind, " cfvo of type '", v.type, "' needs a val"));
        if (v.val && v.type == "formula") strip_equals(*v.val);
    }
    return {};
}

WriteResult<void> settle_color_scale(package::ColorScale& scale) {
    const std::size_t colors = scale.colors.size();
    if (scale.cfvo.empty() && (colors == 2 || colors == 3)) {
        scale.cfvo.push_back(cfvo("min"));
        if (colors == 3) scale.cfvo.push_back(cfvo("percentile", "50"));
        scale.cfvo.push_back(cfvo("max"));
    }
    if (scale.cfvo.size() != 2 && scale.cfvo.size() != 3)
        return refuse(cat("a colorScale rule needs 2 or 3 cfvos (or 2 or 3 colors alone); got ",
                          scale.cfvo.size(), " cfvos"));
    if (colors != scale.cfvo.size())
        return refuse(cat("a colorScale rule needs one color per cfvo; got ", scale.cfvo.size(),
                          " cfvos and ", colors, " colors"));
    return settle_cfvos("colorScale", scale.cfvo);
}

WriteResult<void> settle_data_bar(package::DataBar& bar) {
    if (bar.cfvo.empty()) bar.cfvo = {cfvo("min"), cfvo("max")};
    if (bar.cfvo.size() != 2)
        return refuse(cat("a dataBar rule needs 2 cfvos; got ", bar.cfvo.size()));
    return settle_cfvos("dataBar", bar.cfvo);
}

WriteResult<void> settle_icon_set(package::IconSet& icons) {
    const std::string name = icons.icon_set.value_or("3TrafficLights1");
    BELVO_CHECK(one_of("iconSet", name, package::kIconSetTexts));
    const std::size_t count = static_cast<std::size_t>(name.front() - '0');
    if (icons.cfvo.empty()) {
        for (std::size_t k = 0; k < count; ++k)
            icons.cfvo.push_back(cfvo("percent", cat((100 * k + count / 2) / count)));
    }
    if (icons.cfvo.size() != count)
        return refuse(cat("the icon set ", name, " needs ", count, " cfvos; got ",
                          icons.cfvo.size()));
    return settle_cfvos("iconSet", icons.cfvo);
}

}  // namespace

WriteResult<void> check_sqref(std::string_view key, std::string_view sqref) {
    bool any = false;
    std::size_t at = 0;
    while (at <= sqref.size()) {
        std::size_t end = sqref.find(' ', at);
        if (end == std::string_view::npos) end = sqref.size();
        const std::string_view piece = sqref.substr(at, end - at);
        if (!piece.empty()) {
            if (!package::parse_a1_reference(piece))
                return refuse(cat("invalid ", key, " '", sqref, "': '", piece,
                                  "' is not a cell or range inside A1:XFD1048576"));
            any = true;
        }
        at = end + 1;
    }
    if (!any) return refuse(cat("invalid ", key, " '", sqref, "': no cell or range given"));
    return {};
}

WriteResult<void> settle_cf_rule(package::CfRule& rule) {
    BELVO_CHECK(check_sqref("conditional_formatting sqref", rule.sqref));
    for (std::string& formula : rule.formulas)
        strip_equals(formula);
    if (rule.type == "cellIs") {
        BELVO_CHECK(
            one_of("cellIs operator", rule.operator_.value_or(""), package::kCellIsOperatorTexts));
        const bool two = rule.operator_ == "between" || rule.operator_ == "notBetween";
        const std::size_t wanted = two ? 2 : 1;
        if (rule.formulas.size() != wanted)
            return refuse(cat("a cellIs rule with operator ", *rule.operator_, " needs ", wanted,
                              " formula", two ? "s" : "", "; got ", rule.formulas.size()));
    } else if (rule.type == "expression") {
        if (rule.formulas.size() != 1)
            return refuse(
                cat("an expression rule needs 1 formula; got ", rule.formulas.size()));
    } else if (rule.color_scale) {
        BELVO_CHECK(settle_color_scale(*rule.color_scale));
    } else if (rule.data_bar) {
        BELVO_CHECK(settle_data_bar(*rule.data_bar));
    } else if (rule.icon_set) {
        BELVO_CHECK(settle_icon_set(*rule.icon_set));
    }
    if (std::ranges::any_of(rule.formulas, [](const std::string& f) { return f.empty(); }))
        return refuse(cat("empty formula in a rule of type ", rule.type));
    return {};
}

WriteResult<void> settle_data_validation(package::DataValidation& v) {
    BELVO_CHECK(check_sqref("data_validations sqref", v.sqref));
    if (v.type)
        BELVO_CHECK(one_of("data_validations type", *v.type, package::kValidationTypeTexts));
    if (v.operator_)
        BELVO_CHECK(
            one_of("data_validations operator", *v.operator_, package::kValidationOperatorTexts));
    if (v.formula1) strip_equals(*v.formula1);
    if (v.formula2) strip_equals(*v.formula2);
    const std::string_view type = v.type ? std::string_view(*v.type) : "none";
    if (type != "none" && !v.formula1)
        return refuse(cat("a data validation of type ", type, " needs formula1"));
    const bool two = type != "list" && type != "custom" && type != "none" &&
                     (!v.operator_ || v.operator_ == "between" || v.operator_ == "notBetween");
    if (two && !v.formula2)
        return refuse(cat("a data validation of type ", type, " with operator ",
                          v.operator_.value_or("between"), " needs formula2"));
    return {};
}

package::Color rule_color(const ColorSpec& color) {
    using package::ColorKind;
    if (const auto* rgb = std::get_if<RgbColor>(&color)) return {ColorKind::kRgb, rgb->argb};
    if (const auto* theme = std::get_if<ThemeColor>(&color))
        return {ColorKind::kTheme, theme->theme, static_cast<float>(theme->tint)};
    if (const auto* indexed = std::get_if<IndexedColor>(&color))
        return {ColorKind::kIndexed, indexed->indexed};
    return {ColorKind::kAuto, 1};
}

}  // namespace belvo::write
