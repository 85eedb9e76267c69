// Table-driven DEFLATE decoding. A 64-bit bit buffer is refilled once per symbol, which
// leaves at least 56 bits: enough for a length code with its extra bits and a distance code
// with its extra bits. Codes are looked up in canonical Huffman tables indexed by the next
// bits of the stream (codes are packed from their most significant bit, so a table index is
// the bit-reversed code); codes longer than the primary index go through a second table.
#include "package/inflate_decoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/memory.hpp"

namespace belvo::package::inflate {

namespace {

// Buffers from this size on are mappings of their own, grown in place by the kernel.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_to_huge(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace


template <class T>
Buffer<T>::~Buffer() {
    release();
}

template <class T>
void Buffer<T>::reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (!owned_) throw std::bad_alloc();
    if (n > SIZE_MAX / sizeof(T) / 2) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
#if defined(__linux__)
    if (bytes >= kMapFrom) {
        const std::size_t want = round_to_huge(bytes);
        void* grown = MAP_FAILED;
        if (mapped_bytes_ != 0) {
            grown = mremap(data_, mapped_bytes_, want, MREMAP_MAYMOVE);
        } else {
            grown = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown != MAP_FAILED && data_ != nullptr) {
                std::memcpy(grown, data_, size_ * sizeof(T));
                std::free(data_);
            }
        }
        if (grown == MAP_FAILED) throw std::bad_alloc();
        prefer_huge_pages(grown, want);
        data_ = static_cast<T*>(grown);
        mapped_bytes_ = want;
        capacity_ = want / sizeof(T);
        return;
    }
#endif
    void* grown = std::realloc(data_, bytes);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = n;
}

template <class T>
void Buffer<T>::release() {
    if (!owned_) {
        data_ = nullptr;
        size_ = capacity_ = 0;
        owned_ = true;
        return;
    }
#if defined(__linux__)
    if (mapped_bytes_ != 0) {
        munmap(data_, mapped_bytes_);
    } else {
        std::free(data_);
    }
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = capacity_ = mapped_bytes_ = 0;
}

template <class T>
void Buffer<T>::swap(Buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
    std::swap(owned_, other.owned_);
}

template class Buffer<std::uint8_t>;
template class Buffer<std::uint16_t>;

std::uint64_t Run::decoded() const {
    return symbol_count() + byte_count();
}

namespace {

// Table entry: bits 0-3 the codeword length, 4-7 the extra bits (or a second table's index
// bits), 8-10 the kind, 16-31 the value (byte, base length or distance, second table offset).
enum Kind : std::uint32_t { kInvalid = 0, kLiteral = 1, kLength = 2, kEnd = 3, kSub = 4 };

constexpr std::uint32_t entry(std::uint32_t kind, std::uint32_t value, std::uint32_t extra = 0,
                              std::uint32_t len = 0) {
    return len | (extra << 4) | (kind << 8) | (value << 16);
}
constexpr std::uint32_t e_len(std::uint32_t e) {
    return e & 15;
}
constexpr std::uint32_t e_extra(std::uint32_t e) {
    return (e >> 4) & 15;
}
constexpr std::uint32_t e_kind(std::uint32_t e) {
    return (e >> 8) & 7;
}
constexpr std::uint32_t e_value(std::uint32_t e) {
    return e >> 16;
}

constexpr unsigned kLitBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPreBits = 7;
constexpr unsigned kMaxCodeLen = 15;
// Each second table holds at least one code of its full length, so there are at most as many
// as symbols, each at most 2^(15 - primary) entries.
constexpr std::size_t kLitTableSize = (1u << kLitBits) + 288 * (1u << (kMaxCodeLen - kLitBits));
constexpr std::size_t kDistTableSize = (1u << kDistBits) + 32 * (1u << (kMaxCodeLen - kDistBits));

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,
                                                       11, 13, 15, 17, 19, 23, 27, 31,
                                                       35, 43, 51, 59, 67, 83, 99, 115,
                                                       131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                       1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                       4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,
                                                     4, 4, 5, 5, 6, 6, 7, 7,  8,  8,
                                                     9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol decodes to, the codeword length left out.
struct SymbolInfo {
    std::array<std::uint32_t, 288> litlen{};
    std::array<std::uint32_t, 32> dist{};
    std::array<std::uint32_t, 19> pre{};
};

constexpr SymbolInfo make_symbol_info() {
    SymbolInfo s;
    for (std::uint32_t i = 0; i < 256; ++i)
        s.litlen[i] = entry(kLiteral, i);
    s.litlen[256] = entry(kEnd, 0);
    for (std::uint32_t i = 0; i < 29; ++i)
        s.litlen[257 + i] = entry(kLength, kLengthBase[i], kLengthExtra[i]);
    // 286 and 287 take part in the fixed code but never occur.
    s.litlen[286] = s.litlen[287] = entry(kInvalid, 0);
    for (std::uint32_t i = 0; i < 30; ++i)
        s.dist[i] = entry(kLength, kDistBase[i], kDistExtra[i]);
    s.dist[30] = s.dist[31] = entry(kInvalid, 0);
    for (std::uint32_t i = 0; i < 19; ++i)
        s.pre[i] = entry(kLiteral, i);
    return s;
}

constexpr SymbolInfo kInfo = make_symbol_info();

std::uint32_t reverse_bits(std::uint32_t code, unsigned len) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the decode table of the canonical code with `lens`; false unless the code is
// complete (every bit pattern decodes).
bool build_table(const std::uint8_t* lens, unsigned n, const std::uint32_t* info, unsigned pbits,
                 std::uint32_t* table, std::size_t table_size) {
    std::array<unsigned, kMaxCodeLen + 1> count{};
    for (unsigned i = 0; i < n; ++i)
        ++count[lens[i]];
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
        left = (left << 1) - static_cast<int>(count[len]);
        if (left < 0) return false;
    }
    if (left != 0) return false;

