// Relationship parts (_rels/*.rels) and the resolution of their targets to package paths.
// A relationship's type is classified by the last segment of its URI, so the transitional
// and strict namespaces of the format classify alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/structural/document_order_map.hpp"

namespace belvo::package {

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

// Id → relationship, in document order; a repeated Id keeps its first place and the later
// relationship.
using RelationshipMap = DocumentOrderMap<std::string, Relationship>;

// "Hyperlink", "Table", …, "PivotCacheDef", …, "Other".
std::string_view relationship_kind_text(RelationshipKind kind);

// The kind whose "/segment" the raw `Type` value ends with (case-sensitive); Other otherwise.
RelationshipKind classify_relationship_type(std::string_view type);

// Reads every `Relationship` element that has both `Id` and `Target`. Never fails.
RelationshipMap read_relationships(std::string_view part);

// The package path (no leading '/') of `target` seen from the folder `base` ("xl/",
// "xl/worksheets/", "" for the package root). A target starting with '/' is rooted and taken
// as written; otherwise "." and empty segments are dropped and ".." climbs one folder (not
// past the root). Never fails.
std::string resolve_part_target(std::string_view base, std::string_view target);

// "xl/" for "xl/workbook.xml"; "" for a part at the package root.
std::string_view folder_of(std::string_view part);

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml": a part's relationships sit beside it.
std::string rels_path_of(std::string_view part);

// The folder a relationships part resolves its targets from: "xl/" for
// "xl/_rels/workbook.xml.rels", "" for the package's own "_rels/.rels". None when `name` is
// no relationships part: one is a ".rels" name in a "_rels" folder, either in any case.
std::optional<std::string_view> relationships_folder(std::string_view name);

// The target, resolved from `base`, of the first relationship whose raw `Type` ends with
// `segment` ("/sharedStrings"), for the types `read_relationships` does not classify. None
// when no relationship has that type. Never fails.
std::optional<std::string> target_by_type(std::string_view part, std::string_view segment,
                                          std::string_view base);

}  // namespace belvo::package
