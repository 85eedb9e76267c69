// Relationship and content-type changes by byte edits (see part_declarations.hpp).
#include "package/structural/part_declarations.hpp"

#include <unordered_set>

#include "base/strcat.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"
#include "package/structural/content_types.hpp"
#include "package/structural/drop_elements.hpp"
#include "package/structural/relationships.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The name an attribute text to be written spells once it is read.
std::string decoded(std::string_view text) {
    // The decoded text may lie in `scratch`, so it is copied out before `scratch` goes out of
    // scope.
    std::string scratch;
    return std::string(attr_value_text(RawText(text), scratch));
}

}  // namespace

// Puts `markup` in at the root's close, after the children already there. None when the root is
// not found or has no close to insert at.
std::optional<std::string> append_to_root(std::string_view part, std::string_view root,
                                          std::string_view markup) {
    const auto element = find_element(part, 0, root);
    if (!element || element->close == npos) return std::nullopt;
    PartEdit edit(part);
    // The new elements take the root's own prefix: under `<x:Types>` an unprefixed `<Override>`
    // could fall outside the root's namespace.
    edit.insert(element->close, prefixed(std::string(markup), prefix_at(part, element->lt)));
    return edit.bytes();
}

PackageResult<std::optional<std::string>> drop_relationships(
    std::string_view rels, std::string_view part_name,
    const std::function<bool(const RelationshipTag&)>& drop) {
    return drop_elements(rels, relationship_tags(rels), drop, "<Relationship> element", part_name);
}

// Collects every quoted value that follows `Id` and `=`, then counts up from 1 to the first free
// number: with rId1 and rId3 taken the result is rId2. The match is on bytes, so it also picks up
// attributes whose names merely end in `Id`; an extra entry can only make the count skip a number.
std::string fresh_relationship_id(std::string_view rels) {
    std::unordered_set<std::string> ids;
    std::string scratch;
    for (std::size_t at = find_bytes(rels, 0, "Id"); at != npos;
         at = find_bytes(rels, at + 2, "Id")) {
        std::size_t i = at + 2;
        while (i < rels.size() && is_xml_space(rels[i]))
            ++i;
        if (i == rels.size() || rels[i] != '=') continue;
        ++i;
        while (i < rels.size() && is_xml_space(rels[i]))
            ++i;
        if (i == rels.size() || (rels[i] != '"' && rels[i] != '\'')) continue;
        const std::size_t close = find_byte(rels, i + 1, rels[i]);
        // Without a closing quote no later value can be delimited, so the scan ends with what it
        // has.
        if (close == npos) break;
        const std::string_view text = rels.substr(i + 1, close - i - 1);
        // Both spellings count as taken, the raw one and the decoded, trimmed one: `Id=" rId1 "`
        // blocks rId1 too.
        ids.emplace(text);
        ids.emplace(trim_xml_space(attr_value_text(RawText(text), scratch)));
    }
    std::uint32_t n = 1;
    while (ids.contains(cat("rId", n)))
        ++n;
    return cat("rId", n);
}

// `type` and `target` go between double quotes as they are, so the caller passes text already
// escaped for an attribute.
std::optional<AddedRelationship> add_relationship(std::string_view rels, std::string_view type,
                                                  std::string_view target) {
    std::string id = fresh_relationship_id(rels);
    auto added = append_to_root(
        rels, "Relationships",
        cat("<Relationship Id=\"", id, "\" Type=\"", type, "\" Target=\"", target, "\"/>"));
    if (!added) return std::nullopt;
    return AddedRelationship{std::move(*added), std::move(id)};
}

std::optional<std::string> retarget_relationship(std::string_view rels, std::string_view id,
                                                 std::string_view target) {
    // `rel` points into `tags`, which must therefore outlive it.
    const std::vector<RelationshipTag> tags = relationship_tags(rels);
    const RelationshipTag* rel = find_relationship(tags, id);
    // One without a target is no relationship to the readers until it is given one.
    for (auto it = tags.rbegin(); !rel && it != tags.rend(); ++it)
        if (it->has_id && it->id == id) rel = &*it;
    if (!rel) return std::nullopt;
    PartEdit edit(rels);
    // Offsets here all refer to the unedited `rels`; the edits are gathered in `edit` and do not
    // shift one another.
    const std::size_t after = xml_tag_name(rels, rel->begin).after;
    if (const auto value = attribute_value(rels, rel->begin, "Target")) {
        edit.replace(value->begin, value->size(), std::string(target));
    } else {
        // Goes right behind the tag name, hence the leading space: `<Relationship Id="rId1"/>`
        // becomes `<Relationship Target="..." Id="rId1"/>`.
        edit.insert(after, cat(" Target=\"", target, '"'));
    }
    // The new target is a part of the package. A `TargetMode="External"` left behind would still
    // make readers take it as an outside address; without the attribute the mode is Internal.
    const std::string_view attrs = start_tag_at(rels, rel->begin).substr(after - rel->begin);
    if (const auto mode = attribute_extent(rels, attrs, "TargetMode"))
        edit.remove(mode->begin, mode->size());
    return edit.bytes();
}

