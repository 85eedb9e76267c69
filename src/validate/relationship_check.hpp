// The checks of a package's relationships: their targets against the parts, and the ids the
// sheets name against their relationships.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validate/findings.hpp"
#include "validate/part_map.hpp"

namespace belvo::validate {

// `sheet_uses` holds, for each part in the map's order, what `check_sheet_rel_ids` found in it.
void check_relationships(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan,
                         std::span<const ValidationReport> sheet_uses);
// The relationship ids a worksheet or chartsheet part names, against its relationships; any
// other part names none.
void check_sheet_rel_ids(const PartMap& parts, const std::string& name, std::string_view bytes,
                         ValidationReport& report);

}  // namespace belvo::validate
