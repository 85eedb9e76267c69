// The byte-level primitives every turbo metadata reader uses to find an element without an
// XML parser; attribute values and element text are read by the package's readers
// (package/decode/xml.hpp), which decode them as XML does. An element is found by its first occurrence, nothing inside a
// comment, CDATA section or processing instruction counting (package::find_markup_text). None
// of them fails: absence and malformed input both give an empty optional (or false).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/decode/numbers.hpp"

namespace belvo::turbo {

// An attribute's value read as package::attr_u32 reads it, within 8 bits.
std::optional<std::uint8_t> u8_attr_value(std::string_view slice, std::string_view name);

// Offset of the first occurrence of `open` at or after `from`, or npos. An open text that
// ends in a blank ("<col ") takes any XML white space in that place, as attributes do.
std::size_t find_open_text(std::string_view slice, std::size_t from, std::string_view open);

struct LocatedElement {
    std::string_view start_tag;  // from '<' up to, not including, '>'
    bool self_closing = false;
    std::string_view body;
};
// The first occurrence of `open` (as `find_open_text` finds it); with `check_boundary` it must
// end the name (white space, '/', '>' or the slice's end follows), and no later occurrence is
// tried. The body runs to the first `close` or the slice's end; a self-closing element has
// none. `unclosed_to_end`: a start tag without '>' runs to the end of the slice (else absent).
std::optional<LocatedElement> locate_element(std::string_view slice, std::string_view open,
                                             std::string_view close, bool check_boundary,
                                             bool unclosed_to_end = false);

// A 64-bit float as the readers accept it (package::parse_double_text): optional sign,
// digits with optional point and fraction, optional exponent, or inf / infinity / nan in any
// case; nothing else.
inline std::optional<double> parse_f64(std::string_view text) {
    return package::parse_double_text(text);
}

}  // namespace belvo::turbo
