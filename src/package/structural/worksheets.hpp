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

namespace belvo::package {

inline constexpr std::string_view kWorkbookPartPath = "xl/workbook.xml";
inline constexpr std::string_view kWorkbookRelsPath = "xl/_rels/workbook.xml.rels";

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
// whether or not the package holds it. A relationship target is resolved against "xl/"; one
// that already begins with "xl/" is taken from the package root. Never fails.
[[nodiscard]] std::vector<WorksheetPart> list_worksheet_parts(
    std::string_view workbook, std::string_view workbook_rels, std::span<const std::string> entries,
    WorksheetOrder order = WorksheetOrder::Tab);

// Puts a list of worksheet parts in tab order (as `list_worksheet_parts` gives it) into
// `order`.
void sort_worksheet_parts(std::vector<WorksheetPart>& parts, WorksheetOrder order);

// The name a worksheet part the workbook does not name goes by: "Sheet3" for
// "xl/worksheets/sheet3.xml" ("Sheet" and X of a conventional name); the path itself for any
// other.
[[nodiscard]] std::string worksheet_fallback_name(std::string_view path);

// The conventional path of the `number`th worksheet (1-based) of a workbook whose part lies
// in `folder` ("xl/"): "xl/worksheets/sheet1.xml", where a sheet whose relationship is missing
// is looked for.
[[nodiscard]] std::string conventional_worksheet_path(std::uint64_t number,
                                                      std::string_view folder = "xl/");

// The N of "xl/worksheets/sheetN.xml": the conventional prefix and the ".xml" suffix are
// stripped as often as they repeat, and the rest read as an unsigned 32-bit decimal (one
// leading '+' allowed); the largest u32 when it does not read.
[[nodiscard]] std::uint32_t worksheet_part_number(std::string_view path);

}  // namespace belvo::package
