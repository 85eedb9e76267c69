// The package-level parts a save rewrites: the workbook part's recalculation flag, elements
// removed from relationship and content-type parts (the calculation chain's, the
// signatures'), and declarations added for parts the save creates. Each rewrite changes only
// the bytes it must and answers "unchanged" when there is nothing to do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "package/error.hpp"

namespace belvo::edit {

// `fullCalcOnLoad="1"` on the workbook's calcPr, the element added where the schema puts it
// (after the last of sheets, functionGroups, externalReferences and definedNames) when the
// part has none. None when the flag is already set. Markup cut off is a Format error naming
// `part_name`, the workbook part's name.
[[nodiscard]] package::PackageResult<std::optional<std::string>> mark_full_calc_on_load(
    std::string_view workbook, std::string_view part_name);

// The part without the elements of local name `name` whose start tag `drop` accepts (the
// tag from its '<' through its '>'); none when no element goes. A tag or element cut off by
// the end of the part is a Format error naming `part_name`.
[[nodiscard]] package::PackageResult<std::optional<std::string>> remove_elements(
    std::string_view part, std::string_view part_name, std::string_view name,
    const std::function<bool(std::string_view tag)>& drop);

// `markup` (written unprefixed; given the root's prefix) inserted before the close tag of the
// root element `root`; none when the part has no such close tag.
[[nodiscard]] std::optional<std::string> append_to_root(std::string_view part,
                                                        std::string_view root,
                                                        std::string_view markup);

}  // namespace belvo::edit
