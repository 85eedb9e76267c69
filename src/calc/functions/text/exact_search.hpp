// The exact search of FIND, SUBSTITUTE, TEXTBEFORE and TEXTAFTER: a needle's bytes in a text,
// in time linear in the text whatever the needle. Comparing the needle at each place in turn
// costs |needle| x |text| when the text nearly matches everywhere (a thousand 'a's sought in
// a cell of 'a's), so the search is the two-way algorithm (Crochemore and Perrin): the needle
// is split at a critical position, its right part compared forwards and its left part
// backwards, and a mismatch moves the window on by what the comparisons proved, at most two
// comparisons a byte in all. Where a window fails at its first byte, memchr finds the next
// place that byte occurs: the common search runs at the speed of a byte scan.
//
// Each byte comparison, those that read the needle included, counts as an element read
// (count_reads), so that a search repeated by a million applications is runaway work like
// any other; the scan for the first byte runs at the speed of reading the text and is not
// counted.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace belvo::calc::text {

class ExactSearch {
  public:
    // `needle` must outlive the search and not be empty.
    explicit ExactSearch(std::string_view needle);

    // The first offset at or after `from` where the needle starts in `text`, or npos.
    [[nodiscard]] std::size_t find(std::string_view text, std::size_t from) const;
    // Every offset where the needle starts, overlapping ones included, in order.
    [[nodiscard]] std::vector<std::size_t> find_all(std::string_view text) const;

  private:
    template <class Found>
    void scan(std::string_view text, std::size_t from, Found&& found) const;

    std::string_view needle_;
    std::size_t split_ = 0;   // where the right part starts
    std::size_t period_ = 1;  // how far a match moves the window on
    bool periodic_ = false;   // whether the needle has period_: a match leaves a known prefix
};

}  // namespace belvo::calc::text
