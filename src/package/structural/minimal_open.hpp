// Opens a workbook package held in memory far enough to edit it or load its sheets: every
// ZIP entry indexed by name in one strict pass over the central directory, each sheet name
// mapped to its worksheet part, and the shared strings and cell metadata read. A damaged
// central directory fails the open, and so do shared strings that do not inflate; a damaged
// workbook, relationship or metadata part leaves its map or table empty, and sheet names then
// come from the worksheet part names.
#pragma once

#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "package/error.hpp"
#include "package/part_names.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/cell_metadata.hpp"
#include "package/structural/document_order_map.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

struct MinWorkbook {
    // Every entry name in central-directory order, duplicates included.
    std::vector<std::string> entry_names;
    // The package bytes, shared read-only with whoever opened them.
    std::shared_ptr<const std::string> package;
    // One entry per distinct name, in central-directory order; a repeated name keeps its
    // first place and the later record.
    DocumentOrderMap<std::string, ZipEntry> entries;
    // Each part name (package/part_names.hpp) → the first entry name that spells it.
    DocumentOrderMap<std::string, std::string, PartNameHash, PartNameEqual> part_names;
    // The workbook part the package's relationships name (xl/workbook.xml without them) and
    // its relationships part, each by its stored name when the package holds it.
    std::string workbook_part;
    std::string workbook_rels_part;
    // The worksheet parts in tab order (package/structural/worksheets.hpp).
    std::vector<WorksheetPart> worksheets;
    // Sheet name → worksheet part path ("xl/worksheets/sheet1.xml", as stored when the
    // package holds the part), in tab order; when the workbook names no sheet, each part's
    // fallback name.
    DocumentOrderMap<std::string, std::string> sheet_parts;
    // The workbook's sheets with the parts their relationships name and those relationships'
    // kinds, in tab order (structural/worksheets.hpp).
    std::vector<WorkbookSheetPart> workbook_sheets;
    // The sheets the workbook names that have no part (no relationship names one), in tab
    // order: listed, never read.
    std::vector<std::string> sheets_without_part;
    std::shared_ptr<const SharedStrings> shared_strings;
    // Which cells' `cm` marks a dynamic-array formula (structural/cell_metadata.hpp).
    std::shared_ptr<const DynamicArrayCells> dynamic_arrays;

    // The entry of part `name`: the one stored as `name` byte for byte, else the first whose
    // name is the same part name; null when there is none.
    [[nodiscard]] const ZipEntry* find_part(std::string_view name) const;
    // The name the package stores part `name` under; `name` itself when it holds no such part.
    [[nodiscard]] std::string_view stored_name(std::string_view name) const;
    // Whether the package holds a part, asked of `find_part`; valid while the object stays
    // where it is.
    [[nodiscard]] HoldsPart holds() const;
};

// Fails with the Format errors of the central-directory walk, and with the error of a
// shared-strings part that does not inflate, naming it; a null handle reads as an empty
// package.
PackageResult<MinWorkbook> open_workbook_min(std::shared_ptr<const std::string> package);

}  // namespace belvo::package
