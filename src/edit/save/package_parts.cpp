// Package-level rewrites of a save (see package_parts.hpp).
#include "edit/save/package_parts.hpp"

#include <unordered_set>
#include <utility>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/features/signatures.hpp"
#include "package/part_names.hpp"
#include "package/splice.hpp"
#include "package/structural/content_types.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

using package::attribute_value;
using package::element_at;
using package::prefix_at;
using package::prefixed;

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kContentTypes = package::kContentTypesPart;
constexpr std::string_view kRootRels = "_rels/.rels";

using package::PackageError;
using package::PackageResult;
namespace content_type = package::content_type;
namespace relationship_type = package::relationship_type;

using PartNames = std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual>;

// A relationships part: "<folder>_rels/<name>.rels".
bool relationships_part(std::string_view name) {
    const std::size_t folder = name.rfind('/') == npos ? 0 : name.rfind('/') + 1;
    return name.size() > 5 && package::same_part_name(name.substr(name.size() - 5), ".rels") &&
           folder >= 6 && package::same_part_name(name.substr(folder - 6, 6), "_rels/");
}

// A part of the package's own structure, whose name alone says its role: the content types
// and every relationships part.
bool structural_part(std::string_view name) {
    return package::same_part_name(name, kContentTypes) || relationships_part(name);
}

// The package-level parts of one save, read and put through its part store.
class PackageParts {
  public:
    PackageParts(PartStore& store, const package::MinWorkbook& package,
                 std::set<std::string, std::less<>>& dropped)
        : store_(store), package_(package), dropped_(dropped),
          folder_(package::folder_of(package.workbook_part)) {}

    PackageResult<void> run(const PackageChanges& changes);

  private:
    PackageResult<void> drop_calc_chain();
    PackageResult<bool> is_calc_chain(std::string_view name);
    PackageResult<PartNames> other_roles();
    PackageResult<void> declare_created(const PackageChanges& changes);
    PackageResult<void> drop_signatures();
    PackageResult<std::optional<std::string>*> content_types();

    PartStore& store_;
    const package::MinWorkbook& package_;
    std::set<std::string, std::less<>>& dropped_;
    std::string_view folder_;
    std::optional<std::string> rels_;
    bool rels_changed_ = false;
    std::optional<std::string> types_;
    bool types_read_ = false;
    bool types_changed_ = false;
    std::optional<package::ContentTypeIndex> declared_;  // of the content types as read
    std::optional<PartNames> roles_;
};

PackageResult<std::optional<std::string>*> PackageParts::content_types() {
    if (!types_read_) {
        auto types = BELVO_TRY(store_.get(kContentTypes));
        if (types) types_ = *types;
        types_read_ = true;
    }
    return &types_;
}

// The parts a road reads, a workbook's sheet names or a relationship other than a
// calculation chain's names, of the package or of any part.
PackageResult<PartNames> PackageParts::other_roles() {
    PartNames roles;
    const package::WorkbookParts roads =
        package::workbook_parts(package_.workbook_part, rels_ ? std::string_view(*rels_) : "");
    for (const std::string_view part : package_.workbook_and_sheet_parts())
        roles.emplace(part);
    roles.insert(roads.shared_strings);
    roles.insert(roads.styles);
    if (roads.cell_metadata) roles.insert(*roads.cell_metadata);
    for (const std::string& entry : package_.entry_names) {
        if (!relationships_part(entry)) continue;
        // "a/_rels/b.xml.rels" holds the relationships of "a/b.xml", resolved from "a/".
        const std::string_view rels_folder = package::folder_of(entry);
        const std::string_view source_folder = rels_folder.substr(0, rels_folder.size() - 6);
        auto bytes = BELVO_TRY(store_.get(entry));
        if (!bytes) continue;
        for (const package::RelationshipTag& rel : package::relationship_tags(*bytes)) {
            if (rel.external || relationship_type::is(rel.type, relationship_type::kCalcChain))
                continue;
            roles.insert(package::resolve_part_target(source_folder, rel.target));
        }
    }
    return roles;
}