// `emplace` leaves a key that is already there alone, so the first declaration of a part name or
// extension wins.
ContentTypeIndex::ContentTypeIndex(const ContentTypes& types) {
    for (const ContentTypeDeclaration& d : types.declarations) {
        if (d.kind == ContentTypeKind::Override && d.part_name)
            overrides_.emplace(*d.part_name, d.content_type);
        if (d.kind == ContentTypeKind::Default && d.extension)
            defaults_.emplace(*d.extension, d.content_type);
    }
}

bool ContentTypeIndex::overridden(std::string_view name) const {
    return overrides_.contains(cat('/', name));
}

std::optional<std::string> ContentTypeIndex::content_type_of(std::string_view name) const {
    // An override settles the answer even when it carries no content type: the result is then
    // none, not the extension's default.
    if (const auto it = overrides_.find(cat('/', name)); it != overrides_.end())
        return it->second;
    // Only the last path segment is searched for a dot, so one in a folder name does not count:
    // "xl/media/image1.png" gives "png". Without a slash, `npos + 1` wraps to 0 and the whole name
    // is taken.
    const std::string_view file = name.substr(name.rfind('/') + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == npos) return std::nullopt;
    const auto it = defaults_.find(file.substr(dot + 1));
    return it == defaults_.end() ? std::nullopt : it->second;
}

// Members are initialised in the order the class declares them, so `declarations` must stand
// before `declared`, which is built from it.
ContentTypesRead::ContentTypesRead(std::string_view bytes)
    : part(bytes), declarations(read_content_types(bytes)), declared(declarations) {}

// `dropped_` holds one flag per declaration, at the same index as in the list read.
ContentTypesEdit::ContentTypesEdit(const ContentTypesRead& types)
    : types_(types), dropped_(types.declarations.declarations.size(), false) {}

// True when this call cut something. An open element is accepted, since it is cut through its
// close tag; an unterminated tag is refused because the reading stopped there.
PackageResult<bool> ContentTypesEdit::drop(
    const std::function<bool(const ContentTypeDeclaration&)>& drop) {
    const ContentTypes& read = types_.declarations;
    if (read.fault == ContentTypesFault::UnterminatedTag) {
        return std::unexpected(
            PackageError::format(cat("unterminated declaration tag in ", kContentTypesPart)));
    }
    // Those dropped before are whole and gone: each is checked again, never cut again.
    std::vector<std::size_t> going;
    const std::vector<Span> cut = BELVO_TRY(elements_to_drop(
        types_.part, read.declarations,
        [&](const ContentTypeDeclaration& d) {
            // The index comes from the address, which works because `elements_to_drop` hands over
            // references into this same vector.
            const auto i = static_cast<std::size_t>(&d - read.declarations.data());
            if (dropped_[i] || !drop(d)) return false;
            going.push_back(i);
            return true;
        },
        "declaration element", kContentTypesPart));
    // Flags and cuts are recorded only once all spans have been found, so a failed call leaves the
    // edit as it was.
    for (const std::size_t i : going)
        dropped_[i] = true;
    cut_.insert(cut_.end(), cut.begin(), cut.end());
    return !cut.empty();
}

// Counts the overrides added here and those read but not dropped, so a part whose override was
// dropped can be declared anew.
bool ContentTypesEdit::overridden(std::string_view name) const {
    const std::string part = cat('/', name);
    if (added_names_.contains(part)) return true;
    const std::vector<ContentTypeDeclaration>& read = types_.declarations.declarations;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!dropped_[i] && read[i].kind == ContentTypeKind::Override && read[i].part_name &&
            same_part_name(*read[i].part_name, part))
            return true;
    }
    return false;
}

// False when there is no root to append to or when each part already has an override; nothing is
// recorded in either case.
bool ContentTypesEdit::declare(std::span<const OverrideDeclaration> parts) {
    const std::string part = kept();
    const auto root = find_element(part, 0, "Types");
    if (!root || root->close == npos) return false;
    std::string overrides;
    for (const OverrideDeclaration& declaration : parts) {
        // Names are compared decoded but written as given: `a&amp;b.xml` is checked as `a&b.xml`.
        const std::string name = decoded(declaration.name);
        // The insert runs only for names not yet overridden, and also stops a name repeated within
        // `parts`.
        if (overridden(name) || !added_names_.insert(cat('/', name)).second) continue;
        overrides += cat("<Override PartName=\"/", declaration.name, "\" ContentType=\"",
                         declaration.content_type, "\"/>");
    }
    added_ += overrides;
    return !overrides.empty();
}

// Rebuilds from the bytes first read on each call, with the cuts made so far and without the added
// overrides.
std::string ContentTypesEdit::kept() const {
    PartEdit edit(types_.part);
    for (const Span& element : cut_)
        edit.remove_element(element.begin, element.end);
    return edit.bytes();
}

std::optional<std::string> ContentTypesEdit::apply() const {
    std::string part = kept();
    if (!added_.empty()) {
        // declare() found the close in these bytes.
        if (auto appended = append_to_root(part, "Types", added_)) part = std::move(*appended);
    }
    // Compares the bytes themselves, so an edit that changed nothing gives none and the part need
    // not be rewritten.
    if (part == types_.part) return std::nullopt;
    return part;
}

}  // namespace belvo::package
