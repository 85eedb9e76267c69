// Staged parts of one edit's fix-ups, and the notes pass (see staged_parts.hpp).
#include "edit/fixup/staged_parts.hpp"

#include <set>

#include "package/decode/xml.hpp"
#include "package/structural/workbook.hpp"
#include "package/scan/sheet_xml.hpp"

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
    auto rels = store_.relationships(part);
    if (!rels) return std::unexpected(std::move(rels.error()));
    std::vector<std::string> out;
    for (const auto& [id, rel] : *rels) {
        if (rel.kind != kind || rel.external) continue;
        out.push_back(package::resolve_part_target(package::folder_of(part), rel.target));
    }
    return out;
}

PackageResult<std::vector<std::string>> StagedParts::pivot_caches() {
    const std::string_view workbook_part = store_.workbook_part();
    std::vector<std::string> out;
    auto workbook = get(workbook_part);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    if (!*workbook) return out;
    auto rels = store_.relationships(workbook_part);
    if (!rels) return std::unexpected(std::move(rels.error()));
    std::set<std::string, std::less<>> seen;
    for (const auto& [id, part] :
         package::read_pivot_caches(**workbook, *rels, package::folder_of(workbook_part))) {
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

namespace {

PackageResult<std::optional<std::string>> plain(std::optional<std::string> s) {
    return s;
}

}  // namespace

PackageResult<void> stage_comment_fixups(StagedParts& parts, std::string_view sheet_part,
                                         const CellMapping& cells) {
    for (const auto& [kind, fix] :
         {std::pair{RelationshipKind::Comments, &fix_up_comments},
          std::pair{RelationshipKind::ThreadedComment, &fix_up_threaded_comments}}) {
        auto related = parts.related(sheet_part, kind);
        if (!related) return std::unexpected(std::move(related.error()));
        for (const std::string& part : *related) {
            if (auto r = parts.rewrite(part, [&](std::string_view b) { return plain(fix(b, cells)); });
                !r)
                return r;
        }
    }
    return {};
}

PackageResult<void> stage_note_shape_fixups(StagedParts& parts, std::string_view sheet_part,
                                            const CellMapping& cells, const AxisEdit* boxes) {
    // The note shapes: the legacy drawing the worksheet names (a header and footer drawing
    // is related with the same type, so the relationship alone does not tell).
    auto sheet = parts.get(sheet_part);
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    if (!*sheet) return {};
    const std::string_view bytes = **sheet;
    std::size_t from = bytes.rfind("sheetData>");
    if (from == std::string_view::npos) from = 0;
    const auto lt = package::find_start_tag(bytes, from, "legacyDrawing");
    if (!lt) return {};
    std::optional<std::string> id;
    (void)package::walk_attributes(bytes, package::xml_tag_name(bytes, *lt).after,
                                   [&](std::string_view name, std::string_view value) {
                                       if (name.ends_with(":id")) id = std::string(value);
                                   });
    if (!id) return {};
    auto rels = parts.store().relationships(sheet_part);
    if (!rels) return std::unexpected(std::move(rels.error()));
    const package::Relationship* rel = rels->find(*id);
    if (!rel || rel->external) return {};
    const std::string vml =
        package::resolve_part_target(package::folder_of(sheet_part), rel->target);
    return parts.rewrite(
        vml, [&](std::string_view b) { return plain(fix_up_note_shapes(b, cells, boxes)); });
}

}  // namespace belvo::edit
