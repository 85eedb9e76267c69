// The structural steps run in a fixed order over the tail of the worksheet part or over
// the parts the sheet's relationships name. A part that is missing is skipped; one that
// cannot be looked up or inflated fails the load, except the legacy comments part, whose
// failures count as missing.
//
// A part that several relationships (or `tablePart` elements) name is read once: a valid
// package never names one twice, and reading it once per name would let a small hostile
// package multiply the records of one large part.
#include "turbo/mod/sheet_structure.hpp"

#include <set>
#include <unordered_map>

#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/part_text.hpp"
#include "package/structural/workbook.hpp"
#include "package/zipmin.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

using package::PackageResult;
using package::RelationshipKind;
using package::RelationshipMap;

// The relationships of `part`; empty when missing.
PackageResult<RelationshipMap> read_part_rels(std::string_view package, std::string_view part) {
    // By the package convention, the relationships of "xl/worksheets/sheet1.xml" are in
    // "xl/worksheets/_rels/sheet1.xml.rels". A lookup or inflation error is passed up here, so an
    // empty map means only that the part is absent or lists nothing.
    auto bytes = BELVO_TRY(package::read_part_text(package, package::rels_path_of(part)));
    if (!bytes) return RelationshipMap{};
    return package::read_relationships(*bytes);
}

// The first relationship of `kind` that names a part of the package (none is external).
const package::Relationship* first_of_kind(const RelationshipMap& rels, RelationshipKind kind) {
    // The map's own iteration order decides which relationship is first. The pointer refers into
    // `rels`, so it is valid only while that map lives unchanged.
    for (const auto& [id, rel] : rels)
        if (rel.kind == kind && !rel.external) return &rel;
    return nullptr;
}

// The part the internal relationship `rel` names, located from `folder` in `package`.
std::string part_of(std::string_view package, std::string_view folder,
                    const package::Relationship& rel) {
    // Callers have already ruled out external relationships, whose targets are not parts of the
    // archive. The archive lookup is handed over so that the target is located among the entries
    // the package really holds.
    return package::locate_part_target(folder, rel.target, package::archive_holds(package)).path;
}

// On success the pointer is never null: without a relationship or without the part it is an empty
// list, which read_comments can dereference unchecked. The list is filled while still mutable and
// then handed out as const, so that sheets can share it.
PackageResult<std::shared_ptr<const PersonList>> read_workbook_persons(std::string_view package,
                                                                     const RelationshipMap& rels,
                                                                     std::string_view folder) {
    auto persons = std::make_shared<PersonList>();
    const package::Relationship* rel = first_of_kind(rels, RelationshipKind::Person);
    if (!rel) return persons;
    auto bytes = BELVO_TRY(package::read_part_text(package, part_of(package, folder, *rel)));
    if (bytes) *persons = package::read_persons(*bytes);
    return persons;
}

PackageResult<VbaProject> read_vba_project(std::string_view package, const RelationshipMap& rels,
                                         std::string_view folder) {
    VbaProject vba;
    const package::Relationship* rel = first_of_kind(rels, RelationshipKind::VbaProject);
    // Without a relationship the conventional name beside the workbook is tried: folder "xl/"
    // gives "xl/vbaProject.bin". The name is appended directly, so `folder` has to carry its
    // trailing slash.
    std::string name =
        rel ? part_of(package, folder, *rel) : std::string(folder) + "vbaProject.bin";
    auto bytes = BELVO_TRY(package::read_entry(package, name));
    // Only the guessed name may come to nothing and leave the project absent. When a relationship
    // names the part, the project counts as present even if the entry is missing; `data` is then
    // empty while `part_name` still says where it was expected.
    if (!rel && !bytes) return vba;
    vba.present = true;
    vba.part_name = std::move(name);
    vba.data = std::move(bytes);
    return vba;
}

PackageResult<PivotCacheDefinitions> read_workbook_pivot_caches(std::string_view package,
                                                              std::string_view workbook_xml,
                                                              const RelationshipMap& rels,
                                                              std::string_view folder) {
    PivotCacheDefinitions caches;
    // Keyed by part path, so cache ids that name the same part share one parsed definition instead
    // of each reading it again.
    std::unordered_map<std::string, std::shared_ptr<const package::PivotCacheInfo>> by_part;
    for (const auto& [cache_id, part] :
         package::read_pivot_caches(workbook_xml, rels, folder, package::archive_holds(package))) {
        auto known = by_part.find(part);
        if (known == by_part.end()) {
            auto bytes = BELVO_TRY(package::read_part_text(package, part));
            // The id is left out of the result, so a pivot table using it finds nothing listed and
            // read_pivots turns to the table's own relationships.
            if (!bytes) continue;
            auto info = std::make_shared<const package::PivotCacheInfo>(
                package::read_pivot_cache_definition(*bytes, part));
            known = by_part.emplace(part, std::move(info)).first;
        }
        // If the workbook lists a cache id twice, the later readable entry replaces the earlier
        // one.
        caches.insert_or_assign(cache_id, known->second);
    }
    return caches;
}

