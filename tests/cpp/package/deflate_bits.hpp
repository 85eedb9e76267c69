// DEFLATE streams written bit by bit for tests (stored blocks, fixed-code symbols and
// matches), so that tests can build the streams a compressor never writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/zip_builder.hpp"

namespace belvo::test {

// Writes bits from the least significant, as DEFLATE packs them.
class BitWriter {
  public:
    void put(std::uint32_t bits, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used_ == 0) out_.push_back(0);
            out_.back() = static_cast<char>(out_.back() | (((bits >> i) & 1) << used_));
            used_ = (used_ + 1) & 7;
        }
    }
    // A Huffman code goes out from its most significant bit.
    void code(std::uint32_t c, unsigned len) {
        for (unsigned i = len; i-- > 0;)
            put((c >> i) & 1, 1);
    }
    void align() { used_ = 0; }
    void bytes(std::string_view b) {
        align();
        out_ += b;
    }
    const std::string& str() const { return out_; }

  private:
    std::string out_;
    unsigned used_ = 0;
};

inline void stored_block(BitWriter& w, std::string_view data, bool final) {
    w.put(final ? 1 : 0, 1);
    w.put(0, 2);
    w.align();
    w.bytes(u16(static_cast<std::uint16_t>(data.size())) +
            u16(static_cast<std::uint16_t>(~data.size())));
    w.bytes(data);
}

// A symbol of the fixed literal/length code (0-287).
inline void fixed_symbol(BitWriter& w, unsigned sym) {
    if (sym < 144) {
        w.code(0x30 + sym, 8);
    } else if (sym < 256) {
        w.code(0x190 + sym - 144, 9);
    } else if (sym < 280) {
        w.code(sym - 256, 7);
    } else {
        w.code(0xC0 + sym - 280, 8);
    }
}

// A match in a fixed-code block.
inline void fixed_match(BitWriter& w, unsigned length, unsigned distance) {
    static const unsigned kLen[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned kDist[] = {1,    2,    3,    4,     5,     7,     9,     13,
                                     17,   25,   33,   49,    65,    97,    129,   193,
                                     257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                     4097, 6145, 8193, 12289, 16385, 24577};
    unsigned l = 28;
    while (kLen[l] > length)
        --l;
    fixed_symbol(w, 257 + l);
    const unsigned lextra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
    w.put(length - kLen[l], lextra);
    unsigned d = 29;
    while (kDist[d] > distance)
        --d;
    w.code(d, 5);
    const unsigned dextra = d < 4 ? 0 : (d - 2) / 2;
    w.put(distance - kDist[d], dextra);
}

}  // namespace belvo::test
