// The edited worksheet's own part under a row or column shift (see sheet_shift.hpp): the part
// is cut at its <sheetData> into head, cells and tail, and each region is rewritten by its
// own pass.
#include "edit/mutate/sheet_shift.hpp"

#include "base/grid.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "edit/overlay/cell_splice.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

namespace {

// The part with each <sheetData> of a branch readers do not take shifted, each on its own, so
// that a reader of that branch finds its cells moved as well; none when the part has none, or
// the edit leaves them as they are.
package::PackageResult<std::optional<std::string>> shift_other_sheet_data(
    std::string_view part, const package::SheetDataElement& taken, std::string_view sheet,
    const AxisEdit& edit, const package::DynamicArrayCells& dynamic_arrays) {
    const auto others = package::other_sheet_data(part, taken);
    if (others.empty()) return std::optional<std::string>();
    package::SpliceStream out(part);
    for (const package::SheetDataElement& other : others) {
        const std::string_view element = part.substr(other.lt, other.end - other.lt);
        package::SpliceStream moved(element);
        BELVO_CHECK(
            shift_sheet_data(element, 0, element.size(), sheet, edit, dynamic_arrays, moved));
        if (auto text = moved.finish()) out.replace(other.lt, element.size(), *text);
    }
    return out.finish();
}

}  // namespace

package::PackageResult<std::optional<std::string>> shift_sheet_part(
    std::string_view part, std::string_view sheet, const AxisEdit& edit,
    const package::DynamicArrayCells& dynamic_arrays) {
    if (edit.delta == 0) return std::optional<std::string>();
    auto data = package::find_sheet_data(part);
    if (!data) {
        const bool opened = package::sheet_data_start(part).has_value();
        return std::unexpected(worksheet_refusal(
            edit, sheet, opened ? "its <sheetData> is not closed" : "it has no <sheetData>"));
    }
    const auto others =
        BELVO_TRY(shift_other_sheet_data(part, *data, sheet, edit, dynamic_arrays));
    if (others) {
        part = *others;
        data = package::find_sheet_data(part);
    }
    const std::size_t lt = data->lt;
    const std::size_t end = data->end;

    // One output: the new head, the cells, the new tail, so that a large part is copied once.
    package::SpliceStream out(part);
    if (auto head = shift_sheet_head(part.substr(0, lt), edit)) out.replace(0, lt, *head);
    BELVO_CHECK(shift_sheet_data(part, lt, end, sheet, edit, dynamic_arrays, out));
    auto tail = BELVO_TRY(shift_sheet_tail(part.substr(end), sheet, edit));
    if (tail) out.replace(end, part.size() - end, *tail);
    auto shifted = out.finish();
    if (!shifted && others) return others;
    return shifted;
}

package::PackageResult<EditedPart> shift_edited_part(
    std::string_view part, std::string_view sheet, const AxisEdit& edit, bool date1904,
    const package::DynamicArrayCells& dynamic_arrays) {
    EditedPart out;
    out.bytes = BELVO_TRY(shift_sheet_part(part, sheet, edit, dynamic_arrays));
    out.finish = [sheet = std::string(sheet), edit, date1904, arrays = &dynamic_arrays](
                     std::string_view part, const std::vector<DeletedColumns>& deleted,
                     const std::vector<HeaderCell>& header_cells)
        -> package::PackageResult<std::optional<std::string>> {
        auto dropped = BELVO_TRY(fix_up_deleted_columns(part, sheet, edit, deleted));
        if (header_cells.empty()) return dropped;
        // The header cells of the table columns the edit inserted hold their new names.
        std::vector<write::CellInput> names;
        names.reserve(header_cells.size());
        SheetEdits headers;
        for (const HeaderCell& cell : header_cells) {
            names.push_back(write::cell::Text{write::CellString(cell.text)});
            headers[cell.row][cell.col].value = &names.back();
        }
        SpliceRules rules;
        rules.sheet = sheet;
        rules.date1904 = date1904;
        rules.dynamic_arrays = arrays;
        auto spliced = BELVO_TRY(splice_sheet(dropped ? *dropped : part, headers, rules));
        return spliced ? std::move(spliced) : std::move(dropped);
    };
    return out;
}

}  // namespace belvo::edit
