// The cell metadata of a save's dynamic-array formulas (see metadata_part.hpp). A part the
// workbook holds is read as the readers read it (package/structural/cell_metadata.cpp): the
// first list of each kind, wherever it stands, and its children counted as they count them.
#include "edit/save/metadata_part.hpp"

#include <initializer_list>
#include <utility>

#include "base/strcat.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/splice.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/structural/cell_metadata.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::Element;
using package::PackageError;
using package::PackageResult;

// The children named `child` of `list`: how many, and the position (from 1) of the first whose
// `name` is `name`, when one is asked for.
struct Children {
    std::uint32_t count = 0;
    // Counted from 1 because the block's `t` takes this number as it stands, while its `v` counts
    // blocks from 0.
    std::optional<std::uint32_t> named;
};

Children children_of(std::string_view part, const Element& list, std::string_view child,
                     std::string_view name = {}) {
    Children out;
    // An empty or unclosed list counts as zero children. Past this test `close` is a real offset,
    // which the cut below needs: it keeps elements after the list out of the count.
    if (list.self_closing || list.close == Element::npos) return out;
    const std::string_view scope = part.substr(0, list.close);
    for (auto lt = package::find_start_tag(scope, list.gt + 1, child); lt;) {
        ++out.count;
        // The first match is kept and the walk goes on, since the caller needs the full count when
        // no child has the name.
        if (!name.empty() && !out.named &&
            package::attr_is(package::start_tag_at(scope, *lt), "name", name))
            out.named = out.count;
        // Resumes past the end of the whole child, so an element of the same name nested inside it
        // is not counted.
        lt = package::find_start_tag(scope, package::element_end(scope, *lt).end, child);
    }
    return out;
}

// The first future-metadata list of the dynamic-array type.
std::optional<Element> future_list(std::string_view part) {
    // Each search starts one character past the '<' of the list just turned down, so the loop
    // moves on through lists of other types until one carries the name.
    for (auto list = package::find_element(part, 0, "futureMetadata"); list;
         list = package::find_element(part, list->lt + 1, "futureMetadata")) {
        if (package::attr_is(list->start_tag(part), "name", write::kDynamicArrayType))
            return list;
    }
    return std::nullopt;
}

// Adds `child` last to the list `list` of `local` elements, its count made `count`; writes
// the list anew, holding `child`, where it closes itself, and at `fresh_at` where it is
// missing. `attrs` are the attributes a new list takes besides its count.
struct ListAddition {
    std::string_view local;
    std::string_view attrs;
    std::string child;
    // The list's total once the child is in, not how many are added: the fourth block of a list
    // passes 4.
    std::uint32_t count = 1;
};

// The caller must have turned away a list that is left open, because the last case inserts at its
// close tag. `attrs` reach the output only in a list written anew; a list that already has content
// keeps its start tag apart from the count.
void add_to_list(package::PartEdit& edit, std::string_view prefix,
                 const std::optional<Element>& list, std::size_t fresh_at, ListAddition add) {
    const std::string fresh = cat('<', prefix, add.local, add.attrs, " count=\"", add.count,
                                  "\">", add.child, "</", prefix, add.local, '>');
    if (!list) {
        edit.insert(fresh_at, fresh);
    } else if (list->self_closing) {
        edit.replace(list->lt, list->end - list->lt, fresh);
    } else {
        edit.insert(list->close, std::move(add.child));
        edit.true_count(list->lt, add.count);
    }
}

// A name beside the workbook part that no part, role or declaration takes: "metadata.xml",
// else "metadata1.xml", "metadata2.xml", ...
std::string free_name(const package::MinWorkbook& package, const package::PartRoles& roles,
                      const package::ContentTypesRead* types) {
    // Counts up without a limit and returns at the first name that passes all three tests. A name
    // that is merely related or declared is passed over too, though no such part exists, since a
    // new part there would take on that role or declaration. Without content types the third test
    // is skipped.
    const std::string_view folder = roles.roads().folder;
    for (std::uint32_t n = 0;; ++n) {
        std::string name =
            n == 0 ? cat(folder, "metadata.xml") : cat(folder, "metadata", n, ".xml");
        if (!package.find_part(name) && roles.roles_of(name) == 0 &&
            !(types && types->declared.overridden(name)))
            return name;
    }
}

}  // namespace

