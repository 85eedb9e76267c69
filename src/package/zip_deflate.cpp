// Piecewise DEFLATE: libdeflate compresses each piece, a block walker finds where the piece's
// last block starts and ends, and the piece is amended to continue into the next one.
//
// The walker decodes every code of every block but produces no output: it needs only the
// code lengths, so each canonical code becomes one flat table indexed by the next input bits.
#include "package/zip_deflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "base/pool.hpp"

namespace belvo::package {

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kEndOfBlock = 256;

// The bits of a stream, least significant first, as RFC 1951 packs them. Reading past the end
// is an internal error: the walker only reads complete streams.
class BitCursor {
  public:
    explicit BitCursor(std::string_view bytes)
        : bytes_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    // At least 57 bits from the cursor on; bits past the end of the stream read as zero.
    std::uint64_t peek() const {
        const std::uint64_t at = pos_ >> 3;
        std::uint64_t word = 0;
        if (at + 8 <= size_) {
            std::memcpy(&word, bytes_ + at, 8);
            if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        } else {
            for (std::uint64_t i = at; i < size_; ++i)
                word |= std::uint64_t{bytes_[i]} << (8 * (i - at));
        }
        return word >> (pos_ & 7);
    }
    std::uint32_t take(unsigned count) {
        const auto value = static_cast<std::uint32_t>(peek() & ((std::uint64_t{1} << count) - 1));
        skip(count);
        return value;
    }
    void skip(std::uint64_t count) {
        pos_ += count;
        ensure(pos_ <= size_ * 8, "DEFLATE walk read past the end of the stream");
    }
    void align() { skip((8 - (pos_ & 7)) & 7); }
    std::uint64_t pos() const { return pos_; }

  private:
    const unsigned char* bytes_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// One canonical Huffman code as a table indexed by the next `bits` input bits; each entry is
// symbol << 4 | code length, and 0 where no code starts with those bits.
class CodeTable {
  public:
    void build(const std::uint8_t* lengths, std::size_t count) {
        std::array<std::uint16_t, kMaxCodeBits + 1> per_length{};
        unsigned longest = 1;
        for (std::size_t s = 0; s < count; ++s) {
            ensure(lengths[s] <= kMaxCodeBits, "DEFLATE code longer than 15 bits");
            ++per_length[lengths[s]];
            longest = std::max<unsigned>(longest, lengths[s]);
        }
        bits_ = longest;
        entries_.assign(std::size_t{1} << bits_, 0);
        std::array<std::uint32_t, kMaxCodeBits + 2> next{};
        per_length[0] = 0;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len)
            next[len + 1] = (next[len] + per_length[len]) << 1;
        for (std::size_t s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            const std::uint32_t code = next[len]++;
            ensure(code < (std::uint32_t{1} << len), "DEFLATE code over-subscribed");
            std::uint32_t reversed = 0;
            for (unsigned b = 0; b < len; ++b)
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const auto entry = static_cast<std::uint16_t>(s << 4 | len);
            for (std::size_t k = reversed; k < entries_.size(); k += std::size_t{1} << len)
                entries_[k] = entry;
        }
    }
    unsigned decode(BitCursor& in) const {
        const std::uint16_t entry = lookup(in.peek());
        in.skip(entry & 15);
        return entry >> 4;
    }
    // The entry of the code at the low end of `bits`.
    std::uint16_t lookup(std::uint64_t bits) const {
        const std::uint16_t entry = entries_[bits & ((std::uint64_t{1} << bits_) - 1)];
        ensure((entry & 15) != 0, "DEFLATE stream holds an undefined code");
        return entry;
    }

