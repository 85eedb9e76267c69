// Package-level rewrites of a save (see package_parts.hpp).
#include "edit/save/package_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/features/signatures.hpp"
#include "package/part_names.hpp"
#include "package/splice.hpp"
#include "package/structural/calc_chain.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

using package::attribute_value;
using package::element_at;
using package::prefix_at;
using package::prefixed;

namespace {

constexpr std::string_view kContentTypes = package::kContentTypesPart;
constexpr std::string_view kRootRels = package::kRootRelationshipsPart;

using package::PackageResult;
namespace content_type = package::content_type;
namespace relationship_type = package::relationship_type;

using PartNames = std::unordered_set<std::string, package::PartNameHash, package::PartNameEqual>;

// The package-level parts of one save, read and put through its part store. The workbook's
// relationships part and the content types are held here through every step and put once.
class PackageParts {
  public:
    PackageParts(PartStore& store, const package::MinWorkbook& package,
                 std::set<std::string, std::less<>>& dropped)
        : store_(store), package_(package), dropped_(dropped),
          folder_(package::folder_of(package.workbook_part)) {}

    PackageResult<void> run(const package::PartRoles* roles, const PackageChanges& changes);

  private:
    PackageResult<void> drop_calc_chain(const package::PartRoles& roles);
    PackageResult<void> drop_signatures();
    PackageResult<bool> declare(const PackageChanges& changes);
    // The content types as the save's steps change them; null when the package lacks them.
    PackageResult<package::ContentTypesEdit*> content_types();

