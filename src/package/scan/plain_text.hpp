// Whether a short text of cell markup decodes to itself: the check the readers make before
// calling the decoder, which searches for each byte it acts on in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_block.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

// True when `text` holds no '&', '\r' or '_': no reference, line end or escape, so that
// decode_xml_text and decode_xstring return it as it stands. Looks at texts of at most 16
// bytes whose input goes on at least to `end`, in one 16-byte block; false for any other
// text (and wherever the block's masks are not vector compares), which the decoder then
// reads.
inline bool short_text_is_plain(std::string_view text, const char* end) {
    if (!kVectorByteBlocks || text.size() > 16 || end - text.data() < 16) return false;
    const std::uint32_t mask =
        ByteBlock<16>(text.data()).any_of('&', '_', '\r') & ((std::uint32_t{1} << text.size()) - 1);
    return mask == 0;
}

// decode_xstring of a short text, such as an inline string's lone run, the input going on at
// least to `end`: the text itself when it is plain.
inline std::string_view decode_short_text(std::string_view text, const char* end,
                                          std::string& scratch) {
    if (short_text_is_plain(text, end)) return text;
    return decode_xstring(RawText(text), scratch);
}

}  // namespace belvo::package