  private:
    std::vector<std::uint16_t> entries_;
    unsigned bits_ = 1;
};

constexpr std::uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtraBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// The hot loop. One peek yields at least 57 bits, and a code with its extra bits takes at
// most 15 + 13, so codes are read from a local copy of the peeked bits and the cursor moves
// only when fewer than 28 are left. Bits past the end read as zero; the cursor's bound check
// at each move catches a walk that ran past it.
void skip_symbols(BitCursor& in, const CodeTable& literals, const CodeTable& distances) {
    constexpr unsigned kPeekBits = 57;
    constexpr unsigned kLongestCodeWithExtra = 15 + 13;
    std::uint64_t bits = in.peek();
    unsigned used = 0;
    const auto take = [&](unsigned n) {
        bits >>= n;
        used += n;
    };
    const auto refill = [&] {
        if (used + kLongestCodeWithExtra <= kPeekBits) return;
        in.skip(used);
        bits = in.peek();
        used = 0;
    };
    for (;;) {
        refill();
        const std::uint16_t entry = literals.lookup(bits);
        take(entry & 15);
        unsigned symbol = entry >> 4;
        if (symbol < kEndOfBlock) continue;
        if (symbol == kEndOfBlock) break;
        symbol -= kEndOfBlock + 1;
        ensure(symbol < std::size(kLengthExtraBits), "DEFLATE length symbol out of range");
        take(kLengthExtraBits[symbol]);
        refill();
        const std::uint16_t distance = distances.lookup(bits);
        take(distance & 15);
        ensure((distance >> 4) < std::size(kDistanceExtraBits),
               "DEFLATE distance symbol out of range");
        take(kDistanceExtraBits[distance >> 4]);
    }
    in.skip(used);
}

void read_dynamic_codes(BitCursor& in, CodeTable& literals, CodeTable& distances) {
    const unsigned literal_count = in.take(5) + 257;
    const unsigned distance_count = in.take(5) + 1;
    const unsigned length_code_count = in.take(4) + 4;
    std::array<std::uint8_t, 19> length_code_lengths{};
    for (unsigned i = 0; i < length_code_count; ++i)
        length_code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    CodeTable length_code;
    length_code.build(length_code_lengths.data(), length_code_lengths.size());

    std::array<std::uint8_t, 288 + 32> lengths{};
    const unsigned total = literal_count + distance_count;
    for (unsigned i = 0; i < total;) {
        const unsigned symbol = length_code.decode(in);
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            ensure(i > 0, "DEFLATE length repeat without a previous length");
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        ensure(i + repeat <= total, "DEFLATE code lengths overrun their count");
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    literals.build(lengths.data(), literal_count);
    distances.build(lengths.data() + literal_count, distance_count);
}

struct FixedCodes {
    CodeTable literals;
    CodeTable distances;
    FixedCodes() {
        std::array<std::uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        literals.build(lit.data(), lit.size());
        std::array<std::uint8_t, 30> dist{};
        dist.fill(5);
        distances.build(dist.data(), dist.size());
    }
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

libdeflate_compressor* thread_compressor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    thread_local int compressor_level = -1;
    if (!compressor || compressor_level != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        ensure(compressor != nullptr, "libdeflate refused the compression level");
        compressor_level = level;
    }
    return compressor.get();
}

DeflateStreamEnd find_deflate_stream_end(std::string_view stream) {
    static const FixedCodes fixed;
    BitCursor in(stream);
    CodeTable literals, distances;
    for (;;) {
        const std::uint64_t header = in.pos();
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) {
            in.align();
            const std::uint32_t length = in.take(16);
            const std::uint32_t complement = in.take(16);
            ensure(length == (~complement & 0xFFFFu), "DEFLATE stored block length mismatch");
            in.skip(std::uint64_t{8} * length);
        } else if (type == 1) {
            skip_symbols(in, fixed.literals, fixed.distances);
        } else if (type == 2) {
            read_dynamic_codes(in, literals, distances);
            skip_symbols(in, literals, distances);
        } else {
            internal_failure("DEFLATE block of the reserved type");
        }
        if (final) return {header, in.pos()};
    }
}

void append_deflate_piece(std::string& out, std::string_view bytes, int level, bool last) {
    libdeflate_compressor* compressor = thread_compressor(level);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, bytes.size());
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + bound, [&](char* data, std::size_t) {
        const std::size_t produced = libdeflate_deflate_compress(compressor, bytes.data(),
                                                                 bytes.size(), data + start, bound);
        ensure(produced != 0, "libdeflate output exceeded its own bound");
        return start + produced;
    });
    if (last) return;

    char* piece = out.data() + start;
    const std::uint64_t size = out.size() - start;
    const DeflateStreamEnd end = find_deflate_stream_end(std::string_view(piece, size));
    ensure(size * 8 - end.end_bit < 8, "DEFLATE stream ends before its last byte");
    piece[end.last_header_bit >> 3] =
        static_cast<char>(piece[end.last_header_bit >> 3] & ~(1u << (end.last_header_bit & 7)));
    // An empty stored block takes 3 header bits, then pads to the byte boundary: it fits in
    // the padding when 3 bits are left, else it needs one more byte. The padding is cleared
    // first, since those bits become the header.
    if ((end.end_bit & 7) != 0)
        piece[size - 1] = static_cast<char>(piece[size - 1] & ((1u << (end.end_bit & 7)) - 1));
    if (size * 8 - end.end_bit < 3) out.push_back('\0');
    out.append("\x00\x00\xff\xff", 4);
}

