// What a road that rewrites a package changes in its relationships and content types: a
// relationship added under a fresh id, an override declared or dropped, any element of a part
// removed, and the content type a part has. Every change is a byte edit: the bytes around it
// stay as written, and "unchanged" is answered when there is nothing to do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/vocab/content_types.hpp"

namespace belvo::package {

// The part without the elements of local name `name` whose start tag `drop` accepts (the
// tag from its '<' through its '>'); none when no element goes. A tag or element cut off by
// the end of the part is a Format error naming `part_name`.
[[nodiscard]] PackageResult<std::optional<std::string>> remove_elements(
    std::string_view part, std::string_view part_name, std::string_view name,
    const std::function<bool(std::string_view tag)>& drop);

// `markup` (written unprefixed; given the root's prefix) inserted before the close tag of the
// root element `root`; none when the part has no such close tag.
[[nodiscard]] std::optional<std::string> append_to_root(std::string_view part,
                                                        std::string_view root,
                                                        std::string_view markup);

// One `Relationship` element as written, its attributes entity-decoded (empty when absent).
struct RelationshipTag {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;  // `TargetMode` is "External"
};

// Every relationship of the relationships part `rels` in document order, the type kept whole
// (RelationshipMap classifies it); the reading stops at a tag without its '>'. Never fails.
[[nodiscard]] std::vector<RelationshipTag> relationship_tags(std::string_view rels);

// The relationships part `rels` without the relationships `drop` accepts; none when none
// goes. An element cut off is a Format error naming `part_name`.
[[nodiscard]] PackageResult<std::optional<std::string>> drop_relationships(
    std::string_view rels, std::string_view part_name,
    const std::function<bool(const RelationshipTag&)>& drop);

struct AddedRelationship {
    std::string part;  // the relationships part with it
    std::string id;    // "rId3": the first "rId<n>" the part did not hold
};

// The relationships part `rels` with a relationship of `type` to `target` (each attribute text
// as it is to be written) added last; none when it has no <Relationships> element.
[[nodiscard]] std::optional<AddedRelationship> add_relationship(std::string_view rels,
                                                                std::string_view type,
                                                                std::string_view target);

// The content-types part with an override declaring the part `name` (no leading '/';
// attribute text as it is to be written) as `content_type`, added last; none when an override
// already names that part or `types` has no <Types> element.
[[nodiscard]] std::optional<std::string> declare_override(std::string_view types,
                                                          std::string_view name,
                                                          std::string_view content_type);

// The content-types part without the overrides naming the part `name` (no leading '/');
// none when no override names it. A declaration cut off is a Format error.
[[nodiscard]] PackageResult<std::optional<std::string>> drop_override(std::string_view types,
                                                                      std::string_view name);

// The override declaring part `name` (no leading '/'); null when none does.
[[nodiscard]] const ContentTypeDeclaration* override_of(const ContentTypes& types,
                                                        std::string_view name);

// The content type `types` gives part `name` (no leading '/'): its override's, else the
// default of its extension (extensions compare without regard to ASCII case); none when
// neither declares it.
[[nodiscard]] std::optional<std::string> content_type_of(const ContentTypes& types,
                                                         std::string_view name);

}  // namespace belvo::package
