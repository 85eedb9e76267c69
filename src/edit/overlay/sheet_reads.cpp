// Reads of a sheet through its overlay (see sheet_reads.hpp).
#include "edit/overlay/sheet_reads.hpp"

#include <algorithm>

#include "base/calendar.hpp"
#include "package/zipmin.hpp"
#include "write/model/dates.hpp"
#include "write/scanner/sheet_scanner.hpp"

namespace belvo::edit {

ScanInput scan_input(const EditModel& model, std::string_view sheet) {
    ScanInput input{model.package.package, model.package.shared_strings, std::nullopt};
    if (const std::string* part = sheet_part(model, sheet)) input.part = *part;
    return input;
}

StoredSheet::StoredSheet(write::SheetSpec sheet) : sheet_(std::move(sheet)) {
    ascending_.reserve(sheet_.rows.size());
    for (std::size_t i = 0; i < sheet_.rows.size(); ++i) {
        const write::RowSpec& row = sheet_.rows[i];
        rows_.try_emplace(row.row, i);
        ascending_.push_back(std::adjacent_find(row.cells.begin(), row.cells.end(),
                                                [](const write::SheetCell& a,
                                                   const write::SheetCell& b) {
                                                    return a.col >= b.col;
                                                }) == row.cells.end());
    }
}

const write::CellInput* StoredSheet::find(std::uint32_t row, std::uint32_t col) const {
    const auto found = rows_.find(row);
    if (found == rows_.end()) return nullptr;
    const std::vector<write::SheetCell>& cells = sheet_.rows[found->second].cells;
    if (ascending_[found->second]) {
        const auto it =
            std::lower_bound(cells.begin(), cells.end(), col,
                             [](const write::SheetCell& c, std::uint32_t k) { return c.col < k; });
        return it != cells.end() && it->col == col ? &it->value : nullptr;
    }
    const auto it = std::find_if(cells.begin(), cells.end(),
                                 [&](const write::SheetCell& c) { return c.col == col; });
    return it != cells.end() ? &it->value : nullptr;
}

package::PackageResult<std::optional<StoredSheet>> scan_stored_sheet(const ScanInput& input) {
    if (!input.part || !input.package) return std::nullopt;
    auto bytes = package::read_entry(*input.package, *input.part);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::nullopt;
    const package::SharedStrings none;
    auto sheet = write::scan_sheet_cells(**bytes, input.strings ? *input.strings : none);
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    return std::optional<StoredSheet>(StoredSheet(std::move(*sheet)));
}

std::vector<write::CellInput> read_cells(const EditModel& model, std::string_view sheet,
                                         const StoredSheet* stored, const CellRange& range) {
    const auto state = model.sheets.find(sheet);
    const SheetEditState* overlay = state == model.sheets.end() ? nullptr : &state->second;
    const bool shifted = !model.edits.empty();
    std::vector<write::CellInput> out;
    out.reserve(std::size_t{range.last_row - range.first_row + 1} *
                (range.last_col - range.first_col + 1));
    for (std::uint32_t r = range.first_row; r <= range.last_row; ++r) {
        for (std::uint32_t c = range.first_col; c <= range.last_col; ++c) {
            const write::CellInput* value = nullptr;
            if (overlay) {
                const auto it = overlay->cells.find(CellKey{r + 1, c + 1});
                if (it != overlay->cells.end()) value = &it->second;
            }
            std::optional<CellKey> moved_formula;
            if (!value && stored) {
                // The stored cell the queued inserts, deletes and moves brought here, if any.
                const auto at = shifted ? stored_key(model, sheet, CellKey{r + 1, c + 1})
                                        : std::optional<CellKey>(CellKey{r + 1, c + 1});
                if (at) value = stored->find(at->row, at->col);
                if (shifted && write::formula_if(value) != nullptr) moved_formula = at;
            }
            out.push_back(value ? *value : write::CellInput{});
            if (moved_formula) {
                write::cell::Formula* formula = write::formula_if(&out.back());
                formula->text = stored_formula_after_edits(model, sheet, *moved_formula,
                                                           std::move(formula->text));
            }
            if (auto* date = std::get_if<write::cell::DateSerial>(&out.back())) {
                date->serial = write::stored_serial(*date, calendar::date_system(model.date1904));
            }
        }
    }
    return out;
}

}  // namespace belvo::edit
