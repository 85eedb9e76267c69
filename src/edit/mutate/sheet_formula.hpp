// A formula of the edited sheet's own part (a cell's, a validation's, a conditional format's)
// under a row or column shift, refused in the editor's words when it cannot be read: the one
// road from the part's regions (`shift_parts.hpp`) to the reference shift.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/refshift.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// Formula text of the edited sheet as stored (escaped) with its references moved; none when
// nothing moved. `where` names it for the refusal of text the lexer cannot read ("cell B4",
// "the validation of A1:A10").
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_sheet_formula(
    std::string_view raw, std::string_view sheet, const AxisEdit& edit, std::string_view where);

}  // namespace belvo::edit
