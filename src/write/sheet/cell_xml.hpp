// The text of one cell element for every kind of cell value, and the inline rich-text body.
// The editor splices single cells with `write_cell_xml`; the whole-workbook writers write
// their rows through `write_row_xml` (sheet_data.hpp), which shares the grammar below.
//
// No part holds a NaN or an infinity as a number: a NaN value is written as an empty cell
// and an infinite one as the error cell #NUM!, on both roads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "write/model/cell_input.hpp"

namespace belvo::write {

// Appends one complete cell element (row and col 1-based); `style`, when given, is the s
// attribute verbatim. An Empty value is always written. `dynamic_array_cm` is the `cm` of a
// dynamic-array formula: the cell metadata block of the part that marks one.
void write_cell_xml(std::string& out, std::uint32_t row, std::uint32_t col, const CellInput& value,
                    std::optional<std::string_view> style, bool date1904 = false,
                    std::uint32_t dynamic_array_cm = 1);

// Appends `<is>` with one `<r>` per run.
void write_rich_text_runs(std::span<const RichRun> runs, std::string& out);

// The pieces both cell writers are made of.
struct CellTextOptions {
    bool emit_cached_values = true;
    bool cut_cached_text = false;  // the row writer cuts a cached text to the cell limit
    bool date1904 = false;
    // The cell metadata block a dynamic-array formula's `cm` names: the writers' own part
    // holds one block, an edited workbook's may hold others before it.
    std::uint32_t dynamic_array_cm = 1;
};
// `<c r="B3"`.
void write_cell_start(std::string& out, std::uint32_t row, std::uint32_t col);
// Everything after the start tag's r and s attributes, through the end of the element.
void write_cell_rest(std::string& out, const CellInput& value, const CellTextOptions& options);
// Whether the value writes as an empty cell (Empty, or a NaN number or date).
[[nodiscard]] bool cell_writes_empty(const CellInput& value);

}  // namespace belvo::write
