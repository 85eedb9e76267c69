// One row chunk of a worksheet's <sheetData>, scanned on its own by a pool task. A chunk
// cannot know where the chunk before it ended, so its rows are kept in segments: a leading
// segment of rows without `r` is relative (its rows follow the previous chunk's last data
// row), and every later segment is placed by row numbers. A new segment also starts when a
// row number falls below the current segment's first row, so a dense segment never pads
// backwards. The merge (sheet_scan.cpp) writes segments by position in document order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/scan/sheet_xml.hpp"
#include "turbo/scan/chunk_scan.hpp"

namespace belvo::package {
struct SharedStrings;
}

namespace belvo::turbo {

struct RowSegment {
    bool relative = false;
    // Data-row index of local row 0 (relative: counted from the previous chunk's end).
    std::uint64_t base = 0;
    std::uint64_t row_count = 0;  // largest local row + 1
    std::vector<ScanColumn> columns;
    std::vector<std::vector<std::uint32_t>> style_columns;
    // The records of this segment are [begin, end) of the chunk's lists.
    std::size_t formulas_end = 0, masters_end = 0, errors_end = 0;
};

struct RowChunk {
    std::vector<std::string> header;
    bool had_header = false;
    std::uint64_t column_count = 0;
    // The texts of the cells but shared-string ones, which hold their table index (and set
    // `has_shared`) instead.
    StringPool strings;
    bool has_shared = false;
    FormulaSet formulas;  // rows: local to their segment while relative, else absolute
    // Cells of the header row that offer to be their group's master, ahead of every other.
    std::vector<SharedMaster> header_masters;
    std::vector<ErrorCell> errors;
    std::vector<RowDimension> row_attributes;
    std::vector<RowSegment> segments;
    // The scan never stopped a search at the chunk's end and, for the first chunk, met the
    // header row: a serial scan would reach the next chunk's start in the same state. A
    // chunk that is not clean is scanned again together with the next one.
    bool clean = true;
    // Under ScanContext::watch_close: a close tag of <sheetData> starts inside the chunk.
    bool close_inside = false;
    // The walk met a close tag of <sheetData>, in whatever spelling it reads one: the body
    // ends there, and nothing after it is the body's.
    bool closed = false;
    // Every namespace declaration the walk met binds as writers bind it
    // (SheetWalk::names_as_written).
    bool names_as_written = true;
    // The walk stopped at a row or cell tag XML refuses.
    std::optional<package::MalformedTag> malformed;
    // Document-order last data row: its segment and local row.
    bool has_data = false;
    std::size_t last_segment = 0;
    std::uint64_t last_local = 0;
};

struct ScanContext {
    std::string_view part;
    const package::SharedStrings* shared = nullptr;
    ScanFlags flags;
    bool date1904 = false;
    // The body's end is a guess (the part's last close tag): look for a close tag that
    // starts inside the chunk.
    bool watch_close = false;
    // The part's name, for the refusal of a tag XML refuses.
    std::string_view name = "worksheet";
    // The name <sheetData>'s start tag is written with, which its close tag repeats.
    std::string_view sheet_data = "sheetData";
};

// Fails only on a row number that does not read or lies beyond 1,048,576.
package::PackageResult<RowChunk> scan_row_chunk(const ScanContext& context, ChunkRange range);

}  // namespace belvo::turbo
