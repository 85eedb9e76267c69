// Part names of a package compare without regard to ASCII case: "xl/worksheets/Sheet1.xml"
// and "xl/worksheets/sheet1.xml" name one part, whether the name is an entry's, a
// relationship's target, the relationships part beside a part or a content-type override.
// Every road that looks a part up by a name it built or read compares through here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace belvo::package {

[[nodiscard]] bool same_part_name(std::string_view a, std::string_view b);

// Whether the name ends in `ending` (".rels", ".xml") as part names compare.
[[nodiscard]] bool part_name_ends_with(std::string_view name, std::string_view ending);

// The name with its ASCII letters lowered: equal keys for names that name one part.
[[nodiscard]] std::string part_name_key(std::string_view name);

// Hash and equality for maps keyed by part name (transparent: any string-like key looks up).
struct PartNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept;
};
struct PartNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return same_part_name(a, b);
    }
};

// Whether a package holds part `name`, asked as the package's part lookup asks: an entry of
// that exact name, else one of the same part name. Relationship targets are resolved through
// it (structural/relationships.hpp).
using HoldsPart = std::function<bool(std::string_view name)>;

}  // namespace belvo::package
