// Finding an error kind by its literal in any letter case.
#include "base/cell_error.hpp"

#include "base/text.hpp"

namespace belvo {

std::optional<CellErrorKind> parse_cell_error_literal_ignoring_case(std::string_view text) {
    for (const CellErrorInfo& e : kCellErrors)
        if (equals_ignoring_ascii_case(e.literal, text)) return e.kind;
    return std::nullopt;
}

}  // namespace belvo