// Reads each distinct target once, in the order given; missing parts are skipped.
class PartReader {
  public:
    // Both arguments are kept as views, so the archive bytes and the folder text must outlive the
    // reader.
    PartReader(std::string_view package, std::string_view folder)
        : package_(package), folder_(folder) {}

    // The bytes of the part `rel` names, or none when missing, external or already read.
    PackageResult<std::optional<std::string>> read_new(const package::Relationship& rel) {
        if (rel.external) return std::nullopt;
        std::string path = part_of(package_, folder_, rel);
        // The resolved path is the key, not the target as written, so two relationships that lead
        // to one part count as one. The path is recorded before the read, so a missing part is not
        // looked up again either.
        if (!seen_.insert(path).second) return std::nullopt;
        return package::read_part_text(package_, path);
    }

  private:
    std::string_view package_;
    std::string_view folder_;
    std::set<std::string> seen_;
};

PackageResult<void> read_tables(const SheetContext& ctx, const RelationshipMap& rels,
                                std::vector<package::TableDef>& tables) {
    PartReader reader(ctx.package, package::folder_of(ctx.part_name));
    // The `tablePart` elements set the order of the tables, and the relationships only resolve
    // their ids. An id without a relationship is skipped, as is a part that read_table_part makes
    // no table of.
    for (const std::string& id :
         package::read_table_parts(ctx.tail->first_content("tableParts"))) {
        const package::Relationship* rel = rels.find(id);
        if (!rel) continue;
        auto bytes = BELVO_TRY(reader.read_new(*rel));
        if (!bytes) continue;
        if (auto table = package::read_table_part(*bytes, ctx.sheet_index))
            tables.push_back(std::move(*table));
    }
    return {};
}

// The legacy comments part: any failure to find or inflate it reads as no comments.
std::optional<package::LegacyComments> load_legacy_comments_part(std::string_view folder,
                                                                 std::string_view package,
                                                                 const package::Relationship& rel) {
    auto bytes = package::read_part_text(package, part_of(package, folder, rel));
    // The first test catches a failed lookup or inflation, the second a part that is not there.
    // BELVO_TRY is avoided on purpose here, as it would turn the first case into a failure of the
    // whole load.
    if (!bytes || !*bytes) return std::nullopt;
    return package::read_legacy_comments(**bytes);
}

PackageResult<void> read_comments(const SheetContext& ctx, const RelationshipMap& rels,
                                  const WorkbookStructure& workbook, SheetStructureSlots& slots) {
    const std::string_view folder = package::folder_of(ctx.part_name);
    package::LegacyComments& legacy = *slots.comments;
    // Both slots are dereferenced unchecked. That holds because new_structure_slots creates them
    // together, while run_structure_steps tests only `comments`.
    ThreadedComments& threaded = *slots.threaded_comments;
    // The flag depends on the relationship alone, so it is set even when the threaded part turns
    // out to be missing or the legacy part does not read.
    legacy.legacy_is_mirror = first_of_kind(rels, RelationshipKind::ThreadedComment) != nullptr;
    if (const auto* rel = first_of_kind(rels, RelationshipKind::Comments)) {
        if (auto read = load_legacy_comments_part(folder, ctx.package, *rel)) {
            // Authors and comments are moved one by one, not the whole record, which would
            // overwrite the `legacy_is_mirror` set above.
            legacy.authors = std::move(read->authors);
            legacy.comments = std::move(read->comments);
        }
    }
    PartReader reader(ctx.package, folder);
    // Unlike the legacy part, every threaded part is read and its entries are appended in the
    // map's order. A lookup or inflation error here does fail the load. External relationships are
    // dropped by read_new.
    for (const auto& [id, rel] : rels) {
        if (rel.kind != RelationshipKind::ThreadedComment) continue;
        auto bytes = BELVO_TRY(reader.read_new(rel));
        if (!bytes) continue;
        auto entries = package::read_threaded_comment_part(*bytes);
        threaded.entries.insert(threaded.entries.end(), std::make_move_iterator(entries.begin()),
                                std::make_move_iterator(entries.end()));
    }
    // The workbook's list is shared, not copied. The fallback keeps the pointer non-null for the
    // author lookup below, which runs last because it needs the entries of all parts together.
    threaded.persons = workbook.persons ? *workbook.persons : std::make_shared<const PersonList>();
    package::resolve_thread_authors(threaded.entries, *threaded.persons);
    return {};
}

