// The needle's critical factorisation, found once per search from its two greatest suffixes,
// and the two searches built on the scan: the first match from a place, and every match.
#include "calc/functions/text/exact_search.hpp"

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

ExactSearch::ExactSearch(std::string_view needle, std::string_view text)
    : needle_(needle), text_(text) {
    every_place_ = text.size() <= kComparedAtEveryPlace / needle.size();
    if (every_place_) return;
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
    if (compared + split_ != 0) count_reads(compared + split_);
}

std::size_t ExactSearch::find(std::size_t from) const {
    std::size_t at = std::string_view::npos;
    const auto first = [&](std::size_t j) {
        at = j;
        return false;
    };
    scan(from, true, first);
    return at;
}

std::vector<std::size_t> ExactSearch::find_all() const {
    std::vector<std::size_t> at;
    const auto each = [&](std::size_t j) {
        at.push_back(j);
        return true;
    };
    scan(0, true, each);
    return at;
}

}  // namespace belvo::calc::text
