// The one mapping every fix-up reads an edit through, whether it is a row or column insert
// or delete or a range move: where a cell of the edited sheet goes, where a range text lands
// under a span policy of range_text.hpp, and the refusal that names the edit.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/grid.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/range_text.hpp"
#include "edit/refshift.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// Where the edit sends a cell of the edited sheet (0-based).
using CellMapping = std::function<CellShift(CellCoord)>;

// The mapping of a row or column insert or delete.
CellMapping axis_mapping(const AxisEdit& edit);

// Where a move sends a cell of the edited sheet: a source cell to its destination, a cell the
// destination overwrites nowhere, every other cell nowhere different. The move's destination
// must lie inside the grid.
CellMapping move_mapping(const RangeMove& move);

class EditMapping {
  public:
    explicit EditMapping(const AxisEdit& edit);
    // `destination` is the move's, inside the grid.
    EditMapping(const RangeMove& move, const CellRange& destination);

    // The insert or delete; null for a move.
    const AxisEdit* axis() const { return axis_ ? &*axis_ : nullptr; }
    // The move and its destination; null for an insert or delete.
    const RangeMove* move() const { return move_ ? &*move_ : nullptr; }
    const CellRange& destination() const { return destination_; }

    // Whether formula text follows the edit: an insert or delete moves the references to
    // the rows or columns it moves; after a move formulas keep naming the cells they named.
    bool moves_references() const { return axis_.has_value(); }

    const CellMapping& cells() const { return cells_; }

    // A range text (`ref`) under the edit: an insert or delete under `policy`; a move carries
    // a range lying wholly inside its source (written without '$') and leaves the rest.
    RefShift range_text(std::string_view text, DeletePolicy policy) const;

    // "cannot {op} in sheet '{sheet}': refused because it would corrupt {what} — {why}".
    package::PackageError refusal(std::string_view sheet, std::string_view what,
                                  std::string_view why) const;

  private:
    std::optional<AxisEdit> axis_;
    std::optional<RangeMove> move_;
    CellRange destination_;
    CellMapping cells_;
};

}  // namespace belvo::edit
