// The relationship a part's element names by its `r:id`, read under whatever prefix the part
// gives the relationships namespace.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::edit {

// The id the start tag at `lt` of `bytes` names: the value of its last prefixed `id`
// attribute, as XML reads it; none when it has none.
[[nodiscard]] std::optional<std::string> relationship_id(std::string_view bytes, std::size_t lt);

}  // namespace belvo::edit
