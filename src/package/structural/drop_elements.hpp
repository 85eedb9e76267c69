// Cutting listed elements out of a part whole, every other byte kept: the one way the roads
// that drop declarations or relationships (structural/part_declarations.hpp) remove elements,
// on the markup reader and the part edit alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/error.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// The spans of those of `elements` (each its '<' at `begin`, in document order) that `drop`
// accepts, each whole, through its close tag where it is left open. One whose tag or close tag
// is cut off is a Format error, "unterminated <what> in <part_name>": what follows it cannot be
// told.
template <class Element, class Drop>
[[nodiscard]] PackageResult<std::vector<Span>> elements_to_drop(
    std::string_view part, const std::vector<Element>& elements, Drop&& drop, std::string_view what,
    std::string_view part_name) {
    std::vector<Span> out;
    for (const Element& element : elements) {
        const std::optional<Span> whole = element_at(part, element.begin);
        if (!whole) {
            return std::unexpected(
                PackageError::format(cat("unterminated ", what, " in ", part_name)));
        }
        if (drop(element)) out.push_back(*whole);
    }
    return out;
}

// The part `part` without those elements, each cut whole; none when none goes.
template <class Element, class Drop>
[[nodiscard]] PackageResult<std::optional<std::string>> drop_elements(
    std::string_view part, const std::vector<Element>& elements, Drop&& drop, std::string_view what,
    std::string_view part_name) {
    const std::vector<Span> going =
        BELVO_TRY(elements_to_drop(part, elements, std::forward<Drop>(drop), what, part_name));
    PartEdit edit(part);
    for (const Span& element : going)
        edit.remove_element(element.begin, element.end);
    return edit.apply();
}

}  // namespace belvo::package
