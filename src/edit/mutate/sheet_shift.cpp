// The edited worksheet's own part under a row or column shift (see sheet_shift.hpp): the part
// is cut at its <sheetData> into head, cells and tail, and each region is rewritten by its
// own pass, after the cells of the branches readers do not take (sheet_branches.cpp).
#include "edit/mutate/sheet_shift.hpp"

#include <algorithm>

#include "base/grid.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "edit/overlay/cell_splice.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

namespace {

// A branch found in the whole part, its offsets made the region's that begins at `base`.
package::PassedBranch in_region(package::PassedBranch b, std::size_t base) {
    package::Element& e = b.branch;
    e.lt -= base;
    if (e.gt != package::Element::npos) e.gt -= base;
    if (e.close != package::Element::npos) e.close -= base;
    e.end -= base;
    // An alternative may begin before the region: its branch taken holds the cells.
    b.alternative.begin = std::max(b.alternative.begin, base) - base;
    b.alternative.end -= base;
    for (std::size_t& h : b.holders)
        h -= base;
    return b;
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
    // The branches readers do not take first: the main walk then reads the cells readers read,
    // and copies those branches as they now stand.
    const auto others = shift_untaken_branches(part, *data, sheet, edit, dynamic_arrays);
    if (others) {
        part = *others;
        data = package::find_sheet_data(part);
    }
    const std::size_t lt = data->lt;
    const std::size_t end = data->end;
    // The branches readers pass over before and after the cells, each region's own.
    std::vector<package::PassedBranch> before;
    std::vector<package::PassedBranch> after;
    for (package::PassedBranch& b : package::passed_branches(part, 0, part.size(), {lt, end})) {
        if (b.branch.lt < lt) {
            before.push_back(std::move(b));
        } else if (b.branch.lt >= end) {
            std::erase_if(b.holders, [&](std::size_t h) { return h < end; });
            after.push_back(in_region(std::move(b), end));
        }
    }

    // One output: the new head, the cells, the new tail, so that a large part is copied once.
    package::SpliceStream out(part);
    if (auto head = shift_sheet_head(part.substr(0, lt), edit, before)) out.replace(0, lt, *head);
    BELVO_CHECK(shift_sheet_data(part, lt, end, sheet, edit, dynamic_arrays,
                                 package::Branches::Chosen, out));
    auto tail = BELVO_TRY(shift_sheet_tail(part.substr(end), sheet, edit, after));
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
