// Relationship types by the last segment of their URI, the part every road classifies a type
// by, and the full type a writer emits for one (package/vocab/namespaces.hpp holds the base).
#pragma once

#include <string>
#include <string_view>

#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package::relationship_type {

inline constexpr std::string_view kWorksheet = "worksheet";
inline constexpr std::string_view kStyles = "styles";
inline constexpr std::string_view kCalcChain = "calcChain";

// The `Type` a writer gives a relationship of segment `name` ("styles").
[[nodiscard]] inline std::string office(std::string_view name) {
    return cat(xmlns::kOfficeRelationshipType, name);
}

// Whether the raw `Type` value `type` is of segment `name`: it ends with "/" and `name`.
[[nodiscard]] inline bool is(std::string_view type, std::string_view name) {
    return type.size() > name.size() && type.ends_with(name) &&
           type[type.size() - name.size() - 1] == '/';
}

}  // namespace belvo::package::relationship_type
