// The DEFLATE core (RFC 1951) that every decoder of the package layer drives: the format's
// tables, a bit reader, the builder of Huffman decode tables and the reader of block headers.
// The loop that decodes a block's codes into a driver's output is in decode.hpp.
//
// Three drivers use it:
//   - the streaming inflate (zip_inflate_stream): a window of history in front of a sink, so
//     an entry is checked (its CRC-32, say) without being held whole;
//   - the parallel inflate's pieces (inflate_decoder): 16-bit symbols with placeholders for
//     a window not yet known, then bytes;
//   - the deflater's block walk (zip_deflate): every code read and nothing written, to find
//     where a stream's last block starts and ends.
//
// Why it is built this way:
//   - Huffman codes are decoded through tables indexed by the next bits of the input: 11 bits
//     for literals and lengths, 8 for distances, 7 for the code length code; the rare longer
//     codes go through a second table that the first one links. An entry holds all a symbol
//     needs (its kind, its codeword length, the literal or the base of its length or
//     distance, the number of extra bits after it), so one lookup decodes a symbol.
//   - Bits come from a 64-bit buffer refilled by one unaligned 8-byte load while 8 bytes of
//     input remain. A refill leaves at least 56 bits: three literals of the primary table, or
//     a length code with its extra bits and a distance code with its own (15+5+15+13 bits).
//   - Bytes past the input read as zeros and are counted, so no loop tests for the end of the
//     input: a block that used them is refused when it ends, and a loop stops as soon as it
//     can only be reading zeros.
//   - Two rules of acceptance, chosen at compile time where they cost in a loop. `strict`
//     refuses everything the format gives no meaning: incomplete codes, the length and
//     distance codes it leaves unused, code lengths past the count of symbols, length 258
//     spelled with code 284. The parallel inflate decodes under it: a refusal there only
//     means "not confirmed", and the entry is inflated on one core instead. `as_libdeflate`
//     takes exactly the streams libdeflate takes, read as libdeflate reads them: the
//     streaming inflate must agree with `inflate_entry`, and the walk reads libdeflate's own
//     output, whose blocks without matches carry a distance code of one codeword.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace belvo::package::deflate {

// --- The format's tables -------------------------------------------------------------------

// How far back a match may reach.
inline constexpr std::size_t kWindow = 32768;
inline constexpr unsigned kMaxCodeLength = 15;
inline constexpr unsigned kMaxMatch = 258;
inline constexpr unsigned kEndOfBlock = 256;
// Symbols of each code. The last two of the literal/length and distance codes take part in
// the fixed code and never occur in a valid stream.
inline constexpr unsigned kLitlenSymbols = 288;
inline constexpr unsigned kDistanceSymbols = 32;
inline constexpr unsigned kPrecodeSymbols = 19;

// Base and extra bits of length symbols 257-287 and distance symbols 0-31. The unused ones
// are given as libdeflate reads them: lengths 286 and 287 as 285, distances 30 and 31 as 29.
inline constexpr std::array<std::uint16_t, 31> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23,  27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 258, 258};
inline constexpr std::array<std::uint8_t, 31> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
inline constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 24577, 24577};
inline constexpr std::array<std::uint8_t, 32> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 13, 13};
// The order in which a dynamic header gives the code length code's lengths.
inline constexpr std::array<std::uint8_t, 19> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Accept : std::uint8_t { strict, as_libdeflate };

// How decoding a block ended; anything but `ok` ends the stream. `too_much` is given only
// when the output would pass its limit while every bit read so far lay within the input, so
// the two refusals fall exactly where a decoder reading bit by bit would make them.
enum class Status : std::uint8_t { ok, bad_data, too_much };

inline std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// --- The bit reader ------------------------------------------------------------------------

// The input as a stream of bits, least significant first, from any bit on.
struct BitReader {
    const unsigned char* begin;
    const unsigned char* end;
    const unsigned char* next;  // the next byte a refill loads
    // Zero bytes a refill loaded past `end`. From 8 on, the bits consumed reach past the
    // input: the buffer holds fewer than 64.
    std::uint64_t padding = 0;
    // Bits 0 to `count` - 1 are the stream's next bits; the bits above them are zeros or the
    // stream's bits after those (a refill ORs in the same bits again).
    std::uint64_t buf = 0;
    unsigned count = 0;

    BitReader(std::string_view input, std::uint64_t bit)
        : begin(reinterpret_cast<const unsigned char*>(input.data())),
          end(begin + input.size()),
          next(begin + std::min<std::uint64_t>(bit >> 3, input.size())) {
        padding = (bit >> 3) - static_cast<std::uint64_t>(next - begin);
        refill();
        drop(static_cast<unsigned>(bit & 7));
    }

