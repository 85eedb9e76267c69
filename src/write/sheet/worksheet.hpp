// One worksheet part and what hangs off it. The element order, the dimension, the panes and
// the relationships part are fixed here; the satellites of a sheet (drawings, comments,
// tables, pivots) add their parts and relationships through `SheetRenderOutput`.
//
// One emitter produces the text for every road: `render_worksheet` keeps it in a buffer,
// `render_worksheet_part` and `stream_worksheet` hand the buffer at row boundaries to a part
// being compressed or to the open archive entry, so every road writes the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/grid.hpp"
#include "package/zip_stream_writer.hpp"
#include "package/zip_writer.hpp"
#include "write/error.hpp"
#include "write/model/workbook_spec.hpp"
#include "write/sheet/sheet_data.hpp"
#include "write/sheet/sheet_parts.hpp"
#include "write/structural/shared_strings.hpp"

namespace belvo::write {

struct MediaRegistry;

// The declaration, a line feed and the worksheet start tag (with xmlns:r when asked).
void write_worksheet_root(std::string& out, bool declare_relationships_ns);

// The relationships part of a worksheet.
[[nodiscard]] std::string write_sheet_relationships_xml(
    std::span<const SheetRelationship> relationships);

// Fills `buffer` with the worksheet part and `output` with the rest. Images are looked up in
// `media`, or, without one, interned into a registry of the sheet's own (no media parts). Rows must be
// ascending and unique, cells ascending and unique within a row (`sheet_rows_normalized`).
void render_worksheet(SheetRenderOutput& output, const SheetSpec& sheet,
                      const RowWriteOptions& options, SharedStringTable& table,
                      SheetPartCounters& counters, WriteFeatures features, std::string& buffer,
    const MediaRegistry* media = nullptr);

// The same text compressed as it is produced, so that a large sheet is never held whole; the
// in-memory writer's road for a workbook of one sheet.
void render_worksheet_part(SheetRenderOutput& output, package::ZipPartBuilder& part,
                           const SheetSpec& sheet, const RowWriteOptions& options,
                           SharedStringTable& table, SheetPartCounters& counters,
                           WriteFeatures features, std::string& buffer,
    const MediaRegistry* media = nullptr);

// The same text into a new deflated entry `entry_name` of `zip`; interns shared strings as
// it goes (a sheet rendered in blocks, just before its rows). Stops at the first failing
// entry operation.
[[nodiscard]] WriteResult<void> stream_worksheet(
    SheetRenderOutput& output, package::StreamingZipWriter& zip, std::string_view entry_name,
    const SheetSpec& sheet, const RowWriteOptions& options, SharedStringTable& table,
    SheetPartCounters& counters, WriteFeatures features, std::string& buffer,
    const MediaRegistry* media = nullptr);

// The worksheet of a grid input, compressed as it is produced.
void render_grid_part(package::ZipPartBuilder& part, const GridSpec& grid, std::string& buffer);
// The same into the entry the caller has opened.
[[nodiscard]] WriteResult<void> render_minimal_worksheet(package::StreamingZipWriter& zip,
                                                         const GridSpec& grid, std::string& buffer);

// Whether rows are strictly ascending by number and each row's cells strictly ascending
// by column.
[[nodiscard]] bool sheet_rows_normalized(const SheetSpec& sheet);
// Sorts rows and cells and merges duplicates: rows of one number become one row, a later
// record winning per column and per row attribute it sets.
void normalize_sheet_rows(SheetSpec& sheet);

}  // namespace belvo::write
