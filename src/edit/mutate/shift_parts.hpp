// The pieces of a worksheet shift (sheet_shift.hpp), one per region of the part: the cells
// of <sheetData>, the head before it and the tail after it. Each gives the region's new
// bytes or none when it keeps them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/refshift.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/error.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"
#include "package/structural/cell_metadata.hpp"

namespace belvo::edit {

// The <sheetData> element at [begin, end) of `part` (its start tag through its close)
// rewritten into `out`, a stream over the whole part: the rows and cells of the branches
// readers take (`Branches::Chosen`), or of every branch. Refused as sheet_shift.hpp says.
[[nodiscard]] package::PackageResult<void> shift_sheet_data(
    std::string_view part, std::size_t begin, std::size_t end, std::string_view sheet,
    const AxisEdit& edit, const package::DynamicArrayCells& dynamic_arrays,
    package::Branches branches, package::SpliceStream& out);

// The part with the cells of every branch of an `mc:AlternateContent` readers do not take
// shifted (a <sheetData> of such a branch, and such a branch among the rows or cells of
// `taken`, the <sheetData> readers take), each as a reader taking it reads it; a branch whose
// shift would be refused stays as written. None when no such branch changes.
[[nodiscard]] std::optional<std::string> shift_untaken_branches(
    std::string_view part, const package::SheetDataElement& taken, std::string_view sheet,
    const AxisEdit& edit, const package::DynamicArrayCells& dynamic_arrays);

// The head (every byte before <sheetData>): dimension, column widths, views. `passed`: the
// branches readers pass over in it (read_children.hpp's passed_branches, offsets in `head`),
// each moved on its own as a reader taking it reads it, left as written where that would be
// refused; the passes over the head move what readers read.
[[nodiscard]] std::optional<std::string> shift_sheet_head(
    std::string_view head, const AxisEdit& edit, const std::vector<package::PassedBranch>& passed);

// The tail (every byte after </sheetData>): merges, hyperlinks, filters, validations,
// conditional formats, breaks, extension lists; `passed` as for the head. Only what readers
// read refuses the edit.
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_sheet_tail(
    std::string_view tail, std::string_view sheet, const AxisEdit& edit,
    const std::vector<package::PassedBranch>& passed);

// --- Range moves (move_range.hpp) ----------------------------------------------------------

// The head with its dimension grown to cover the destination (0-based); never shrunk.
[[nodiscard]] std::optional<std::string> move_sheet_head(std::string_view head,
                                                         const CellRange& destination);

// The tail with the merges, hyperlinks, validations, conditional formats and extension-list
// ranges that lie wholly inside the move's source moved (written without '$'); refused when
// a moved merge would overlap one that stays.
[[nodiscard]] package::PackageResult<std::optional<std::string>> move_sheet_tail(
    std::string_view tail, std::string_view sheet, const RangeMove& move);

}  // namespace belvo::edit
