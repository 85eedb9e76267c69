// Reading `content.xml` of an ODS package, in two steps. At open, the outline: every
// table's name, visibility and the byte span of its body, and the defined names; nothing of
// the cells is kept. At a range load, one table's body is walked into a `RangeBuilder`.
//
// Both walks cut a large part into pieces of about `kChunkBytes` and walk them on the worker
// pool, checking that every cut fell where a walk in one piece would stand (between tags for
// the outline, between rows for a table); where one did not, the part is walked whole.
//
// Repeats stay compact: a row or cell repeated without a value only moves the position, so
// the padding producers write to the grid's end (an empty cell repeated 16,384 times across
// 1,048,576 rows) costs one step. Repeats of valued cells are real data and are stored, but
// within a budget that follows the body's size, so a few bytes cannot ask for billions of
// cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/format_reader.hpp"
#include "reader/platform_error.hpp"
#include "reader/range.hpp"

namespace belvo::reader::ods {

struct TableOutline {
    std::string name;
    bool hidden = false;
    // The table's body: from the end of its start tag to the start of its close tag.
    std::size_t body_begin = 0;
    std::size_t body_end = 0;
};

struct ContentOutline {
    std::vector<TableOutline> tables;
    // Named ranges and named expressions in document order, those local to a table included.
    std::vector<DefinedName> names;
};

// Fails (an ODS error) when the part holds no spreadsheet body or its markup is cut off.
PlatformResult<ContentOutline> read_outline(std::string_view content);

// Cells and generated text a table body may expand to: a fixed allowance for repeated
// values, and four bytes per byte of body, more than written cells ever take.
inline constexpr std::uint64_t kRepeatAllowanceBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kBudgetBytesPerBodyByte = 4;

// The size of the pieces. A table body read in pieces gives each the budget of a body of its
// own; the cuts depend on the bytes alone, never on the number of threads, so the same body
// always reads the same.
inline constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxChunks = 256;

// Adds the cells of a table body (`TableOutline`'s span) to `out` at 0-based sheet
// coordinates. Fails on a value beyond the grid, a malformed value, or a body that expands
// beyond its budget; the ODS error names the cell.
PlatformResult<void> read_table(std::string_view body, RangeBuilder& out);

}  // namespace belvo::reader::ods
