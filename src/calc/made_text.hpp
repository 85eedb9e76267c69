// The texts a formula makes hold at most what one cell holds, counted as LEN counts them
// (UTF-16 units); a longer one is #VALUE!. Every join of many pieces (CONCAT, TEXTJOIN, REPT,
// ARRAYTOTEXT, SUBSTITUTE, …) builds its text through one TextJoin, which refuses the first
// piece that would pass the limit: the join stops there, so a join handed a million values
// formats and copies only the few thousand a cell can hold.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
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
// the bound past the limit, and then all at once. The appends that fit (a join of thousands of
// pieces inside a lambda makes nearly all of them) take one test and a copy.
class TextJoin {
  public:
    TextJoin() = default;
    TextJoin(const TextJoin&) = delete;
    TextJoin& operator=(const TextJoin&) = delete;

    // Appends `piece`, or refuses it when the text would pass the limit; after a refusal
    // every append is refused and the maker stops.
    bool append(std::string_view piece) {
        if (!text_fits_cell(units_ + loose_ + piece.size())) return append_counted(piece);
        loose_ += piece.size();
        put(piece);
        return true;
    }
    // The same for a piece whose units its maker knows (a text value keeps them).
    bool append(std::string_view piece, std::size_t units) {
        if (!text_fits_cell(units_ + loose_ + units)) return append_counted(piece, units);
        units_ += units;
        put(piece);
        return true;
    }
    // `piece` `times` times (truncated), refused before anything is copied when the whole
    // would pass the limit.
    bool append_repeated(std::string_view piece, std::size_t units, double times);

    // The text made, or #VALUE! when a piece was refused.
    [[nodiscard]] EvalResult take();

  private:
    // Past any count of a text within the limit, so that after a refusal no append fits.
    static constexpr std::size_t kRefused = std::size_t{1} << 62;

    bool refused() const { return units_ == kRefused; }
    // The appends where the bound alone says no: the text so far is counted, then the piece.
    bool append_counted(std::string_view piece);
    bool append_counted(std::string_view piece, std::size_t units);
    // Whether `more` units fit after the text so far, counting it first where the bound
    // alone says no.
    bool fits(std::size_t more);
    void put(std::string_view piece) {
        const std::size_t n = piece.size();
        if (n > capacity_ - size_) grow(n);
        char* to = bytes_.get() + size_;
        size_ += n;
        if (n > 16) {
            std::memcpy(to, piece.data(), n);
            return;
        }
        // Most pieces are short (a delimiter, a word, a number): copied without a call, by
        // two overlapping words of the widest size within the piece.
        const char* from = piece.data();
        if (n >= 8) {
            copy_word<8>(to, from);
            copy_word<8>(to + n - 8, from + n - 8);
        } else if (n >= 4) {
            copy_word<4>(to, from);
            copy_word<4>(to + n - 4, from + n - 4);
        } else if (n != 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    template <std::size_t N>
    static void copy_word(char* to, const char* from) {
        char word[N];
        std::memcpy(word, from, N);
        std::memcpy(to, word, N);
    }
    // Room for `more` bytes after the text so far, at least twice what it had.
    void grow(std::size_t more);

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t units_ = 0;  // of the pieces counted; kRefused after a refusal
    std::size_t loose_ = 0;  // bytes of the pieces not counted, a bound of their units
};

}  // namespace belvo::calc