// Works out the three numbers that tie the block together, then queues the edits. With one type of
// another name, no future list and one cell block, the new type is 2, the future block 0 and `cm`
// 2, and the cell block reads t="2" v="0".
std::optional<MetadataWithBlock> with_dynamic_array_block(std::string_view part) {
    const auto root = package::find_element(part, 0, "metadata");
    if (!root || root->self_closing || root->close == Element::npos) return std::nullopt;
    const auto types = package::find_element(part, 0, "metadataTypes");
    const auto future = future_list(part);
    const auto cells = package::find_element(part, 0, "cellMetadata");
    // Checked before any edit is queued: an open list has no close tag to insert the child before,
    // and its children could not be counted.
    for (const auto* list : {&types, &future, &cells})
        if (*list && !(*list)->closed) return std::nullopt;
    const std::string_view prefix = package::prefix_at(part, root->lt);
    // Where a list the part lacks goes: before the first of those the schema puts after it.
    const auto before = [&](std::initializer_list<std::string_view> later) {
        // Starts from the root's close tag and takes the smallest offset among the later lists
        // present. With cellMetadata at 300 and extLst at 500, a new futureMetadata goes to 300.
        std::size_t at = root->close;
        for (const std::string_view name : later) {
            const auto found = package::find_element(part, root->gt + 1, name);
            if (found && found->lt < at) at = found->lt;
        }
        return at;
    };
    package::PartEdit edit(part);
    const Children type_list =
        types ? children_of(part, *types, "metadataType", write::kDynamicArrayType) : Children{};
    // Zero can stand for "no such type" because positions start at 1. A type that is found is
    // reused and the type list stays untouched.
    std::uint32_t type = type_list.named.value_or(0);
    if (type == 0) {
        type = type_list.count + 1;
        add_to_list(edit, prefix, types, root->gt + 1,
                    {"metadataTypes", "", write::dynamic_array_type_xml(prefix), type});
    }
    // The number of blocks before the addition is the index from 0 of the one added last: after
    // two blocks, the new one is 2.
    const std::uint32_t block = future ? children_of(part, *future, "bk").count : 0;
    add_to_list(edit, prefix, future, before({"cellMetadata", "valueMetadata", "extLst"}),
                {"futureMetadata", cat(" name=\"", write::kDynamicArrayType, '"'),
                 write::dynamic_array_block_xml(prefix, true), block + 1});
    const std::uint32_t cm = (cells ? children_of(part, *cells, "bk").count : 0) + 1;
    add_to_list(edit, prefix, cells, before({"valueMetadata", "extLst"}),
                {"cellMetadata", "",
                 cat('<', prefix, "bk><", prefix, "rc t=\"", type, "\" v=\"", block, "\"/></",
                     prefix, "bk>"),
                 cm});
    // An edit that cannot be applied gives none as well, which the caller reports as unreadable
    // metadata.
    auto bytes = edit.apply();
    if (!bytes) return std::nullopt;
    return MetadataWithBlock{std::move(*bytes), cm};
}

// Tries the cheapest place first: a block already read from the package, then the part the
// workbook relates, then a new name. The result feeds relate_metadata and metadata_override, which
// act only where `created` is set.
PackageResult<MetadataPlace> place_dynamic_array_block(PartStore& store,
                                                       const package::MinWorkbook& package,
                                                       const package::PartRoles& roles) {
    if (package.dynamic_arrays)
        if (const auto cm = package.dynamic_arrays->first_dynamic()) return MetadataPlace{*cm};
    // The package's own spelling of the name is used where it holds the part, so the store reads
    // and replaces that entry.
    if (const std::optional<std::string>& related = roles.roads().cell_metadata) {
        const package::ZipEntry* entry = package.find_part(*related);
        std::string name = entry ? entry->name : *related;
        const std::string* bytes = BELVO_TRY(store.get(name));
        if (!bytes) {
            store.put(name, write::write_cell_metadata_xml());
            // `related` spares the workbook a second relationship to the same part, while the
            // filled `created` still has it declared. The `cm` of 1 counts on the writer's part
            // opening with the dynamic-array block.
            return MetadataPlace{1, std::move(name), true};
        }
        auto added = with_dynamic_array_block(*bytes);
        if (!added) {
            return std::unexpected(PackageError::format(
                cat("cannot write a dynamic-array formula: the workbook's cell metadata part ",
                    name, " holds no readable <metadata> element")));
        }
        store.put(name, std::move(added->part));
        // `created` stays empty: the part was there before, so no relationship or override is
        // added for it.
        return MetadataPlace{added->cm};
    }
    const package::ContentTypesRead* types = BELVO_TRY(store.content_types());
    std::string name = free_name(package, roles, types);
    store.put(name, write::write_cell_metadata_xml());
    return MetadataPlace{1, std::move(name), false};
}

PackageResult<std::optional<std::string>> relate_metadata(const std::string* rels,
                                                          const package::MinWorkbook& package,
                                                          const MetadataPlace& place) {
    if (place.created.empty() || place.related) return std::nullopt;
    const std::string_view folder = package::folder_of(package.workbook_part);
    std::string target = place.created;
    // The target is written relative to the workbook's folder: "xl/metadata.xml" beside
    // "xl/workbook.xml" becomes "metadata.xml".
    if (target.starts_with(folder)) target.erase(0, folder.size());
    auto added = rels ? package::add_relationship(
                            *rels,
                            package::relationship_type::office(
                                package::relationship_type::kSheetMetadata),
                            write::escape_attr_text(target))
                      : std::nullopt;
    // Reached for a null `rels` as well as for one that takes no relationship. The save stops
    // here, because formulas would otherwise point into a part the workbook does not name.
    if (!added) {
        return std::unexpected(PackageError::format(
            cat("cannot add ", place.created, " for the dynamic-array formulas: ",
                package.workbook_rels_part, " is missing or holds no <Relationships> element")));
    }
    return std::optional<std::string>(std::move(added->part));
}

std::optional<package::OverrideDeclaration> metadata_override(const MetadataPlace& place) {
    // Looks at `created` alone, not `related`: a relationship names a part but does not give its
    // content type.
    if (place.created.empty()) return std::nullopt;
    return package::OverrideDeclaration{write::escape_attr_text(place.created),
                                        package::content_type::kSheetMetadata};
}

}  // namespace belvo::edit