    std::array<std::uint32_t, kMaxCodeLen + 2> next{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    // Symbols in canonical order (by length, then symbol): codes ascend along it, so codes
    // that share their first `pbits` bits are neighbours.
    std::array<std::uint16_t, 288> order{};
    std::array<unsigned, kMaxCodeLen + 2> start{};
    for (unsigned len = 1; len <= kMaxCodeLen; ++len)
        start[len + 1] = start[len] + count[len];
    for (unsigned i = 0; i < n; ++i)
        if (lens[i] != 0) order[start[lens[i]]++] = static_cast<std::uint16_t>(i);
    const unsigned used = start[kMaxCodeLen];

    const std::uint32_t primary = 1u << pbits;
    std::fill(table, table + primary, entry(kInvalid, 0));
    // The longest code behind each primary index, for the size of its second table.
    std::array<std::uint8_t, 1u << kLitBits> longest{};
    std::array<std::uint32_t, kMaxCodeLen + 2> walk = next;
    for (unsigned k = 0; k < used; ++k) {
        const unsigned len = lens[order[k]];
        const std::uint32_t c = walk[len]++;
        if (len > pbits) {
            const std::uint32_t head = reverse_bits(c >> (len - pbits), pbits);
            longest[head] = static_cast<std::uint8_t>(len);
        }
    }
    std::size_t next_sub = primary;
    for (unsigned k = 0; k < used; ++k) {
        const unsigned sym = order[k];
        const unsigned len = lens[sym];
        const std::uint32_t c = next[len]++;
        const std::uint32_t rev = reverse_bits(c, len);
        const std::uint32_t value = info[sym] | len;
        if (len <= pbits) {
            for (std::uint32_t i = rev; i < primary; i += 1u << len)
                table[i] = value;
            continue;
        }
        const std::uint32_t head = rev & (primary - 1);
        std::uint32_t& link = table[head];
        if (e_kind(link) != kSub) {
            const unsigned sub_bits = longest[head] - pbits;
            if (next_sub + (std::size_t{1} << sub_bits) > table_size) return false;
            link = entry(kSub, static_cast<std::uint32_t>(next_sub), sub_bits);
            next_sub += std::size_t{1} << sub_bits;
        }
        std::uint32_t* sub = table + e_value(link);
        const std::uint32_t sub_size = 1u << e_extra(link);
        for (std::uint32_t i = rev >> pbits; i < sub_size; i += 1u << (len - pbits))
            sub[i] = value;
    }
    return true;
}

struct Tables {
    std::array<std::uint32_t, kLitTableSize> lit;
    std::array<std::uint32_t, kDistTableSize> dist;
};

const Tables& fixed_tables() {
    static const Tables tables = [] {
        Tables t{};
        std::array<std::uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<std::uint8_t, 32> dist{};
        dist.fill(5);
        build_table(lit.data(), 288, kInfo.litlen.data(), kLitBits, t.lit.data(), t.lit.size());
        build_table(dist.data(), 32, kInfo.dist.data(), kDistBits, t.dist.data(), t.dist.size());
        return t;
    }();
    return tables;
}

std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// The input as a bit stream. Bytes past the end read as zeros and are counted, so that any
// decode that used them can be refused.
struct Reader {
    const unsigned char* begin;
    const unsigned char* end;
    const unsigned char* p;
    std::uint64_t padding = 0;  // zero bytes loaded past the end
    std::uint64_t buf = 0;      // bits at and above `count` are the stream's next bits or 0
    unsigned count = 0;

