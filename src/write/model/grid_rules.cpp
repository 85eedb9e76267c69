// The grid's limits as the writer's input rules apply them.
#include "write/model/grid_rules.hpp"

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"

namespace belvo::write {

namespace {

WriteResult<void> within(std::string_view what, std::uint32_t value, std::uint32_t last) {
    if (value >= 1 && value <= last) return {};
    return refuse(cat("invalid ", what, " ", value, ": expected 1 to ", last));
}

}  // namespace

WriteResult<void> check_row_count(std::uint64_t rows) {
    if (rows <= kMaxRows) return {};
    return refuse(cat("row count ", rows, " exceeds Excel limit of ", kMaxRows));
}

WriteResult<void> check_column_count(std::uint64_t columns) {
    if (columns <= kMaxCols) return {};
    return refuse(cat("column count ", columns, " exceeds Excel limit of ", kMaxCols));
}

WriteResult<void> check_row_cells(std::uint64_t index, std::uint64_t cells) {
    if (cells <= kMaxCols) return {};
    return refuse(cat("rows[", index, "] has ", cells, " cells, exceeding Excel's column limit of ",
                      kMaxCols));
}

WriteResult<void> check_row_number(std::string_view what, std::uint32_t row) {
    return within(what, row, kMaxRows);
}

WriteResult<void> check_column_number(std::string_view what, std::uint32_t col) {
    return within(what, col, kMaxCols);
}

WriteResult<CellCoord> check_grid_position(std::string_view what, CellCoord at) {
    if (at.row < kMaxRows && at.col < kMaxCols) return at;
    return refuse(cat(what, " (", at.row, ", ", at.col, ") is beyond the grid: rows are 0 to ",
                      kMaxRows - 1, ", columns 0 to ", kMaxCols - 1));
}

WriteResult<CellCoord> check_cell_input(std::string_view what, std::string_view text) {
    if (auto cell = package::parse_cell_ref_strict(text)) return *cell;
    return refuse(
        cat("invalid ", what, " '", text, "': expected a cell such as B2 inside A1:XFD1048576"));
}

Expected<CellCoord, CellTextFault> parse_cell_text(std::string_view text) {
    const package::CellRefParts parts =
        package::parse_cell_ref(text, {.plus_sign = true, .zero = true});
    if (parts.letters == 0 || (!parts.row && parts.row.error() == package::RowFault::Malformed))
        return std::unexpected(CellTextFault::Malformed);
    if (parts.row && *parts.row == 0) return std::unexpected(CellTextFault::RowZero);
    if (!parts.row || !parts.column || *parts.column >= kMaxCols)
        return std::unexpected(CellTextFault::Beyond);
    return CellCoord{*parts.row - 1, *parts.column};
}

WriteResult<CellCoord> check_freeze_panes(std::string_view text) {
    if (auto cell = parse_cell_text(text)) return *cell;
    return refuse(cat("invalid freeze_panes '", text,
                      "': expected the first unfrozen cell, such as B2, inside A1:XFD1048576"));
}

}  // namespace belvo::write
