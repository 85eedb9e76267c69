// The loop that decodes a DEFLATE block into a driver's output (see core.hpp for the core
// it runs on). It is a template over the output so that each driver gets the loop compiled
// for its own stores, and over the rule of acceptance so that the strict checks cost
// nothing where they do not apply.
//
// An output is a class with:
//   using Elem = ...;                 what one output position holds (a byte, or a 16-bit
//                                     symbol that may stand for a byte of a window not yet
//                                     known)
//   static constexpr bool kWrites;    false for the walk, which has none of the rest but
//                                     `put_stored`
//   Elem* cursor();                   where the block's output starts
//   std::pair<Elem*, Elem*> make_room(Elem* o);
//                                     room for at least kStep positions at `o`: where `o` is
//                                     now (a slide of the buffer moves it) and the new mark:
//                                     while `o < safe`, `o + kStep` stays within the buffer
//                                     and `at(o) + kStep` within the limit
//   std::uint64_t at(const Elem* o);  the positions before `o`: how far back a match may
//                                     reach, and what the limit counts
//   std::uint64_t limit();            the most positions there may be
//   void finish(Elem* o);             the block ended at `o`
//   Status put_stored(const unsigned char* input, const StoredBlock& block);
//
// Below the mark the loop writes without checks; from it on (the driver could not move it
// past `o`: the limit is near) it decodes one symbol at a time and checks each store, so no
// store passes the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "package/deflate/core.hpp"

