// The calculation chain's parts, told once for every road (see calc_chain.hpp). Every
// relationships part is read once into the set of parts with another role, so a package of
// many chain-typed relationships costs one pass, not one per relationship.
#include "package/structural/calc_chain.hpp"

#include <algorithm>
#include <utility>

#include "package/structural/content_types.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/relationship_types.hpp"

namespace belvo::package {

CalcChainParts::CalcChainParts(const Package& package) : entries_(package.entries) {
    if (package.content_types)
        declared_.emplace(read_content_types(*package.content_types));
    // What the roads read, whether or not a relationship names it.
    const WorkbookParts roads = workbook_parts(package.workbook_part, package.workbook_rels);
    roles_.insert(roads.workbook);
    roles_.insert(roads.shared_strings);
    roles_.insert(roads.styles);
    if (roads.cell_metadata) roles_.insert(*roads.cell_metadata);
    // A sheet's relationship of any kind: the workbook names it by its id.
    for (WorkbookSheetPart& sheet : workbook_sheet_parts(
             package.workbook, read_relationships(package.workbook_rels), roads.folder))
        if (sheet.path) roles_.insert(std::move(*sheet.path));
    // The worksheets by their usual name alone.
    for (WorksheetPart& sheet : list_worksheet_parts("", "", package.entries))
        roles_.insert(std::move(sheet.path));
}

void CalcChainParts::read_relationships_part(std::string_view name, std::string_view bytes) {
    const std::optional<std::string_view> folder = relationships_folder(name);
    if (!folder) return;
    for (RelationshipTag& rel : relationship_tags(bytes)) {
        if (!relationship_type::is(rel.type, relationship_type::kCalcChain)) {
            if (!rel.external) roles_.insert(resolve_part_target(*folder, rel.target));
            continue;
        }
        std::string target =
            rel.external ? std::move(rel.target) : resolve_part_target(*folder, rel.target);
        chains_.push_back({std::string(name), std::move(rel.id), std::move(target), rel.external});
    }
}

bool CalcChainParts::is_calc_chain(std::string_view name) const {
    if (roles_.contains(name)) return false;
    // The package's own structure: its name alone gives it its role.
    const auto held = [&](const std::string& entry) { return same_part_name(entry, name); };
    if ((same_part_name(name, kContentTypesPart) || relationships_folder(name)) &&
        std::ranges::any_of(entries_, held))
        return false;
    if (declared_ && declared_->overridden(name)) {
        const std::optional<std::string> type = declared_->content_type_of(name);
        return type && content_type::is_calc_chain(*type);
    }
    return true;
}

}  // namespace belvo::package
