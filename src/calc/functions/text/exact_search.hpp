// The exact search of FIND, SUBSTITUTE, TEXTBEFORE and TEXTAFTER: a needle's bytes in a text,
// in time linear in the text whatever the needle. Comparing the needle at each place in turn
// costs |needle| x |text| when the text nearly matches everywhere (a thousand 'a's sought in
// a cell of 'a's), so past a small product of the two the search is the two-way algorithm
// (Crochemore and Perrin): the needle is split at a critical position, its right part
// compared forwards and its left part backwards, and a mismatch moves the window on by what
// the comparisons proved, at most two comparisons a byte in all. Where a window fails at the
// right part's first byte, memchr finds the next place that byte occurs, so the common search
// runs at the speed of a byte scan.
//
// Each byte comparison of the two-way search, those that read the needle included, counts as
// an element read (count_reads), so that a search repeated by a million applications is
// runaway work like any other; the scan for the first byte runs at the speed of reading the
// text and is not counted, nor is the small work of comparing at every place of a short text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "calc/meters.hpp"

namespace belvo::calc::text {

class ExactSearch {
  public:
    // A search for `needle` (not empty) in `text`; both must outlive it.
    ExactSearch(std::string_view needle, std::string_view text);

    // The first offset at or after `from` where the needle starts, or npos.
    [[nodiscard]] std::size_t find(std::size_t from) const;
    // Every offset where the needle starts, overlapping ones included, in order.
    [[nodiscard]] std::vector<std::size_t> find_all() const;
    // Hands `found` each offset where the needle starts, in order, while it returns true; each
    // after the needle found before it.
    template <class Found>
    void each_apart(Found&& found) const {
        scan(0, false, found);
    }

    // Texts and needles whose every place costs at most this many comparisons in all are
    // searched by comparing at every place: reading the needle would cost more than it saves.
    static constexpr std::size_t kComparedAtEveryPlace = 1024;

  private:
    template <class Found>
    void scan(std::size_t from, bool overlapping, Found& found) const;

    std::string_view needle_;
    std::string_view text_;
    bool every_place_ = false;
    std::size_t split_ = 0;   // where the right part starts
    std::size_t period_ = 1;  // how far a match moves the window on
    bool periodic_ = false;   // whether the needle has period_: a match leaves a known prefix
};

template <class Found>
void ExactSearch::scan(std::size_t from, bool overlapping, Found& found) const {
    const std::size_t m = needle_.size();
    if (from > text_.size() || m > text_.size() - from) return;
    if (every_place_) {
        for (std::size_t at = text_.find(needle_, from); at != std::string_view::npos;
             at = text_.find(needle_, at + (overlapping ? 1 : m)))
            if (!found(at)) return;
        return;
    }
    const std::size_t last = text_.size() - m;  // the last place a match may start
    const char* y = text_.data();
    const char* x = needle_.data();
    std::uint64_t compared = 0;
    std::size_t known = 0;  // bytes at the window's start known to match (periodic needles)
    for (std::size_t j = from; j <= last;) {
        if (known == 0 && y[j + split_] != x[split_]) {
            // Each window before the next place the right part's first byte is seen fails
            // at that byte and moves on by one.
            const void* hit = std::memchr(y + j + split_, x[split_], last - j + 1);
            if (!hit) break;
            j = static_cast<std::size_t>(static_cast<const char*>(hit) - y) - split_;
        }
        std::size_t i = std::max(split_, known);
        const std::size_t right_from = i;
        while (i < m && x[i] == y[j + i])
            ++i;
        compared += i - right_from + (i < m ? 1 : 0);
        if (i < m) {
            j += i - split_ + 1;
            known = 0;
            continue;
        }
        std::size_t k = split_;
        while (k > known && x[k - 1] == y[j + k - 1])
            --k;
        compared += split_ - k + (k > known ? 1 : 0);
        if (k <= known && !found(j)) break;
        if (k <= known && !overlapping) {
            j += m;
            known = 0;
            continue;
        }
        j += period_;
        known = periodic_ ? m - period_ : 0;
    }
    if (compared != 0) count_reads(compared);
}

}  // namespace belvo::calc::text
