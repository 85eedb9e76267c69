// Range text outside formulas under a row or column insert or delete: one reference (a cell,
// a range, whole rows or whole columns, '$' kept) or a space-separated list of them, as
// worksheets keep them in `ref`, `sqref`, `topLeftCell` and `activeCell`. What happens to a
// reference that loses rows or columns is the caller's policy; one pushed past the grid is
// cut at its edge, and lost like a deleted one when it lies wholly past it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "edit/refshift.hpp"

namespace belvo::edit {

enum class DeletePolicy : std::uint8_t {
    // Lost when its first row (or column) is deleted; losing only its end shrinks it.
    Strict,
    // Lost only when it lies wholly in the deleted band; otherwise it shrinks.
    Shrink,
    // Never lost: one wholly deleted lands on the row or column before the band (at least
    // the first); one wholly past the grid on its last.
    Collapse,
};

// A span [first, last] of the edit's axis (0-based, first <= last) under a policy: Unchanged,
// Moved (with its new ends) or Deleted; never PastGrid.
SpanShift shift_span_with(std::uint32_t first, std::uint32_t last, const AxisEdit& edit,
                          DeletePolicy policy);

struct RefShift {
    enum class Fate : std::uint8_t { Unchanged, Deleted, Replaced };
    Fate fate = Fate::Unchanged;
    std::string text;  // Replaced: the new reference
};

// One reference; text that is no reference (a sheet prefix, a space, a function) is
// Unchanged. A row edit leaves whole columns, a column edit whole rows, and so a range over
// every row (column) as well. A range written
// backwards stays backwards; letters come out in upper case.
RefShift shift_ref_text(std::string_view text, const AxisEdit& edit, DeletePolicy policy);

// A list of references separated by spaces. None when nothing changed (the caller keeps
// the bytes, spacing included); else the pieces joined by single spaces, deleted ones left
// out when `drop_deleted` (kept as written otherwise): the empty text when every one went.
std::optional<std::string> shift_ref_list(std::string_view list, const AxisEdit& edit,
                                          DeletePolicy policy, bool drop_deleted);

// The destination of a range move (0-based); none when it leaves the grid.
std::optional<CellRange> move_destination(const RangeMove& move);

}  // namespace belvo::edit
