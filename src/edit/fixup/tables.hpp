// A table part under a row or column insert or delete. A table on the edited sheet keeps its
// columns in step with its range: columns inserted inside it get `tableColumn`s of their own
// ("Column{k}", ids above the largest), deleted columns lose theirs, the filter's column
// numbers follow, a deleted column's filter and sort conditions go; its `ref`, its filter's
// and its sort state's move as one range, and a totals row the edit deletes is given up. A
// table on any sheet has its column and totals formulas shifted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/fixup/stored_formula.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// A cell of the edited sheet, 0-based, placed as the sheet reads after the edit, and the text
// it must hold.
struct HeaderCell {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::string text;

    friend bool operator==(const HeaderCell&, const HeaderCell&) = default;
};

struct TableFixup {
    std::optional<std::string> part;  // none when nothing changed
    std::vector<HeaderCell> header_cells;
};

// `place.sheet` is the sheet the table lies on; `table_part` its part's name, for refusals.
// Refused (naming the part) when the edit would delete the table's header row or every
// column of it, leave it without a data row, push it past the grid, or change the columns
// of a table whose column list does not match its range; and for a column formula that
// cannot be read.
[[nodiscard]] package::PackageResult<TableFixup> fix_up_table(std::string_view table,
                                                              std::string_view table_part,
                                                              const FormulaPlace& place);

}  // namespace belvo::edit
