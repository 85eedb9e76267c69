// The roles of a package's parts (see part_roles.hpp). What the roads read is asked of what the
// caller already holds (validation's layout, the opened package's sheets), so nothing is read
// twice; the relationships parts are read once each, into the roles their targets take.
#include "package/structural/part_roles.hpp"

#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "package/vocab/content_types.hpp"
#include "package/vocab/relationship_types.hpp"

namespace belvo::package {

PartRoles::PartRoles(Reads reads) : reads_(std::move(reads)) {}

PartRoles::PartRoles(const MinWorkbook& package, WorkbookParts roads)
    : PartRoles(Reads{std::move(roads), {}, package.holds()}) {
    using Names = std::unordered_set<std::string_view, PartNameHash, PartNameEqual>;
    auto sheets = std::make_shared<Names>();
    for (const WorksheetPart& sheet : package.worksheets)
        sheets->insert(sheet.path);
    // The workbook names a sheet by its relationship's id, whatever the relationship's kind.
    for (const WorkbookSheetPart& sheet : package.workbook_sheets)
        if (sheet.path) sheets->insert(*sheet.path);
    reads_.sheet = [sheets](std::string_view name) { return sheets->contains(name); };
}

void PartRoles::read_relationships_part(std::string_view name,
                                        const std::vector<RelationshipTag>& tags) {
    const std::optional<std::string_view> folder = relationships_folder(name);
    if (!folder) return;
    for (const RelationshipTag& rel : tags) {
        const bool chain = relationship_type::is(rel.type, relationship_type::kCalcChain);
        if (rel.external) {
            if (chain) chains_.push_back({std::string(name), rel.id, rel.target, true});
            continue;
        }
        std::string target = locate_part_target(*folder, rel.target, reads_.held).path;
        if (chain) chains_.push_back({std::string(name), rel.id, target, false});
        const Roles role = chain ? kChainNamed
                           : relationship_type::is(rel.type, relationship_type::kStyles)
                               ? kStylesNamed
                               : kOtherNamed;
        named_[std::move(target)] |= role;
    }
}

PartRoles::Roles PartRoles::roles_of(std::string_view name) const {
    const WorkbookParts& roads = reads_.roads;
    Roles roles = 0;
    if (same_part_name(name, roads.workbook) || same_part_name(name, roads.shared_strings) ||
        (roads.cell_metadata && same_part_name(name, *roads.cell_metadata)) || reads_.sheet(name))
        roles |= kRead;
    if (roads.styles && same_part_name(name, *roads.styles)) roles |= kStyles;
    if ((same_part_name(name, kContentTypesPart) || relationships_folder(name)) &&
        reads_.held(name))
        roles |= kStructure;
    if (const auto named = named_.find(name); named != named_.end()) roles |= named->second;
    return roles;
}

}  // namespace belvo::package
