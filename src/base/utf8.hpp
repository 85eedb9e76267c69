// UTF-8: the one place that validates, decodes, encodes and repairs it. Input bytes are
// checked once where they enter (a whole inflated part, a string table), mostly ASCII, so
// validation runs 16 bytes a step while the bytes are ASCII and decodes carefully only
// around the rest. Repair follows the Unicode recommendation for U+FFFD substitution: each
// maximal ill-formed subpart (the longest prefix of a well-formed sequence, or one byte)
// becomes one U+FFFD, so every reader of the same bytes gets the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace belvo {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded character: its scalar value and the bytes it took. An ill-formed sequence
// decodes as U+FFFD over its maximal ill-formed subpart (at least one byte).
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
    bool well_formed;
};

// The character starting at byte `at` (< bytes.size()).
Utf8Char decode_utf8_char(std::string_view bytes, std::size_t at);

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// True for the bytes that continue a multi-byte sequence (10xxxxxx).
constexpr bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// True when every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// The UTF-16 units of well-formed UTF-8: one for each character, two for one above U+FFFF.
std::size_t utf16_length(std::string_view bytes);

// Text positions are counted in UTF-16 units, as the spreadsheet application counts them.
// A position between the two units of a surrogate pair is no place to cut UTF-8, so these
// two resolve it one way or the other: a piece cut there leaves the pair out, never splits it.
// The byte offset of the character boundary at or before `units` UTF-16 units into
// well-formed `bytes` (the size when the text is shorter).
std::size_t utf16_floor_offset(std::string_view bytes, std::size_t units);
// The byte offset of the character boundary at or after `units` units (the size past the end).
std::size_t utf16_ceil_offset(std::string_view bytes, std::size_t units);

// The UTF-16 units of `bytes`, an ill-formed subpart as U+FFFD.
std::u16string utf16_units(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t cp);

// Appends UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
void append_utf16_lossy(std::string& out, std::span<const std::uint16_t> units);
// Appends the UTF-16 code units stored in `bytes`, two bytes each in the order `big_endian`
// says, as UTF-8: an unpaired surrogate, and a last byte left over by an odd count, become
// U+FFFD. False when one did.
bool append_utf16_bytes_lossy(std::string& out, std::string_view bytes, bool big_endian);

// Appends `bytes` with each maximal ill-formed subpart replaced by one U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Repairs `text` in place as `utf8_lossy` would; valid text (the common case) is left alone
// after one validating pass, without a copy.
void make_utf8(std::string& text);

// The scalar values of `bytes`, ill-formed subparts as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// False for the characters a quoted debug text escapes: the general categories Cc, Cf, Cs,
// Co, Cn, Zl, Zp and Zs, except the ASCII space.
bool is_printable(char32_t cp);

// `s` as a quoted literal: backslash escapes for '"', '\\', \n, \r, \t and \0, and \u{hex} for
// every other non-printable character (controls, format and separator characters, unassigned
// and private-use code points; the ASCII space stays).
std::string debug_render_string(std::string_view s);

}  // namespace belvo
