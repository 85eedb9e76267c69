// Bitmaps as Arrow lays them out: bit i of the map is bit (i % 8) of byte i / 8, least
// significant first. Used for validity maps and boolean values.
#pragma once

#include <cstdint>

namespace belvo::arrow::bits {

inline std::int64_t bytes_for(std::int64_t bit_count) {
    return (bit_count + 7) / 8;
}

inline bool get(const std::uint8_t* map, std::int64_t i) {
    return (map[i >> 3] >> (i & 7)) & 1;
}

inline void set(std::uint8_t* map, std::int64_t i) {
    map[i >> 3] = static_cast<std::uint8_t>(map[i >> 3] | (1u << (i & 7)));
}

// Set bits among the first `bit_count` bits; bits past them are ignored.
std::int64_t count_set(const std::uint8_t* map, std::int64_t bit_count);

}  // namespace belvo::arrow::bits
