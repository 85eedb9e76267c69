// Population count over validity bitmaps.
#include "arrow/bits.hpp"

#include <bit>
#include <cstring>

namespace belvo::arrow::bits {

std::int64_t count_set(const std::uint8_t* map, std::int64_t bit_count) {
    std::int64_t count = 0;
    std::int64_t whole_bytes = bit_count / 8;
    std::int64_t i = 0;
    for (; i + 8 <= whole_bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, map + i, 8);
        count += std::popcount(word);
    }
    for (; i < whole_bytes; ++i)
        count += std::popcount(static_cast<unsigned>(map[i]));
    for (std::int64_t b = whole_bytes * 8; b < bit_count; ++b)
        count += get(map, b);
    return count;
}

}  // namespace belvo::arrow::bits
