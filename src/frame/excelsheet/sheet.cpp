// Building and reading loaded sheets and tables.
#include "frame/excelsheet/sheet.hpp"

#include "frame/excelsheet/columns.hpp"
#include "base/strcat.hpp"

namespace belvo {

std::uint64_t LoadedRange::width() {
    if (!width_cache) width_cache = range.width();
    return *width_cache;
}

ModuleResult<std::uint64_t> LoadedRange::height() {
    if (height_cache) return *height_cache;
    auto h = window_height(options.skip_rows, offset(), limit);
    if (!h) return h;
    height_cache = *h;
    return *h;
}

std::uint64_t LoadedRange::total_height() {
    if (!total_height_cache) total_height_cache = belvo::total_height(range, header);
    return *total_height_cache;
}

ModuleResult<std::vector<ColumnInfo>> LoadedRange::available_columns() {
    if (available_columns_cache) return *available_columns_cache;
    auto available = BELVO_TRY(build_available_columns(range, options.selected_columns, header));
    auto typed = assign_column_dtypes(available, range, offset(), limit, options.dtypes,
                                      options.dtype_coercion, options.whitespace_as_null);
    if (!typed) return typed;
    available_columns_cache = *typed;
    return std::move(*typed);
}

ModuleResult<RowSelection> LoadedRange::selection() const {
    return select_rows(options.skip_rows, offset(), limit);
}

ModuleResult<arrow::RecordBatch> LoadedRange::to_batch(DtypeWarnings& warnings) const {
    auto rows = BELVO_TRY(selection());
    return sheet_to_record_batch(range, selected_columns, rows, options.whitespace_as_null,
                                 options.dtype_coercion, warnings);
}

ModuleResult<BatchWithErrors> LoadedRange::to_batch_with_errors() const {
    auto rows = BELVO_TRY(selection());
    return sheet_to_record_batch_with_errors(range, selected_columns, rows, offset(),
                                             options.whitespace_as_null);
}

ModuleResult<LoadedRange> build_loaded_range(reader::Range range, HeaderSpec header,
                                             LoadOptions options, SkipCheck skip_check) {
    if (skip_check == SkipCheck::First) {
        BELVO_CHECK(check_skip_count(range, options.skip_rows));
    }
    auto available = BELVO_TRY(build_available_columns(range, options.selected_columns, header));
    auto selected = BELVO_TRY(resolve_selected_columns(options.selected_columns, available));
    if (skip_check == SkipCheck::AfterColumns) {
        BELVO_CHECK(check_skip_count(range, options.skip_rows));
    }
    const Window window = compute_window(range, header, options);
    auto columns = BELVO_TRY(assign_column_dtypes(selected, range, window.offset, window.sample_end,
                                                  options.dtypes, options.dtype_coercion,
                                                  options.whitespace_as_null));
    LoadedRange out;
    out.range = std::move(range);
    out.header = std::move(header);
    out.options = std::move(options);
    out.limit = window.limit;
    out.selected_columns = std::move(columns);
    return out;
}

ModuleResult<arrow::RecordBatch> excel_sheet_to_batch(const ExcelSheet& sheet,
                                                      DtypeWarnings& warnings) {
    return with_context(sheet.data.to_batch(warnings),
                        cat("could not convert sheet ", sheet.name, " to RecordBatch"));
}

ModuleResult<arrow::RecordBatch> excel_table_to_batch(const ExcelTable& table,
                                                      DtypeWarnings& warnings) {
    return with_context(table.data.to_batch(warnings),
                        cat("could not convert table ", table.name, " in sheet ", table.sheet_name,
                            " to RecordBatch"));
}

}  // namespace belvo
