// The styles part of a save and its ties into the package (see styles_part.hpp).
#include "edit/save/styles_part.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/strcat.hpp"
#include "package/part_names.hpp"
#include "package/structural/content_types.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/styles_index.hpp"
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

using package::PartRoles;
using PartNames = std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual>;

// A content type that says only that a part is XML, not what kind of part it is.
bool generic_xml(std::string_view type) {
    return type == content_type::kXml || type == content_type::kTextXml;
}

// What the package says of the parts the styles could go to: their roles and declarations.
class StylesCandidates {
  public:
    StylesCandidates(const package::MinWorkbook& package, const package::PartRoles& roles,
                     std::optional<package::ContentTypeIndex> types)
        : package_(package), roles_(roles), types_(std::move(types)) {}

    // The content type the package declares for `name`.
    std::optional<std::string> declared(std::string_view name) const {
        return types_ ? types_->content_type_of(name) : std::nullopt;
    }
    bool declared_styles(std::string_view name) const {
        return declared(name) == std::optional<std::string>(content_type::kStyles);
    }
    bool overridden(std::string_view name) const { return types_ && types_->overridden(name); }

    // Whether `name` is a part of another kind: one a road reads in another role or the
    // package's own structure, or one the content types declare of another kind, or, when
    // they do not say styles, one a relationship of another type names.
    bool other_kind(std::string_view name) const {
        const PartRoles::Roles roles = roles_.roles_of(name);
        if (roles & kAnotherRole) return true;
        const std::optional<std::string> type = declared(name);
        if (type == std::optional<std::string>(content_type::kStyles)) return false;
        return (type && !generic_xml(*type)) || (roles & kOtherRelated);
    }

    // A name beside the workbook part that no part, role or declaration takes: the usual one,
    // else "styles1.xml", "styles2.xml", ...
    std::string free_name() const {
        const std::string_view folder = roles_.roads().folder;
        for (std::uint32_t n = 0;; ++n) {
            std::string name =
                n == 0 ? cat(folder, "styles.xml") : cat(folder, "styles", n, ".xml");
            if (!package_.find_part(name) &&
                !(roles_.roles_of(name) & (kAnotherRole | kOtherRelated)) && !overridden(name))
                return name;
        }
    }

  private:
    // A road reads the part in a role other than the styles', or it is the package's own.
    static constexpr PartRoles::Roles kAnotherRole = PartRoles::kRead | PartRoles::kStructure;
    // A relationship of a type other than the styles' names the part.
    static constexpr PartRoles::Roles kOtherRelated =
        PartRoles::kChainNamed | PartRoles::kOtherNamed;

    const package::MinWorkbook& package_;
    const package::PartRoles& roles_;
    std::optional<package::ContentTypeIndex> types_;
};

// The id of the workbook's styles relationship a save aims at its styles part: the first
// internal one that names `styles` (located from `folder`, the workbook's), the one the
// readers take; else the first external one, which names no part: aimed at the part, it
// leaves the package one styles relationship where adding one would leave two.
std::optional<std::string> styles_relationship(std::string_view rels, std::string_view folder,
                                               std::string_view styles,
                                               const package::HoldsPart& holds) {
    std::optional<std::string> external;
    for (package::RelationshipTag& rel : package::relationship_tags(rels)) {
        if (!rel.has_id || !relationship_type::is(rel.type, relationship_type::kStyles)) continue;
        if (rel.external) {
            if (!external) external = std::move(rel.id);
        } else if (package::same_part_name(
                       package::locate_part_target(folder, rel.target, holds).path, styles)) {
            return std::move(rel.id);
        }
    }
    return external;
}

}  // namespace

PackageResult<StylesPlace> place_styles(PartStore& store, const package::MinWorkbook& package,
                                        const package::PartRoles& roles) {
    auto types = BELVO_TRY(store.get(package::kContentTypesPart));
    std::optional<package::ContentTypeIndex> declared;
    if (types) declared.emplace(package::read_content_types(*types));
    const StylesCandidates candidates(package, roles, std::move(declared));

    const package::WorkbookParts& roads = roles.roads();
    const std::string& styles = roads.styles;
    StylesPlace place;
    const bool present = package.find_part(styles) != nullptr;
    if (!candidates.other_kind(styles) &&
        (present || package::same_part_name(styles, cat(roads.folder, "styles.xml")))) {
        place.part = styles;
        place.exists = present;
        place.related = roads.styles_related;
    } else {
        // Another kind of part, or a missing one under a name no new styles part takes.
        place.part = candidates.free_name();
    }
    if (!place.related) {
        auto rels = BELVO_TRY(store.get(package.workbook_rels_part));
        if (rels)
            place.relationship = styles_relationship(*rels, roads.folder, styles, package.holds());
    }
    place.declared = candidates.declared_styles(place.part);
    return place;
}

PackageResult<std::uint32_t> cell_formats_in_use(PartStore& store,
                                                 const package::MinWorkbook& package) {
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
        // Only the edited sheets are read again.
        store.forget(sheet);
    }
    return formats;
}

PackageResult<std::optional<std::string>> relate_styles(const std::string* rels,
                                                        const package::MinWorkbook& package,
                                                        const StylesPlace& place) {
    if (place.related) return std::nullopt;
    std::string target = place.part;
    const std::string_view folder = package::folder_of(package.workbook_part);
    if (target.starts_with(folder)) target.erase(0, folder.size());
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
