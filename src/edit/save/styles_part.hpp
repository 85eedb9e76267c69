// The styles part a save merges edited styles into, and how the package comes to name it.
//
// The styles part is the one the readers take: the part the workbook's styles relationship
// names; a workbook without one has none, whatever part the package holds under the usual
// name. The merge extends it when the package holds it as a styles part
// (package/structural/styles_parts.hpp: no road reads it in another role). When the workbook
// has none, the package lacks it, or holds another kind of part there, the save writes a new
// styles part, under the usual name when no part takes it, else under the first free name
// "styles<n>.xml" beside the workbook part, and the styles relationship is aimed at it. Any
// other part stays as it is, with its own relationships and declaration: nothing is lost, and
// no reader took it as styles.
//
// Whatever part the merge writes, the package ties it in (package_parts.hpp): the workbook's
// styles relationship names it (an external one, which names no part, re-aimed at it; added
// when there is none) and an override declares its content type (added, or put in place of
// one declaring another type). Both spell the part as the package stores it: part names
// compare without regard to case in the package, but some readers look a part up by its exact
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "edit/fixup/part_store.hpp"
#include "package/error.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/part_declarations.hpp"
#include "package/structural/part_roles.hpp"

namespace belvo::edit {

struct StylesPlace {
    std::string part;     // where the merged styles are written, as the package stores it
    bool exists = false;  // the package holds it as its styles part: the merge extends it
    // The workbook's styles relationship names `part`, spelled as stored: nothing to add or
    // re-aim.
    bool related = false;
    // The id of the workbook's styles relationship to re-aim at `part`: one naming another
    // part, or an external one.
    std::optional<std::string> relationship;
    bool declared = false;  // the content types declare `part` a styles part
};

// Where the save's merged styles go, by the roles of the package's parts.
[[nodiscard]] package::PackageResult<StylesPlace> place_styles(PartStore& store,
                                                               const package::MinWorkbook& package,
                                                               const package::PartRoles& roles);

// The index the save's own cell formats start from at the earliest: past every index the cells,
// rows and columns of the package's worksheets name (package/structural/styles_index.hpp), so
// that no cell untouched comes to name a format the save adds, whatever the styles part holds.
// Each sheet's part is let go of once read, but for those of `kept`, which the save reads again.
[[nodiscard]] package::PackageResult<std::uint32_t> cell_formats_in_use(
    PartStore& store, const package::MinWorkbook& package, std::span<const std::string> kept);

// The workbook's relationships part `rels` (null when the package lacks it) with its styles
// relationship naming the styles part written at `place`: the one naming another part
// re-aimed, else one added; none when it names that part already. A workbook without a
// relationships part to name it in is a Format error saying so.
[[nodiscard]] package::PackageResult<std::optional<std::string>> relate_styles(
    const std::string* rels, const package::MinWorkbook& package, const StylesPlace& place);

// The override declaring the styles part written at `place`, in place of any other override
// naming that part; none when the content types declare it a styles part already.
[[nodiscard]] std::optional<package::OverrideDeclaration> styles_override(
    const StylesPlace& place);

}  // namespace belvo::edit
