// The package's relationship graph and the references between parts: the root relationship
// to the workbook, relationship targets present in the archive (each located as the readers
// locate it, a target read from the package root warned of), the workbook's one styles
// relationship, every declared sheet backed by a usable relationship and every worksheet part
// declared, relationship ids used inside sheet parts, pivot-cache relationships,
// threaded-comment persons and defined names that point at #REF!. Relationship maps keep
// document order, so findings do too.
#include "validate/relationship_check.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "calc/defined_names.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/tokens.hpp"
#include "package/structural/calc_chain.hpp"
#include "package/structural/content_types.hpp"
#include "package/structural/part_roles.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook.hpp"
#include "package/vocab/relationship_types.hpp"
#include "validate/content_types.hpp"
#include "validate/rel_uses.hpp"
#include "validate/scan.hpp"
#include "validate/xml_check.hpp"

namespace belvo::validate {

namespace {

using package::Relationship;
using package::RelationshipKind;
using package::RelationshipMap;

using PartNameSet = std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual>;

RelationshipMap rels_of(const PartMap& parts, std::string_view rels_name) {
    const auto bytes = parts.find(rels_name);
    return bytes ? package::read_relationships(*bytes) : RelationshipMap{};
}

std::string_view kind_text(RelationshipKind kind) {
    return package::relationship_kind_text(kind);
}

// The value of `attr` in each start tag named `element` in `bytes` that a reader meets (in the
// branch it takes of each alternative), as XML reads it, in document order.
template <class Visit>
void for_each_tag_attr(std::string_view bytes, std::string_view element, std::string_view attr,
                       Visit&& visit) {
    package::TagWalk walk(bytes);
    while (const auto tag = walk.next_start(element)) {
        if (!tag->ended) return;
        if (auto value = package::attr_text(tag->bytes(bytes), attr)) visit(*value);
    }
}

void check_root(const PartMap& parts, const EntryNames& names, ValidationReport& report) {
    const WorkbookLayout& layout = parts.layout();
    for (const auto& [id, rel] : rels_of(parts, package::kRootRelationshipsPart)) {
        const auto target = package::related_part(rel, "", names.holds());
        if (target && layout.is_workbook(*target)) return;
    }
    report.push(FindingCode::MissingOfficeDocumentRel, Severity::Error,
                std::string(package::kRootRelationshipsPart), std::nullopt,
                cat("no officeDocument relationship targets ", layout.parts.workbook));
}

struct Dangling {
    std::string id;
    std::string target;
    Severity severity;
    RelationshipKind kind;
};

// A pivot table without its cache definition cannot stay: the application and other readers
// refuse the workbook. It goes whole, with what names it: the relationships of the parts that
// hold it and its content-type override. None when one of those cannot be told.
std::optional<std::vector<RepairEdit>> edits_removing_part(const PartMap& parts,
                                                           const EntryNames& names,
                                                           const std::string& name) {
    std::vector<RepairEdit> edits;
    auto remove = [&](std::string part, std::string element, std::string attribute,
                      std::string value) {
        edits.push_back(
            {std::move(part), RepairOp{RepairOpKind::RemoveElement, std::move(element),
                                       std::move(attribute), std::move(value), std::nullopt}});
    };
    for (const PartMap::Part& part : parts.parts()) {
        const std::optional<std::string_view> folder = package::relationships_folder(part.name);
        if (!folder || package::same_part_name(part.name, package::rels_path_of(name))) continue;
        const auto bytes = parts.load(part);
        if (!bytes) continue;
        for (const auto& [id, rel] : package::read_relationships(*bytes))
            if (const auto target = package::related_part(rel, *folder, names.holds());
                target && package::same_part_name(*target, name)) {
                if (!tags_balance(*bytes)) return std::nullopt;
                remove(part.name, "Relationship", "Id", id);
            }
    }
    if (const auto xml = parts.find(package::kContentTypesPart)) {
        const std::string part_name = cat("/", name);
        for (const package::ContentTypeDeclaration& d :
             package::read_content_types(*xml).declarations)
            if (d.kind == package::ContentTypeKind::Override && d.part_name &&
                package::same_part_name(*d.part_name, part_name))
                edits.push_back(
                    {std::string(package::kContentTypesPart), override_removal(*xml, d)});
    }
    edits.push_back({name, RepairOp{RepairOpKind::RemovePart, "", "", "", std::nullopt}});
    const std::string rels = parts.stored_name(package::rels_path_of(name));
    if (parts.contains(rels))
        edits.push_back({rels, RepairOp{RepairOpKind::RemovePart, "", "", "", std::nullopt}});
    return edits;
}

// Every relationships part is read here once, and `roles` reads it too.
void check_dangling(const PartMap& parts, const EntryNames& names, std::size_t sheet_count,
                    package::PartRoles& roles, ValidationReport& report,
                    std::vector<RepairPlanItem>* plan) {
    const WorkbookLayout& layout = parts.layout();
    const package::HoldsPart holds = names.holds();
    for (const PartMap::Part& part : parts.parts()) {
        const std::optional<std::string_view> folder = package::relationships_folder(part.name);
        if (!folder) continue;
        std::vector<Dangling> dangling;
        const auto bytes = parts.load(part);
        if (!bytes) continue;
        std::vector<package::RelationshipTag> tags = package::relationship_tags(*bytes);
        roles.read_relationships_part(part.name, tags);
        for (const auto& [id, rel] : package::relationship_map(std::move(tags))) {
            // A target that starts with '#' is a place inside the package, not a part.
            if (rel.external || rel.target.starts_with('#')) continue;
            package::PartTarget located = package::locate_part_target(*folder, rel.target, holds);
            if (located.from_root) {
                report.push(FindingCode::RelTargetFromRoot, Severity::Warning, part.name, id,
                            cat("relationship ", id, " target ", rel.target, " names no part from ",
                                *folder, "; it is read from the package root as ", located.path));
                continue;
            }
            std::string target = std::move(located.path);
            if (names.contains(target)) continue;
            const Severity severity =
                rel.kind == RelationshipKind::Worksheet || rel.kind == RelationshipKind::Chartsheet
                    ? Severity::Error
                    : Severity::Warning;
            dangling.push_back({id, std::move(target), severity, rel.kind});
        }
        if (dangling.empty()) continue;
        // What names the relationships inside the part they belong to goes with them; when
        // that part cannot be read, or names one where nothing can go, both stay.
        const std::string source = parts.stored_name(package::relationships_source(part.name));
        std::shared_ptr<const std::string> source_bytes;
        bool source_known = true;
        std::unordered_map<std::string, std::vector<RelUse>> uses;
        if (!source.empty() && names.contains(source)) {
            source_bytes = parts.find(source);
            // Where tags do not balance, uses cannot be told from text.
            source_known = source_bytes != nullptr && tags_balance(*source_bytes);
            if (source_bytes) {
                std::vector<std::string> ids;
                for (const Dangling& d : dangling)
                    ids.push_back(d.id);
                for (RelUse& use : find_rel_uses(*source_bytes, ids))
                    uses[use.id].push_back(std::move(use));
            }
        }
        for (Dangling& d : dangling) {
            // Dropping the root relationship to a missing workbook part would only trade this
            // finding for a missing officeDocument relationship.
            const bool root = package::same_part_name(part.name, package::kRootRelationshipsPart);
            bool repairable = source_known && !(root && layout.is_workbook(d.target));
            std::vector<std::string> named;
            std::optional<std::vector<RepairEdit>> with;
            const bool pivot_without_cache = d.kind == RelationshipKind::PivotCacheDefinition &&
                                             layout.beside(source, "pivotTables/") &&
                                             parts.contains(source);
            if (repairable && pivot_without_cache) {
                with = edits_removing_part(parts, names, source);
                repairable = with.has_value();
            } else if (repairable) {
                auto found = uses.find(d.id);
                with = found == uses.end()
                           ? std::optional<std::vector<RepairEdit>>(std::vector<RepairEdit>{})
                           : edits_with_relationship(layout, source, *source_bytes, found->second,
                                                     sheet_count, named);
                repairable = with.has_value();
            }
            report.push(FindingCode::DanglingRel, d.severity, part.name, d.id,
                        cat("relationship ", d.id, " targets missing part ", d.target), repairable);
            if (!repairable || !plan) continue;
            std::string description =
                cat("dropped relationship ", d.id, " targeting missing part ", d.target);
            if (pivot_without_cache)
                append(description, " with the pivot table ", source,
                       ", the relationships naming it and its content-type override");
            else if (!named.empty())
                append(description, " and ",
                       join(named, ", ", [](const std::string& n) { return n; }), " naming it");
            RepairPlanItem item{
                RepairOp{RepairOpKind::RemoveElement, "Relationship", "Id", d.id, std::nullopt},
                part.name, std::move(description), d.severity, FindingCode::DanglingRel};
            item.with = std::move(*with);
            plan->push_back(std::move(item));
        }
    }
}

// A workbook has one styles part. The readers take the first styles relationship they meet
// (package::workbook_parts); other readers take another, so each further one is named.
void check_styles_relationships(const package::WorkbookParts& places, std::string_view rels_bytes,
                                const EntryNames& names, ValidationReport& report) {
    std::optional<package::RelationshipTag> first;
    for (package::RelationshipTag& rel : package::relationship_tags(rels_bytes)) {
        if (!rel.has_target || rel.external ||
            !package::relationship_type::is(rel.type, package::relationship_type::kStyles))
            continue;
        if (!first) {
            first = std::move(rel);
            continue;
        }
        const auto located = [&](const package::RelationshipTag& tag) {
            return package::locate_part_target(places.folder, tag.target, names.holds()).path;
        };
        report.push(FindingCode::DuplicateStylesRel, Severity::Warning, places.rels, rel.id,
                    cat("relationship ", rel.id, " to ", located(rel),
                        " is a second styles relationship; a workbook has one styles part, "
                        "read from the first, ",
                        first->id, " (", located(*first), ")"));
    }
}

// Macro sheets and dialog sheets are sheets too, though relationship kinds do not name them:
// whether each Id of the workbook's relationships `rels_bytes` is of such a type, the later of
// a repeated Id winning as the readers take it.
std::unordered_map<std::string, bool> other_sheet_ids(std::string_view rels_bytes) {
    namespace relationship_type = package::relationship_type;
    std::unordered_map<std::string, bool> ids;
    for (package::RelationshipTag& rel : package::relationship_tags(rels_bytes)) {
        if (!rel.has_id || !rel.has_target) continue;
        const bool sheet = relationship_type::is(rel.type, relationship_type::kMacrosheet) ||
                           relationship_type::is(rel.type, relationship_type::kIntlMacrosheet) ||
                           relationship_type::is(rel.type, relationship_type::kDialogsheet);
        ids.insert_or_assign(std::move(rel.id), sheet);
    }
    return ids;
}

// A relationship typed as the calculation chain, in any relationships part, that names a part
// playing another role: a save that dropped the chain would drop that part with it, so it
// keeps the part and the relationship. The content types are read only where such a
// relationship is.
void check_calc_chain(const PartMap& parts, const package::PartRoles& roles,
                      ValidationReport& report) {
    if (roles.chain_relationships().empty()) return;
    const auto types = parts.find(package::kContentTypesPart);
    std::optional<package::ContentTypesRead> declared;
    if (types) declared.emplace(*types);
    const package::CalcChainParts chains(roles, declared ? &declared->declared : nullptr);
    for (const package::ChainRelationship& rel : chains.relationships())
        if (!chains.names_calc_chain(rel))
            report.push(FindingCode::WrongRelKind, Severity::Error, rel.rels, rel.id,
                        cat("relationship ", rel.id,
                            " is typed as the calculation chain but targets ", rel.target,
                            ", a part of another kind"));
}

void check_sheets(const package::WorkbookParts& places,
                  const std::vector<package::WorkbookSheet>& sheets, const RelationshipMap& rels,
                  std::string_view rels_bytes, const EntryNames& names, PartNameSet& referenced,
                  ValidationReport& report) {
    const std::string_view kWorkbook = places.workbook;
    std::optional<std::unordered_map<std::string, bool>> other_sheets;  // read when first asked
    const auto other_sheet = [&](const std::string& id) {
        if (!other_sheets) other_sheets = other_sheet_ids(rels_bytes);
        const auto found = other_sheets->find(id);
        return found != other_sheets->end() && found->second;
    };
    for (const package::WorkbookSheet& sheet : sheets) {
        if (!sheet.r_id) {
            report.push(FindingCode::MissingRel, Severity::Warning, std::string(kWorkbook),
                        sheet.name, cat("sheet ", sheet.name, " has no r:id"));
            continue;
        }
        const std::string& rid = *sheet.r_id;
        const Relationship* rel = rels.find(rid);
        if (rel == nullptr) {
            report.push(
                FindingCode::MissingRel, Severity::Warning, std::string(kWorkbook), sheet.name,
                cat("sheet ", sheet.name, " r:id ", rid, " is not in the workbook relationships"));
            continue;
        }
        if (rel->external) {
            report.push(FindingCode::WrongRelKind, Severity::Error, std::string(kWorkbook),
                        sheet.name,
                        cat("sheet ", sheet.name, " r:id ", rid, " points at an external target"));
            continue;
        }
        std::string target =
            package::locate_part_target(places.folder, rel->target, names.holds()).path;
        if (rel->kind != RelationshipKind::Worksheet && rel->kind != RelationshipKind::Chartsheet &&
            !(rel->kind == RelationshipKind::Other && other_sheet(rid)))
            report.push(FindingCode::WrongRelKind, Severity::Error, places.rels,
                        cat("sheet ", sheet.name, " r:id ", rid),
                        cat("sheet relationship ", rid, " has kind ", kind_text(rel->kind),
                            "; expected a worksheet or chartsheet relationship"));
        if (!names.contains(target))
            report.push(FindingCode::MissingSheetPart, Severity::Error, target, sheet.name,
                        cat("worksheet part ", target, " is missing"));
        referenced.insert(std::move(target));
    }
}

// The elements of a sheet that name a relationship, and the kind each expects, in the order
// their findings come.
constexpr std::pair<std::string_view, RelationshipKind> kUseSites[] = {
    {"drawing", RelationshipKind::Drawing},
    {"hyperlink", RelationshipKind::Hyperlink},
    {"tablePart", RelationshipKind::Table},
    {"pivotTable", RelationshipKind::PivotTable},
};
constexpr std::string_view kUseSiteNames[] = {"drawing", "hyperlink", "tablePart", "pivotTable"};

}  // namespace

void check_sheet_rel_ids(const PartMap& parts, const std::string& name, std::string_view bytes,
                         ValidationReport& report) {
    if (!parts.layout().is_sheet(name)) return;
    const RelationshipMap rels = rels_of(parts, package::rels_path_of(name));
    // Nothing that names a relationship stands among the rows and cells; what a reader passes
    // over (a branch it does not take, another namespace's element) names none it follows.
    const std::vector<OutsideTag> tags = outside_tags(bytes, sheet_regions(bytes), kUseSiteNames);
    for (const auto& [element, expected] : kUseSites) {
        for (const OutsideTag& tag : tags) {
            if (tag.local != element || !tag.own) continue;
            const auto id = package::attr_text(tag.bytes(bytes), "r:id");
            if (!id) continue;
            const Relationship* rel = rels.find(*id);
            if (rel == nullptr) {
                report.push(
                    FindingCode::MissingRel, Severity::Warning, name, *id,
                    cat("relationship id ", *id, " used here is not in the sheet relationships"));
            } else if (rel->kind != expected) {
                report.push(FindingCode::WrongRelKind, Severity::Warning, name, *id,
                            cat("relationship ", *id, " at this use site has kind ",
                                kind_text(rel->kind), ", expected ", kind_text(expected)));
            }
        }
    }
}

namespace {

void check_pivot_caches(const PartMap& parts, ValidationReport& report) {
    for (const PartMap::Part& part : parts.parts()) {
        if (!parts.layout().beside(part.name, "pivotTables/")) continue;
        bool has_cache = false;
        for (const auto& [id, rel] : rels_of(parts, package::rels_path_of(part.name)))
            has_cache = has_cache || rel.kind == RelationshipKind::PivotCacheDefinition;
        if (!has_cache)
            report.push(FindingCode::PivotCacheMissingRel, Severity::Warning, part.name,
                        std::nullopt, "pivot table has no cacheDefinition relationship");
    }
}

void check_persons(const PartMap& parts, const EntryNames& names,
                   const RelationshipMap& workbook_rels, ValidationReport& report) {
    std::unordered_set<std::string> persons;
    for (const auto& [id, rel] : workbook_rels) {
        if (rel.kind != RelationshipKind::Person || rel.external) continue;
        const std::string target =
            package::locate_part_target(parts.layout().parts.folder, rel.target, names.holds())
                .path;
        if (const auto bytes = parts.find(target))
            for_each_tag_attr(*bytes, "person", "id",
                              [&](std::string& id) { persons.insert(std::move(id)); });
        break;
    }
    for (const PartMap::Part& part : parts.parts()) {
        if (!parts.layout().beside(part.name, "threadedComments/")) continue;
        const auto bytes = parts.load(part);
        if (!bytes) continue;
        for_each_tag_attr(*bytes, "threadedComment", "personId", [&](const std::string& id) {
            if (!persons.contains(id))
                report.push(FindingCode::ThreadedUnknownPerson, Severity::Warning, part.name, id,
                            cat("threaded comment references unknown person ", id));
        });
    }
}

// The names every reader reads, as they read them (in the branch they take of an
// alternative); a repair removes only a whole element, named by its `name`, the one readers
// read first where another branch holds the same bytes.
void check_defined_names(const std::string& part, std::string_view workbook,
                         ValidationReport& report, std::vector<RepairPlanItem>* plan) {
    package::DefinedNameWalk walk(workbook);
    while (const auto site = walk.next()) {
        // Repair finds the element by the text its `name` reads.
        auto name_text = package::attr_text(site->tag.bytes(workbook), "name");
        if (!site->end || !name_text) continue;
        const package::WorkbookDefinedName defined = package::read_defined_name(workbook, *site);
        if (defined.external || !package::formula_holds_ref_error(defined.value)) continue;
        const std::string& name = defined.name;
        report.push(FindingCode::DefinedNameRefError, Severity::Warning, part, name,
                    cat("defined name '", name, "' points at #REF!"), true);
        if (plan)
            plan->push_back(
                {RepairOp{RepairOpKind::RemoveElement, "definedName", "name", std::move(*name_text),
                          std::string(workbook.substr(site->tag.lt, *site->end - site->tag.lt)),
                          site->tag.lt},
                 part, cat("dropped defined name '", name, "' that points at #REF!"),
                 Severity::Warning, FindingCode::DefinedNameRefError});
    }
}

// A name defined again in a scope that already defines it: formulas read the first
// definition, so the later one says what no formula reads.
void check_repeated_names(const std::string& part, const package::WorkbookPartInfo& info,
                          ValidationReport& report) {
    const calc::DefinedNames names(info.defined_names);
    for (const std::size_t at : names.repeats()) {
        const package::WorkbookDefinedName& defined = info.defined_names[at];
        const std::string name = utf8_lossy(defined.name);
        std::string scope = "the workbook";
        if (defined.scope && *defined.scope < info.sheets.size())
            scope = cat("sheet '", utf8_lossy(info.sheets[*defined.scope].name), "'");
        else if (defined.scope)
            scope = cat("the sheet of localSheetId ", *defined.scope);
        report.push(FindingCode::DuplicateDefinedName, Severity::Warning, part, name,
                    cat("defined name '", name, "' is defined twice in ", scope,
                        "; formulas read the first definition"));
    }
}

}  // namespace

void check_relationships(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan,
                         std::span<const ValidationReport> sheet_uses) {
    const package::WorkbookParts& places = parts.layout().parts;
    const auto workbook = parts.find(places.workbook);
    const package::WorkbookPartInfo info =
        workbook ? package::read_workbook_sheets(*workbook) : package::WorkbookPartInfo{};
    check_root(parts, names, report);
    const WorkbookLayout& layout = parts.layout();
    package::PartRoles roles({places,
                              [&](std::string_view name) {
                                  return layout.sheets.contains(name) ||
                                         layout.worksheets.contains(name);
                              },
                              [&](std::string_view name) { return names.contains(name); }});
    check_dangling(parts, names, info.sheets.size(), roles, report, plan);

    const auto rels_bytes = parts.find(places.rels);
    const RelationshipMap workbook_rels =
        rels_bytes ? package::read_relationships(*rels_bytes) : RelationshipMap{};
    PartNameSet referenced;
    const std::string_view rels_xml = rels_bytes ? std::string_view(*rels_bytes) : "";
    check_styles_relationships(places, rels_xml, names, report);
    check_sheets(places, info.sheets, workbook_rels, rels_xml, names, referenced, report);
    check_calc_chain(parts, roles, report);
    if (info.sheets.empty())
        report.push(FindingCode::NoSheets, Severity::Error, places.workbook, std::nullopt,
                    "workbook declares no sheets");
    // Whether a part is used at all is told from every branch of each alternative, so that no
    // sheet a branch readers pass over names is taken for one nothing names.
    if (workbook)
        for (auto lt = package::find_start_tag(*workbook, 0, "sheet"); lt;
             lt = package::find_start_tag(*workbook, *lt + 1, "sheet")) {
            const auto id = package::attr_text(package::start_tag_at(*workbook, *lt), "r:id");
            const Relationship* rel = id ? workbook_rels.find(*id) : nullptr;
            if (rel && !rel->external)
                referenced.insert(
                    package::locate_part_target(places.folder, rel->target, names.holds()).path);
        }
    for (const PartMap::Part& part : parts.parts())
        if (parts.layout().is_worksheet(part.name) && !referenced.contains(part.name))
            report.push(
                FindingCode::SheetNotReferenced, Severity::Error, part.name, std::nullopt,
                cat("worksheet part ", part.name, " is not referenced by any workbook sheet"));
    for (const ValidationReport& uses : sheet_uses)
        for (const Finding& f : uses.findings)
            report.push(f);
    check_pivot_caches(parts, report);
    check_persons(parts, names, workbook_rels, report);
    if (workbook) {
        check_defined_names(places.workbook, *workbook, report, plan);
        check_repeated_names(places.workbook, info, report);
    }
}

}  // namespace belvo::validate
