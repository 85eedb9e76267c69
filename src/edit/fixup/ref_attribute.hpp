// The `ref` attribute of a part's element read as a range: the anchor of a table, a pivot
// table's location, a note's cell. The fix-ups that move such a range rewrite the span.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/grid.hpp"
#include "package/decode/markup.hpp"

namespace belvo::edit {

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
