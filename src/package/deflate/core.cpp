// The DEFLATE core's table builder and block-header readers (see core.hpp).
#include "package/deflate/core.hpp"

#include <algorithm>

#include "base/internal_error.hpp"

namespace belvo::package::deflate {

namespace {

// What each symbol decodes to under one rule, the codeword length left out.
struct SymbolInfo {
    std::array<std::uint32_t, kLitlenSymbols> litlen{};
    std::array<std::uint32_t, kDistanceSymbols> distance{};
    std::array<std::uint32_t, kPrecodeSymbols> precode{};
};

// Entries are made with codeword length 0, because the same symbol can have any length;
// build_decode_table ORs the real length into the low four bits.
constexpr SymbolInfo make_symbol_info(Accept accept) {
    SymbolInfo s;
    for (std::uint32_t i = 0; i < 256; ++i)
        s.litlen[i] = entry(kLiteral, i);
    s.litlen[kEndOfBlock] = entry(kEnd, 0);
    // Under the strict rule, length symbols 286 and 287 and distance symbols 30 and 31 become
    // kInvalid entries, so they can hold a place in the fixed code yet are refused when decoded.
    const bool lenient = accept == Accept::as_libdeflate;
    for (std::uint32_t i = 0; i < 31; ++i)
        s.litlen[257 + i] =
            i < 29 || lenient ? entry(kMatch, kLengthBase[i], kLengthExtra[i]) : entry(kInvalid, 0);
    for (std::uint32_t i = 0; i < kDistanceSymbols; ++i)
        s.distance[i] = i < 30 || lenient ? entry(kMatch, kDistanceBase[i], kDistanceExtra[i])
                                          : entry(kInvalid, 0);
    for (std::uint32_t i = 0; i < kPrecodeSymbols; ++i)
        s.precode[i] = entry(kLiteral, i);
    return s;
}

constexpr SymbolInfo kStrictInfo = make_symbol_info(Accept::strict);
constexpr SymbolInfo kLenientInfo = make_symbol_info(Accept::as_libdeflate);

const SymbolInfo& symbol_info(Accept accept) {
    return accept == Accept::strict ? kStrictInfo : kLenientInfo;
}

// Canonical codes are numbered from their first bit down, but the reader hands out the first bit
// lowest, so table indexes need the reversed code: 110 of length 3 becomes 011.
std::uint32_t reverse_bits(std::uint32_t code, unsigned len) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

struct CodeShape {
    const std::uint32_t* info;
    unsigned primary_bits;
    std::size_t table_size;
};

CodeShape shape(Code code, Accept accept) {
    const SymbolInfo& s = symbol_info(accept);
    switch (code) {
        case Code::litlen:
            return {s.litlen.data(), kLitlenBits, kLitlenTableSize};
        case Code::distance:
            return {s.distance.data(), kDistanceBits, kDistanceTableSize};
        case Code::precode:
            break;
    }
    return {s.precode.data(), kPrecodeBits, kPrecodeTableSize};
}

}  // namespace

// Counts the lengths, checks that they form a usable code, then walks the symbols in canonical
// order twice: once to size the second tables, once to write entries. Each length must be at most
// kMaxCodeLength and `n` at most kLitlenSymbols, since they index fixed arrays here.
bool build_decode_table(Code code, const std::uint8_t* lens, unsigned n, Accept accept,
                        std::uint32_t* table) {
    const CodeShape s = shape(code, accept);
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (unsigned i = 0; i < n; ++i)
        ++count[lens[i]];
    // Unused symbols have length 0 and must not shift the first code computed from count[len - 1]
    // below.
    count[0] = 0;
    int left = 1;
    unsigned used = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        // `left` is the number of codewords of this length still free. Lengths 1, 2, 2 give 2 - 1
        // = 1, then 2 - 2 = 0, a complete code; a negative value means over-subscribed.
        left = (left << 1) - static_cast<int>(count[len]);
        if (left < 0) return false;
        used += count[len];
    }
    const std::uint32_t primary = 1u << s.primary_bits;
    if (left != 0) {
        if (accept == Accept::strict) return false;
        if (used > 1 || (used == 1 && count[1] != 1)) return false;
        unsigned sym = 0;
        for (unsigned i = 0; i < n && used == 1; ++i)
            if (lens[i] != 0) sym = i;
        // Every index gets the one symbol with length 1, so a lookup uses up one bit whichever
        // value it has, even for an empty code.
        std::fill(table, table + primary, s.info[sym] | 1u);
        return true;
    }

    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint32_t c = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        // The first code of each length follows the last one of the length before, with a zero
        // appended. Lengths 1, 2, 2 give next[1] = 0 and next[2] = 2, hence the codes 0, 10 and
        // 11.
        c = (c + count[len - 1]) << 1;
        next[len] = c;
    }
    // Symbols in canonical order (by length, then symbol): codes ascend along it, so codes
    // that share their first primary bits are neighbours.
    std::array<std::uint16_t, kLitlenSymbols> order{};
    std::array<unsigned, kMaxCodeLength + 2> start{};
    for (unsigned len = 1; len <= kMaxCodeLength; ++len)
        start[len + 1] = start[len] + count[len];
    for (unsigned i = 0; i < n; ++i)
        if (lens[i] != 0) order[start[lens[i]]++] = static_cast<std::uint16_t>(i);

    // The caller's table may hold old or unset entries; clearing the primary part keeps a stale
    // one from passing for a link in the kLink test below.
    std::fill(table, table + primary, entry(kInvalid, 0));
    // The longest code behind each primary index, for the size of its second table.
    std::array<std::uint8_t, std::size_t{1} << kLitlenBits> longest{};
    std::array<std::uint32_t, kMaxCodeLength + 2> walk = next;
    // Advances a copy of `next`, as the second pass needs the starting codes again. Lengths never
    // fall along `order`, so the last write to a head is its longest code.
    for (unsigned k = 0; k < used; ++k) {
        const unsigned len = lens[order[k]];
        const std::uint32_t code_bits = walk[len]++;
        if (len > s.primary_bits) {
            const std::uint32_t head =
                reverse_bits(code_bits >> (len - s.primary_bits), s.primary_bits);
            longest[head] = static_cast<std::uint8_t>(len);
        }
    }
    std::size_t next_sub = primary;
    for (unsigned k = 0; k < used; ++k) {
        const unsigned sym = order[k];
        const unsigned len = lens[sym];
        const std::uint32_t rev = reverse_bits(next[len]++, len);
        const std::uint32_t value = s.info[sym] | len;
        if (len <= s.primary_bits) {
            // The bits above a short code belong to whatever follows, so each index that ends in
            // the code gets the entry: reversed code 01 of length 2 fills 1, 5, 9 and so on.
            for (std::uint32_t i = rev; i < primary; i += 1u << len)
                table[i] = value;
            continue;
        }
        const std::uint32_t head = rev & (primary - 1);
        std::uint32_t& link = table[head];
        if (entry_kind(link) != kLink) {
            // The first code met with this head reserves the second table for all that share it. A
            // longest code of 14 bits behind 11 primary bits gives 3 index bits, so 8 entries.
            const unsigned sub_bits = longest[head] - s.primary_bits;
            if (next_sub + (std::size_t{1} << sub_bits) > s.table_size) return false;
            link = entry(kLink, static_cast<std::uint32_t>(next_sub), sub_bits);
            next_sub += std::size_t{1} << sub_bits;
        }
        std::uint32_t* sub = table + entry_value(link);
        const std::uint32_t sub_size = 1u << entry_extra(link);
        for (std::uint32_t i = rev >> s.primary_bits; i < sub_size;
             i += 1u << (len - s.primary_bits))
            sub[i] = value;
    }
    return true;
}

