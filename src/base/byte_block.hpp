// Byte-class masks of a block of 16, 32 or 64 bytes: bit i is set where byte i is one of the
// bytes asked for. The scanners of markup find '<', '>', quotes and '&' this way, and the
// UTF-8 check the bytes at or above 0x80: under SSE2 a load per 16 bytes and a compare per
// byte asked for, with a byte loop elsewhere that gives the same masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace belvo {

// Whether the masks come from vector compares: where they do not, a byte loop gives them, and
// a scanner may prefer a search of its own over a block's worth of byte loops.
#if defined(__SSE2__)
inline constexpr bool kVectorByteBlocks = true;
#else
inline constexpr bool kVectorByteBlocks = false;
#endif

template <std::size_t N>
class ByteBlock {
    static_assert(N == 16 || N == 32 || N == 64, "a block is 16, 32 or 64 bytes");

  public:
    using Mask = std::conditional_t<N == 64, std::uint64_t, std::uint32_t>;

    // Reads the N bytes at `p`, every one of which must be readable.
    explicit ByteBlock(const char* p) {
#if defined(__SSE2__)
        for (std::size_t k = 0; k < kVectors; ++k)
            v_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
#else
        p_ = p;
#endif
    }

    // Bit i set where byte i is any of `bytes`.
    template <class... Bytes>
    Mask any_of(Bytes... bytes) const {
#if defined(__SSE2__)
        Mask out = 0;
        for (std::size_t k = 0; k < kVectors; ++k) {
            const __m128i hits = (_mm_cmpeq_epi8(v_[k], _mm_set1_epi8(bytes)) | ...);
            out |= static_cast<Mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)))
                   << (16 * k);
        }
        return out;
#else
        Mask out = 0;
        for (std::size_t i = 0; i < N; ++i)
            if (((p_[i] == bytes) || ...)) out |= Mask{1} << i;
        return out;
#endif
    }

    Mask lt() const { return any_of('<'); }
    Mask gt() const { return any_of('>'); }
    Mask dquote() const { return any_of('"'); }
    Mask squote() const { return any_of('\''); }
    Mask amp() const { return any_of('&'); }

    // Bit i set where byte i is at or above 0x80 (outside ASCII).
    Mask high() const {
#if defined(__SSE2__)
        Mask out = 0;
        for (std::size_t k = 0; k < kVectors; ++k)
            out |= static_cast<Mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(v_[k])))
                   << (16 * k);
        return out;
#else
        Mask out = 0;
        for (std::size_t i = 0; i < N; ++i)
            if (static_cast<unsigned char>(p_[i]) >= 0x80) out |= Mask{1} << i;
        return out;
#endif
    }

    // Whether any byte is at or above 0x80: one test for the whole block.
    bool any_high() const {
#if defined(__SSE2__)
        __m128i any = v_[0];
        for (std::size_t k = 1; k < kVectors; ++k)
            any = _mm_or_si128(any, v_[k]);
        return _mm_movemask_epi8(any) != 0;
#else
        return high() != 0;
#endif
    }

  private:
#if defined(__SSE2__)
    static constexpr std::size_t kVectors = N / 16;
    __m128i v_[kVectors];
#else
    const char* p_;
#endif
};

}  // namespace belvo
