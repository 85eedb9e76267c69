// Reads of a sheet through its overlay: a cell reads as the value queued for it, else as the
// value the package stored, from the sheet's part scanned once (by the writer's worksheet
// scanner) and indexed by row. Dates read as serials of the workbook's date system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/grid.hpp"
#include "edit/overlay/model.hpp"
#include "package/error.hpp"
#include "package/scan/shared_strings.hpp"
#include "write/model/sheet_spec.hpp"
#include "write/scanner/sheet_scanner.hpp"

namespace belvo::edit {

// What a scan needs, taken from the model under its lock so that the scan runs without it
// (the package bytes and shared strings never change after the open).
struct ScanInput {
    std::shared_ptr<const std::string> package;
    std::shared_ptr<const package::SharedStrings> strings;
    std::shared_ptr<const package::DynamicArrayCells> dynamic_arrays;
    std::optional<std::string> part;  // none for a sheet the workbook does not name
};
[[nodiscard]] ScanInput scan_input(const EditModel& model, std::string_view sheet);

// A sheet's cells as stored. Where a row number repeats, the first row counts; where a cell
// repeats in it, the last one, as other readers take it. A shared string is held once, in the
// table, however many cells use it, and so is a shared formula's text: a cell's text is copied
// out, or its formula made, only when it is read.
class StoredSheet {
  public:
    StoredSheet(write::SheetSpec sheet, std::shared_ptr<const package::SharedStrings> strings,
                const std::vector<write::SharedStringCell>& shared_cells,
                write::SharedFormulaCells shared_formulas = {});
    // The stored value of the cell; none where no cell is stored.
    std::optional<write::CellInput> find(CellCoord cell) const;
    // The bytes of text the cell's value holds (see text_bytes), without copying it.
    std::uint64_t text_bytes(CellCoord cell) const;
    // The text the stored cells hold (bytes): the most one holds, and all of them together.
    std::uint64_t largest_text() const { return largest_text_; }
    std::uint64_t total_text() const { return total_text_; }

  private:
    // The stored cell, null where none is stored; `shared` takes the shared string it holds,
    // `group` the shared formula it is a member of.
    const write::SheetCell* locate(CellCoord cell, std::optional<std::string_view>& shared,
                                   std::optional<std::uint32_t>& group) const;

    write::SheetSpec sheet_;
    std::shared_ptr<const package::SharedStrings> strings_;
    std::unordered_map<std::uint32_t, std::size_t> rows_;  // row number → first row record
    std::vector<bool> ascending_;  // per row record: cells strictly ascending by column
    // (row record << 32 | position in the row) → shared string index.
    std::unordered_map<std::uint64_t, std::uint32_t> shared_;
    std::uint64_t largest_text_ = 0;
    std::uint64_t total_text_ = 0;
    package::SharedFormulaTexts formulas_;
    // (row record << 32 | position in the row) → shared formula group.
    std::unordered_map<std::uint64_t, std::uint32_t> members_;
};

// A read answers with one value per cell: each costs its caller a pointer, and a text, a rich
// text or a formula its bytes besides. A read whose values would take more than this is
// refused before any of them is made.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 30;

// Refused when the pointers alone of `range` (0-based) would pass kMaxReadBytes, before the
// sheet is scanned; the message names the range and its cell count.
[[nodiscard]] package::PackageResult<void> check_read_size(const CellRange& range);

// The bytes the values of `range` (0-based, ordered) take as read_cells gives them: a pointer
// a cell and the bytes of its text (a stored formula that queued edits move counted as
// stored). The count stops once it passes `limit`.
[[nodiscard]] std::uint64_t read_bytes(const EditModel& model, std::string_view sheet,
                                       const StoredSheet* stored, const CellRange& range,
                                       std::uint64_t limit = kMaxReadBytes);

// Refused, as check_read_size refuses, when the values of `range` would take more than
// kMaxReadBytes. Cells are visited only when the text the sheet and its overlay hold (the
// most one cell holds, times the cells; or all of it, each cell being read once) could take
// the read past the limit.
[[nodiscard]] package::PackageResult<void> check_read_bytes(const EditModel& model,
                                                            std::string_view sheet,
                                                            const StoredSheet* stored,
                                                            const CellRange& range);

// The stored sheet, none when the workbook does not name the sheet or the package lacks its
// part; an error when the part does not inflate or holds a cell beyond the grid.
[[nodiscard]] package::PackageResult<std::optional<StoredSheet>> scan_stored_sheet(
    const ScanInput& input);

// The values of the cells of `range` (0-based, ordered) row by row as the save would write
// them: a queued value, else the stored cell the queued inserts and deletes moved there
// (none where an insert made the cell), its formula's references moved with them.
[[nodiscard]] std::vector<write::CellInput> read_cells(const EditModel& model,
                                                       std::string_view sheet,
                                                       const StoredSheet* stored,
                                                       const CellRange& range);

}  // namespace belvo::edit
