// The texts a formula makes hold at most what one cell holds, counted as LEN counts them
// (UTF-16 units); a longer one is #VALUE!. Every join of many pieces (CONCAT, TEXTJOIN, REPT,
// ARRAYTOTEXT, SUBSTITUTE, …) builds its text through one TextJoin, which refuses the first
// piece that would pass the limit: the join stops there, so a join handed a million values
// formats and copies only the few thousand a cell can hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "calc/value.hpp"

namespace belvo::calc {

// Whether a made text of `units` UTF-16 units stays within what one cell holds.
[[nodiscard]] inline bool text_fits_cell(std::size_t units) {
    return units <= kMaxCellChars;
}

// A text made of pieces appended in order. A text's bytes bound its units from above, so the
// pieces whose units their maker does not know are counted only where their bytes would take
// the bound past the limit, and then all at once.
class TextJoin {
  public:
    // Appends `piece`, or refuses it when the text would pass the limit; after a refusal
    // every append is refused and the maker stops.
    bool append(std::string_view piece) {
        if (refused_ || !text_fits_cell(units_ + loose_ + piece.size()))
            return append_counted(piece);
        loose_ += piece.size();
        text_.append(piece);
        return true;
    }
    // The same for a piece whose units its maker knows (a text value keeps them).
    bool append(std::string_view piece, std::size_t units) {
        if (refused_ || !text_fits_cell(units_ + loose_ + units))
            return append_counted(piece, units);
        units_ += units;
        text_.append(piece);
        return true;
    }
    // `piece` `times` times (truncated), refused before anything is copied when the whole
    // would pass the limit.
    bool append_repeated(std::string_view piece, std::size_t units, double times);

    // The text made, or #VALUE! when a piece was refused.
    [[nodiscard]] EvalResult take();

  private:
    // The appends where the bound alone says no: the text so far is counted, then the piece.
    bool append_counted(std::string_view piece);
    bool append_counted(std::string_view piece, std::size_t units);
    // Whether `more` units fit after the text so far, counting it first where the bound
    // alone says no.
    bool fits(std::size_t more);

    std::string text_;
    std::size_t units_ = 0;  // of the pieces counted
    std::size_t loose_ = 0;  // bytes of the pieces not counted, a bound of their units
    bool refused_ = false;
};

}  // namespace belvo::calc
