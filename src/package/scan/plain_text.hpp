// Whether a short text of cell markup decodes to itself: the check the readers make before
// calling the decoder, which searches for each byte it acts on in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace belvo::package {

// True when `text` holds no '&', '\r' or '_': no reference, line end or escape, so that
// decode_xml_text and decode_xstring return it as it stands. Looks at texts of at most 16
// bytes whose input goes on at least to `end`, in one 16-byte compare per byte sought; false
// for any other text, which the decoder then reads.
inline bool short_text_is_plain(std::string_view text, const char* end) {
#if defined(__SSE2__)
    if (text.size() > 16 || end - text.data() < 16) return false;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) &
                      ((std::uint32_t{1} << text.size()) - 1);
    return mask == 0;
#else
    (void)text;
    (void)end;
    return false;
#endif
}

}  // namespace belvo::package