// The cache of a pivot table that the workbook does not list, through the table's own
// relationships; definitions already read are shared.
class OwnCacheReader {
  public:
    explicit OwnCacheReader(std::string_view package) : package_(package) {}

    // On success the pointer is never null: a table without a cache relationship, or whose cache
    // part is missing, gets the shared empty definition. Only definitions really read are
    // remembered in `read_`.
    PackageResult<std::shared_ptr<const package::PivotCacheInfo>> read(
        std::string_view table_part) {
        auto rels = BELVO_TRY(read_part_rels(package_, table_part));
        const auto* rel = first_of_kind(rels, RelationshipKind::PivotCacheDefinition);
        if (!rel) return empty();
        std::string path = part_of(package_, package::folder_of(table_part), *rel);
        if (auto known = read_.find(path); known != read_.end()) return known->second;
        auto bytes = BELVO_TRY(package::read_part_text(package_, path));
        if (!bytes) return empty();
        auto info = std::make_shared<const package::PivotCacheInfo>(
            package::read_pivot_cache_definition(*bytes, path));
        // The map takes a copy of the pointer, so `info` is still good to return. `path` may be
        // moved only now, after the definition reader has used it.
        read_.emplace(std::move(path), info);
        return info;
    }

  private:
    // Created on first need and then shared, so tables without a cache do not each allocate one.
    std::shared_ptr<const package::PivotCacheInfo> empty() {
        if (!empty_) empty_ = std::make_shared<const package::PivotCacheInfo>();
        return empty_;
    }

    std::string_view package_;
    std::unordered_map<std::string, std::shared_ptr<const package::PivotCacheInfo>> read_;
    std::shared_ptr<const package::PivotCacheInfo> empty_;
};

PackageResult<void> read_pivots(const SheetContext& ctx, const RelationshipMap& rels,
                                const WorkbookStructure& workbook,
                                std::vector<package::PivotTableInfo>& pivots) {
    const std::string_view folder = package::folder_of(ctx.part_name);
    // Repeated parts are filtered here and not through PartReader, because the resolved path is
    // needed again below to find the table's own relationships.
    std::set<std::string> seen;
    OwnCacheReader own_caches(ctx.package);
    for (const auto& [id, rel] : rels) {
        if (rel.kind != RelationshipKind::PivotTable || rel.external) continue;
        std::string path = part_of(ctx.package, folder, rel);
        if (!seen.insert(path).second) continue;
        auto bytes = BELVO_TRY(package::read_part_text(ctx.package, path));
        if (!bytes) continue;
        std::shared_ptr<const package::PivotCacheInfo> cache;
        // The workbook's list is tried first: for cacheId="5" the definition listed under 5 is
        // shared. A table without a readable id, or with an id that is not listed, leaves `cache`
        // null and takes the road through its own relationships.
        if (const auto cache_id = scan_pivot_cache_id(*bytes)) {
            if (const auto* listed = workbook.pivot_caches.find(*cache_id)) cache = *listed;
        }
        if (!cache) {
            auto own = BELVO_TRY(own_caches.read(path));
            cache = std::move(own);
        }
        if (auto table =
                package::read_pivot_table_definition(*bytes, ctx.sheet_index, std::move(cache)))
            pivots.push_back(std::move(*table));
    }
    return {};
}

PackageResult<void> read_drawings(const SheetContext& ctx, const RelationshipMap& rels,
                                  SheetStructureSlots& slots) {
    // An engaged slot means the feature was requested. This step serves worksheets and chartsheets
    // alike, as it needs only the sheet's relationships and never its head or tail.
    const std::string_view folder = package::folder_of(ctx.part_name);
    if (slots.charts) {
        auto charts = BELVO_TRY(read_sheet_charts(ctx.package, folder, rels, ctx.sheet_index));
        *slots.charts = std::move(charts);
    }
    if (slots.images) {
        auto images = BELVO_TRY(read_sheet_images(ctx.package, folder, rels, ctx.sheet_index));
        *slots.images = std::move(images);
    }
    return {};
}

}  // namespace

