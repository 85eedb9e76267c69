// Rules on what the writer's model accepts, for every caller that fills it (the Python
// input readers, the editor): sheet names, colour texts and the cell-text limit. Each
// refusal is the writer's error value naming what was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "write/error.hpp"
#include "write/model/style_spec.hpp"

namespace belvo::write {

// 1 to 31 characters, none of [ ] : * ? / \, not starting or ending with an apostrophe.
WriteResult<void> check_sheet_name(std::string_view name);

// The names of one workbook's sheets, unique without regard to case (full Unicode case
// folding, so "Straße" and "STRASSE" are one name).
class SheetNames {
  public:
    // Checks `name` by check_sheet_name and against the names added before, then adds it.
    WriteResult<void> add(std::string_view name);

  private:
    std::set<std::string, std::less<>> folded_;
};

// "RRGGBB" or "AARRGGBB" hex digits, after any number of '#'; or "theme:N".
WriteResult<ColorSpec> parse_color_text(std::string_view text);
// A colour whose numbers a part can hold: a theme colour's tint is finite.
WriteResult<void> check_color(const ColorSpec& color);
// The eight upper-case hex digits AARRGGBB of a colour.
[[nodiscard]] std::string argb_hex_text(std::uint32_t argb);

// Where a text too long for one cell is cut: the bytes of its first 32,767 UTF-16 units (a
// pair the cut would split left out), and how many units it had.
struct TextCut {
    std::size_t keep_bytes;
    std::size_t units;
};
// None for a text within the limit.
[[nodiscard]] std::optional<TextCut> cell_text_cut(std::string_view text);
// The warning given when a text is cut.
[[nodiscard]] std::string cell_text_cut_message(const TextCut& cut);

}  // namespace belvo::write
