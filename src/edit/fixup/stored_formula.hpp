// Formula text as a part stores it (element content or an attribute value, XML-escaped)
// through the sheet-aware reference shift, and the pieces of markup the fix-up passes share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/structured_refs.hpp"
#include "edit/refshift.hpp"
#include "package/decode/markup.hpp"
#include "package/error.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

// Whose formulas a pass shifts: the edited sheet's name, the edit, and the sheet the text
// lives on (none for text of no sheet: defined names, chart series).
struct FormulaPlace {
    std::string_view edited_sheet;
    AxisEdit edit;
    std::optional<std::string_view> sheet;
    // The table columns the edit deletes, whose structured references become #REF!.
    const std::vector<DeletedColumns>* deleted = nullptr;
    // The table whose own formulas these are: what an unqualified structured reference means.
    std::string_view table;
    // False when the references were moved already and only deleted columns are looked for.
    bool shift = true;
    // A deleted reference to the edited sheet keeps its qualifier (`Sheet1!#REF!`), as
    // defined names write it.
    bool keep_qualifier = false;
};

// The stored text `raw` after the edit, as stored (every byte outside what changed kept): its
// references moved, its structured references to deleted table columns made #REF!; none when
// nothing changed. Text on a sheet other than the edited one moves only where it names the
// edited sheet, so text without a qualifier is passed over unread. The lexer's error for text
// it cannot read.
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_stored_formula(
    std::string_view raw, const FormulaPlace& place);

// The value of attribute `name` of the start tag at `lt` as stored formula text that reads as
// XML reads the value, with the value's span, which a rewrite replaces: the bytes themselves
// when they read as written (nearly always), else what they read escaped again into `scratch`,
// so that literal white space reads as the space XML makes of it.
std::optional<package::StoredText> attribute_stored_text(std::string_view part, std::size_t lt,
                                                         std::string_view name,
                                                         std::string& scratch);

// What a pass over the formulas of a part makes of one that cannot be read: a refusal where
// readers read it, and nothing where it stands in a branch of an `mc:AlternateContent` readers
// pass over. No reader reads such a branch, so it is never a reason to refuse the edit: it is
// left as written, whole (its other formulas too), as the edited sheet's branches are.
class PassedOver {
  public:
    explicit PassedOver(std::string_view part) : part_(part) {}

    // Whether the formula at `at` stands in a branch readers pass over, which is then kept as
    // written.
    bool excuses(std::size_t at);
    // `edits` less those inside a branch kept as written.
    std::vector<package::ByteEdit> kept(std::vector<package::ByteEdit> edits) const;

  private:
    std::string_view part_;
    std::optional<std::vector<package::Span>> branches_;  // found at the first formula asked
    std::vector<package::Span> written_;
};

// The edits gathered by a pass applied to `part`; none when they leave it as it was.
std::optional<std::string> apply_edits(std::string_view part, std::vector<package::ByteEdit> edits);

}  // namespace belvo::edit
