// An index of the values of one area for the equality searches that many formulas repeat over
// the same cells (the criteria of the conditional aggregations, exact lookups). A context
// whose cells stay still while formulas read them builds it once and every search shares it;
// a search asks it only which positions may match and tests those itself, so an index never
// decides a result the direct walk would not give.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "calc/value.hpp"

namespace belvo::calc {

// The hashes the index sorts by, for other groupings of values: a 64-bit mix in which every
// input bit reaches every output bit, and a text's hash equal for texts equal without regard
// to ASCII case.
std::uint64_t hash_mix(std::uint64_t x);
std::uint64_t folded_text_hash(std::string_view text);

class ValueIndex {
  public:
    // The area's array (its values in reading order, row-major), held for the index's life.
    explicit ValueIndex(Value array);

    std::size_t size() const { return size_; }
    // The first position holding an Error value; size() when none.
    std::size_t first_error() const { return first_error_; }

    // Calls visit(position) in ascending order for every position whose value may equal
    // `key` in the engine's equality searches: a number the same number (a blank too when it
    // is 0), a boolean the same boolean (a blank too when FALSE), a text the same text
    // ignoring ASCII case (a blank too when empty). It is a superset: the caller tests every
    // position with its own rule. visit returns false to stop. False, with nothing visited,
    // when the index cannot answer for the key: an Empty, Error, Array or NaN key, or an
    // area holding a NaN (which compares equal to every number).
    template <class F>
    bool visit_candidates(const Value& key, F&& visit) const {
        Run runs[2];
        if (!runs_for(key, runs)) return false;
        std::size_t i = runs[0].first, j = runs[1].first;
        while (i < runs[0].last || j < runs[1].last) {
            const bool left =
                j >= runs[1].last || (i < runs[0].last && positions_[i] < positions_[j]);
            const std::uint32_t p = left ? positions_[i++] : positions_[j++];
            if (!visit(std::size_t{p})) break;
        }
        return true;
    }

  private:
    struct Run {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    bool runs_for(const Value& key, Run (&runs)[2]) const;
    Run run_of(std::uint64_t hash) const;
    void build() const;

    std::size_t size_ = 0;
    std::size_t first_error_ = 0;
    bool has_nan_ = false;
    Value array_;
    // Built on the first search: (hash, position) sorted, the two halves apart. Not
    // std::call_once: an exception (out of memory) leaving it through pthread_once ends the
    // process; a failed build leaves the index unbuilt for the next search to try.
    mutable std::atomic<bool> built_{false};
    mutable std::mutex build_mutex_;
    mutable std::vector<std::uint64_t> hashes_;
    mutable std::vector<std::uint32_t> positions_;
};

}  // namespace belvo::calc
