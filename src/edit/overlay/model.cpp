// The edit model: opening a package for editing and recording queued edits.
#include "edit/overlay/model.hpp"

#include <utility>

#include "package/structural/workbook.hpp"
#include "package/zipmin.hpp"

namespace belvo::edit {

package::PackageResult<EditModel> open_edit_model(std::shared_ptr<const std::string> bytes) {
    auto opened = package::open_workbook_min(std::move(bytes));
    if (!opened) return std::unexpected(std::move(opened.error()));
    EditModel model;
    model.package = std::move(*opened);
    const std::string_view zip = *model.package.package;
    if (const package::ZipEntry* entry = model.package.entries.find("xl/workbook.xml")) {
        // An unreadable workbook part leaves the 1900 system; the save reports the part.
        if (auto workbook = package::read_indexed_entry(zip, *entry)) {
            model.date1904 = package::read_date1904(*workbook);
        }
    }
    return model;
}

const std::string* sheet_part(const EditModel& model, std::string_view sheet) {
    return model.package.sheet_parts.find(sheet);
}

SheetEditState& sheet_edit_state(EditModel& model, std::string_view sheet) {
    auto it = model.sheets.find(sheet);
    if (it == model.sheets.end())
        it = model.sheets.emplace(std::string(sheet), SheetEditState{}).first;
    return it->second;
}

void set_overlay_cell(EditModel& model, std::string_view sheet, CellKey key,
                      write::CellInput value) {
    sheet_edit_state(model, sheet).cells.insert_or_assign(key, std::move(value));
}

void set_overlay_style(EditModel& model, std::string_view sheet, CellKey key,
                       write::StyleSpec style) {
    sheet_edit_state(model, sheet).styles.insert_or_assign(key, std::move(style));
}

}  // namespace belvo::edit