namespace belvo::package::deflate {

// Most positions one step of the loop writes past `o`: two literals and a match, whose copy
// runs 8 bytes at a time.
inline constexpr std::size_t kStep = 2 + kMaxMatch + 8;

namespace detail {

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

enum class Step : std::uint8_t { symbol, end, bad_data, too_much };

// One symbol with every store checked against the limit.
template <Accept A, class Out>
[[gnu::always_inline]] inline Step step_exactly(BitReader& r, const Tables& t, Out& out,
                                                typename Out::Elem*& o) {
    using T = typename Out::Elem;
    r.refill();
    if (r.exhausted()) return Step::bad_data;
    const std::uint32_t e = resolve(t.litlen.data(), kLitlenBits, t.litlen[r.peek(kLitlenBits)], r);
    r.drop(entry_length(e));
    const std::uint64_t at = out.at(o);
    switch (entry_kind(e)) {
        case kLiteral:
            if (at + 1 > out.limit()) return Step::too_much;
            *o++ = static_cast<T>(entry_value(e));
            return Step::symbol;
        case kEnd:
            return Step::end;
        case kMatch:
            break;
        default:
            return Step::bad_data;
    }
    const std::uint32_t length = entry_value(e) + r.take(entry_extra(e));
    if constexpr (A == Accept::strict) {
        if (length == kMaxMatch && entry_value(e) == 227) return Step::bad_data;
    }
    const std::uint32_t d =
        resolve(t.distance.data(), kDistanceBits, t.distance[r.peek(kDistanceBits)], r);
    r.drop(entry_length(d));
    if (entry_kind(d) != kMatch) return Step::bad_data;
    const std::uint32_t dist = entry_value(d) + r.take(entry_extra(d));
    if (dist > at) return Step::bad_data;
    if (at + length > out.limit()) return Step::too_much;
    const T* src = o - dist;
    for (std::uint32_t i = 0; i < length; ++i)
        o[i] = src[i];
    o += length;
    return Step::symbol;
}

}  // namespace detail

// Decodes the codes of one Huffman-coded block, from after its header to its end-of-block
// code, into `out`; refused when any bit it read lay past the input.
template <Accept A, class Out>
[[nodiscard]] Status decode_codes(BitReader& reader, const Tables& t, Out& out) {
    using T = typename Out::Elem;
    // A copy whose address never leaves the loop, so that stores through `o` (bytes, which
    // may alias anything) do not make the compiler reload the bit buffer.
    BitReader r = reader;
    const auto done = [&](Status s) {
        reader = r;
        return s;
    };
    const std::uint32_t* const litlen = t.litlen.data();
    const std::uint32_t* const distance = t.distance.data();
    T* o = nullptr;
    T* safe = nullptr;
    if constexpr (Out::kWrites) o = safe = out.cursor();
    for (;;) {
        if constexpr (Out::kWrites) {
            if (o >= safe) [[unlikely]] {
                std::tie(o, safe) = out.make_room(o);
                if (o >= safe) {
                    const detail::Step s = detail::step_exactly<A>(r, t, out, o);
                    if (s == detail::Step::symbol) continue;
                    if (s == detail::Step::end) break;
                    // Bits past the input come first: a decoder reading bit by bit would
                    // have stopped there.
                    return done(s == detail::Step::too_much && r.within() ? Status::too_much
                                                                          : Status::bad_data);
                }
            }
        }
        r.refill();
        if (r.exhausted()) [[unlikely]]
            return done(Status::bad_data);
        std::uint32_t e = litlen[r.peek(kLitlenBits)];
        // Up to three literals of the primary table fit the bits of one refill.
        if (entry_kind(e) == kLiteral) {
            r.drop(entry_length(e));
            if constexpr (Out::kWrites) *o++ = static_cast<T>(entry_value(e));
            e = litlen[r.peek(kLitlenBits)];
            if (entry_kind(e) == kLiteral) {
                r.drop(entry_length(e));
                if constexpr (Out::kWrites) *o++ = static_cast<T>(entry_value(e));
                e = litlen[r.peek(kLitlenBits)];
                if (entry_kind(e) == kLiteral) {
                    r.drop(entry_length(e));
                    if constexpr (Out::kWrites) *o++ = static_cast<T>(entry_value(e));
                    continue;
                }
            }
            // The entry looked up stays valid: a refill only adds bits above those held.
            r.refill();
        }
        e = resolve(litlen, kLitlenBits, e, r);
        r.drop(entry_length(e));
        const std::uint32_t kind = entry_kind(e);
        if (kind == kLiteral) {
            if constexpr (Out::kWrites) *o++ = static_cast<T>(entry_value(e));
            continue;
        }
        if (kind != kMatch) {
            if (kind != kEnd) return done(Status::bad_data);
            break;
        }
        const std::uint32_t length = entry_value(e) + r.take(entry_extra(e));
        if constexpr (A == Accept::strict) {
            // Code 284 with all extra bits set spells 258, which has its own code.
            if (length == kMaxMatch && entry_value(e) == 227) [[unlikely]]
                return done(Status::bad_data);
        }
        const std::uint32_t d =
            resolve(distance, kDistanceBits, distance[r.peek(kDistanceBits)], r);
        r.drop(entry_length(d));
        if (entry_kind(d) != kMatch) return done(Status::bad_data);
        const std::uint32_t dist = entry_value(d) + r.take(entry_extra(d));
        if constexpr (Out::kWrites) {
            if (dist > out.at(o)) return done(Status::bad_data);
            detail::copy_match(o, dist, length);
            o += length;
        }
    }
    if constexpr (Out::kWrites) out.finish(o);
    return done(r.within() ? Status::ok : Status::bad_data);
}

// Decodes the block whose header `h` was just read. `scratch` holds a dynamic block's tables.
template <Accept A, class Out>
[[nodiscard]] Status decode_block(BitReader& r, BlockHeader h, Tables& scratch, Out& out) {
    switch (h.type) {
        case BlockType::stored: {
            StoredBlock block;
            if (!read_stored_header(r, block)) return Status::bad_data;
            const Status s = out.put_stored(r.begin, block);
            if (s == Status::ok) skip_stored(r, block);
            return s;
        }
        case BlockType::fixed:
            return decode_codes<A>(r, fixed_tables(A), out);
        case BlockType::dynamic:
            if (!read_dynamic_tables(r, A, scratch)) return Status::bad_data;
            return decode_codes<A>(r, scratch, out);
        case BlockType::reserved:
            break;
    }
    return Status::bad_data;
}

}  // namespace belvo::package::deflate
