// The two grid blocks of a worksheet: the column definitions and the rows of sheetData.
// Both worksheet writers (buffered and streaming) and the editor's save produce them here,
// so every road writes a cell with the same text.
#pragma once

#include <span>
#include <string>

#include "write/model/sheet_spec.hpp"
#include "write/structural/shared_strings.hpp"

namespace belvo::write {

// How the whole-workbook writers write the cells of a row.
struct RowWriteOptions {
    bool shared_strings = false;     // text cells refer to the shared-string table
    bool emit_cached_values = true;  // formulas carry their cached values
    bool lookup_only = false;        // the table is complete and shared between threads
    bool date1904 = false;           // date serials are written in the 1904 system
    std::uint32_t dynamic_array_cm = 1;  // the `cm` of a dynamic-array formula
};

// Nothing for no column definitions.
void write_cols_xml(std::string& out, std::span<const package::ColumnDimension> col_dims);

// One row element with its cells, or nothing for a row with no cells, height, style or
// hidden flag. `table` is only read when `options.lookup_only`.
void write_row_xml(std::string& out, const RowSpec& row, const RowWriteOptions& options,
                   SharedStringTable& table);

}  // namespace belvo::write
