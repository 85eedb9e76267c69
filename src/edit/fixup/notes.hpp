// The notes and drawings of the edited sheet follow their cells: comments (`ref`), their note
// shapes in the legacy drawing (`x:Row`, `x:Column`, and the note box's `x:Anchor`), threaded
// comments, and the cell anchors of the drawing part. A comment whose cell goes goes with its
// note shape and its thread (the first comment and its replies). The passes take a mapping
// of cells so that any edit that moves cells (an insert or delete, a range move) can use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/edit_mapping.hpp"

namespace belvo::edit {

// Each returns the rewritten part, or none when nothing in it changed; none fails: an element
// that cannot be read stays as it is.
std::optional<std::string> fix_up_comments(std::string_view part, const CellMapping& cells);
std::optional<std::string> fix_up_threaded_comments(std::string_view part,
                                                    const CellMapping& cells);
// `boxes`: the edit the note boxes' anchors follow; none leaves them where they are.
std::optional<std::string> fix_up_note_shapes(std::string_view vml, const CellMapping& cells,
                                              const AxisEdit* boxes);

// A drawing marker (0-based row or column and the offset into it) under a row or column
// edit: one at or after an insert moves on; one inside a deleted band goes to the band's
// start, at offset 0; one past the band moves back; one pushed past the grid stops at its
// last row or column, at offset 0.
struct Marker {
    std::uint32_t at = 0;
    std::int64_t offset = 0;

    friend bool operator==(const Marker&, const Marker&) = default;
};
Marker shift_marker(Marker marker, const AxisEdit& edit);

// The `from` and `to` markers of the drawing's two-cell and one-cell anchors. A two-cell
// anchor stretches with its cells; one that moves but does not size (`editAs="oneCell"`)
// moves both markers by its `from`'s distance when the edit is at or before its `from`, and
// stays otherwise; one that does not move (`editAs="absolute"`) and absolute anchors stay.
std::optional<std::string> fix_up_drawing_anchors(std::string_view drawing, const AxisEdit& edit);

}  // namespace belvo::edit
