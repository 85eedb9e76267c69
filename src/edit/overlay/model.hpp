// The edit model behind one editable workbook: the package exactly as opened and, for every
// sheet an edit has named, the overlays of cell values and cell styles queued for it. Nothing
// touches the package while edits are queued; the save renders a new package from the model
// and leaves the model as it was, so saves repeat and later edits add to earlier ones.
//
// Overlay keys are the cells of the sheet as the save writes it (0-based row and column): a
// row or column insert or delete, as it is queued, moves the keys after it and drops those
// it deletes, so a value set before an insert is saved and read where the insert moved it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edit/refshift.hpp"
#include "package/error.hpp"
#include "package/structural/minimal_open.hpp"
#include "write/model/cell_input.hpp"
#include "write/model/style_spec.hpp"

namespace belvo::edit {

// A cell, 0-based; ordered by row, then column.
struct CellKey {
    std::uint32_t row = 0;
    std::uint32_t col = 0;

    friend auto operator<=>(const CellKey&, const CellKey&) = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(std::uint64_t{k.row} << 32 | k.col);
    }
};

struct SheetEditState {
    std::unordered_map<CellKey, write::CellInput, CellKeyHash> cells;
    // A cell's whole format: a later style replaces an earlier one, never merges with it.
    std::unordered_map<CellKey, write::StyleSpec, CellKeyHash> styles;
    // The first queued insert that pushed a queued cell past the grid, and the first such cell
    // (as it was before that insert): the save refuses it, as it refuses to push a
    // stored cell there.
    struct PastGrid {
        AxisEdit edit;
        CellKey cell;
    };
    std::optional<PastGrid> past_grid;
    // The text the queued values hold (bytes; see text_bytes): the most one holds and all of
    // them together. Bounds, kept as values come and formulas move (a dropped value still
    // counts), so that a read can bound what it returns without visiting the overlay.
    std::uint64_t largest_text = 0;
    std::uint64_t total_text = 0;
};

// A row or column insert or delete, or a range move, of one sheet.
struct QueuedEdit {
    std::string sheet;
    AxisEdit edit;  // a move's shifts nothing
    // A range move: its source (0-based) and distances, and whether the formulas of the
    // moved cells are translated as if pasted there.
    std::optional<RangeMove> move;
    bool translate = false;
};

struct EditModel {
    package::MinWorkbook package;
    bool date1904 = false;
    // By sheet name, exact; a sheet is here once something was recorded for it.
    std::map<std::string, SheetEditState, std::less<>> sheets;
    // The inserts, deletes and moves of every sheet, in call order: the save replays them so.
    std::vector<QueuedEdit> edits;

    // Whether the sheet has an insert or delete queued.
    bool shifted(std::string_view sheet) const;
};

// Opens the package for editing: the central directory strictly, so that an entry the save
// could not carry over (a bad local header, data past the end of the file, a local header
// whose method differs from its central record's where the data bears neither out) fails the
// open with a Format error naming it rather than going missing from a saved file or saved
// past mending;
// then the workbook part the package's relationships name (a package without one is refused
// as the readers refuse it), its sheets and its date system.
[[nodiscard]] package::PackageResult<EditModel> open_edit_model(
    std::shared_ptr<const std::string> bytes);

// The worksheet part of a sheet, or null for a name the workbook does not have.
const std::string* sheet_part(const EditModel& model, std::string_view sheet);
// Why a sheet the workbook names cannot be edited (it has no part), as the readers refuse to
// read it; none for every other name.
std::optional<package::PackageError> sheet_refusal(const EditModel& model, std::string_view sheet);

// The bytes of text a value holds: a text's, a rich text's runs', a formula's with the `=` a
// read gives it; none for the other kinds.
std::uint64_t text_bytes(const write::CellInput& value);

SheetEditState& sheet_edit_state(EditModel& model, std::string_view sheet);
void set_overlay_cell(EditModel& model, std::string_view sheet, CellKey key,
                      write::CellInput value);
void set_overlay_style(EditModel& model, std::string_view sheet, CellKey key,
                       write::StyleSpec style);

// Queues a row or column insert or delete of `sheet` (one of no rows or columns queues
// nothing). The sheet's queued values and styles move as their cells do, those of deleted
// cells are dropped, and the references of queued formulas on every sheet move like those
// of stored ones.
void push_axis_edit(EditModel& model, std::string_view sheet, const AxisEdit& edit);

// Queues a range move of `sheet` (one by no rows and no columns queues nothing). Queued
// values and styles inside the source move with it (formulas translated when `translate`),
// those it overwrites are dropped; formulas elsewhere keep naming the cells they named.
void push_range_move(EditModel& model, std::string_view sheet, const RangeMove& move,
                     bool translate);

// The cell that `key` (a cell of the sheet as the save writes it) was before the sheet's
// queued inserts, deletes and moves: none for a cell an insert made or a move vacated.
std::optional<CellKey> stored_key(const EditModel& model, std::string_view sheet, CellKey key);

// Where the cell `key` of the sheet, as the queued edit `after` (a position in `model.edits`)
// leaves it, lies in the sheet as the save writes it, moved by the sheet's later edits; none
// when one of them deletes it or pushes it past the grid.
std::optional<CellKey> saved_key(const EditModel& model, std::string_view sheet,
                                 std::size_t after, CellKey key);

// The stored formula of cell `stored` (as stored_key gives it) as the save writes it: moved by
// every queued insert and delete, and translated by every move that carried the cell with
// `translate`.
std::string stored_formula_after_edits(const EditModel& model, std::string_view sheet,
                                       CellKey stored, std::string text);

}  // namespace belvo::edit
