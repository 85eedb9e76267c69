// The styles part of a save and its ties into the package (see styles_part.hpp).
#include "edit/save/styles_part.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/strcat.hpp"
#include "package/part_names.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/styles_index.hpp"
#include "package/structural/styles_parts.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::PackageError;
using package::PackageResult;
namespace content_type = package::content_type;
namespace relationship_type = package::relationship_type;

using PartNames = std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual>;

// A name beside the workbook part that no part, role or declaration takes: the usual one, else
// "styles1.xml", "styles2.xml", ... A part the package holds under any case of the name takes
// it, so the new part never stands beside a twin.
std::string free_name(const package::MinWorkbook& package, const package::StylesParts& parts) {
    const std::string_view folder = parts.roles().roads().folder;
    for (std::uint32_t n = 0;; ++n) {
        std::string name = n == 0 ? cat(folder, "styles.xml") : cat(folder, "styles", n, ".xml");
        if (!package.find_part(name) && parts.free_for_styles(name)) return name;
    }
}

// The id of the workbook's styles relationship a save aims at its styles part: the first
// internal one that names `styles` (located from `folder`, the workbook's), the one the
// readers take; else the first external one, which names no part: aimed at the part, it
// leaves the package one styles relationship where adding one would leave two.
std::optional<std::string> styles_relationship(std::string_view rels, std::string_view folder,
                                               const std::optional<std::string>& styles,
                                               const package::HoldsPart& holds) {
    std::optional<std::string> external;
    for (package::RelationshipTag& rel : package::relationship_tags(rels)) {
        if (!rel.has_id || !relationship_type::is(rel.type, relationship_type::kStyles)) continue;
        if (rel.external) {
            if (!external) external = std::move(rel.id);
        } else if (styles &&
                   package::same_part_name(
                       package::locate_part_target(folder, rel.target, holds).path, *styles)) {
            return std::move(rel.id);
        }
    }
    return external;
}

}  // namespace

PackageResult<StylesPlace> place_styles(PartStore& store, const package::MinWorkbook& package,
                                        const package::PartRoles& roles) {
    auto types = BELVO_TRY(store.content_types());
    const package::StylesParts parts(roles, types ? &types->declared : nullptr);

    const package::WorkbookParts& roads = roles.roads();
    const std::optional<std::string>& styles = roads.styles;
    StylesPlace place;
    const package::ZipEntry* entry = styles ? package.find_part(*styles) : nullptr;
    if (styles && parts.is_styles(*styles) &&
        (entry || package::same_part_name(*styles, cat(roads.folder, "styles.xml")))) {
        // Named as the package stores it: readers that look a part up by its exact name find
        // what the save ties in, and a relationship naming it in another case is re-aimed.
        place.part = entry ? entry->name : *styles;
        place.exists = entry != nullptr;
        place.related = *styles == place.part;
    } else {
        // No styles part, another kind of part, or a missing one under a name no new styles
        // part takes. A part under the usual name that no relationship names is no styles
        // part: it is carried as it is, and the new one takes another name.
        place.part = free_name(package, parts);
    }
    if (!place.related) {
        auto rels = BELVO_TRY(store.get(package.workbook_rels_part));
        if (rels)
            place.relationship = styles_relationship(*rels, roads.folder, styles, package.holds());
    }
    place.declared = parts.declared_styles(place.part);
    return place;
}

PackageResult<std::uint32_t> cell_formats_in_use(PartStore& store,
                                                 const package::MinWorkbook& package,
                                                 std::span<const std::string> kept) {
    PartNames sheets;
    for (const package::WorksheetPart& sheet : package.worksheets)
        sheets.insert(sheet.path);
    for (const auto& [name, part] : package.sheet_parts)
        sheets.insert(part);
    std::uint32_t formats = 0;
    for (const std::string& sheet : sheets) {
        auto part = BELVO_TRY(store.get(sheet));
        if (!part) continue;
        formats = std::max(formats, package::cell_formats_named(*part));
        const auto read_again = [&](const std::string& k) {
            return package::same_part_name(k, sheet);
        };
        if (std::ranges::none_of(kept, read_again)) store.forget(sheet);
    }
    return formats;
}

PackageResult<std::optional<std::string>> relate_styles(const std::string* rels,
                                                        const package::MinWorkbook& package,
                                                        const StylesPlace& place) {
    if (place.related) return std::nullopt;
    std::string target = place.part;
    const std::string_view folder = package::folder_of(package.workbook_part);
    // A part whose folder the package spells in another case than the workbook's is named
    // from the package root, so the target spells it exactly as stored.
    if (target.starts_with(folder))
        target.erase(0, folder.size());
    else
        target.insert(0, "/");
    target = write::escape_attr_text(target);
    std::optional<std::string> tied;
    if (rels && place.relationship) {
        tied = package::retarget_relationship(*rels, *place.relationship, target);
    } else if (rels) {
        auto added = package::add_relationship(
            *rels, relationship_type::office(relationship_type::kStyles), target);
        if (added) tied = std::move(added->part);
    }
    if (!tied) {
        return std::unexpected(PackageError::format(
            cat("cannot add ", place.part, " for the edited styles: ", package.workbook_rels_part,
                " is missing or holds no <Relationships> element")));
    }
    return tied;
}

std::optional<package::OverrideDeclaration> styles_override(const StylesPlace& place) {
    if (place.declared) return std::nullopt;
    return package::OverrideDeclaration{write::escape_attr_text(place.part), content_type::kStyles};
}

}  // namespace belvo::edit
