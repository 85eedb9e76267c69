// The package-level parts a save rewrites: the workbook part's recalculation flag, the
// calculation chain and the signatures taken out with their relationships and content-type
// declarations, and the worksheet parts the save creates, the styles part it writes and the
// cell metadata part it writes tied in. Each rewrite changes only the bytes it must, and each
// part is rewritten once; the relationship and content-type edits are the package's
// (package/structural/part_declarations.hpp).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/part_store.hpp"
#include "edit/save/metadata_part.hpp"
#include "edit/save/styles_part.hpp"
#include "package/error.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/part_roles.hpp"

namespace belvo::edit {

// `fullCalcOnLoad="1"` on the workbook's calcPr that readers read (in the branch they take of
// an `mc:AlternateContent`), the element added where the schema puts it (after the last of
// sheets, functionGroups, externalReferences and definedNames, outside any alternative) when
// readers find none. None when the flag is already set. Markup cut off is a Format error naming
// `part_name`, the workbook part's name.
[[nodiscard]] package::PackageResult<std::optional<std::string>> mark_full_calc_on_load(
    std::string_view workbook, std::string_view part_name);

// The roles of the package's parts (package/structural/part_roles.hpp), every relationships
// part read as the save holds it; what the styles part's place and the calculation chain are
// told by.
[[nodiscard]] package::PackageResult<package::PartRoles> read_part_roles(
    PartStore& store, const package::MinWorkbook& package);

// What a save's sheets did that the package-level parts must say.
struct PackageChanges {
    // Values changed: the workbook recalculates on load and the calculation chain goes.
    bool values = false;
    std::vector<std::string> created_sheets;  // worksheet parts written anew
    // Where the save wrote its merged styles, when it wrote them (styles_part.hpp).
    const StylesPlace* styles = nullptr;
    // The cell metadata its dynamic-array formulas name, when they name any (metadata_part.hpp).
    const MetadataPlace* metadata = nullptr;
};

// Rewrites, through `store`, the workbook part, its relationships part and the content types
// (and the package's relationships for a signed package) as `changes` requires; the entries
// that go from the package (the calculation chain, the signature parts) are added to
// `dropped` by their stored names. `roles` (read_part_roles) is read only when values
// changed.
//
// The calculation chain goes only where the part a relationship types as one is one
// (package/structural/calc_chain.hpp), with every relationship typed so that names it, in
// whichever relationships part. Any other part keeps itself, its relationships and its
// declaration.
[[nodiscard]] package::PackageResult<void> update_package_parts(
    PartStore& store, const package::MinWorkbook& package, const package::PartRoles* roles,
    const PackageChanges& changes, std::set<std::string, std::less<>>& dropped);

}  // namespace belvo::edit
