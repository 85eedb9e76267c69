// The error texts a caller may give as cell values.
#include "write/model/cell_literals.hpp"

#include "base/strcat.hpp"

namespace belvo::write {

WriteResult<CellErrorKind> cell_error_input(std::string_view text) {
    const auto kind = parse_cell_error_literal(text);
    if (kind && cell_error_info(*kind).stored) return *kind;
    return std::unexpected(
        WriteError::format(cat("\"", text, "\" is no error value a cell can hold")));
}

}  // namespace belvo::write
