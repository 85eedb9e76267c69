// Error collection rides on the column builder of the plain conversion: its misfit sink
// records an error per cell, and integer columns refuse fractions so that no value is
// silently cut.
#include "frame/cell_errors.hpp"

#include "frame/to_arrow.hpp"
#include "base/number_text.hpp"
#include "base/strcat.hpp"

namespace belvo {

std::string cell_debug_text(const reader::Cell& cell) {
    using reader::CellKind;
    switch (cell.kind()) {
        case CellKind::Empty:
            return "Empty";
        case CellKind::Int:
            return cat("Int(", cell.get_int(), ")");
        case CellKind::Float:
            return cat("Float(", shortest_text_with_fraction(cell.get_float()), ")");
        case CellKind::String:
        case CellKind::SharedText:
            return cat("String(", debug_render_string(cell.get_text()), ")");
        case CellKind::Bool:
            return cat("Bool(", cell.get_bool(), ")");
        case CellKind::DateTime: {
            const auto dt = cell.get_datetime();
            return cat("DateTime(ExcelDateTime { value: ", shortest_text_with_fraction(dt.serial),
                       ", datetime_type: ", dt.is_duration() ? "TimeDelta" : "DateTime",
                       ", is_1904: ", dt.is_1904, " })");
        }
        case CellKind::IsoDateTime:
            return cat("IsoDateTime(", debug_render_string(cell.get_text()), ")");
        case CellKind::IsoDuration:
            return cat("IsoDuration(", debug_render_string(cell.get_text()), ")");
        case CellKind::Error:
            return cat("Error(", reader::cell_error_text(cell.get_error()), ")");
    }
    return "Empty";
}

std::string cell_error_repr(const CellError& e) {
    return cat("CellError(position=(", e.row, ", ", e.column, "), offset_position=(",
               e.row - e.row_offset, ", ", e.column, "), row_offset=", e.row_offset,
               ", detail=", debug_render_string(e.detail), ")");
}

std::string cell_errors_repr(const CellErrors& errors) {
    return cat("CellErrors(errors=[", join(errors.errors, ", ", cell_error_repr), "])");
}

ModuleResult<BatchWithErrors> sheet_to_record_batch_with_errors(
    const reader::Range& range, const std::vector<ColumnInfo>& columns, const RowSelection& rows,
    std::uint64_t row_offset, bool whitespace_as_null) {
    const arrow::Schema schema = sheet_schema(columns);
    const std::uint64_t length = rows.size();
    const ColumnCells cells(range, range_columns(columns), rows);
    BELVO_CHECK(check_conversion_fits(cells, columns, length, whitespace_as_null, false));
    AllNullArrays empty(length);

    CellErrors errors;
    std::vector<std::pair<std::string, arrow::ArrayPtr>> arrays;
    arrays.reserve(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const ColumnInfo& column = columns[j];
        const MisfitSink record = [&](std::uint64_t position, const reader::Cell& cell) {
            errors.errors.push_back({cat("Expected ", dtype_text(column.dtype), " but got '",
                                         cell_debug_text(cell), "'"),
                                     rows.row_at(position), column.index, row_offset});
        };
        auto array = BELVO_TRY(build_typed_column(cells, j, empty, column.dtype, whitespace_as_null,
                                                  cellval::FloatToInt::WholeOnly, record));
        arrays.emplace_back(column.name, std::move(array));
    }
    auto batch = BELVO_TRY(assemble_record_batch(std::move(arrays), schema));
    return BatchWithErrors{std::move(batch), std::move(errors)};
}

}  // namespace belvo