const Tables& fixed_tables(Accept accept) {
    // Each rule's tables are built once, on the first call, and the returned reference stays valid
    // until the program's statics are destroyed.
    static const auto build = [](Accept a) {
        Tables t;
        std::array<std::uint8_t, kLitlenSymbols> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<std::uint8_t, kDistanceSymbols> dist{};
        // All 32 distance symbols are needed for 5-bit codes to be complete; with only 30 the
        // strict rule would refuse the code.
        dist.fill(5);
        const bool built =
            build_decode_table(Code::litlen, lit.data(), kLitlenSymbols, a, t.litlen.data()) &&
            build_decode_table(Code::distance, dist.data(), kDistanceSymbols, a, t.distance.data());
        ensure(built, "the fixed DEFLATE code did not build");
        return t;
    };
    static const Tables strict = build(Accept::strict);
    static const Tables lenient = build(Accept::as_libdeflate);
    return accept == Accept::strict ? strict : lenient;
}

bool read_dynamic_tables(BitReader& r, Accept accept, Tables& tables) {
    r.refill();
    // The three counts take 14 bits, well within one refill. They range over 257-288, 1-32 and
    // 4-19, so the lenient rule's largest values still fit `lens`.
    const unsigned hlit = r.take(5) + 257;
    const unsigned hdist = r.take(5) + 1;
    const unsigned hclen = r.take(4) + 4;
    const bool strict = accept == Accept::strict;
    if (strict && (hlit > 286 || hdist > 30)) return false;
    std::array<std::uint8_t, kPrecodeSymbols> pre_lens{};
    for (unsigned i = 0; i < hclen; ++i) {
        r.refill();
        pre_lens[kPrecodeOrder[i]] = static_cast<std::uint8_t>(r.take(3));
    }
    // Left unset because the builder fills all 128 entries: 3-bit lengths stop at 7, so no precode
    // needs a second table.
    std::array<std::uint32_t, kPrecodeTableSize> pre;
    if (!build_decode_table(Code::precode, pre_lens.data(), kPrecodeSymbols, accept, pre.data()))
        return false;
    // Both codes' lengths share one array because a repeat may run from the literal/length part
    // into the distance part.
    std::array<std::uint8_t, kLitlenSymbols + kDistanceSymbols> lens{};
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    // Needs no test for the end of the input: each pass stores at least one length, so even
    // padding zeros finish the loop, and decode_codes later refuses a block that read past the
    // end.
    while (i < total) {
        r.refill();
        const std::uint32_t e = pre[r.peek(kPrecodeBits)];
        r.drop(entry_length(e));
        const unsigned sym = entry_value(e);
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
        // libdeflate cuts a repeat that runs past the last length short.
        if (repeat > total - i) {
            if (strict) return false;
            repeat = total - i;
        }
        std::fill_n(lens.begin() + i, repeat, fill);
        i += repeat;
    }
    if (strict && lens[kEndOfBlock] == 0) return false;
    // The distance lengths start right after the `hlit` literal/length ones. If the second build
    // fails, `tables` already holds the new literal/length table, so its contents are of no use
    // after false.
    return build_decode_table(Code::litlen, lens.data(), hlit, accept, tables.litlen.data()) &&
           build_decode_table(Code::distance, lens.data() + hlit, hdist, accept,
                              tables.distance.data());
}

bool read_stored_header(BitReader& r, StoredBlock& block) {
    // Refills load whole bytes, so `count` modulo 8 is what remains of a partly read byte: with 61
    // bits held, 5 are dropped.
    r.drop(r.count & 7);
    const std::uint64_t at = r.position() / 8;
    const std::uint64_t size = r.size();
    // The position also counts padding bytes and can lie past the input, so `at > size` is tested
    // first to keep the unsigned subtraction from wrapping.
    if (at > size || size - at < 4) return false;
    const unsigned char* h = r.begin + at;
    const std::uint32_t len = h[0] | (h[1] << 8);
    const std::uint32_t nlen = h[2] | (h[3] << 8);
    // NLEN is the one's complement of LEN: 0x0005 goes with 0xFFFA.
    if ((len ^ 0xFFFF) != nlen) return false;
    block.data = at + 4;
    block.length = len;
    // A block cut off by the end of the input is still accepted here: length 100 with 50 bytes
    // left gives `available` 50, and the driver's put_stored receives both numbers.
    block.available = static_cast<std::uint32_t>(std::min<std::uint64_t>(len, size - at - 4));
    return true;
}

}  // namespace belvo::package::deflate
