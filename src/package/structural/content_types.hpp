// Reading "[Content_Types].xml" into its declarations (package/vocab/content_types.hpp).
#pragma once

#include <string_view>

#include "package/vocab/content_types.hpp"

namespace belvo::package {

// Every `Default` and `Override` start tag (local name, any prefix), in document order, its
// tags walked as XML reads them (decode/tag_walk.hpp): none inside a comment, CDATA section
// or processing instruction, and none whose tag another '<' cuts off; its attributes
// entity-decoded here for every road. An open element (`<Override ...>`) is read as a
// declaration and marked as the fault; a tag without its '>' before the end of the part ends
// the reading. Never fails.
[[nodiscard]] ContentTypes read_content_types(std::string_view part);

}  // namespace belvo::package