    // Leaves at least 56 bits in `buf`.
    void refill() {
        if (end - next >= 8) [[likely]] {
            buf |= load_le64(next) << count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            std::uint64_t byte = 0;
            if (next < end) {
                byte = *next++;
            } else {
                ++padding;
            }
            buf |= byte << count;
            count += 8;
        }
    }
    std::uint32_t peek(unsigned n) const {
        return static_cast<std::uint32_t>(buf & ((std::uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        buf >>= n;
        count -= n;
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // The bit the next read starts at.
    std::uint64_t position() const {
        return (static_cast<std::uint64_t>(next - begin) + padding) * 8 - count;
    }
    std::uint64_t size() const { return static_cast<std::uint64_t>(end - begin); }
    // True while no bit past the input has been consumed.
    bool within() const { return position() <= size() * 8; }
    // True once every bit still to come is past the input.
    bool exhausted() const { return padding >= 8; }
};

// --- Decode tables -------------------------------------------------------------------------

// A table entry: bits 0-3 the codeword length, 4-7 the extra bits after the codeword (for a
// link, the index bits of the second table), 8-10 the kind, 16-31 the value (the literal or
// code length symbol, the base length or distance, or the second table's offset).
enum Kind : std::uint32_t { kInvalid = 0, kLiteral = 1, kMatch = 2, kEnd = 3, kLink = 4 };

constexpr std::uint32_t entry(std::uint32_t kind, std::uint32_t value, std::uint32_t extra = 0,
                              std::uint32_t len = 0) {
    return len | (extra << 4) | (kind << 8) | (value << 16);
}
constexpr std::uint32_t entry_length(std::uint32_t e) {
    return e & 15;
}
constexpr std::uint32_t entry_extra(std::uint32_t e) {
    return (e >> 4) & 15;
}
constexpr std::uint32_t entry_kind(std::uint32_t e) {
    return (e >> 8) & 7;
}
constexpr std::uint32_t entry_value(std::uint32_t e) {
    return e >> 16;
}

inline constexpr unsigned kLitlenBits = 11;
inline constexpr unsigned kDistanceBits = 8;
inline constexpr unsigned kPrecodeBits = 7;
// Each second table holds at least one code of its full length, so there are at most as
// many as symbols, each of at most 2^(15 - primary bits) entries.
inline constexpr std::size_t kLitlenTableSize =
    (std::size_t{1} << kLitlenBits) + kLitlenSymbols * (std::size_t{1} << (15 - kLitlenBits));
inline constexpr std::size_t kDistanceTableSize =
    (std::size_t{1} << kDistanceBits) + kDistanceSymbols * (std::size_t{1} << (15 - kDistanceBits));
inline constexpr std::size_t kPrecodeTableSize = std::size_t{1} << kPrecodeBits;

// The entry for the next bits of `r`, through the second table when `e` links one.
inline std::uint32_t resolve(const std::uint32_t* table, unsigned primary_bits, std::uint32_t e,
                             const BitReader& r) {
    if (entry_kind(e) != kLink) return e;
    return table[entry_value(e) + ((r.buf >> primary_bits) & ((1u << entry_extra(e)) - 1))];
}

// The tables a Huffman-coded block decodes with. Not zero-filled: a builder writes every
// entry a lookup can reach.
struct Tables {
    std::array<std::uint32_t, kLitlenTableSize> litlen;
    std::array<std::uint32_t, kDistanceTableSize> distance;
};

enum class Code : std::uint8_t { litlen, distance, precode };

// Builds the decode table of the canonical code with `lengths` (`count` of them) into
// `table` (kLitlenTableSize, kDistanceTableSize or kPrecodeTableSize entries). False for an
// over-subscribed code, and for an incomplete one unless the rule takes it: `as_libdeflate`
// takes an empty code and a single one-bit codeword, and reads both bits as that symbol (an
// empty code's symbol is 0).
[[nodiscard]] bool build_decode_table(Code code, const std::uint8_t* lengths, unsigned count,
                                      Accept accept, std::uint32_t* table);

// The tables of the fixed code.
[[nodiscard]] const Tables& fixed_tables(Accept accept);

// --- Block headers -------------------------------------------------------------------------

enum class BlockType : std::uint8_t { stored = 0, fixed = 1, dynamic = 2, reserved = 3 };

struct BlockHeader {
    bool final = false;
    BlockType type = BlockType::reserved;
};

inline BlockHeader read_block_header(BitReader& r) {
    r.refill();
    BlockHeader h;
    h.final = r.take(1) != 0;
    h.type = static_cast<BlockType>(r.take(2));
    return h;
}

// Reads a dynamic block's code lengths (after its 3 header bits) and builds `tables` from
// them; false when the rule refuses them.
[[nodiscard]] bool read_dynamic_tables(BitReader& r, Accept accept, Tables& tables);

// A stored block: its bytes start at byte `data` of the input; `available` of its `length`
// bytes lie within the input.
struct StoredBlock {
    std::uint64_t data = 0;
    std::uint32_t length = 0;
    std::uint32_t available = 0;
};

// Skips to the byte boundary and reads LEN and NLEN; false when they do not agree or are not
// all within the input. The reader is left where it was: the driver moves it past the bytes
// with `skip_stored`.
[[nodiscard]] bool read_stored_header(BitReader& r, StoredBlock& block);

inline void skip_stored(BitReader& r, const StoredBlock& block) {
    r = BitReader(std::string_view(reinterpret_cast<const char*>(r.begin), r.size()),
                  (block.data + block.length) * 8);
}

}  // namespace belvo::package::deflate
