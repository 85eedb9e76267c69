// Reads of a sheet through its overlay (see sheet_reads.hpp).
#include "edit/overlay/sheet_reads.hpp"

#include <algorithm>
#include <iterator>

#include "base/calendar.hpp"
#include "base/memory.hpp"
#include "base/strcat.hpp"
#include "edit/refusals.hpp"
#include "package/part_text.hpp"
#include "package/scan/a1.hpp"
#include "write/model/dates.hpp"
#include "write/scanner/sheet_scanner.hpp"

namespace belvo::edit {

// Lays the values queued for a sheet over the cells scanned from its part and answers range reads
// from the two. scan_input collects what scan_stored_sheet needs to build a StoredSheet,
// check_read_bytes weighs a range against kMaxReadBytes, and read_cells copies the values out.
// read_bytes and read_cells resolve a cell the same way: a queued value wins, else stored_key maps
// the position back to where the cell was stored. StoredSheet keys its side tables by row record
// and position in the row, so its rows and cells must keep the order the scan gave them.
ScanInput scan_input(const EditModel& model, std::string_view sheet) {
    ScanInput input{model.package.package, model.package.shared_strings,
                    model.package.dynamic_arrays, std::nullopt};
    // A sheet without a part is no error: `part` stays empty, scan_stored_sheet then gives none,
    // and reads see queued values only.
    if (const std::string* part = sheet_part(model, sheet)) input.part = *part;
    return input;
}

StoredSheet::StoredSheet(write::SheetSpec sheet,
                         std::shared_ptr<const package::SharedStrings> strings,
                         const std::vector<write::SharedStringCell>& shared_cells,
                         write::SharedFormulaCells shared_formulas)
    : sheet_(std::move(sheet)),
      strings_(std::move(strings)),
      formulas_(std::move(shared_formulas.texts)) {
    // ascending_ gets one entry for each row record, repeated rows included, so that it shares its
    // index with sheet_.rows.
    ascending_.reserve(sheet_.rows.size());
    for (std::size_t i = 0; i < sheet_.rows.size(); ++i) {
        const write::RowSpec& row = sheet_.rows[i];
        // try_emplace leaves the first record in place when a row number repeats; later records
        // are then out of reach of locate.
        rows_.try_emplace(row.row, i);
        // Searches for a neighbouring pair whose column does not grow. Columns 1, 3, 7 count as
        // ascending; 1, 3, 3 do not, so that a repeated cell goes to the backward search in
        // locate. A row of no cells or one is ascending.
        ascending_.push_back(std::adjacent_find(row.cells.begin(), row.cells.end(),
                                                [](const write::SheetCell& a,
                                                   const write::SheetCell& b) {
                                                    return a.col >= b.col;
                                                }) == row.cells.end());
    }
    shared_.reserve(shared_cells.size());
    for (const write::SharedStringCell& c : shared_cells) {
        // The upper half is the record's index in sheet_.rows, not its row number: cell 5 of
        // record 2 gets the key (2 << 32) + 5. The index is widened first, since a shift by 32
        // would not fit its own type.
        shared_.emplace(std::uint64_t{c.row_record} << 32 | c.cell, c.index);
        if (const auto text = strings_ ? strings_->get(c.index) : std::nullopt) {
            largest_text_ = std::max<std::uint64_t>(largest_text_, text->size());
            // Counted for each cell that uses the string, because a read copies it out each time:
            // three cells sharing a string of 10 bytes add 30.
            total_text_ += text->size();
        }
    }
    members_.reserve(shared_formulas.cells.size());
    for (const write::SharedFormulaCell& c : shared_formulas.cells)
        members_.insert_or_assign(std::uint64_t{c.row_record} << 32 | c.cell, c.group);
    // Repeated rows and cells are counted too, although find does not return them. The totals may
    // therefore be too high, which costs check_read_bytes a walk over the cells but lets no large
    // read through.
    for (const write::RowSpec& row : sheet_.rows) {
        for (const write::SheetCell& c : row.cells) {
            const std::uint64_t n = edit::text_bytes(c.value);
            largest_text_ = std::max(largest_text_, n);
            total_text_ += n;
        }
    }
    // A member's text is made when it is read: counted at the most it can take.
    if (!shared_formulas.cells.empty()) formulas_.measure();
    // A member's bound comes on top of what its cell's value added above. A group without a master
    // adds nothing here.
    for (const write::SharedFormulaCell& c : shared_formulas.cells) {
        if (const auto* m = formulas_.master(c.group)) {
            const write::RowSpec& row = sheet_.rows[c.row_record];
            const std::uint64_t n = m->member_size_bound(row.row, row.cells[c.cell].col);
            largest_text_ = std::max(largest_text_, n);
            total_text_ += n;
        }
    }
}

// Finds the row's first record, then the cell in it, then looks up record and position in the side
// tables. `shared` and `group` are left untouched when nothing applies, so callers pass them in
// empty. The pointer returned points into sheet_.
const write::SheetCell* StoredSheet::locate(CellCoord cell, std::optional<std::string_view>& shared,
                                            std::optional<std::uint32_t>& group) const {
    // The scan numbers rows and columns as the cells' `r` writes them, from 1.
    const std::uint32_t row = cell.row + 1;
    // The cell at row 0, column 2 is looked up as row 1, column 3.
    const std::uint32_t col = cell.col + 1;
    const auto found = rows_.find(row);
    if (found == rows_.end()) return nullptr;
    const std::vector<write::SheetCell>& cells = sheet_.rows[found->second].cells;
    auto it = cells.end();
    if (ascending_[found->second]) {
        // The binary search gives the first column not below `col`, which may be a later one: for
        // column 5 among 1, 4, 9 it stops at 9, and the next test turns that into not found.
        it = std::lower_bound(cells.begin(), cells.end(), col,
                              [](const write::SheetCell& c, std::uint32_t k) { return c.col < k; });
        if (it != cells.end() && it->col != col) it = cells.end();
    } else {
        // Of two cells with the same reference, the last is the one every reader reads.
        const auto last = std::find_if(cells.rbegin(), cells.rend(),
                                       [&](const write::SheetCell& c) { return c.col == col; });
        // The base of a reverse iterator lies one past its element, so stepping back once gives
        // the forward iterator to the same cell.
        if (last != cells.rend()) it = std::prev(last.base());
    }
    if (it == cells.end()) return nullptr;
    const auto position = static_cast<std::uint64_t>(it - cells.begin());
    // When the table has no string for the index, `shared` stays empty and the callers fall back
    // on the cell's own value.
    if (const auto index = shared_.find(std::uint64_t{found->second} << 32 | position);
        index != shared_.end() && strings_) {
        shared = strings_->get(index->second);
    }
    if (const auto member = members_.find(std::uint64_t{found->second} << 32 | position);
        member != members_.end())
        group = member->second;
    return &*it;
}

std::optional<write::CellInput> StoredSheet::find(CellCoord cell) const {
    std::optional<std::string_view> shared;
    std::optional<std::uint32_t> group;
    const write::SheetCell* found = locate(cell, shared, group);
    if (!found) return std::nullopt;
    // A shared string takes precedence over the value held in the cell, and its text is copied
    // only here.
    if (shared) return write::CellInput{write::cell::Text{write::CellString(*shared)}};
    write::CellInput value = found->value;
    if (group) {
        // The value is already a copy, so putting the member's text in it leaves the stored cell
        // as scanned. Without a text the stored formula is returned unchanged. The assignment
        // relies on a group member holding a formula.
        if (auto text = formulas_.member_text(*group, cell.row + 1, cell.col + 1))
            write::formula_if(&value)->text = std::move(*text);
    }
    return value;
}

// Follows the same order as find, shared string, then group, then plain value, and must stay in
// step with it for the size check to match what a read gives.
std::uint64_t StoredSheet::text_bytes(CellCoord cell) const {
    std::optional<std::string_view> shared;
    std::optional<std::uint32_t> group;
    const write::SheetCell* found = locate(cell, shared, group);
    if (!found) return 0;
    if (shared) return shared->size();
    if (group) {
        // At most what its text can take, without making it; the read writes an '=' before it.
        if (const auto* master = formulas_.master(*group))
            return master->member_size_bound(cell.row + 1, cell.col + 1) + 1;
    }
    // The namespace is spelled out because the plain name would find this member function instead.
    return edit::text_bytes(found->value);
}

namespace {

// Both ends belong to the range, hence the + 1: rows 0 to 9 and columns 0 to 2 make 10 * 3 = 30
// cells. The range must be ordered, or the unsigned subtraction wraps.
std::uint64_t cell_count(const CellRange& range) {
    return (std::uint64_t{range.last_row} - range.first_row + 1) *
           (std::uint64_t{range.last_col} - range.first_col + 1);
}

package::PackageError too_large(const CellRange& range) {
    return read_size_refusal(package::a1_range_text(range), cell_count(range),
                             byte_size_text(kMaxReadBytes));
}

// The overlay of the sheet; null when nothing is queued for it.
const SheetEditState* overlay_of(const EditModel& model, std::string_view sheet) {
    const auto state = model.sheets.find(sheet);
    return state == model.sheets.end() ? nullptr : &state->second;
}

}  // namespace

package::PackageResult<void> check_read_size(const CellRange& range) {
    // Dividing the limit avoids multiplying the count. With pointers of 8 bytes up to 2^27 cells
    // pass, which is 128 columns of 1,048,576 rows.
    if (cell_count(range) <= kMaxReadBytes / sizeof(void*)) return {};
    return std::unexpected(too_large(range));
}

std::uint64_t read_bytes(const EditModel& model, std::string_view sheet, const StoredSheet* stored,
                         const CellRange& range, std::uint64_t limit) {
    // Each cell as read_cells reads it, its value left where it is.
    const SheetEditState* overlay = overlay_of(model, sheet);
    // With no inserts or deletes queued a cell is still where it was stored, so the mapping by
    // stored_key is skipped.
    const bool shifted = !model.edits.empty();
    std::uint64_t total = 0;
    for (std::uint32_t r = range.first_row; r <= range.last_row; ++r) {
        for (std::uint32_t c = range.first_col; c <= range.last_col; ++c) {
            // Added before the cell is looked up, since an empty cell also takes a place in the
            // answer.
            total += sizeof(void*);
            const write::CellInput* value = nullptr;
            if (overlay) {
                const auto it = overlay->cells.find(CellKey{r, c});
                if (it != overlay->cells.end()) value = &it->second;
            }
            if (value) {
                total += text_bytes(*value);
            } else if (stored) {
                const auto at = shifted ? stored_key(model, sheet, CellKey{r, c})
                                        : std::optional<CellKey>(CellKey{r, c});
                if (at) total += stored->text_bytes(CellCoord{at->row, at->col});
            }
            // Tested after each cell, so a large range stops early. The total returned is then
            // partial and good only for comparing with `limit`.
            if (total > limit) return total;
        }
    }
    return total;
}

package::PackageResult<void> check_read_bytes(const EditModel& model, std::string_view sheet,
                                              const StoredSheet* stored, const CellRange& range) {
    BELVO_CHECK(check_read_size(range));
    std::uint64_t largest = stored ? stored->largest_text() : 0;
    std::uint64_t total = stored ? stored->total_text() : 0;
    if (const SheetEditState* overlay = overlay_of(model, sheet)) {
        largest = std::max(largest, overlay->largest_text);
        // A stored cell hidden by a queued one is counted in both totals, which can only make the
        // estimate higher.
        total += overlay->total_text;
    }
    // Within the limit however the cells hold their texts: nothing to visit. (The cell count
    // is bounded by check_read_size; a text this long alone passes the limit.)
    const std::uint64_t cells = cell_count(range);
    // Takes the lower of two upper bounds: 1,000 cells with a largest text of 50 bytes hold at
    // most 50,000, even if the sheet holds 2,000,000. Setting aside a largest text above the limit
    // keeps the product from overflowing, as at most 2^27 cells times 2^30 bytes fit in 64 bits.
    const std::uint64_t text = largest > kMaxReadBytes ? total : std::min(total, cells * largest);
    if (cells * sizeof(void*) + text <= kMaxReadBytes) return {};
    // The estimate was too high to decide, so the cells of the range are counted one by one.
    if (read_bytes(model, sheet, stored, range) <= kMaxReadBytes) return {};
    return std::unexpected(too_large(range));
}

package::PackageResult<std::optional<StoredSheet>> scan_stored_sheet(const ScanInput& input) {
    if (!input.part || !input.package) return std::nullopt;
    auto bytes = BELVO_TRY(package::read_part_text(*input.package, *input.part));
    if (!bytes) return std::nullopt;
    // Empty tables for the scanner to refer to when the input carries none.
    const package::SharedStrings none;
    const package::DynamicArrayCells no_metadata;
    std::vector<write::SharedStringCell> shared;
    write::SharedFormulaCells formulas;
    auto sheet = BELVO_TRY(
        write::scan_sheet_cells(*bytes, input.strings ? *input.strings : none,
                                input.dynamic_arrays ? *input.dynamic_arrays : no_metadata,
                                write::ScanKeep::Cells, &shared, &formulas, *input.part));
    return std::optional<StoredSheet>(
        StoredSheet(std::move(sheet), input.strings, shared, std::move(formulas)));
}

// Values come out row by row: in a range three columns wide, the cell one row down and two across
// from the first is at index 1 * 3 + 2 = 5.
std::vector<write::CellInput> read_cells(const EditModel& model, std::string_view sheet,
                                         const StoredSheet* stored, const CellRange& range) {
    const SheetEditState* overlay = overlay_of(model, sheet);
    const bool shifted = !model.edits.empty();
    std::vector<write::CellInput> out;
    out.reserve(std::size_t{range.last_row - range.first_row + 1} *
                (range.last_col - range.first_col + 1));
    for (std::uint32_t r = range.first_row; r <= range.last_row; ++r) {
        for (std::uint32_t c = range.first_col; c <= range.last_col; ++c) {
            const write::CellInput* value = nullptr;
            if (overlay) {
                const auto it = overlay->cells.find(CellKey{r, c});
                if (it != overlay->cells.end()) value = &it->second;
            }
            std::optional<CellKey> moved_formula;
            std::optional<write::CellInput> stored_value;
            if (!value && stored) {
                const auto at = shifted ? stored_key(model, sheet, CellKey{r, c})
                                        : std::optional<CellKey>(CellKey{r, c});
                if (at) stored_value = stored->find(CellCoord{at->row, at->col});
                // Only stored formulas need their references moved; a queued one is given as it
                // was queued. The stored position is kept because the rewrite below asks for it.
                if (shifted && stored_value && write::formula_if(&*stored_value) != nullptr)
                    moved_formula = at;
            }
            if (value) {
                out.push_back(*value);
            } else {
                // A cell with no value still gets an empty one, or the later values would shift to
                // the wrong index.
                out.push_back(stored_value ? std::move(*stored_value) : write::CellInput{});
            }
            if (moved_formula) {
                write::cell::Formula* formula = write::formula_if(&out.back());
                formula->text = stored_formula_after_edits(model, sheet, *moved_formula,
                                                           std::move(formula->text));
            }
            // Applies to queued and stored dates alike, and changes the copy in `out`, not the
            // value in the overlay.
            if (auto* date = std::get_if<write::cell::DateSerial>(&out.back())) {
                date->serial = write::stored_serial(*date, calendar::date_system(model.date1904));
            }
        }
    }
    return out;
}

}  // namespace belvo::edit
