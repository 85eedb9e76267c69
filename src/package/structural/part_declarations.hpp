// What a road that rewrites a package changes in its relationships and content types: a
// relationship added under a fresh id or dropped, an override declared or dropped, and the
// content type a part has. Every change is a byte edit: the bytes around it stay as written,
// and "unchanged" is answered when there is nothing to do.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "package/decode/markup.hpp"
#include "package/error.hpp"
#include "package/part_names.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/content_types.hpp"

namespace belvo::package {

// `markup` (written unprefixed; given the root's prefix) inserted before the close tag of the
// root element `root`; none when the part has no such close tag.
[[nodiscard]] std::optional<std::string> append_to_root(std::string_view part,
                                                        std::string_view root,
                                                        std::string_view markup);

// The relationships part `rels` without the relationships `drop` accepts
// (structural/relationships.hpp reads them); none when none goes. An element cut off is a
// Format error naming `part_name`.
[[nodiscard]] PackageResult<std::optional<std::string>> drop_relationships(
    std::string_view rels, std::string_view part_name,
    const std::function<bool(const RelationshipTag&)>& drop);

// The Id a relationship added to relationships part `rels` takes: the first "rId<n>" that no
// `Id="…"` text of the part spells, raw or read as XML reads it, wherever it stands (a relationship
// without a target, a comment, a CDATA section, an instruction): a repeated Id would make the
// readers take the one or the other, and markup set aside may yet be taken back.
[[nodiscard]] std::string fresh_relationship_id(std::string_view rels);

struct AddedRelationship {
    std::string part;  // the relationships part with it
    std::string id;    // fresh_relationship_id's
};

// The relationships part `rels` with a relationship of `type` to `target` (each attribute text
// as it is to be written) added last; none when it has no <Relationships> element.
[[nodiscard]] std::optional<AddedRelationship> add_relationship(std::string_view rels,
                                                                std::string_view type,
                                                                std::string_view target);

// The relationships part `rels` with the relationship of id `id` (the one the readers take,
// structural/relationships.hpp) aimed at `target` (the attribute text as it is to be
// written), a part of the package: a `TargetMode` it had goes with its old target. Every other
// byte is kept; none when no relationship has that id.
[[nodiscard]] std::optional<std::string> retarget_relationship(std::string_view rels,
                                                               std::string_view id,
                                                               std::string_view target);

// A part to declare by an override: its name (no leading '/') and content type, each
// attribute text as it is to be written.
struct OverrideDeclaration {
    std::string name;
    std::string_view content_type;
};

// The content type each part has by the declarations of a content-types part: its override's
// (the first naming it, in any case of its name), else the default of its extension (the
// first, extensions compared without regard to ASCII case).
class ContentTypeIndex {
  public:
    explicit ContentTypeIndex(const ContentTypes& types);

    // Whether an override names part `name` (no leading '/').
    [[nodiscard]] bool overridden(std::string_view name) const;
    // The content type of part `name` (no leading '/'); none when nothing declares it.
    [[nodiscard]] std::optional<std::string> content_type_of(std::string_view name) const;

  private:
    using Types = std::unordered_map<std::string, std::optional<std::string>, PartNameHash,
                                     PartNameEqual>;
    Types overrides_;  // by part name, leading '/' included
    Types defaults_;   // by extension
};

// A content-types part read once (structural/content_types.hpp), for a road that asks it
// several things and may rewrite it: its bytes, which must outlive the reading, its
// declarations and what each part is declared as.
struct ContentTypesRead {
    explicit ContentTypesRead(std::string_view part);

    std::string_view part;
    ContentTypes declarations;
    ContentTypeIndex declared;
};

// The changes one road makes to a content-types part, from its one reading: declarations
// dropped, overrides added, each step answered as if those before it were applied, and all
// applied at the end by byte edits, every other byte kept. `types` must outlive the edit.
class ContentTypesEdit {
  public:
    explicit ContentTypesEdit(const ContentTypesRead& types);

    // Drops the declarations left that `drop` accepts, each cut whole (through its close tag
    // where it is left open); whether one went. A declaration whose tag is cut off, or left
    // open without its close tag, is a Format error: what follows it cannot be told.
    [[nodiscard]] PackageResult<bool> drop(
        const std::function<bool(const ContentTypeDeclaration&)>& drop);
    // Whether an override left or added names part `name` (no leading '/').
    [[nodiscard]] bool overridden(std::string_view name) const;
    // Adds an override for each of `parts` that no override left or added names, last, in
    // their order; whether one was added (none is without a <Types> element to close).
    bool declare(std::span<const OverrideDeclaration> parts);
    // The part with the changes; none when they leave it as it was.
    [[nodiscard]] std::optional<std::string> apply() const;

  private:
    // The part without the declarations dropped.
    std::string kept() const;

    const ContentTypesRead& types_;
    std::vector<bool> dropped_;  // by declaration
    std::vector<Span> cut_;      // the declarations dropped, whole
    std::unordered_set<std::string, PartNameHash, PartNameEqual> added_names_;  // leading '/'
    std::string added_;  // the overrides added, unprefixed
};

}  // namespace belvo::package
