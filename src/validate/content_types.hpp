// The check of a package's content types against its parts.
#pragma once

#include <string_view>
#include <vector>

#include "package/vocab/content_types.hpp"
#include "validate/findings.hpp"
#include "validate/part_map.hpp"

namespace belvo::validate {

// The content types against the parts; `plan` is none when only the report is wanted.
void check_content_types(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan);
// The repair that removes the override `d` the content-types part `types` holds: that element,
// found by its `PartName` as the bytes spell it, where the check read it.
RepairOp override_removal(std::string_view types, const package::ContentTypeDeclaration& d);

}  // namespace belvo::validate
