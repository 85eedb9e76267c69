#include "calc/functions/text/exact_search.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "calc/meters.hpp"

namespace belvo::calc::text {

namespace {

struct MaximalSuffix {
    std::size_t start;
    std::size_t period;
};

// The lexicographically greatest suffix of `x` under the byte order, or under its reverse,
// and that suffix's period: one pass, comparing each candidate with the best so far.
template <bool Reversed>
MaximalSuffix maximal_suffix(std::string_view x, std::uint64_t& compared) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(x[i]); };
    std::size_t best = 0;  // start of the greatest suffix so far
    std::size_t next = 1;  // start of the candidate
    std::size_t k = 0;     // bytes of the candidate matched against the best
    std::size_t period = 1;
    for (; next + k < x.size(); ++compared) {
        const unsigned char a = at(next + k);
        const unsigned char b = at(best + k);
        if (a == b) {
            if (++k == period) {
                next += period;
                k = 0;
            }
        } else if (Reversed ? a > b : a < b) {
            next += k + 1;
            k = 0;
            period = next - best;
        } else {
            best = next++;
            k = 0;
            period = 1;
        }
    }
    return {best, period};
}

}  // namespace

ExactSearch::ExactSearch(std::string_view needle) : needle_(needle) {
    std::uint64_t compared = 0;
    const MaximalSuffix a = maximal_suffix<false>(needle, compared);
    const MaximalSuffix b = maximal_suffix<true>(needle, compared);
    // The later of the two greatest suffixes starts at a critical position of the needle.
    const MaximalSuffix& critical = a.start > b.start ? a : b;
    split_ = critical.start;
    period_ = critical.period;
    periodic_ = std::memcmp(needle.data(), needle.data() + period_, split_) == 0;
    // Without the period, no two matches are nearer than the longer part.
    if (!periodic_) period_ = std::max(split_, needle.size() - split_) + 1;
    count_reads(compared + split_);
}

template <class Found>
void ExactSearch::scan(std::string_view text, std::size_t from, Found&& found) const {
    const std::size_t m = needle_.size();
    if (from > text.size() || m > text.size() - from) return;
    const std::size_t last = text.size() - m;  // the last place a match may start
    const char* y = text.data();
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
        j += period_;
        known = periodic_ ? m - period_ : 0;
    }
    count_reads(compared);
}

std::size_t ExactSearch::find(std::string_view text, std::size_t from) const {
    std::size_t at = std::string_view::npos;
    scan(text, from, [&](std::size_t j) {
        at = j;
        return false;
    });
    return at;
}

std::vector<std::size_t> ExactSearch::find_all(std::string_view text) const {
    std::vector<std::size_t> at;
    scan(text, 0, [&](std::size_t j) {
        at.push_back(j);
        return true;
    });
    return at;
}

}  // namespace belvo::calc::text
