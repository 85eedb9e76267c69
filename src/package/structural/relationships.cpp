// Relationship parts are small and flat (one `Relationship` element per line), so they are
// read tag by tag with the structural parts' tag walk, every attribute entity-decoded, in one
// walk that every reader of them takes.
#include "package/structural/relationships.hpp"

#include <array>
#include <ranges>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/vocab/relationship_types.hpp"

namespace belvo::package {

namespace {

// One row ties the relationship type constant tested by classify_relationship_type to a kind and
// to the text relationship_kind_text prints, so both lookups stay in step through a single table.
struct KindSegment {
    std::string_view segment;
    RelationshipKind kind;
    std::string_view text;
};

// In the order the kinds are tried.
constexpr std::array<KindSegment, 13> kKinds{{
    {relationship_type::kHyperlink, RelationshipKind::Hyperlink, "Hyperlink"},
    {relationship_type::kTable, RelationshipKind::Table, "Table"},
    {relationship_type::kComments, RelationshipKind::Comments, "Comments"},
    {relationship_type::kWorksheet, RelationshipKind::Worksheet, "Worksheet"},
    {relationship_type::kChartsheet, RelationshipKind::Chartsheet, "Chartsheet"},
    {relationship_type::kDrawing, RelationshipKind::Drawing, "Drawing"},
    {relationship_type::kChart, RelationshipKind::Chart, "Chart"},
    {relationship_type::kImage, RelationshipKind::Image, "Image"},
    {relationship_type::kPivotTable, RelationshipKind::PivotTable, "PivotTable"},
    {relationship_type::kPivotCacheDefinition, RelationshipKind::PivotCacheDefinition,
     "PivotCacheDef"},
    {relationship_type::kVbaProject, RelationshipKind::VbaProject, "VbaProject"},
    {relationship_type::kThreadedComment, RelationshipKind::ThreadedComment, "ThreadedComment"},
    {relationship_type::kPerson, RelationshipKind::Person, "Person"},
}};

}  // namespace

// The text need not match the enumerator: PivotCacheDefinition gives "PivotCacheDef". A kind
// without a row, RelationshipKind::Other among them, falls through to "Other".
std::string_view relationship_kind_text(RelationshipKind kind) {
    for (const KindSegment& k : kKinds) {
        if (k.kind == kind) return k.text;
    }
    return "Other";
}

// The first row that matches wins, so the order of kKinds decides should a type ever satisfy two
// rows.
RelationshipKind classify_relationship_type(std::string_view type) {
    for (const KindSegment& k : kKinds) {
        if (relationship_type::is(type, k.segment)) return k.kind;
    }
    return RelationshipKind::Other;
}

// Elements without an Id or Target are kept too, in document order; each caller decides which of
// them count.
std::vector<RelationshipTag> relationship_tags(std::string_view rels) {
    std::vector<RelationshipTag> tags;
    TagWalk walk(rels);
    while (const auto found = walk.next_start("Relationship")) {
        const std::string_view tag = found->bytes(rels);
        auto id = attr_text(tag, "Id");
        auto target = attr_text(tag, "Target");
        RelationshipTag& rel = tags.emplace_back();
        // The flags tell an absent attribute from one written empty, since both end as "" in the
        // fields below.
        rel.has_id = id.has_value();
        rel.has_target = target.has_value();
        rel.id = std::move(id).value_or(std::string());
        rel.type = attr_text(tag, "Type").value_or(std::string());
        rel.target = std::move(target).value_or(std::string());
        rel.external = attr_is(tag, "TargetMode", "External");
        rel.begin = found->lt;
    }
    return tags;
}

// Takes the tags by value so their strings can be moved into the map rather than copied.
RelationshipMap relationship_map(std::vector<RelationshipTag> tags) {
    RelationshipMap map;
    for (RelationshipTag& tag : tags) {
        if (!tag.has_id || !tag.has_target) continue;
        Relationship rel{std::move(tag.target), classify_relationship_type(tag.type),
                         tag.external};
        // A repeated Id overwrites the earlier entry, so the last usable one wins.
        // find_relationship searches backwards to give the same answer; change both together.
        map.insert_or_assign(std::move(tag.id), std::move(rel));
    }
    return map;
}

RelationshipMap read_relationships(std::string_view part) {
    return relationship_map(relationship_tags(part));
}

// The pointer aims into `tags`, so it holds only while that vector lives and is not reallocated.
const RelationshipTag* find_relationship(const std::vector<RelationshipTag>& tags,
                                         std::string_view id) {
    for (const RelationshipTag& tag : std::views::reverse(tags))
        if (tag.has_id && tag.has_target && tag.id == id) return &tag;
    return nullptr;
}

// The slash stays on the result: "xl/workbook.xml" gives "xl/", and a name without a slash gives
// "". Callers rely on this to join and cut by length alone.
std::string_view folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels", and the empty name, standing for the
// package itself, becomes "_rels/.rels".
std::string rels_path_of(std::string_view part) {
    const std::string_view folder = folder_of(part);
    return cat(folder, "_rels/", part.substr(folder.size()), ".rels");
}

// Gives the folder that relative targets start from: "xl/_rels/workbook.xml.rels" yields "xl/".
// For "_rels/.rels" the result is present but empty, which differs from none, so test the optional
// and not the text.
std::optional<std::string_view> relationships_folder(std::string_view name) {
    constexpr std::string_view kFolder = "_rels/";
    const std::string_view folder = folder_of(name);
    // The length test comes first so that taking the last five characters cannot underflow, and so
    // that ".rels" lies wholly in the file name.
    if (name.size() < folder.size() + 5 || !same_part_name(name.substr(name.size() - 5), ".rels") ||
        folder.size() < kFolder.size() ||
        !same_part_name(folder.substr(folder.size() - kFolder.size()), kFolder))
        return std::nullopt;
    const std::string_view source = folder.substr(0, folder.size() - kFolder.size());
    if (!source.empty() && !source.ends_with('/')) return std::nullopt;  // "x_rels/"
    return source;
}

// Reverses rels_path_of. The package's own "_rels/.rels" and a name that is no relationships part
// both give "". The 6 and 5 are the lengths of "_rels/" and ".rels", which relationships_folder
// has already found, so the subtraction stays in range.
std::string relationships_source(std::string_view name) {
    const std::optional<std::string_view> folder = relationships_folder(name);
    if (!folder) return {};
    // "<folder>_rels/<file>.rels"
    const std::string_view file =
        name.substr(folder->size() + 6, name.size() - folder->size() - 6 - 5);
    return file.empty() ? std::string() : cat(*folder, file);
}

// A target with a leading slash only loses that slash; its dot segments are not resolved.
// Otherwise "../media/a.png" against "xl/worksheets/" gives "xl/media/a.png".
std::string resolve_part_target(std::string_view base, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> segments;
    auto split = [](std::string_view text, auto&& each) {
        std::size_t start = 0;
        // The bound is inclusive so that empty text or a trailing slash yields one last empty
        // segment, which both callbacks discard.
        while (start <= text.size()) {
            std::size_t slash = text.find('/', start);
            std::size_t end = slash == std::string_view::npos ? text.size() : slash;
            each(text.substr(start, end - start));
            start = end + 1;
        }
    };
    split(base, [&](std::string_view seg) {
        if (!seg.empty()) segments.push_back(seg);
    });
    split(target, [&](std::string_view seg) {
        if (seg.empty() || seg == ".") return;
        if (seg == "..") {
            // A ".." above the package root is ignored, so "../../a.xml" against "xl/" gives
            // "a.xml".
            if (!segments.empty()) segments.pop_back();
            return;
        }
        segments.push_back(seg);
    });
    std::string out;
    out.reserve(base.size() + target.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i != 0) out.push_back('/');
        out.append(segments[i]);
    }
    return out;
}

