// Rules on the texts a caller gives as cell values.
#pragma once

#include <string_view>

#include "base/cell_error.hpp"
#include "write/error.hpp"

namespace belvo::write {

// The error a cell text names, byte for byte, when a workbook cell can hold it; any other
// text (an error only the formula engine produces, a lower-case spelling) fails, naming it.
[[nodiscard]] WriteResult<CellErrorKind> cell_error_input(std::string_view text);

}  // namespace belvo::write
