// The content-types part that repair writes for a package that has none, from the entries it
// holds: the kind of each part is what the relationship naming it says (the workbook, a
// worksheet, the styles, ...), its content type the one that kind is written with; pictures and
// drawings by their extension. A part no relationship of a known kind names keeps no type of
// its own, and is named so that the caller can say so.
#pragma once

#include <string>
#include <vector>

#include "validate/part_map.hpp"

namespace belvo::validate {

struct WrittenContentTypes {
    std::string xml;
    // The entries given no content type of their kind, in central-directory order: XML parts
    // left to the `Default` of ".xml", other entries whose extension has no known type.
    std::vector<std::string> untyped;
};

[[nodiscard]] WrittenContentTypes content_types_from_parts(const PartMap& parts,
                                                           const EntryNames& names);

}  // namespace belvo::validate
