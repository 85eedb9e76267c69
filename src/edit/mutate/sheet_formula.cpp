// A formula of the edited sheet through the stored-formula shift, its failure made the
// editor's refusal (see sheet_formula.hpp).
#include "edit/mutate/sheet_formula.hpp"

#include "base/strcat.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"

namespace belvo::edit {

package::PackageResult<std::optional<std::string>> shift_sheet_formula(std::string_view raw,
                                                                       std::string_view sheet,
                                                                       const AxisEdit& edit,
                                                                       std::string_view where) {
    // The sheet is passed twice because the formula both sits on the edited sheet and is shifted
    // for an edit of that same sheet.
    auto shifted = shift_stored_formula(raw, FormulaPlace{sheet, edit, sheet});
    if (!shifted) {
        return std::unexpected(unreadable_formula_refusal(
            edit, sheet, cat("the formula of ", where, " in sheet '", sheet, "'"),
            shifted.error()));
    }
    // An empty optional is a success here, telling callers such as `shift_content` to leave the
    // stored bytes untouched.
    return shifted;
}

bool formula_holds_markup(bool several_formulas, const package::FormulaHead& head,
                          std::string_view content) {
    // Equal lengths mean the head's text left nothing out, so the scan is skipped. A difference
    // alone proves no markup, since a comment also causes one: `A1<!--n-->` is 10 bytes against 2
    // of text, so the scan for elements decides.
    return several_formulas || (head.content.size() != content.size() &&
                                package::holds_format_elements(content));
}

}  // namespace belvo::edit
