// A worksheet's <dimension> grown to cover cells an edit writes: the one widening the cell
// splice and a range move share.
#pragma once

#include <optional>
#include <string_view>

#include "base/grid.hpp"
#include "package/splice.hpp"

namespace belvo::package {

// The edit that widens the `ref` of the first <dimension> in `head` (the bytes before
// <sheetData>) to cover `cover` (0-based, ordered); never shrinks it. None when it already
// covers it, when there is no dimension, or when its `ref` does not read.
[[nodiscard]] std::optional<ByteEdit> widen_dimension(std::string_view head,
                                                      const CellRange& cover);

}  // namespace belvo::package
