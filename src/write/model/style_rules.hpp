// Rules on the styles and dimensions a caller gives the writer: enumerated texts must be the
// format's own (a wrong one would make the application repair the file), numbers inside
// their ranges, rows and columns inside the grid. Each refusal names the key and the value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "write/model/grid_rules.hpp"
#include "write/model/input_rules.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::write {

[[nodiscard]] WriteResult<void> check_font(const FontSpec& font);
[[nodiscard]] WriteResult<void> check_fill(const FillSpec& fill);
[[nodiscard]] WriteResult<void> check_border(const BorderSpec& border);
[[nodiscard]] WriteResult<void> check_alignment(const AlignmentSpec& alignment);
[[nodiscard]] WriteResult<void> check_style(const StyleSpec& style);
// The font of one run of rich text, by the rules of a cell font.
[[nodiscard]] WriteResult<void> check_run_font(const RunFont& font);
// Checks a differential style and moves the colour of a solid fill given as its foreground
// to its background, where the application reads a differential fill's colour.
[[nodiscard]] WriteResult<void> settle_dxf(DxfSpec& dxf);

// A finite number; `what` names the key in the refusal.
[[nodiscard]] WriteResult<void> check_finite(std::string_view what, double value);

// A row's height in points, 0 to 409.
[[nodiscard]] WriteResult<void> check_row_height(double height);

// Checks every column range (1-based, min <= max, inside the grid, finite width), sorts them
// by their first column (moving the styles' indexes along) and refuses two that overlap.
[[nodiscard]] WriteResult<void> settle_col_dims(SheetSpec& sheet);

}  // namespace belvo::write
