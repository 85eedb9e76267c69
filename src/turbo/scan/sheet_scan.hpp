// The parallel scan of one worksheet's <sheetData>: locate the body, cut it at row tags into
// as many chunks as asked, scan the chunks on the worker pool, and merge them in document
// order into one ChunkScan. Each chunk places its rows either relative to where the chunk
// before it ended (rows without `r` at its start) or by their own numbers, so the merged
// result is the same whatever the cut: one chunk or many give equal columns and records.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "turbo/scan/chunk_scan.hpp"

namespace belvo::turbo {

// The body of <sheetData> (both tags excluded, either prefixed or not); empty for a
// self-closing element, to the end of the part without a close tag. Fails with "missing
// <sheetData> in worksheet" and "unclosed <sheetData".
package::PackageResult<ByteRange> find_sheet_data(std::string_view part);

// Where the body of <sheetData> starts, found as find_sheet_data finds it, and whether the
// element closes itself (its body is then empty); fails as find_sheet_data does.
struct SheetDataStart {
    std::size_t start = 0;
    bool self_closing = false;
    // The element's name as its start tag writes it (`sheetData`, `x:sheetData`), which its
    // close tag repeats; a view into the part.
    std::string_view name = "sheetData";
    std::size_t lt = 0;  // its start tag's '<'
};
package::PackageResult<SheetDataStart> find_sheet_data_start(std::string_view part);

// At most `n` chunks, cut at "<row" tags near equal shares of the body; the first begins at
// the body's start.
std::vector<ChunkRange> cut_chunks(std::string_view part, ByteRange body, std::size_t n);

// The merged scan of the worksheet `part` from the body's `start`, cut into at most `n`
// chunks, and the body find_sheet_data would locate, in one parallel pass: the body is taken
// to end at the last close tag of the part (found from its end, a few bytes back), and each
// chunk looks for another close in its own bytes just ahead of its scan, while they are in
// cache. Only when one is found, or a chunk fails, is the body located first and scanned
// again, so the result and any error are those of find_sheet_data and scan_sheet_body; every
// other part is spared a separate search pass over all its bytes, which on a large sheet
// costs a sixth of the scan. Fails with a format error naming the row for a row number
// beyond 1,048,576 or one that does not read, before anything is sized by it, and with one
// naming the part (`name`) and the tag for a row or cell tag XML refuses.
struct SheetScan {
    ChunkScan cells;
    ByteRange body;
    // Every namespace declaration the scan's walk met binds as writers bind it
    // (package::SheetWalk::names_as_written): for a part whose names are left as written,
    // which reads as its settled text when those around the body bind so too.
    bool names_as_written = true;
};
package::PackageResult<SheetScan> scan_sheet_from(std::string_view part, SheetDataStart start,
                                                  std::size_t n,
                                                  const package::SharedStrings* shared,
                                                  ScanFlags flags, bool date1904 = false,
                                                  std::string_view name = "worksheet");
// The same over a body find_sheet_data has located.
package::PackageResult<SheetScan> scan_sheet_body(std::string_view part, ByteRange body,
                                                  std::size_t n,
                                                  const package::SharedStrings* shared,
                                                  ScanFlags flags, bool date1904 = false,
                                                  std::string_view name = "worksheet");

}  // namespace belvo::turbo
