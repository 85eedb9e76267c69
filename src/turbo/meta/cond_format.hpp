// The conditional formats of a worksheet, read from the part after `<sheetData>` by byte
// search, as one flat list of rules in document order: each rule carries its own copy of
// its block's `sqref`, and rules are neither grouped nor sorted by priority. Only unprefixed
// element names are matched, so the rules of an extension list are never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "turbo/styles/style_table.hpp"

namespace belvo::turbo {

struct Cfvo {
    std::string type;  // empty when missing
    std::optional<std::string> val;
    std::optional<bool> gte;
};

// The two lists hold what was found; their lengths are not compared.
struct ColorScale {
    std::vector<Cfvo> cfvo;
    std::vector<StyleColor> colors;
};

struct DataBar {
    std::vector<Cfvo> cfvo;
    StyleColor color;  // the first `color`; rgb 0 when there is none
    std::optional<bool> show_value;
};

// The icon set's own `cfvo` children are not read.
struct IconSet {
    std::optional<std::string> icon_set;
    std::optional<bool> show_value;
    std::optional<bool> percent;
    std::optional<bool> reverse;
};

struct CfRule {
    std::string sqref;  // of the enclosing `conditionalFormatting`, as written
    std::string type;
    std::int32_t priority = 0;  // 0 when missing or unreadable
    std::optional<std::string> operator_;
    std::optional<bool> stop_if_true;
    std::optional<std::uint32_t> dxf_id;
    std::vector<std::string> formulas;  // as written: no '=' added, references not moved
    std::optional<std::string> text;
    std::optional<std::int32_t> rank;
    std::optional<bool> percent;
    std::optional<bool> bottom;
    std::optional<bool> above_average;
    std::optional<bool> equal_average;
    std::optional<std::int32_t> std_dev;
    std::optional<std::string> time_period;
    std::optional<ColorScale> color_scale;
    std::optional<DataBar> data_bar;
    std::optional<IconSet> icon_set;
};

// Every rule of every `conditionalFormatting` element of `tail`. Never fails: truncated
// markup gives fewer or shorter rules.
std::vector<CfRule> parse_conditional_formatting(std::string_view tail);

// Every `cfvo` and every `color` element of `extent`, in order.
std::vector<Cfvo> parse_cfvo(std::string_view extent);
std::vector<StyleColor> parse_color_list(std::string_view extent);

}  // namespace belvo::turbo