    Reader(std::string_view input, std::uint64_t bit)
        : begin(reinterpret_cast<const unsigned char*>(input.data())),
          end(begin + input.size()),
          p(begin + std::min<std::uint64_t>(bit >> 3, input.size())) {
        padding = (bit >> 3) - static_cast<std::uint64_t>(p - begin);
        refill();
        drop(static_cast<unsigned>(bit & 7));
    }

    // Leaves at least 56 bits in `buf`.
    void refill() {
        if (end - p >= 8) {
            buf |= load_le64(p) << count;
            p += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56) {
                std::uint64_t byte = 0;
                if (p < end) {
                    byte = *p++;
                } else {
                    ++padding;
                }
                buf |= byte << count;
                count += 8;
            }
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
    std::uint64_t position() const {
        return (static_cast<std::uint64_t>(p - begin) + padding) * 8 - count;
    }
    // True while no bit past the input has been used.
    bool within() const {
        return position() <= static_cast<std::uint64_t>(end - begin) * 8;
    }
};

// Decodes the code lengths of a dynamic block's header into `t`.
bool read_dynamic_tables(Reader& r, Tables& t) {
    r.refill();
    const unsigned hlit = r.take(5) + 257;
    const unsigned hdist = r.take(5) + 1;
    const unsigned hclen = r.take(4) + 4;
    if (hlit > 286 || hdist > 30) return false;
    std::array<std::uint8_t, 19> pre_lens{};
    for (unsigned i = 0; i < hclen; ++i) {
        r.refill();
        pre_lens[kPrecodeOrder[i]] = static_cast<std::uint8_t>(r.take(3));
    }
    std::array<std::uint32_t, 1u << kPreBits> pre{};
    if (!build_table(pre_lens.data(), 19, kInfo.pre.data(), kPreBits, pre.data(), pre.size())) {
        return false;
    }
    std::array<std::uint8_t, 286 + 30> lens{};
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
        r.refill();
        const std::uint32_t e = pre[r.peek(kPreBits)];
        r.drop(e_len(e));
        const unsigned sym = e_value(e);
        if (sym < 16) {
            lens[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t fill = 0;
        unsigned repeat = 0;
        if (sym == 16) {
            if (i == 0) return false;
            fill = lens[i - 1];
            repeat = 3 + r.take(2);
        } else if (sym == 17) {
            repeat = 3 + r.take(3);
        } else {
            repeat = 11 + r.take(7);
        }
        if (repeat > total - i) return false;
        std::fill_n(lens.begin() + i, repeat, fill);
        i += repeat;
    }
    if (lens[256] == 0) return false;
    return build_table(lens.data(), hlit, kInfo.litlen.data(), kLitBits, t.lit.data(),
                       t.lit.size()) &&
           build_table(lens.data() + hlit, hdist, kInfo.dist.data(), kDistBits, t.dist.data(),
                       t.dist.size());
}

// Room for one more match (258) and the 8-byte overshoot of its copy.
constexpr std::size_t kSlack = 258 + 16;

template <class T>
bool grow(Buffer<T>& out, std::size_t need, std::size_t limit) {
    if (out.size() > limit) return false;
    if (!out.owned()) return out.capacity() >= need;
    const std::size_t want = std::max({need, std::min(out.capacity() * 2, limit + kSlack),
                                       std::size_t{1} << 16});
    out.reserve(want);
    return true;
}

template <class T>
void copy_match(T* o, std::uint32_t dist, std::uint32_t length) {
    const T* src = o - dist;
    if (dist * sizeof(T) >= 8) {
        T* const stop = o + length;
        do {
            std::memcpy(o, src, 8);
            o += 8 / sizeof(T);
            src += 8 / sizeof(T);
        } while (o < stop);
    } else if (sizeof(T) == 1 && dist == 1) {
        std::memset(o, static_cast<int>(*src), length);
    } else {
        for (std::uint32_t i = 0; i < length; ++i)
            o[i] = src[i];
    }
}

// Decodes one Huffman-coded block's data into `out`, whose size may grow to `limit`.
template <class T>
bool decode_codes(Reader& r, const Tables& t, Buffer<T>& out, std::size_t limit) {
    const std::uint32_t* lit = t.lit.data();
    const std::uint32_t* dist_table = t.dist.data();
    T* o = out.data() + out.size();
    T* safe = out.capacity() >= kSlack ? out.data() + out.capacity() - kSlack : out.data();
    for (;;) {
        if (o >= safe) {
            out.set_size(static_cast<std::size_t>(o - out.data()));
            if (!grow(out, out.size() + kSlack + 1, limit)) return false;
            o = out.data() + out.size();
            safe = out.data() + out.capacity() - kSlack;
        }
        r.refill();
        std::uint32_t e = lit[r.peek(kLitBits)];
        // Up to three literals of the primary table fit the bits of one refill.
        if (e_kind(e) == kLiteral) {
            r.drop(e_len(e));
            *o++ = static_cast<T>(e_value(e));
            e = lit[r.peek(kLitBits)];
            if (e_kind(e) == kLiteral) {
                r.drop(e_len(e));
                *o++ = static_cast<T>(e_value(e));
                e = lit[r.peek(kLitBits)];
                if (e_kind(e) == kLiteral) {
                    r.drop(e_len(e));
                    *o++ = static_cast<T>(e_value(e));
                    continue;
                }
            }
            // The entry looked up stays valid: a refill only adds bits above those held.
            r.refill();
        }
        if (e_kind(e) == kSub) {
            e = lit[e_value(e) + ((r.buf >> kLitBits) & ((1u << e_extra(e)) - 1))];
        }
        r.drop(e_len(e));
        const std::uint32_t kind = e_kind(e);
        if (kind == kLiteral) {
            *o++ = static_cast<T>(e_value(e));
            continue;
        }
        if (kind != kLength) {
            if (kind != kEnd) return false;
            break;
        }
        const std::uint32_t length = e_value(e) + r.take(e_extra(e));
        // Code 284 with all extra bits set spells 258, which has its own code.
        if (length == 258 && e_value(e) == 227) [[unlikely]] return false;
        std::uint32_t d = dist_table[r.peek(kDistBits)];
        if (e_kind(d) == kSub) {
            d = dist_table[e_value(d) + ((r.buf >> kDistBits) & ((1u << e_extra(d)) - 1))];
        }
        r.drop(e_len(d));
        if (e_kind(d) != kLength) return false;
        const std::uint32_t distance = e_value(d) + r.take(e_extra(d));
        const auto at = static_cast<std::size_t>(o - out.data());
        if (distance > at) return false;
        if (at + length + 8 > limit) [[unlikely]] {
            // Near the limit the copy must not write past what it means to: the memory past
            // a range decoded in place is another thread's.
            if (at + length > limit) return false;
            const T* src = o - distance;
            for (std::uint32_t i = 0; i < length; ++i)
                o[i] = src[i];
        } else {
            copy_match(o, distance, length);
        }
        o += length;
    }
    out.set_size(static_cast<std::size_t>(o - out.data()));
    return out.size() <= limit;
}

template <class T>
bool copy_stored(Reader& r, Buffer<T>& out, std::size_t limit) {
    r.drop(r.count & 7);
    const std::uint64_t at = r.position() / 8;
    const std::uint64_t size = static_cast<std::uint64_t>(r.end - r.begin);
    if (at > size || size - at < 4) return false;
    const unsigned char* h = r.begin + at;
    const std::uint32_t len = h[0] | (h[1] << 8);
    const std::uint32_t nlen = h[2] | (h[3] << 8);
    if ((len ^ 0xFFFF) != nlen || size - at - 4 < len) return false;
    if (out.size() + len > limit) return false;
    if (out.capacity() < out.size() + len + kSlack) {
        if (!grow(out, out.size() + len + kSlack, limit)) return false;
    }
    T* o = out.data() + out.size();
    for (std::uint32_t i = 0; i < len; ++i)
        o[i] = h[4 + i];
    out.set_size(out.size() + len);
    r = Reader(std::string_view(reinterpret_cast<const char*>(r.begin), size), (at + 4 + len) * 8);
    return true;
}

template <class T>
bool decode_block_into(Reader& r, unsigned type, Buffer<T>& out, std::size_t limit) {
    if (type == 0) return copy_stored(r, out, limit);
    if (type == 1) return decode_codes(r, fixed_tables(), out, limit);
    Tables t;
    return read_dynamic_tables(r, t) && decode_codes(r, t, out, limit);
}

// Index of the last placeholder among the last kWindow symbols, or none.
std::ptrdiff_t last_placeholder(const std::uint16_t* end) {
    const std::uint16_t* p = end;
    const std::uint16_t* const stop = end - kWindow;
    while (p > stop) {
        const std::uint16_t* block = p - 64;
        std::uint16_t any = 0;
        for (int i = 0; i < 64; ++i)
            any |= block[i];
        if (any >= 256) {
            for (const std::uint16_t* q = p; q > block;)
                if (*--q >= 256) return q - stop;
        }
        p = block;
    }
    return -1;
}

// A sliding run's buffer holds this many elements past its window before it slides.
constexpr std::size_t kSlideAt = std::size_t{1} << 20;

// Keeps only the last kWindow elements of `buf` (which has `prefix` elements before its
// output) at its front; returns how many elements of output were dropped.
template <class T>
std::uint64_t slide(Buffer<T>& buf, std::size_t prefix) {
    const std::size_t size = buf.size();
    std::memmove(buf.data(), buf.data() + size - kWindow, kWindow * sizeof(T));
    buf.set_size(kWindow);
    return size - prefix;
}

// After a block of a run without history: once the last kWindow symbols are all bytes, the
// run continues in bytes with them as its window.
void maybe_go_bytes(Run& run) {
    const auto decoded = static_cast<std::size_t>(run.symbol_count());
    if (decoded < run.next_clean_check) return;
    const std::uint16_t* end = run.symbols.data() + run.symbols.size();
    const std::ptrdiff_t dirty = last_placeholder(end);
    if (dirty >= 0) {
        run.next_clean_check = decoded + static_cast<std::size_t>(dirty) + 1;
        return;
    }
    run.bytes.reserve(run.sliding ? kWindow * 4 : std::max<std::size_t>(kWindow * 4, decoded * 2));
    const std::uint16_t* window = end - kWindow;
    for (std::size_t i = 0; i < kWindow; ++i)
        run.bytes.data()[i] = static_cast<std::uint8_t>(window[i]);
    run.bytes.set_size(kWindow);
    run.byte_prefix = kWindow;
    run.bytes_dropped = 0;
    run.symbolic = false;
}

std::uint64_t initial_room(std::string_view input, std::uint64_t max_decoded, bool sliding) {
    const std::uint64_t room = std::min<std::uint64_t>(max_decoded, input.size() * 4);
    return (sliding ? std::min<std::uint64_t>(room, 4 * kWindow) : room) + kSlack + 1;
}

}  // namespace

void start_with_history(Run& run, std::string_view input, std::uint64_t max_decoded,
                        bool sliding) {
    run = Run{};
    run.input = input;
    run.max_decoded = max_decoded;
    run.sliding = sliding;
    run.bytes.reserve(initial_room(input, max_decoded, sliding));
}

void start_without_history(Run& run, std::string_view input, std::uint64_t bit,
                           std::uint64_t max_decoded, bool sliding) {
    // A run restarted at another candidate keeps its buffers; the placeholders of the window
    // are only written over by a slide.
    const bool window_ready = run.symbols.size() >= kWindow && run.symbols_dropped == 0;
    run.input = input;
    run.bit = bit;
    run.final_seen = false;
    run.symbolic = true;
    run.max_decoded = max_decoded;
    run.next_clean_check = kWindow;
    run.sliding = sliding;
    run.symbols_dropped = 0;
    run.bytes_dropped = 0;
    run.bytes.set_size(0);
    run.byte_prefix = 0;
    if (!window_ready) {
        run.symbols.reserve(kWindow + initial_room(input, max_decoded, sliding) / 8);
        for (std::size_t j = 0; j < kWindow; ++j)
            run.symbols.data()[j] = static_cast<std::uint16_t>(256 + j);
    }
    run.symbols.set_size(kWindow);
}

bool decode_block(Run& run) {
    if (run.final_seen) return false;
    Reader r(run.input, run.bit);
    if (!r.within()) return false;
    const unsigned final_block = r.take(1);
    const unsigned type = r.take(2);
    if (type == 3) return false;
    bool ok = false;
    if (run.symbolic) {
        const std::size_t limit =
            kWindow + static_cast<std::size_t>(run.max_decoded - run.symbols_dropped);
        ok = decode_block_into(r, type, run.symbols, limit);
    } else {
        const std::size_t limit =
            run.byte_prefix + static_cast<std::size_t>(run.max_decoded - run.symbol_count() -
                                                       run.bytes_dropped);
        ok = decode_block_into(r, type, run.bytes, limit);
    }
    if (!ok || !r.within() || run.decoded() > run.max_decoded) return false;
    run.bit = r.position();
    run.final_seen = final_block != 0;
    if (run.symbolic) maybe_go_bytes(run);
    if (run.sliding) {
        if (run.symbolic && run.symbols.size() > kWindow + kSlideAt) {
            run.symbols_dropped += slide(run.symbols, kWindow);
        } else if (!run.symbolic && run.bytes.size() > kWindow + kSlideAt) {
            run.bytes_dropped += slide(run.bytes, run.byte_prefix);
            run.byte_prefix = kWindow;
        }
    }
    return true;
}

namespace {

// One block at `bit` into `out`, whose size may grow to `limit`.
bool next_block(std::string_view input, std::uint64_t& bit, bool& final_seen,
                Buffer<std::uint8_t>& out, std::size_t limit) {
    Reader r(input, bit);
    if (!r.within()) return false;
    final_seen = r.take(1) != 0;
    const unsigned type = r.take(2);
    if (type == 3 || !decode_block_into(r, type, out, limit) || !r.within()) return false;
    bit = r.position();
    return true;
}

}  // namespace

bool decode_range(std::string_view input, std::uint64_t bit, std::uint64_t end_bit,
                  const std::uint8_t* window, std::size_t window_size, std::uint8_t* out,
                  std::size_t length) {
    // Until kWindow bytes are decoded, matches may reach into the window: those blocks go to
    // a buffer after it. From there on every match lies within `out`.
    Buffer<std::uint8_t> head;
    head.reserve(window_size + std::min(length, 4 * kWindow) + kSlack + 1);
    if (window_size > 0) std::memcpy(head.data(), window, window_size);
    head.set_size(window_size);
    bool final_seen = false;
    while (!final_seen && bit < end_bit && head.size() - window_size < kWindow) {
        if (!next_block(input, bit, final_seen, head, window_size + length)) return false;
    }
    const std::size_t done = head.size() - window_size;
    if (done > 0) std::memcpy(out, head.data() + window_size, done);
    head.release();
    Buffer<std::uint8_t> in_place = Buffer<std::uint8_t>::over(out, done, length + kSlack + 1);
    while (!final_seen && bit < end_bit) {
        if (!next_block(input, bit, final_seen, in_place, length)) return false;
    }
    return bit == end_bit && in_place.size() == length;
}

bool may_start_dynamic_block(std::string_view input, std::uint64_t bit) {
    const std::uint64_t size = input.size();
    if ((bit >> 3) + 16 > size) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + (bit >> 3);
    const unsigned shift = static_cast<unsigned>(bit & 7);
    std::uint64_t head = load_le64(p) >> shift;
    // final bit 0, type 2, HLIT <= 29, HDIST <= 29
    if ((head & 7) != 4) return false;
    if (((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
    const unsigned hclen = static_cast<unsigned>((head >> 13) & 15) + 4;
    // The code-length lengths start 17 bits in: the first 18 come from one load 2 bytes on,
    // the 19th (71 bits in) from one 8 bytes on.
    std::uint64_t lens = load_le64(p + 2) >> (shift + 1);
    unsigned kraft = 0;
    for (unsigned i = 0; i < std::min(hclen, 18u); ++i) {
        const unsigned len = static_cast<unsigned>(lens & 7);
        lens >>= 3;
        if (len != 0) kraft += 128u >> len;
    }
    if (hclen == 19) {
        const unsigned len = static_cast<unsigned>((load_le64(p + 8) >> (shift + 7)) & 7);
        if (len != 0) kraft += 128u >> len;
    }
    return kraft == 128;
}

}  // namespace belvo::package::inflate
