// The cell metadata the formulas a save writes as dynamic-array formulas point at, and how
// the package comes to hold it.
//
// A cell's `cm` names a block of the workbook's cell metadata part (package/structural/
// cell_metadata.hpp). Where the part the workbook relates holds a block that marks a
// dynamic-array formula, the first such block serves, and no part changes. Where it holds
// none, one is added after every block it holds (the type, a future-metadata block and a cell
// block, each list's count kept true), so that the `cm` of every cell it marked names what it
// named. Where the workbook relates no part, or one the package lacks, the writer's part is
// written: under the relationship's name, else under the first free name
// "metadata<n>.xml" beside the workbook part, related and declared (package_parts.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/part_store.hpp"
#include "package/error.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/part_roles.hpp"

namespace belvo::edit {

struct MetadataPlace {
    std::uint32_t cm = 1;  // the block the formulas' `cm` names
    // The part the save wrote anew, when it wrote one; empty when the package's part serves.
    std::string created;
    bool related = false;  // the workbook's relationships name `created` already
};

// Where the dynamic-array formulas of a save point: the package's block, or one added to
// its part (put through `store`), or a new part (put too). A part the workbook relates as
// its cell metadata that holds no `metadata` element is a Format error: nothing could be
// added to it without losing what it holds.
[[nodiscard]] package::PackageResult<MetadataPlace> place_dynamic_array_block(
    PartStore& store, const package::MinWorkbook& package, const package::PartRoles& roles);

// A metadata part with a dynamic-array block added after those it holds, and the `cm` that
// names it; none when it holds no `metadata` element, or one left open.
struct MetadataWithBlock {
    std::string part;
    std::uint32_t cm = 1;
};
[[nodiscard]] std::optional<MetadataWithBlock> with_dynamic_array_block(std::string_view part);

// The workbook's relationships part `rels` with a relationship to the part written at
// `place`; none when it names it already or no part was written. A workbook without a
// relationships part to name it in is a Format error saying so.
[[nodiscard]] package::PackageResult<std::optional<std::string>> relate_metadata(
    const std::string* rels, const package::MinWorkbook& package, const MetadataPlace& place);

// The override declaring the part written at `place`; none when none was written.
[[nodiscard]] std::optional<package::OverrideDeclaration> metadata_override(
    const MetadataPlace& place);

}  // namespace belvo::edit