PackageResult<bool> PackageParts::is_calc_chain(std::string_view name) {
    auto types = BELVO_TRY(content_types());
    if (*types) {
        if (!declared_) declared_.emplace(package::read_content_types(**types));
        const std::optional<std::string> type = declared_->content_type_of(name);
        const bool chain = type && content_type::is_calc_chain(*type);
        if (chain || declared_->overridden(name)) return chain;
    }
    // Declared by no override of its own: a chain unless something else gives it a role. A
    // part the package lacks leaves nothing to take out but its relationship, which stays
    // where another names the part too (a sheet's, say).
    const bool present = package_.find_part(name) != nullptr;
    if (present && structural_part(name)) return false;
    if (!roles_) {
        auto roles = BELVO_TRY(other_roles());
        roles_ = std::move(roles);
    }
    return !roles_->contains(name);
}

// The calculation chain must list exactly the formula cells: it goes, with its relationship
// and its content-type declaration, wherever the part a chain's relationship names is one.
PackageResult<void> PackageParts::drop_calc_chain() {
    std::vector<std::string> chains;  // the parts that go
    PartNames kept;                   // parts a chain's relationship names that stay
    bool related = false;
    if (rels_) {
        for (const package::RelationshipTag& rel : package::relationship_tags(*rels_)) {
            if (!relationship_type::is(rel.type, relationship_type::kCalcChain)) continue;
            related = true;
            if (rel.external) continue;
            std::string target = package::resolve_part_target(folder_, rel.target);
            const bool chain = BELVO_TRY(is_calc_chain(target));
            if (chain) {
                chains.push_back(std::move(target));
            } else {
                kept.insert(std::move(target));
            }
        }
    }
    if (!related) {
        std::string usual = cat(folder_, "calcChain.xml");
        const bool chain = BELVO_TRY(is_calc_chain(usual));
        if (chain) chains.push_back(std::move(usual));
    }
    for (const std::string& chain : chains) {
        if (const package::ZipEntry* entry = package_.find_part(chain))
            dropped_.insert(entry->name);
    }
    if (rels_) {
        auto rest = BELVO_TRY(package::drop_relationships(
            *rels_, package_.workbook_rels_part, [&](const package::RelationshipTag& rel) {
                if (!relationship_type::is(rel.type, relationship_type::kCalcChain)) return false;
                const std::string target = package::resolve_part_target(folder_, rel.target);
                return rel.external || !kept.contains(target);
            }));
        if (rest) {
            rels_ = std::move(*rest);
            rels_changed_ = true;
        }
    }
    auto types = BELVO_TRY(content_types());
    if (*types) {
        auto rest = BELVO_TRY(package::drop_overrides(**types, chains));
        if (rest) {
            *types = std::move(*rest);
            types_changed_ = true;
        }
    }
    return {};
}

// Parts the save creates are declared.
PackageResult<void> PackageParts::declare_created(const PackageChanges& changes) {
    std::vector<package::OverrideDeclaration> declared;
    for (const std::string& part : changes.created_sheets)
        declared.push_back({write::escape_attr_text(part), content_type::kWorksheet});
    if (declared.empty()) return {};
    auto types = BELVO_TRY(content_types());
    if (!*types) return {};
    if (auto added = package::declare_overrides(**types, declared)) {
        *types = std::move(*added);
        types_changed_ = true;
    }
    return {};
}

// Any change breaks a signature: the signature parts go, with their relationships and
// content-type declarations.
PackageResult<void> PackageParts::drop_signatures() {
    if (!package_.package) return {};
    auto signatures = BELVO_TRY(package::list_signature_parts(*package_.package));
    if (signatures.empty()) return {};
    for (std::string& name : signatures)
        dropped_.insert(std::move(name));
    auto root = BELVO_TRY(store_.get(kRootRels));
    if (!root)
        return std::unexpected(PackageError::format("signed workbook is missing _rels/.rels"));
    auto kept = BELVO_TRY(package::drop_relationships(
        *root, kRootRels, [](const package::RelationshipTag& rel) {
            return rel.type.ends_with("/digital-signature/origin") ||
                   rel.target.starts_with("_xmlsignatures/") ||
                   rel.target.starts_with("/_xmlsignatures/");
        }));
    if (kept) store_.put(kRootRels, std::move(*kept));
    auto types = BELVO_TRY(content_types());
    if (!*types) return std::unexpected(package::missing_content_types_error());
    auto unsigned_types = BELVO_TRY(package::drop_signature_overrides(**types));
    if (unsigned_types != **types) {
        *types = std::move(unsigned_types);
        types_changed_ = true;
    }
    return {};
}

