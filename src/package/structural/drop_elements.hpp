// Cutting listed elements out of a part whole, every other byte kept: the one way the roads
// that drop declarations (structural/content_types.hpp) or relationships
// (structural/part_declarations.hpp) remove elements. It stands below both, on the markup
// reader and the part edit alone, so that neither calls back into the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/error.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// The part `part` without those of `elements` (each its '<' at `begin`, in document order) that
// `drop` accepts, each cut whole, through its close tag where it is left open; none when none
// goes. One whose tag or close tag is cut off is a Format error, "unterminated <what> in
// <part_name>": what follows it cannot be told.
template <class Element, class Drop>
[[nodiscard]] PackageResult<std::optional<std::string>> drop_elements(
    std::string_view part, const std::vector<Element>& elements, Drop&& drop, std::string_view what,
    std::string_view part_name) {
    PartEdit edit(part);
    for (const Element& element : elements) {
        const std::optional<Span> whole = element_at(part, element.begin);
        if (!whole) {
            return std::unexpected(
                PackageError::format(cat("unterminated ", what, " in ", part_name)));
        }
        if (drop(element)) edit.remove_element(whole->begin, whole->end);
    }
    return edit.apply();
}

}  // namespace belvo::package
