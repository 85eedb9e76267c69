// Staged parts of one edit's fix-ups (see staged_parts.hpp).
#include "edit/fixup/staged_parts.hpp"

#include <set>

#include "package/structural/workbook.hpp"

namespace belvo::edit {

using package::PackageResult;
using package::RelationshipKind;

PackageResult<const std::string*> StagedParts::get(std::string_view name) {
    for (auto& [n, bytes] : staged_)
        if (n == name) return &bytes;
    return store_.get(name);
}

void StagedParts::stage(std::string_view name, std::string bytes) {
    for (auto& [n, b] : staged_) {
        if (n == name) {
            b = std::move(bytes);
            return;
        }
    }
    staged_.emplace_back(std::string(name), std::move(bytes));
}

PackageResult<std::vector<std::string>> StagedParts::related(std::string_view part,
                                                             RelationshipKind kind) {
    auto rels = BELVO_TRY(store_.relationships(part));
    std::vector<std::string> out;
    for (const auto& [id, rel] : rels) {
        if (rel.kind != kind || rel.external) continue;
        out.push_back(package::resolve_part_target(package::folder_of(part), rel.target));
    }
    return out;
}

PackageResult<std::vector<std::string>> StagedParts::pivot_caches() {
    const std::string_view workbook_part = store_.workbook_part();
    std::vector<std::string> out;
    auto workbook = BELVO_TRY(get(workbook_part));
    if (!workbook) return out;
    auto rels = BELVO_TRY(store_.relationships(workbook_part));
    std::set<std::string, std::less<>> seen;
    for (const auto& [id, part] :
         package::read_pivot_caches(*workbook, rels, package::folder_of(workbook_part))) {
        if (seen.insert(part).second) out.push_back(part);
    }
    return out;
}

std::vector<std::string> StagedParts::commit() {
    std::vector<std::string> names;
    for (auto& [name, bytes] : staged_) {
        names.push_back(name);
        store_.put(name, std::move(bytes));
    }
    staged_.clear();
    return names;
}

}  // namespace belvo::edit