PackageResult<void> PackageParts::run(const PackageChanges& changes) {
    if (auto rels = BELVO_TRY(store_.get(package_.workbook_rels_part))) rels_ = *rels;
    if (changes.values) {
        if (auto workbook = BELVO_TRY(store_.get(package_.workbook_part))) {
            auto marked = BELVO_TRY(mark_full_calc_on_load(*workbook, package_.workbook_part));
            if (marked) store_.put(package_.workbook_part, std::move(*marked));
        }
        BELVO_CHECK(drop_calc_chain());
    }
    BELVO_CHECK(declare_created(changes));
    BELVO_CHECK(drop_signatures());
    if (rels_changed_ && rels_) store_.put(package_.workbook_rels_part, std::move(*rels_));
    if (types_changed_ && types_) store_.put(kContentTypes, std::move(*types_));
    return {};
}

// The workbook's children calcPr follows, and those it precedes, in the schema's order.
constexpr std::string_view kBeforeCalcPr[] = {"sheets", "functionGroups", "externalReferences",
                                              "definedNames"};
constexpr std::string_view kAfterCalcPr[] = {
    "oleSize",      "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",     "webPublishObjects", "extLst"};

}  // namespace

package::PackageResult<std::optional<std::string>> mark_full_calc_on_load(
    std::string_view workbook, std::string_view part_name) {
    package::PartEdit edit(workbook);
    if (const auto calc = package::find_start_tag(workbook, 0, "calcPr")) {
        const std::size_t gt = package::tag_end(workbook, *calc);
        if (gt == npos) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <calcPr> tag in ", part_name)));
        }
        if (const auto value = attribute_value(workbook, *calc, "fullCalcOnLoad")) {
            if (workbook.substr(value->begin, value->size()) == "1") return std::nullopt;
            edit.replace(value->begin, value->size(), "1");
            return std::optional<std::string>(edit.bytes());
        }
        edit.insert(workbook[gt - 1] == '/' ? gt - 1 : gt, " fullCalcOnLoad=\"1\"");
        return std::optional<std::string>(edit.bytes());
    }
    std::string_view prefix;
    if (const auto root = package::find_start_tag(workbook, 0, "workbook"))
        prefix = prefix_at(workbook, *root);
    std::optional<std::size_t> at;
    for (std::string_view name : kBeforeCalcPr) {
        const auto lt = package::find_start_tag(workbook, 0, name);
        if (!lt) continue;
        const auto element = element_at(workbook, *lt);
        if (!element) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <", name, "> element in ", part_name)));
        }
        if (!at || element->end > *at) at = element->end;
    }
    for (std::size_t i = 0; !at && i < std::size(kAfterCalcPr); ++i) {
        if (const auto lt = package::find_start_tag(workbook, 0, kAfterCalcPr[i])) at = *lt;
    }
    if (!at) at = package::find_close_tag(workbook, 0, "workbook");
    if (!at) {
        return std::unexpected(
            package::PackageError::format(cat(part_name, " is missing </workbook>")));
    }
    edit.insert(*at, cat('<', prefix, "calcPr fullCalcOnLoad=\"1\"/>"));
    return std::optional<std::string>(edit.bytes());
}

package::PackageResult<void> update_package_parts(PartStore& store,
                                                  const package::MinWorkbook& package,
                                                  const PackageChanges& changes,
                                                  std::set<std::string, std::less<>>& dropped) {
    PackageParts parts(store, package, dropped);
    return parts.run(changes);
}

}  // namespace belvo::edit
