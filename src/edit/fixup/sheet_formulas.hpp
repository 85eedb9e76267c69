// The formulas of a worksheet other than the edited one that name the edited sheet: cell
// formulas, validation and conditional-format formulas, hyperlink locations, and the
// formulas of the worksheet's extension lists (sparkline data, x14 formats and validations).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/stored_formula.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// The part with every reference to the edited sheet moved; none when nothing moved.
// `place.sheet` is the worksheet's own name. A shared group whose cells' references the edit
// does not all move alike is un-shared first: each cell takes the master's text translated
// to its place, then shifted. Refused when a formula that names another sheet cannot be read
// (naming the sheet and the cell or structure), or when the cells cannot be walked.
// Hyperlink locations are targets, not formulas: one that cannot be read stays.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_sheet_formulas(
    std::string_view part, const FormulaPlace& place);

}  // namespace belvo::edit
