// Where a part names relationships by id, and the edits that remove what names a relationship
// together with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "validate/findings.hpp"
#include "validate/part_map.hpp"

namespace belvo::validate {

// One attribute in the relationships namespace naming one of the ids looked for. Views borrow
// from the part.
struct RelUse {
    std::string id;
    std::string attribute;     // as written, prefix included ("r:id", "r:embed")
    std::string_view element;  // the local name of the element carrying it
    std::size_t lt = 0;        // that element's '<'
    std::size_t anchor_lt = std::string_view::npos;  // the outermost drawing anchor holding it
    std::string_view anchor;
};

// Every use of `ids` in `part`, in document order.
[[nodiscard]] std::vector<RelUse> find_rel_uses(std::string_view part,
                                                const std::vector<std::string>& ids);

// The edits of `source` (which part it is, `layout` tells) that remove what the uses name, or none
// when some use is one that no edit can remove without leaving the part unsound (the relationship
// is then kept too). `sheet_count` is the number of the workbook's sheets, none of which may all
// go. `named` receives the phrases that describe what goes ("the <drawing>").
[[nodiscard]] std::optional<std::vector<RepairEdit>> edits_with_relationship(
    const WorkbookLayout& layout, std::string_view source_name, std::string_view source,
    const std::vector<RelUse>& uses, std::size_t sheet_count, std::vector<std::string>& named);

}  // namespace belvo::validate
