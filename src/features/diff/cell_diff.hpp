// Two workbook packages compared at part level and, for the worksheet parts whose stored
// CRC-32 differs (every worksheet when a shared-string table differs), cell by cell. Cells are
// compared by the entity-decoded texts of their formula and value and by their raw type; a
// shared-string cell is compared by its text, each side read through its own shared-string table,
// so an edited string is found even when its index stays the same, and a table merely renumbered
// reports nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/diff/part_diff.hpp"
#include "package/error.hpp"
#include "package/scan/shared_strings.hpp"

namespace belvo::features {

struct CellChange {
    std::string sheet;
    std::string cell;  // A1, such as "B7"
    std::optional<std::string> before;
    std::optional<std::string> after;
    DiffKind kind = DiffKind::Added;

    friend bool operator==(const CellChange&, const CellChange&) = default;
};

struct WorkbookDiff {
    std::vector<PartChange> parts;  // sorted by name
    std::vector<CellChange> cells;  // sheets by part path, then rows and cells in order
    bool identical = false;         // no part and no cell record
};

// Reads nothing beyond the central directories when no part differs; otherwise the
// workbook part and its relationships (of `a`, which name the sheets; `b`'s relationships
// only for its shared-string table), and when a worksheet part or a shared-string table
// differs both tables and the worksheets compared. Which parts are worksheets, and their
// names, come from workbook `a` (package/structural/worksheets.hpp). Any damaged compared
// sheet fails the whole diff.
[[nodiscard]] package::PackageResult<WorkbookDiff> diff_workbook_files(std::string_view a,
                                                                       std::string_view b);

// The cell records of worksheet `sheet` from its part in `a` to its part in `b`, each side's
// shared-string cells read through its table. Large sheets are walked in row chunks on the
// pool (`chunks`: 0 picks by the pool and the size, 1 walks serially); the records and any
// failure are those of the serial walk whatever the chunks.
[[nodiscard]] package::PackageResult<std::vector<CellChange>> diff_sheet_parts(
    const std::string& sheet, std::string_view part_a, std::string_view part_b,
    const package::SharedStrings& strings_a, const package::SharedStrings& strings_b,
    std::size_t chunks = 0);

}  // namespace belvo::features
