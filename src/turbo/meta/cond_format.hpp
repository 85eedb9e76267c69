// The conditional formats of a worksheet, read from its children after `<sheetData>`, as one
// flat list of rules in document order: each rule carries its own copy of its block's
// `sqref` (its references split at XML white space, joined by single spaces), and rules are
// neither grouped nor sorted by priority. Only the worksheet's own `conditionalFormatting`
// children are read, so the rules of an extension list are never read. An icon set's own
// `cfvo` children are not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/vocab/cond_format.hpp"
#include "turbo/meta/attrs.hpp"
#include "turbo/styles/style_table.hpp"

namespace belvo::turbo {

using package::CfRule;
using package::Cfvo;
using package::ColorScale;
using package::DataBar;
using package::IconSet;

// Every rule of every `conditionalFormatting` child of `tail`. Never fails: truncated
// markup gives fewer or shorter rules.
std::vector<CfRule> parse_conditional_formatting(const ChildList& tail);

}  // namespace belvo::turbo
