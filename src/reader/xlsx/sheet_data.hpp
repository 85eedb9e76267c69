// The cells of an XLSX worksheet part, read in forward passes over `<sheetData>` without
// building any tree: a byte search for the next '<', the tag name, a quote-aware attribute
// walk, and for each cell its `<v>` text or `<is>` runs. Cells without a value (style-only
// `<c/>`) hold nothing and are not kept. Large sheets are read in row chunks in parallel,
// with exactly the result of one serial pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "package/part_text.hpp"
#include "reader/number_formats.hpp"
#include "reader/platform_error.hpp"
#include "reader/range.hpp"

namespace belvo::package {
struct SharedStrings;
}

namespace belvo::reader::xlsx {

struct SheetDataOptions {
    const package::SharedStrings* shared_strings = nullptr;  // required for `t="s"` cells
    // Shared-string cells become `SharedText` (by reference) instead of copies.
    bool shared_by_reference = false;
    // Indexed by a cell's `s`; a style past the end is a number format.
    const std::vector<NumberFormatClass>* format_classes = nullptr;
    bool date1904 = false;
    // Only cells inside this area (ordered) are kept.
    std::optional<CellRange> keep;
    // How a large `<sheetData>` is cut for the parallel scan: into chunks of at least
    // `min_chunk_bytes`, and at most `max_chunks` of them (0: as many as keep the worker
    // pool busy; 1: one serial scan). The cells read are the same whatever the cut. A 4 MiB
    // chunk scans in some 8 ms, thousands of times what handing it to a thread costs.
    std::size_t min_chunk_bytes = std::size_t{4} << 20;
    std::size_t max_chunks = 0;
    // The part's name, for the refusal of a tag XML refuses.
    std::string_view part = "worksheet";
};

// The valued cells of the worksheet, scanned but not yet added anywhere: builders made with
// `like.part()`, in document order (one for a serial scan, one per chunk of a parallel one),
// which `RangeBuilder::append` joins. They hold no view into `worksheet`, so its bytes may go
// before the join. Fails (an XLSX error naming the offending text and cell) on a row beyond
// 1,048,576, a column beyond XFD, a malformed cell reference, a number, boolean or
// shared-string index that does not read, an unknown cell type, a part cut off inside a tag,
// or a row or cell tag XML refuses; a failure is the first one in document order. Text reads as
// valid UTF-8: a part with ill-formed bytes is repaired whole (each maximal ill-formed subpart as
// U+FFFD) first. `worksheet` is the part's text with its names settled (package/part_text.hpp).
PlatformResult<std::vector<RangeBuilder>> scan_sheet_data(std::string_view worksheet,
                                                          const SheetDataOptions& options,
                                                          const RangeBuilder& like);

// The same of the part's text with its names left as written, and that text settled: the scan's
// walk looks at the declarations on the tags it reads, those before the body are searched first
// (they say which <sheetData> readers take), and the part is read again respelled when one binds
// otherwise, so the cells are those of its settled text.
package::SettledRead<PlatformResult<std::vector<RangeBuilder>>> scan_sheet_data(
    package::NamesLeftText worksheet, const SheetDataOptions& options, const RangeBuilder& like);

// `scan_sheet_data` of settled text with the cells appended to `out`.
PlatformResult<void> read_sheet_data(std::string_view worksheet, const SheetDataOptions& options,
                                     RangeBuilder& out);

// The bytes from the end of `<sheetData>`'s cells on (its close tag, or past it when it
// closes itself), where a worksheet lists its table parts; the whole part when it has no
// `<sheetData>` or leaves it open.
std::string_view after_sheet_data(std::string_view worksheet);

}  // namespace belvo::reader::xlsx
