// A worksheet part read back into the writer's sheet model, so that the editor can work on a
// sheet from a file and the dependency graph can see every value and formula. Like every
// reader of the fast path it has no XML parser: it is a sink of the package layer's general
// walk of worksheet XML, which finds the `row` and `c` elements and their `f`, `v` and inline
// `t` children; everything else of the part is ignored. Text it cannot read gives an empty or
// absent value; the only failure is a cell placed beyond the grid, refused before anything is
// stored for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "package/scan/shared_formulas.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/cell_metadata.hpp"
#include "write/error.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::write {

// Which cells a scan keeps: all of them, or only those with a formula (a road that needs
// no value holds no value).
enum class ScanKeep : std::uint8_t { Cells, Formulas };

// A cell whose value is the shared string `index`, by its place in the scanned sheet: its row
// record and its position among that row's cells.
struct SharedStringCell {
    std::uint32_t row_record = 0;
    std::uint32_t cell = 0;
    std::uint32_t index = 0;
};

// A cell holding a member of a shared-formula group, by its place in the scanned sheet, and
// the group's texts, each kept once: the member's own text is left for its reader to make.
struct SharedFormulaCell {
    std::uint32_t row_record = 0;
    std::uint32_t cell = 0;
    std::uint32_t group = 0;  // the sheet's groups numbered from 0 as first met
};
struct SharedFormulaCells {
    package::SharedFormulaTexts texts;
    std::vector<SharedFormulaCell> cells;
};

// The rows holding at least one kept cell, in document order, with those cells; each cell of
// a shared formula's group holds the group's formula as the package's group index reads it
// (shared_groups.hpp): its master's text moved to the cell. A row beyond row 1,048,576 or a
// cell beyond column XFD is a format error. With `by_index`, a cell holding a shared string
// (one the table has) is left empty in the sheet and listed there, in document order, so that
// a string many cells use is held once. With `by_group`, a member of a shared formula whose
// group has a master keeps an empty text and is listed there, with its group's text, so that
// the text is held once too. An array formula of a cell whose `cm` the workbook's cell
// metadata marks as dynamic is a normal formula whose spill is its `ref`. A row or cell tag XML
// refuses is a format error naming the part (`name`) and the tag.
[[nodiscard]] WriteResult<SheetSpec> scan_sheet_cells(
    std::string_view part, const package::SharedStrings& shared_strings,
    const package::DynamicArrayCells& dynamic_arrays, ScanKeep keep = ScanKeep::Cells,
    std::vector<SharedStringCell>* by_index = nullptr, SharedFormulaCells* by_group = nullptr,
    std::string_view name = "worksheet");

}  // namespace belvo::write