std::string deflate_in_pieces(std::string_view bytes, int level) {
    const std::size_t count =
        std::max<std::size_t>((bytes.size() + kDeflatePieceSize - 1) / kDeflatePieceSize, 1);
    std::vector<std::string> pieces(count);
    parallel_for(count, [&](std::size_t i) {
        append_deflate_piece(pieces[i], bytes.substr(i * kDeflatePieceSize, kDeflatePieceSize),
                             level, i + 1 == count);
        // The compressor's bound is far above what XML needs; only the output is kept.
        pieces[i].shrink_to_fit();
    });
    std::size_t total = 0;
    for (const std::string& p : pieces)
        total += p.size();
    std::string out;
    out.reserve(total);
    for (std::string& p : pieces) {
        out.append(p);
        std::string().swap(p);
    }
    return out;
}

void append_deflate_pieces(std::string& out, std::string_view bytes, int level) {
    ensure(bytes.size() % kDeflatePieceSize == 0, "DEFLATE pieces given a partial piece");
    const std::size_t count = bytes.size() / kDeflatePieceSize;
    std::vector<std::string> pieces(count);
    parallel_for(count, [&](std::size_t i) {
        append_deflate_piece(pieces[i], bytes.substr(i * kDeflatePieceSize, kDeflatePieceSize),
                             level, false);
        pieces[i].shrink_to_fit();
    });
    for (const std::string& p : pieces)
        out.append(p);
}

// One piece per thread keeps every thread busy; past 16 a batch would only hold more memory
// for little gain.
constexpr std::size_t kMaxBatchPieces = 16;

std::size_t deflate_batch_bytes() {
    return kDeflatePieceSize * std::min(pool_size(), kMaxBatchPieces);
}

PieceDeflater::PieceDeflater(int level) : batch_(deflate_batch_bytes()), level_(level) {}

std::size_t PieceDeflater::take(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), batch_ - std::min(batch_, buffer_.size()));
    buffer_.append(bytes.substr(0, n));
    return n;
}

std::string PieceDeflater::compress_batch() {
    const std::size_t whole = buffer_.size() / kDeflatePieceSize * kDeflatePieceSize;
    std::string compressed;
    append_deflate_pieces(compressed, std::string_view(buffer_).substr(0, whole), level_);
    buffer_.erase(0, whole);
    started_ = true;
    return compressed;
}

std::string PieceDeflater::finish() {
    ensure(started_, "a DEFLATE stream finished before it started");
    std::string rest = deflate_in_pieces(buffer_, level_);
    std::string().swap(buffer_);
    return rest;
}

std::string PieceDeflater::take_unstarted() {
    ensure(!started_, "the whole part of a started DEFLATE stream was asked for");
    return std::exchange(buffer_, {});
}

}  // namespace belvo::package
