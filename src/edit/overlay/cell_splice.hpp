// The cell overlay spliced into a worksheet part: edited cells replace the old ones, new
// cells and rows go in at their places, a style-only edit changes the value of `s` alone,
// the dimension widens to cover the edits, and, when values changed, the cached values of
// the sheet's formula cells go. Every other byte of the part is copied as it was; a row the
// splice changes loses its `spans` hint.
//
// Cells inside a structure are guarded: a value on a shared formula's master first un-shares
// every other cell of its group, the master's text translated to its place; a value inside
// an array formula (other than its anchor) or one that would change a table's header text is
// refused, since the application would have to repair the part. A value inside the range a
// dynamic-array formula spilled over blocks the spill: the formula's range becomes its own
// cell, and the application spills it again, or shows it blocked, when it recalculates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "package/error.hpp"
#include "package/structural/cell_metadata.hpp"
#include "write/model/cell_input.hpp"

namespace belvo::edit {

// One cell of the overlay: a new value (or none for a style-only edit) and the `cellXfs`
// index its style resolved to (none when only the value changed).
struct CellEdit {
    const write::CellInput* value = nullptr;
    std::optional<std::uint32_t> xf;
};

// Rows ascending, each row's cells ascending by column; both 0-based.
using SheetEdits = std::map<std::uint32_t, std::map<std::uint32_t, CellEdit>>;

// A table of the sheet as far as its header cells go.
struct TableHeader {
    std::string part;
    CellRange ref;  // 0-based, ordered
    std::uint32_t header_rows = 1;
    std::vector<std::string> names;  // column names, left to right
};

struct SpliceRules {
    std::string_view sheet;
    bool date1904 = false;
    bool drop_formula_values = false;
    std::span<const TableHeader> tables;
    // Which cells' `cm` marks a dynamic-array formula: its range is where it spilled, which a
    // value may take (the formula then keeps its own cell alone); none marks no cell.
    const package::DynamicArrayCells* dynamic_arrays = nullptr;
    // The `cm` a dynamic-array formula the edits write takes.
    std::uint32_t dynamic_array_cm = 1;
    // The cellXfs index a date cell is written with, given the index its cell would have
    // and the serial: the same when that format shows dates, else a copy showing one.
    std::function<std::uint32_t(std::uint32_t xf, const write::cell::DateSerial& date)> date_xf;
};

// The new part, or none when it is unchanged. Refused when the part has no readable
// <sheetData> or an edit would corrupt a structure.
[[nodiscard]] package::PackageResult<std::optional<std::string>> splice_sheet(
    std::string_view part, const SheetEdits& edits, const SpliceRules& rules);

// The text of a value as a header cell shows it, for comparing with a table's column names.
[[nodiscard]] std::string header_text(const write::CellInput& value);

}  // namespace belvo::edit
