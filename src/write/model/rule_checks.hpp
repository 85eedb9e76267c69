// Rules on conditional-format rules and data validations as a caller gives them: kinds,
// operators and thresholds the format knows, enough thresholds and colours for a scale, bar
// or icon set (the application's defaults filled in where it has them), a formula where the
// kind needs one, one leading '=' dropped from every formula, and ranges inside the grid.
#pragma once

#include <string_view>

#include "package/vocab/cond_format.hpp"
#include "package/vocab/data_validation.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::write {

// A blank-separated list of cells and ranges, each inside the grid.
[[nodiscard]] WriteResult<void> check_sqref(std::string_view key, std::string_view sqref);

// Checks a rule and fills in the defaults it lacks.
[[nodiscard]] WriteResult<void> settle_cf_rule(package::CfRule& rule);

[[nodiscard]] WriteResult<void> settle_data_validation(package::DataValidation& validation);

// The colour of a rule as the worksheet writes it.
[[nodiscard]] package::Color rule_color(const ColorSpec& color);

}  // namespace belvo::write
