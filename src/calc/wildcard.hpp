// Wildcard patterns, as the criteria, the exact lookups and SEARCH read them: '*' any run, '?'
// one UTF-16 unit, '~' makes the next pattern character literal only where the text holds no
// '~' itself, and ASCII letters match without regard to case. Positions are UTF-16 units, as
// every text position is.
//
// A pattern is read into its units once, for every text it is matched against. A text that is
// all ASCII is walked over its bytes, a unit a byte; any other is read as its units first. The
// walk is single-star backtracking: a mismatch lets the last star absorb one more unit, so one
// walk takes at most |pattern| x |text| steps, and so does a search for the first place a
// match starts, which walks again from a later place only past a mismatch before any star.
// Each step, and each unit a text is read as,
// counts as an element read (count_reads), so that a search over a long text repeated by a
// million applications is runaway work like any other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::calc {

class WildcardPattern {
  public:
    explicit WildcardPattern(std::string_view pattern);

    // Whether the pattern matches all of `text`.
    [[nodiscard]] bool matches(std::string_view text) const;

    // The first position, at or after `start` (no further than the text's end), where the
    // pattern matches a prefix of the rest of `text`; none when there is none. `units`: the
    // text's UTF-16 units, as many as its bytes when it is all ASCII.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view text, std::size_t units,
                                                  std::size_t start) const;

  private:
    std::u16string units_;
    std::size_t head_ = 0;  // the units before the first '*', all of them when there is none
    bool tilde_ = false;    // whether a '~' is among them
};

}  // namespace belvo::calc
