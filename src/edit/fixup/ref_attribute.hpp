// A reference attribute of a part's element (`ref`, `sqref`): the anchor of a table, its
// filter's and sort's ranges, a pivot table's location, a pivot cache's source, a note's cell.
// Every fix-up that moves such a range reads it here, as XML reads a value of a list or
// reference type: references decoded and white space around it ignored, so that ` A1:C9 `
// moves as `A1:C9` does. The fix-ups rewrite the value's whole span.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "package/decode/markup.hpp"

namespace belvo::edit {

// A reference attribute's value: its span in the part and its text.
struct RefText {
    package::Span value;
    std::string text;
};

// Attribute `name` of the start tag at `lt`; none when it is missing.
[[nodiscard]] std::optional<RefText> ref_text_at(std::string_view part, std::size_t lt,
                                                 std::string_view name = "ref");

// The `ref` value's span in the part and the range it names, ordered.
struct FoundRef {
    package::Span value;
    CellRange range;
};

// The `ref` of the start tag at `lt`; none when it is missing or names no range.
[[nodiscard]] std::optional<FoundRef> ref_at(std::string_view part, std::size_t lt);

// The `ref` of the first start tag named `name` that a reader meets (in the branch it takes of
// an alternative).
[[nodiscard]] std::optional<FoundRef> first_ref(std::string_view part, std::string_view name);

}  // namespace belvo::edit