// Tries the target against `base`, then against the package root. With base "xl/" and target
// "xl/styles.xml", "xl/xl/styles.xml" is tried first; if only "xl/styles.xml" is held, that is
// returned with the flag true. When neither is held the first path comes back, so a result does
// not prove the part exists.
PartTarget locate_part_target(std::string_view base, std::string_view target,
                              const HoldsPart& holds) {
    PartTarget located{resolve_part_target(base, target), false};
    if (target.starts_with('/') || holds(located.path)) return located;
    std::string rooted = resolve_part_target("", target);
    // With an empty base both paths are equal, and asking `holds` again would change nothing.
    if (rooted != located.path && holds(rooted)) return {std::move(rooted), true};
    return located;
}

// None means the relationship is external; a path may still name a part the package does not hold.
std::optional<std::string> related_part(const Relationship& rel, std::string_view base,
                                        const HoldsPart& holds) {
    if (rel.external) return std::nullopt;
    return locate_part_target(base, rel.target, holds).path;
}

// Takes the first match in document order, unlike the lookups by id, which take the last, and
// needs no Id on the element. The search ends there even if the located part is not held.
std::optional<std::string> target_by_type(std::string_view part, std::string_view segment,
                                          std::string_view base, const HoldsPart& holds) {
    for (const RelationshipTag& rel : relationship_tags(part))
        if (rel.has_target && !rel.external && relationship_type::is(rel.type, segment))
            return locate_part_target(base, rel.target, holds).path;
    return std::nullopt;
}

}  // namespace belvo::package
