// The byte-level primitives every turbo metadata reader uses to read a start tag or a
// body without an XML parser. An attribute is white space, its name, '=' and a quoted value
// (double or single quotes); an element is found by its first occurrence, nothing inside a
// comment, CDATA section or processing instruction counting (package::find_markup_text). None
// of them fails: absence and malformed input both give an empty optional (or false).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::turbo {

// The raw value, borrowed from `slice`; not decoded, not trimmed.
std::optional<std::string_view> find_attr_value(std::string_view slice, std::string_view name);
std::optional<std::string> decoded_attr_value(std::string_view slice, std::string_view name,
                                              std::string& scratch);
// An unsigned integer as XML Schema reads one (package::parse_xml_u32), within range.
std::optional<std::uint32_t> u32_attr_value(std::string_view slice, std::string_view name);
std::optional<std::uint8_t> u8_attr_value(std::string_view slice, std::string_view name);
std::optional<double> f64_attr_value(std::string_view slice, std::string_view name);
// True for exactly "1" or "true" in any ASCII case; any other present value is false.
std::optional<bool> bool_attr_value(std::string_view slice, std::string_view name);
std::optional<std::string> first_element_text(std::string_view slice, std::string_view name,
                                              std::string& scratch);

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

// A 64-bit float as the readers accept it: optional sign, digits with optional point and
// fraction, optional exponent, or inf / infinity / nan in any case; nothing else.
std::optional<double> parse_f64(std::string_view text);

}  // namespace belvo::turbo
