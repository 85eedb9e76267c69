// Formula text as a part stores it (element content or an attribute value, XML-escaped)
// through the sheet-aware reference shift, and the pieces of markup the fix-up passes share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/overlay/markup.hpp"
#include "edit/refshift.hpp"
#include "package/error.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

// Whose formulas a pass shifts: the edited sheet's name, the edit, and the sheet the text
// lives on (none for text of no sheet: defined names, chart series).
struct FormulaPlace {
    std::string_view edited_sheet;
    AxisEdit edit;
    std::optional<std::string_view> sheet;
};

// The stored text `raw` shifted, as stored (every byte outside the moved references kept);
// none when nothing moved. Text on a sheet other than the edited one moves only where it
// names the edited sheet, so text without a qualifier is passed over unread. The lexer's
// error for text it cannot read.
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_stored_formula(
    std::string_view raw, const FormulaPlace& place);

// The content of the element whose start tag's '<' is at `lt`, between its start tag and its
// close tag (found by local name); none when it closes itself or is cut off.
std::optional<Span> element_content(std::string_view part, std::size_t lt);

// The edits gathered by a pass applied to `part`; none when they leave it as it was.
std::optional<std::string> apply_edits(std::string_view part, std::vector<package::ByteEdit> edits);

}  // namespace belvo::edit