// Looks no further than the first pivotTableDefinition start tag, so read_pivots can choose the
// cache before the full definition is read, which needs that cache as an argument.
std::optional<std::uint32_t> scan_pivot_cache_id(std::string_view part) {
    const auto definition = package::TagWalk(part).next_start("pivotTableDefinition");
    if (!definition) return std::nullopt;
    return package::attr_u32(definition->bytes(part), "cacheId");
}

PackageResult<WorkbookStructure> read_workbook_structure(std::string_view package,
                                                       std::string_view workbook_xml,
                                                       const RelationshipMap& workbook_rels,
                                                       std::string_view folder, Features features) {
    // Parts of features that were not requested are not even looked up, so damage in them cannot
    // fail the load. Their fields keep their initial state.
    WorkbookStructure out;
    if (features.has(Features::kComments)) {
        auto persons = BELVO_TRY(read_workbook_persons(package, workbook_rels, folder));
        out.persons = std::move(persons);
    }
    if (features.has(Features::kVba)) {
        auto vba = BELVO_TRY(read_vba_project(package, workbook_rels, folder));
        out.vba = std::move(vba);
    }
    if (features.has(Features::kPivots)) {
        auto caches =
            BELVO_TRY(read_workbook_pivot_caches(package, workbook_xml, workbook_rels, folder));
        out.pivot_caches = std::move(caches);
    }
    return out;
}

// Slots are engaged before any step runs, so a requested feature reads as empty, not absent, even
// on a sheet whose steps are skipped. The steps in turn use the engaged slots as their switch.
SheetStructureSlots new_structure_slots(Features features) {
    SheetStructureSlots slots;
    if (features.has(Features::kMerges)) slots.merges.emplace();
    if (features.has(Features::kHyperlinks)) slots.hyperlinks.emplace();
    if (features.has(Features::kTables)) slots.tables.emplace();
    if (features.has(Features::kComments)) {
        slots.comments.emplace();
        slots.threaded_comments.emplace();
    }
    if (features.has(Features::kCharts)) slots.charts.emplace();
    if (features.has(Features::kImages)) slots.images.emplace();
    if (features.has(Features::kPivots)) slots.pivots.emplace();
    return slots;
}

PackageResult<void> run_structure_steps(const SheetContext& ctx, const WorkbookStructure& workbook,
                                        SheetStructureSlots& slots) {
    const Features f = ctx.features;
    const bool drawings = f.has(Features::kCharts) || f.has(Features::kImages);
    const bool chartsheet = ctx.kind == SheetKind::Chartsheet;
    // Merges come from the worksheet's tail alone, so a load asking only for them never opens the
    // relationships part. This test goes by `ctx.features` while the steps go by the slots, so
    // both must stem from the same feature set; otherwise a step would run against an empty map.
    const bool needs_rels =
        drawings || (!chartsheet && (f.has(Features::kTables) || f.has(Features::kHyperlinks) ||
                                     f.has(Features::kComments) || f.has(Features::kPivots)));
    RelationshipMap rels;
    if (needs_rels) {
        auto read = BELVO_TRY(read_part_rels(ctx.package, ctx.part_name));
        rels = std::move(read);
    }
    // A chartsheet has an empty tail and only drawings to offer. Its other requested slots stay
    // engaged and empty.
    if (chartsheet) return read_drawings(ctx, rels, slots);

    // Each list is read from the worksheet's own child: one a foreign element holds, or an
    // extension, is none of the sheet's.
    if (slots.merges)
        *slots.merges = package::read_merge_cells(ctx.tail->first_content("mergeCells"));
    if (slots.hyperlinks)
        *slots.hyperlinks =
            package::read_hyperlinks(ctx.tail->first_content("hyperlinks"), rels);
    if (slots.tables) {
        auto ok = read_tables(ctx, rels, *slots.tables);
        if (!ok) return ok;
    }
    if (slots.comments) {
        auto ok = read_comments(ctx, rels, workbook, slots);
        if (!ok) return ok;
    }
    // The order of the steps also decides which error is reported when several parts are damaged:
    // tables, then comments, drawings and pivots. The first failure ends the run.
    if (auto ok = read_drawings(ctx, rels, slots); !ok) return ok;
    if (slots.pivots) return read_pivots(ctx, rels, workbook, *slots.pivots);
    return {};
}

}  // namespace belvo::turbo
