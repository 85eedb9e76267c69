// Reading "[Content_Types].xml" into its declarations (package/vocab/content_types.hpp).
#pragma once

#include <string_view>

#include "package/vocab/content_types.hpp"

namespace belvo::package {

// Every `Default` and `Override` start tag (local name, any prefix), in document order, each
// ending at its first '>' outside quotes. Markup is not interpreted beyond that: comments
// are not skipped, so a declaration written inside one is read like any other. An open
// element (`<Override ...>`) is read as a declaration and marked as the fault; a tag without
// its '>' ends the reading. Never fails.
[[nodiscard]] ContentTypes read_content_types(std::string_view part);

}  // namespace belvo::package
