// The merged ranges and hyperlinks a worksheet lists after its cell data, read as the tag
// walk reads them for a reader: by local name, so the containers (`mergeCells`, `hyperlinks`)
// never match, passing over comments, CDATA sections, instructions and foreign elements, in the
// branch readers take of each `mc:AlternateContent`; each is SpreadsheetML's element only,
// never another namespace's element of that name (`x14:mergeCell`). Each start tag ends at its
// first '>' outside quotes. Nothing fails: an element without `ref` is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/a1.hpp"
#include "package/structural/relationships.hpp"

namespace belvo::package {

struct HyperlinkEntry {
    CellRange ref;
    // The relationship `r:id` names, as a position in `SheetHyperlinks::targets`; absent when
    // `r:id` is absent or names no relationship.
    std::optional<std::uint32_t> target;
    std::optional<std::string> location;  // entity-decoded, like the two below
    std::optional<std::string> display;
    std::optional<std::string> tooltip;

    friend bool operator==(const HyperlinkEntry&, const HyperlinkEntry&) = default;
};

// Many hyperlinks may name one relationship; its target is kept once, so a long target named
// by many elements costs its length once, not once per element.
struct SheetHyperlinks {
    std::vector<std::string> targets;   // as the relationships part wrote them, not resolved
    std::vector<HyperlinkEntry> links;  // document order

    friend bool operator==(const SheetHyperlinks&, const SheetHyperlinks&) = default;
};

// The `ref` of every `mergeCell`, in document order.
std::vector<CellRange> read_merge_cells(std::string_view worksheet);

// Every `hyperlink` with a `ref`, in document order, its target looked up in `sheet_rels`.
SheetHyperlinks read_hyperlinks(std::string_view worksheet, const RelationshipMap& sheet_rels);

}  // namespace belvo::package