    PartStore& store_;
    const package::MinWorkbook& package_;
    std::set<std::string, std::less<>>& dropped_;
    std::string_view folder_;
    std::optional<std::string> rels_;
    bool rels_changed_ = false;
    // The content types read once, through the store, and every step's change to them.
    const package::ContentTypesRead* read_ = nullptr;
    std::optional<package::ContentTypesEdit> types_;
    bool types_read_ = false;
    bool types_changed_ = false;
};

PackageResult<package::ContentTypesEdit*> PackageParts::content_types() {
    if (!types_read_) {
        read_ = BELVO_TRY(store_.content_types());
        if (read_) types_.emplace(*read_);
        types_read_ = true;
    }
    return types_ ? &*types_ : nullptr;
}

// Whether a declaration is an override naming one of `names` (each with its leading '/').
bool overrides_one_of(const package::ContentTypeDeclaration& d, const PartNames& names) {
    return d.kind == package::ContentTypeKind::Override && d.part_name &&
           names.contains(*d.part_name);
}

// The calculation chain must list exactly the formula cells: it goes, with every relationship
// to it and its content-type declaration, wherever the part a chain's relationship names is
// one (package/structural/calc_chain.hpp).
PackageResult<void> PackageParts::drop_calc_chain(const package::PartRoles& roles) {
    package::ContentTypesEdit* types = BELVO_TRY(content_types());
    const package::CalcChainParts parts(roles, read_ ? &read_->declared : nullptr);
    std::vector<std::string> chains;  // the parts that go
    PartNames going;
    // The relationships parts that hold a relationship to drop.
    std::set<std::string, std::less<>> edited;
    bool related = false;
    for (const package::ChainRelationship& rel : parts.relationships()) {
        related = related || package::same_part_name(rel.rels, package_.workbook_rels_part);
        if (!parts.names_calc_chain(rel)) continue;
        edited.insert(rel.rels);
        if (!rel.external && going.insert(rel.target).second) chains.push_back(rel.target);
    }
    if (!related) {
        std::string usual = cat(folder_, "calcChain.xml");
        if (parts.is_calc_chain(usual) && going.insert(usual).second)
            chains.push_back(std::move(usual));
    }
    for (const std::string& chain : chains) {
        if (const package::ZipEntry* entry = package_.find_part(chain))
            dropped_.insert(entry->name);
    }
    const package::HoldsPart holds = package_.holds();
    for (const std::string& name : edited) {
        const std::optional<std::string_view> folder = package::relationships_folder(name);
        const bool workbook = package::same_part_name(name, package_.workbook_rels_part);
        const std::string* rels = rels_ ? &*rels_ : nullptr;
        if (!workbook) rels = BELVO_TRY(store_.get(name));
        if (!rels || !folder) continue;
        auto rest = BELVO_TRY(package::drop_relationships(
            *rels, name, [&](const package::RelationshipTag& rel) {
                if (!relationship_type::is(rel.type, relationship_type::kCalcChain)) return false;
                return rel.external ||
                       going.contains(package::locate_part_target(*folder, rel.target, holds).path);
            }));
        if (!rest) continue;
        if (workbook) {
            rels_ = std::move(*rest);
            rels_changed_ = true;
        } else {
            store_.put(name, std::move(*rest));
        }
    }
    if (types && !chains.empty()) {
        PartNames named;
        for (const std::string& chain : chains)
            named.insert(cat('/', chain));
        const bool dropped = BELVO_TRY(types->drop(
            [&](const package::ContentTypeDeclaration& d) { return overrides_one_of(d, named); }));
        types_changed_ = types_changed_ || dropped;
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
    if (!root) return std::unexpected(package::missing_root_relationships_error());
    auto kept = BELVO_TRY(package::drop_signature_relationships(*root));
    if (kept) store_.put(kRootRels, std::move(*kept));
    package::ContentTypesEdit* types = BELVO_TRY(content_types());
    if (!types) return std::unexpected(package::missing_content_types_error());
    const bool dropped = BELVO_TRY(types->drop(package::declares_signature));
    types_changed_ = types_changed_ || dropped;
    return {};
}

// The parts the save creates are declared, and the styles part it wrote, in one pass over the
// content types: the created sheets and cell metadata first, the styles part last. Whether a
// created sheet or the cell metadata took an override.
PackageResult<bool> PackageParts::declare(const PackageChanges& changes) {
    std::vector<package::OverrideDeclaration> declared;
    for (const std::string& part : changes.created_sheets)
        declared.push_back({write::escape_attr_text(part), content_type::kWorksheet});
    std::optional<package::OverrideDeclaration> metadata;
    if (changes.metadata) metadata = metadata_override(*changes.metadata);
    if (metadata) declared.push_back(*metadata);
    std::optional<package::OverrideDeclaration> styles;
    if (changes.styles) styles = styles_override(*changes.styles);
    if (declared.empty() && !styles) return false;
    package::ContentTypesEdit* types = BELVO_TRY(content_types());
    if (!types) return false;
    const bool sheets =
        std::ranges::any_of(changes.created_sheets,
                            [&](const std::string& part) { return !types->overridden(part); }) ||
        (metadata && !types->overridden(changes.metadata->created));
    bool replaced = false;
    if (styles) {
        const PartNames named{cat('/', changes.styles->part)};
        replaced = BELVO_TRY(types->drop(
            [&](const package::ContentTypeDeclaration& d) { return overrides_one_of(d, named); }));
        declared.push_back(std::move(*styles));
    }
    const bool added = types->declare(declared);
    types_changed_ = types_changed_ || replaced || added;
    return sheets && added;
}

PackageResult<void> PackageParts::run(const package::PartRoles* roles,
                                      const PackageChanges& changes) {
    if (auto rels = BELVO_TRY(store_.get(package_.workbook_rels_part))) rels_ = *rels;
    if (changes.values) {
        if (auto workbook = BELVO_TRY(store_.get(package_.workbook_part))) {
            auto marked = BELVO_TRY(mark_full_calc_on_load(*workbook, package_.workbook_part));
            if (marked) store_.put(package_.workbook_part, std::move(*marked));
        }
        BELVO_CHECK(drop_calc_chain(*roles));
    }
    BELVO_CHECK(drop_signatures());
    const bool rels_by_chain = rels_changed_;
    const bool types_by_chain_or_signatures = types_changed_;
    if (changes.metadata) {
        auto tied =
            BELVO_TRY(relate_metadata(rels_ ? &*rels_ : nullptr, package_, *changes.metadata));
        if (tied) {
            rels_ = std::move(*tied);
            rels_changed_ = true;
        }
    }
    if (changes.styles) {
        auto tied = BELVO_TRY(relate_styles(rels_ ? &*rels_ : nullptr, package_, *changes.styles));
        if (tied) {
            rels_ = std::move(*tied);
            rels_changed_ = true;
        }
    }
    const bool types_by_sheets = BELVO_TRY(declare(changes));
    // Each part goes in the order the steps first changed it, the styles' changes counted
    // last: the content types first only where the chain, the signatures or the created
    // sheets changed them and the chain left the relationships as they were.
    const bool types_first = !rels_by_chain && (types_by_chain_or_signatures || types_by_sheets);
    const auto put_rels = [&] {
        if (rels_changed_ && rels_) store_.put(package_.workbook_rels_part, std::move(*rels_));
        rels_changed_ = false;
    };
    const auto put_types = [&] {
        if (!types_changed_) return;
        types_changed_ = false;
        // The reading the changes stand on goes with the bytes the store holds.
        std::optional<std::string> bytes = types_->apply();
        types_.reset();
        if (bytes) store_.put(kContentTypes, std::move(*bytes));
    };
    if (types_first) put_types();
    put_rels();
    put_types();
    return {};
}

// The workbook's children calcPr follows, and those it precedes, in the schema's order.
constexpr std::string_view kBeforeCalcPr[] = {"sheets", "functionGroups", "externalReferences",
                                              "definedNames"};
constexpr std::string_view kAfterCalcPr[] = {
    "oleSize",      "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",     "webPublishObjects", "extLst"};

// What places calcPr in the workbook part, from one walk over its tags as every reader reads
// them: nothing inside a comment, CDATA section, instruction or foreign element, and no tag
// that a '<' cuts off, is an element, and of each `mc:AlternateContent` only the branch readers
// take counts. The first element of each name counts. A calcPr readers read is set where it
// stands; a new one goes outside any alternative, so that a branch no reader takes never holds
// it and the one they take never hides it.
struct CalcPrPlace {
    std::optional<package::WalkedTag> calc;  // the first calcPr; nothing else is looked for then
    std::string_view prefix;                 // the root element's
    std::optional<std::size_t> after;        // just past the last to end of `kBeforeCalcPr`
    std::string_view unterminated;           // one of `kBeforeCalcPr` that never ends
    std::optional<std::size_t> before[std::size(kAfterCalcPr)];  // the '<' of each
    std::optional<std::size_t> root_close;
};

CalcPrPlace place_calc_pr(std::string_view workbook) {
    CalcPrPlace place;
    bool root = false;
    enum class Seen : std::uint8_t { No, Open, Done };
    Seen seen[std::size(kBeforeCalcPr)] = {};
    auto ends_at = [&](std::size_t end) {
        if (!place.after || end > *place.after) place.after = end;
    };
    package::TagWalk walk(workbook);
    while (const auto tag = walk.next()) {
        if (tag->cut) continue;
        if (tag->close) {
            for (std::size_t i = 0; i < std::size(kBeforeCalcPr); ++i) {
                if (seen[i] != Seen::Open || tag->local != kBeforeCalcPr[i]) continue;
                seen[i] = Seen::Done;
                if (!tag->ended) place.unterminated = kBeforeCalcPr[i];
                ends_at(walk.after_alternatives(tag->stop + 1));
            }
            if (tag->local == "workbook" && !place.root_close) place.root_close = tag->lt;
            continue;
        }
        if (tag->local == "calcPr") {
            place.calc = tag;
            return place;
        }
        if (!root && tag->local == "workbook") {
            root = true;
            place.prefix = package::prefix_at(workbook, tag->lt);
        }
        for (std::size_t i = 0; i < std::size(kBeforeCalcPr); ++i) {
            if (seen[i] != Seen::No || tag->local != kBeforeCalcPr[i]) continue;
            if (!tag->ended) {
                place.unterminated = kBeforeCalcPr[i];
            } else if (tag->self_closing(workbook)) {
                ends_at(walk.after_alternatives(tag->stop + 1));
                seen[i] = Seen::Done;
            } else {
                seen[i] = Seen::Open;
            }
        }
        for (std::size_t i = 0; i < std::size(kAfterCalcPr); ++i)
            if (!place.before[i] && tag->local == kAfterCalcPr[i])
                place.before[i] = walk.before_alternatives(tag->lt);
    }
    for (std::size_t i = 0; i < std::size(kBeforeCalcPr); ++i)
        if (seen[i] == Seen::Open) place.unterminated = kBeforeCalcPr[i];
    return place;
}

}  // namespace

package::PackageResult<std::optional<std::string>> mark_full_calc_on_load(
    std::string_view workbook, std::string_view part_name) {
    package::PartEdit edit(workbook);
    const CalcPrPlace place = place_calc_pr(workbook);
    if (const auto& calc = place.calc) {
        if (!calc->ended) {
            return std::unexpected(package::PackageError::format(
                cat("unterminated <calcPr> tag in ", part_name)));
        }
        if (const auto value = attribute_value(workbook, calc->lt, "fullCalcOnLoad")) {
            if (package::read_xml_flag(package::RawText(value->of(workbook)))) return std::nullopt;
            edit.replace(value->begin, value->size(), "1");
            return std::optional<std::string>(edit.bytes());
        }
        const std::size_t gt = calc->stop;
        edit.insert(workbook[gt - 1] == '/' ? gt - 1 : gt, " fullCalcOnLoad=\"1\"");
        return std::optional<std::string>(edit.bytes());
    }
    if (!place.unterminated.empty()) {
        return std::unexpected(package::PackageError::format(
            cat("unterminated <", place.unterminated, "> element in ", part_name)));
    }
    std::optional<std::size_t> at = place.after;
    for (std::size_t i = 0; !at && i < std::size(kAfterCalcPr); ++i)
        at = place.before[i];
    if (!at) at = place.root_close;
    if (!at) {
        return std::unexpected(
            package::PackageError::format(cat(part_name, " is missing </workbook>")));
    }
    edit.insert(*at, cat('<', place.prefix, "calcPr fullCalcOnLoad=\"1\"/>"));
    return std::optional<std::string>(edit.bytes());
}

package::PackageResult<package::PartRoles> read_part_roles(PartStore& store,
                                                           const package::MinWorkbook& package) {
    // The workbook's relationships as the save holds them: a relationship it added or dropped
    // counts. The opener lives only here, where nothing is put, so it borrows the store's
    // bytes (valid for the store's life) rather than copying them.
    package::WorkbookOpener opener({[&store](std::string_view name)
                                        -> package::PackageResult<package::PartTextRef> {
                                        const std::string* part = BELVO_TRY(store.get(name));
                                        if (!part) return nullptr;
                                        return package::PartTextRef(std::shared_ptr<void>{}, part);
                                    },
                                    package.holds(),
                                    {}},
                                   {.workbook = package.workbook_part});
    package::PartRoles roles(package, *BELVO_TRY(opener.parts()));
    PartNames read;
    for (const std::string& entry : package.entry_names) {
        if (!package::relationships_folder(entry) || !read.insert(entry).second) continue;
        auto bytes = BELVO_TRY(store.get(entry));
        if (bytes) roles.read_relationships_part(entry, package::relationship_tags(*bytes));
    }
    return roles;
}

package::PackageResult<void> update_package_parts(PartStore& store,
                                                  const package::MinWorkbook& package,
                                                  const package::PartRoles* roles,
                                                  const PackageChanges& changes,
                                                  std::set<std::string, std::less<>>& dropped) {
    PackageParts parts(store, package, dropped);
    return parts.run(roles, changes);
}

}  // namespace belvo::edit
