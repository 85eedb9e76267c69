// The editor's refusal texts (see refusals.hpp).
#include "edit/refusals.hpp"

#include <algorithm>
#include <cstdint>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/decode/xml.hpp"

namespace belvo::edit {

namespace {
constexpr std::string_view kDash = " \xE2\x80\x94 ";
}  // namespace

std::string axis_edit_text(const AxisEdit& edit) {
    const std::string_view axis = edit.is_column ? "column" : "row";
    // Rows and columns are named as a user counts them, from 1.
    const std::uint64_t at = std::uint64_t{edit.first} + 1;
    if (edit.delta >= 0) return cat("insert ", edit.delta, ' ', axis, "(s) at ", axis, ' ', at);
    const std::uint64_t n = std::uint64_t{0} - static_cast<std::uint64_t>(edit.delta);
    return cat("delete ", n, ' ', axis, "(s) starting at ", axis, ' ', at);
}

package::PackageError corrupt_refusal(std::string_view op, std::string_view sheet,
                                      std::string_view what, std::string_view why) {
    return package::PackageError::refused(cat("cannot ", op, " in sheet '", sheet,
                                              "': refused because it would corrupt ", what, kDash,
                                              why));
}

package::PackageError edit_refusal(const AxisEdit& edit, std::string_view sheet,
                                   std::string_view what, std::string_view why) {
    return corrupt_refusal(axis_edit_text(edit), sheet, what, why);
}

package::PackageError unreadable_formula_refusal(const AxisEdit& edit, std::string_view sheet,
                                                 std::string_view where,
                                                 const package::PackageError& reason) {
    return package::PackageError::refused(
        cat("cannot ", axis_edit_text(edit), " in sheet '", sheet, "': refused because ", where,
            " cannot be read as a formula", kDash, reason.message));
}

package::PackageError unreadable_cells_refusal(const AxisEdit& edit, std::string_view sheet,
                                               std::string_view other) {
    return package::PackageError::refused(
        cat("cannot ", axis_edit_text(edit), " in sheet '", sheet,
            "': refused because the cells of sheet '", other,
            "' cannot be read, so their formulas cannot follow the edit"));
}

package::PackageError worksheet_refusal(const AxisEdit& edit, std::string_view sheet,
                                        std::string_view why) {
    return edit_refusal(edit, sheet, "the worksheet", why);
}

std::string sheet_walk_fault(std::string_view part, const package::SpanWalkEnd& walked) {
    const auto r = [&] {
        return package::attr_text(package::start_tag_at(part, walked.at), "r").value_or("");
    };
    switch (walked.fault) {
        case package::SpanFault::RowNumber: {
            const std::string n = r();
            if (!n.empty() && std::ranges::all_of(n, is_ascii_digit))
                return cat("row ", n, " is outside the grid");
            return cat("row r=\"", n, "\" is no row number");
        }
        case package::SpanFault::CellRef:
            return cat("cell ", r(), " is outside the grid or outside its row");
        case package::SpanFault::OutsideRow:
            return "a cell stands outside any row";
        case package::SpanFault::Malformed:
            return cat("its XML is not well-formed: ",
                       package::MalformedTag{walked.at, walked.tag_fault}.text(part));
        case package::SpanFault::None:
            break;
    }
    return "its <sheetData> is not closed";
}

std::string past_grid_text(std::string_view what, bool column) {
    if (column) return cat(what, " would move past column ", column_letters(kMaxCols));
    return cat(what, " would move past row ", kMaxRows);
}

std::string move_edit_text(const RangeMove& move) {
    const CellRange& s = move.source;
    return cat("move range ", s.first_row + 1, ':', s.first_col + 1, '-', s.last_row + 1, ':',
               s.last_col + 1, " by rows=", move.rows, " cols=", move.cols);
}

package::PackageError move_refusal(const RangeMove& move, std::string_view sheet,
                                   std::string_view what, std::string_view why) {
    return corrupt_refusal(move_edit_text(move), sheet, what, why);
}

package::PackageError move_grid_refusal(const RangeMove& move, std::string_view sheet) {
    return move_refusal(move, sheet, "the worksheet",
                        "a destination corner would leave the grid (rows 1..=1,048,576, columns "
                        "1..=16,384), an implicit-numbered row/cell lies inside the moved "
                        "region, or a shared-formula ref= would leave the grid");
}

package::PackageError read_size_refusal(std::string_view range, std::uint64_t cells,
                                        std::string_view limit) {
    return package::PackageError::refused(cat("cannot read ", range, ": its ", cells,
                                              " cells would take more than ", limit,
                                              "; read it in smaller ranges"));
}

package::PackageError no_such_sheet_refusal(std::string_view op, std::string_view sheet) {
    return package::PackageError::refused(
        cat("cannot ", op, " in sheet '", sheet, "': the workbook has no such sheet"));
}

package::PackageError no_source_refusal(std::string_view op, std::string_view sheet) {
    return package::PackageError::refused(
        cat("cannot ", op, " in sheet '", sheet, "': the sheet has no source XML to splice"));
}

}  // namespace belvo::edit
