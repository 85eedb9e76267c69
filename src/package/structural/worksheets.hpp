// Which parts of a package are its worksheets, and in which order. The workbook part and its
// relationships say it: each `sheet` of the workbook whose relationship is a worksheet's names
// its part. A part with the conventional name "xl/worksheets/sheet<X>.xml" (X not empty, no
// folder in it) is a worksheet whatever its relationship's type, and one the workbook does not
// name is a worksheet too, so that a package whose workbook part is missing, damaged or names
// nothing still shows its sheets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/relationships.hpp"
#include "package/structural/workbook.hpp"
#include "package/vocab/sheet_state.hpp"

namespace belvo::package {

inline constexpr std::string_view kWorkbookPartPath = "xl/workbook.xml";

// The workbook part a package's root relationships part (`_rels/.rels`, empty when absent)
// names by its officeDocument relationship; `fallback` when it names none.
[[nodiscard]] std::string workbook_part_path(std::string_view root_rels,
                                             std::string_view fallback = kWorkbookPartPath);

// Where the parts a workbook part relates to by type are: the parts its relationships part
// `rels` (empty when absent) names by an internal relationship, located in the package `holds`
// answers for. The shared strings without one are beside it under their usual name with
// `extension` (".bin" for a binary workbook); the styles and the cell metadata without one are
// none, whatever part the package holds under a usual name, as LibreOffice reads a package.
// Every road that reads those parts finds them here.
struct WorkbookParts {
    std::string workbook;  // the workbook part's path, as given
    std::string rels;      // its relationships part
    std::string folder;    // the workbook part's, "xl/" for xl/workbook.xml
    std::string shared_strings;
    std::optional<std::string> styles;         // none without a relationship to one
    std::optional<std::string> cell_metadata;  // likewise
};
[[nodiscard]] WorkbookParts workbook_parts(std::string_view workbook, std::string_view rels,
                                           const HoldsPart& holds,
                                           std::string_view extension = ".xml");

// Where the workbook's relationships put its parts when nothing is read yet: the usual names
// under "xl/" and no styles or cell metadata.
[[nodiscard]] WorkbookParts usual_workbook_parts();

// Why a package holds no workbook to read: the workbook part at `path` is not XML, is absent
// (`workbook` null) or holds no `workbook` element. None when it is a workbook part. Every
// road refuses such a package with this text.
[[nodiscard]] std::optional<std::string> workbook_part_fault(std::string_view path,
                                                             const std::string* workbook);

// One sheet of the workbook, in tab order, and the part its relationship names.
struct WorkbookSheetPart {
    std::string name;
    SheetState state = SheetState::Visible;
    RelationshipKind kind = RelationshipKind::Other;  // of its relationship; Other without one
    // The package path (no leading '/'); none when the sheet has no relationship, or an
    // external one.
    std::optional<std::string> path;

    friend bool operator==(const WorkbookSheetPart&, const WorkbookSheetPart&) = default;
};

// The sheets of the workbook part `workbook` with the parts its relationships `rels` name,
// located from `folder` (the workbook part's, "xl/") in the package `holds` answers for. Every
// road lists its sheets from here: a sheet without a part is listed, and reading it is
// refused with `sheet_without_part_message`. Never fails.
[[nodiscard]] std::vector<WorkbookSheetPart> workbook_sheet_parts(std::string_view workbook,
                                                                  const RelationshipMap& rels,
                                                                  std::string_view folder,
                                                                  const HoldsPart& holds);
// The same, of the sheets `read_workbook_sheets` read from the workbook part.
[[nodiscard]] std::vector<WorkbookSheetPart> workbook_sheet_parts(
    std::span<const WorkbookSheet> sheets, const RelationshipMap& rels, std::string_view folder,
    const HoldsPart& holds);

// "worksheet \"S\" has no part in the package".
[[nodiscard]] std::string sheet_without_part_message(std::string_view sheet);

struct WorksheetPart {
    std::string path;                 // the package path, no leading '/'
    std::optional<std::string> name;  // the sheet's name, when the workbook names the part

    friend bool operator==(const WorksheetPart&, const WorksheetPart&) = default;
};

// The orders the roads list worksheets in.
enum class WorksheetOrder : std::uint8_t {
    // The workbook's tab order; the parts it does not name follow in the order of `entries`.
    Tab,
    // Ascending by `worksheet_part_number` (sheet2 before sheet10); ties, and the parts
    // without a number after every numbered one, keep their tab order.
    PartNumber,
    // Ascending by the bytes of the part path.
    PartPath,
};

// The worksheet parts of a package from its workbook part and the workbook's relationships
// part (either may be empty when absent), with the parts among `entries` (entry names, any
// order, duplicates allowed) that are worksheets by their conventional name alone. A part is
// listed once, under the first sheet that names it; a part the workbook names is listed
// whether or not the package holds it. Relationship targets are located from `folder`, the
// workbook part's, as `workbook_sheet_parts` locates them. Never fails.
[[nodiscard]] std::vector<WorksheetPart> list_worksheet_parts(
    std::string_view workbook, std::string_view workbook_rels, std::span<const std::string> entries,
    const HoldsPart& holds, WorksheetOrder order = WorksheetOrder::Tab,
    std::string_view folder = "xl/");
// The same, of the workbook's sheets as `workbook_sheet_parts` gives them.
[[nodiscard]] std::vector<WorksheetPart> list_worksheet_parts(
    std::span<const WorkbookSheetPart> sheets, std::span<const std::string> entries,
    WorksheetOrder order = WorksheetOrder::Tab);

// Puts a list of worksheet parts in tab order (as `list_worksheet_parts` gives it) into
// `order`.
void sort_worksheet_parts(std::vector<WorksheetPart>& parts, WorksheetOrder order);

// The name a worksheet part the workbook does not name goes by: "Sheet3" for
// "xl/worksheets/sheet3.xml" ("Sheet" and X of a conventional name); the path itself for any
// other.
[[nodiscard]] std::string worksheet_fallback_name(std::string_view path);

// The N of "xl/worksheets/sheetN.xml": the conventional prefix and the ".xml" suffix are
// stripped as often as they repeat, and the rest read as an unsigned 32-bit decimal (one
// leading '+' allowed); the largest u32 when it does not read.
[[nodiscard]] std::uint32_t worksheet_part_number(std::string_view path);

}  // namespace belvo::package
