// Relationship parts (_rels/*.rels) and the resolution of their targets to package paths.
// A relationship's type is classified by the last segment of its URI, so the transitional
// and strict namespaces of the format classify alike. Every road reads the elements of such
// a part through `relationship_tags`, so all decode them alike and take one rule for a
// repeated Id, and finds the part a target names through `locate_part_target`, so all take
// one rule for a target spelled from the package root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/part_names.hpp"
#include "package/structural/document_order_map.hpp"

namespace belvo::package {

// The package's own relationships part, at its root.
inline constexpr std::string_view kRootRelationshipsPart = "_rels/.rels";

enum class RelationshipKind : std::uint8_t {
    Hyperlink = 0,
    Table = 1,
    Comments = 2,
    Worksheet = 3,
    Chartsheet = 4,
    Drawing = 5,
    Chart = 6,
    Image = 7,
    PivotTable = 8,
    PivotCacheDefinition = 9,
    VbaProject = 10,
    ThreadedComment = 11,
    Person = 12,
    Other = 13,
};

struct Relationship {
    std::string target;  // `Target`, entity-decoded, not resolved
    RelationshipKind kind = RelationshipKind::Other;
    bool external = false;  // `TargetMode` is exactly "External"

    friend bool operator==(const Relationship&, const Relationship&) = default;
};

// One `Relationship` element as written, its attributes entity-decoded (empty when absent).
struct RelationshipTag {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;  // `TargetMode` is "External"
    bool has_id = false;
    bool has_target = false;
    std::size_t begin = 0;  // its '<'
};

// Every `Relationship` element (any prefix) of the relationships part `rels`, in document
// order, its tags walked as XML reads them (decode/tag_walk.hpp): none inside a comment,
// CDATA section or processing instruction; a tag that another '<' cuts off before its '>' is
// no relationship, and the walk goes on with the tag after it; a start tag cut off by the end
// of the part is read to that end. Never fails.
[[nodiscard]] std::vector<RelationshipTag> relationship_tags(std::string_view rels);

// Id → relationship, in document order: the elements with both `Id` and `Target`; a repeated
// Id keeps its first place and the later relationship.
using RelationshipMap = DocumentOrderMap<std::string, Relationship>;

// The relationships among `tags` (a part's, as `relationship_tags` reads them).
[[nodiscard]] RelationshipMap relationship_map(std::vector<RelationshipTag> tags);

// Of `tags`, the one `RelationshipMap` keeps for `id`; null when none has it.
[[nodiscard]] const RelationshipTag* find_relationship(const std::vector<RelationshipTag>& tags,
                                                       std::string_view id);

// "Hyperlink", "Table", …, "PivotCacheDef", …, "Other".
std::string_view relationship_kind_text(RelationshipKind kind);

// The kind whose "/segment" the raw `Type` value ends with (case-sensitive); Other otherwise.
RelationshipKind classify_relationship_type(std::string_view type);

// The relationships of a relationships part. Never fails.
RelationshipMap read_relationships(std::string_view part);

// The package path (no leading '/') of `target` seen from the folder `base` ("xl/",
// "xl/worksheets/", "" for the package root). A target starting with '/' is rooted and taken
// as written; otherwise "." and empty segments are dropped and ".." climbs one folder (not
// past the root). Never fails.
std::string resolve_part_target(std::string_view base, std::string_view target);

// Where a relationship's target lies in the package.
struct PartTarget {
    std::string path;        // no leading '/'
    bool from_root = false;  // read from the package root: from the source's folder it names
                             // no part the package holds
};

// The part `target` names, seen from `base`, the folder of the relationship's source part: the
// path `resolve_part_target` gives, unless that names no part the package holds while the
// target read from the package root does (writers that spell "xl/worksheets/sheet1.xml" in
// the workbook's relationships mean it so); then the root's. Every road that looks for the
// part a relationship names asks here. Never fails.
PartTarget locate_part_target(std::string_view base, std::string_view target,
                              const HoldsPart& holds);

// The part relationship `rel` names, located as above; none when it is external: it names no
// part of the package.
std::optional<std::string> related_part(const Relationship& rel, std::string_view base,
                                        const HoldsPart& holds);

// "xl/" for "xl/workbook.xml"; "" for a part at the package root.
std::string_view folder_of(std::string_view part);

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml": a part's relationships sit beside it.
std::string rels_path_of(std::string_view part);

// The folder a relationships part resolves its targets from: "xl/" for
// "xl/_rels/workbook.xml.rels", "" for the package's own "_rels/.rels". None when `name` is
// no relationships part: one is a ".rels" name in a "_rels" folder, either in any case.
std::optional<std::string_view> relationships_folder(std::string_view name);

// The part whose relationships the relationships part `name` holds: "xl/workbook.xml" for
// "xl/_rels/workbook.xml.rels"; empty for the package's own and for no relationships part.
std::string relationships_source(std::string_view name);

// The part (`locate_part_target` from `base`) of the first internal relationship with a
// `Target` whose type is of segment `segment` (package/vocab/relationship_types.hpp), for the
// types `read_relationships` does not classify; an external one names no part and is passed
// over. None when no relationship names such a part. Never fails.
std::optional<std::string> target_by_type(std::string_view part, std::string_view segment,
                                          std::string_view base, const HoldsPart& holds);

}  // namespace belvo::package
