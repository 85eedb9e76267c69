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

// A text made of pieces appended in order. A text's bytes bound its units from above, so a
// piece whose units are not known is counted only where its bytes would take the bound past
// the limit; the text so far is then counted once, and the bound is exact from there on.
class TextJoin {
  public:
    // Appends `piece`, or refuses it when the text would pass the limit; after a refusal
    // every append is refused and the maker stops.
    bool append(std::string_view piece);
    // The same for a piece whose units its maker knows (a text value keeps them).
    bool append(std::string_view piece, std::size_t units);
    // `piece` `times` times (truncated), refused before anything is copied when the whole
    // would pass the limit.
    bool append_repeated(std::string_view piece, std::size_t units, double times);

    // The text made, or #VALUE! when a piece was refused.
    [[nodiscard]] EvalResult take();

  private:
    // Whether `more` units fit after the text so far, counting it first where the bound
    // alone says no.
    bool fits(std::size_t more);

    std::string text_;
    std::size_t units_ = 0;  // the text's units, or an upper bound of them while !exact_
    bool exact_ = true;
    bool refused_ = false;
};

}  // namespace belvo::calc
