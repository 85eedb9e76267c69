// A formula of the edited sheet's own part (a cell's, a validation's, a conditional format's)
// under a row or column shift, refused in the editor's words when it cannot be read: the one
// road from the part's regions (`shift_parts.hpp`) to the reference shift.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/refshift.hpp"
#include "package/error.hpp"
#include "package/scan/formula_head.hpp"

namespace belvo::edit {

// Formula text of the edited sheet as stored (escaped) with its references moved; none when
// nothing moved. `where` names it for the refusal of text the lexer cannot read ("cell B4",
// "the validation of A1:A10").
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_sheet_formula(
    std::string_view raw, std::string_view sheet, const AxisEdit& edit, std::string_view where);

// Whether a cell's `<f>` holds markup: another `<f>` in the cell (`several_formulas`), or an
// element inside its content as written (`content`), of which `head` read the text. Readers
// take different formulas from it, and a rewrite of the content would turn the element into
// formula text. (Comments, instructions and CDATA sections are no such markup: the head's
// text leaves them out, and a rewrite writes it plainly.)
[[nodiscard]] bool formula_holds_markup(bool several_formulas, const package::FormulaHead& head,
                                        std::string_view content);

}  // namespace belvo::edit
