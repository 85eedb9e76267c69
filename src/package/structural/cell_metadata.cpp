// The part is walked by tags, as a reader meets them (one branch of each
// `mc:AlternateContent`, no foreign element), so that an index counts the same blocks on every
// road: the metadata types for the dynamic-array type's index, that type's future-metadata
// blocks for their flags, then each cell metadata block for a record naming a flagged block of
// that type.
#include "package/structural/cell_metadata.hpp"

#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kDynamicArrayType = "XLDAPR";

// Calls `visit(lt, end)` for each `child` element inside [from, to) of `part`.
template <class Visit>
void for_each_child(std::string_view part, std::size_t from, std::size_t to, std::string_view child,
                    Visit&& visit) {
    const std::string_view scope = part.substr(0, to);
    TagWalk walk(scope, from);
    while (const auto tag = walk.next_start(child)) {
        const std::size_t end = element_end(scope, tag->lt).end;
        visit(tag->lt, end);
        walk.resume_at(end);
    }
}

// The first element `name` (with `attr` equal to `value` when given): [lt, end).
std::optional<std::pair<std::size_t, std::size_t>> element(std::string_view part,
                                                           std::string_view name,
                                                           std::string_view attr = {},
                                                           std::string_view value = {}) {
    TagWalk walk(part);
    while (const auto tag = walk.next_start(name)) {
        if (attr.empty() || attr_is(start_tag_at(part, tag->lt), attr, value))
            return std::pair{tag->lt, element_end(part, tag->lt).end};
    }
    return std::nullopt;
}

}  // namespace

bool DynamicArrayCells::marks_dynamic(std::optional<RawText> cm) const {
    if (!cm || dynamic_.empty()) return false;
    const auto n = read_xml_u32(*cm);
    return n && marks_dynamic(*n);
}

DynamicArrayCells read_dynamic_array_cells(std::string_view part) {
    // The 1-based index of the dynamic-array type among the metadata types.
    std::uint32_t type = 0;
    if (const auto types = element(part, "metadataTypes")) {
        std::uint32_t i = 0;
        for_each_child(part, types->first, types->second, "metadataType",
                       [&](std::size_t lt, std::size_t) {
                           ++i;
                           if (type == 0 &&
                               attr_is(start_tag_at(part, lt), "name", kDynamicArrayType))
                               type = i;
                       });
    }
    if (type == 0) return {};
    // The type's store: one flag per block.
    std::vector<bool> store;
    if (const auto future = element(part, "futureMetadata", "name", kDynamicArrayType)) {
        for_each_child(
            part, future->first, future->second, "bk", [&](std::size_t lt, std::size_t end) {
                const std::string_view bk = part.substr(0, end);
                const auto props = TagWalk(bk, lt).next_start("dynamicArrayProperties");
                store.push_back(props && attr_flag(start_tag_at(bk, props->lt), "fDynamic"));
            });
    }
    std::vector<bool> dynamic;
    if (const auto cells = element(part, "cellMetadata")) {
        for_each_child(
            part, cells->first, cells->second, "bk", [&](std::size_t lt, std::size_t end) {
                bool marked = false;
                for_each_child(part, lt, end, "rc", [&](std::size_t rc, std::size_t) {
                    const std::string_view tag = start_tag_at(part, rc);
                    const auto t = attr_u32(tag, "t");
                    const auto v = attr_u32(tag, "v");
                    marked = marked || (t == type && v && *v < store.size() && store[*v]);
                });
                dynamic.push_back(marked);
            });
    }
    return DynamicArrayCells(std::move(dynamic));
}

}  // namespace belvo::package
