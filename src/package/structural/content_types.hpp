// Reading "[Content_Types].xml" into its declarations (package/vocab/content_types.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "package/error.hpp"
#include "package/vocab/content_types.hpp"

namespace belvo::package {

// Every `Default` and `Override` start tag (local name, any prefix), in document order, its
// tags walked as XML reads them (decode/tag_walk.hpp): none inside a comment, CDATA section
// or processing instruction, and none whose tag another '<' cuts off; its attributes
// entity-decoded here for every road. An open element (`<Override ...>`) is read as a
// declaration and marked as the fault; a tag without its '>' before the end of the part ends
// the reading. Never fails.
[[nodiscard]] ContentTypes read_content_types(std::string_view part);

// The content-types part without the declarations `drop` accepts, each element cut whole
// (through its close tag where it is left open) and every other byte kept; none when none
// goes. A declaration whose tag is cut off, or left open without its close tag, is a Format
// error: what follows it cannot be told.
[[nodiscard]] PackageResult<std::optional<std::string>> drop_declarations(
    std::string_view types, const std::function<bool(const ContentTypeDeclaration&)>& drop);

}  // namespace belvo::package
