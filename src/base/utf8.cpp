// Validation skips ASCII 16 bytes at a time (SSE2) or 8 (a word mask elsewhere) and decodes
// one sequence at a time only from the first byte at or above 0x80, so text that is mostly
// ASCII costs about a load and a compare per 16 bytes. The sequence rules are those of the
// Unicode standard's table of well-formed byte sequences, which also defines the maximal
// subpart that repair replaces.
#include "base/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/byte_block.hpp"

namespace belvo {

namespace {

// Offset of the first byte at or above 0x80 at or after `from`, or the size.
std::size_t skip_ascii(std::string_view s, std::size_t from) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = from;
    if constexpr (kVectorByteBlocks) {
        // One test per 64 bytes over long ASCII stretches: [i, i + 64) is inside while
        // i + 64 <= n.
        while (i + 64 <= n && !ByteBlock<64>(p + i).any_high())
            i += 64;
        // The block reads [i, i + 16), inside the buffer while i + 16 <= n.
        while (i + 16 <= n) {
            if (const std::uint32_t high = ByteBlock<16>(p + i).high())
                return i + static_cast<std::size_t>(__builtin_ctz(high));
            i += 16;
        }
    }
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

// The UTF-16 units of the character a lead byte starts: two from a lead byte of four
// (0xF0 and up), one from any other, none from a continuation byte.
std::size_t utf16_width(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return (b & 0xC0) == 0x80 ? 0 : (b >= 0xF0 ? 2 : 1);
}

// The boundary after the character that starts at `i`.
std::size_t next_boundary(std::string_view bytes, std::size_t i) {
    ++i;
    while (i < bytes.size() && is_utf8_continuation(bytes[i]))
        ++i;
    return i;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return {c, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F;
    } else if (c == 0xE0) {
        need = 2, cp = 0, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        need = 2, cp = c & 0x0F;
    } else if (c == 0xED) {
        need = 2, cp = 0xD, hi = 0x9F;
    } else if (c == 0xF0) {
        need = 3, cp = 0, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3, cp = c & 0x07;
    } else if (c == 0xF4) {
        need = 3, cp = 4, hi = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= s.size()) return {kReplacementCharacter, k, false};
        const unsigned char b = byte(at + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return {kReplacementCharacter, k, false};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

bool is_ascii(std::string_view bytes) {
    return skip_ascii(bytes, 0) == bytes.size();
}

std::size_t utf16_length(std::string_view bytes) {
    // An ASCII run is a unit a byte. From the first other byte on, a plain count over the
    // bytes, which the compiler vectorises: each byte but a continuation starts a unit, and a
    // four-byte lead starts two.
    const std::size_t ascii = skip_ascii(bytes, 0);
    std::size_t units = ascii;
    for (const char c : bytes.substr(ascii)) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80 ? 1 : 0;
        units += b >= 0xF0 ? 1 : 0;
    }
    return units;
}

// An ASCII run counts a unit a byte, so both walks cross it in one step.
std::size_t utf16_floor_offset(std::string_view bytes, std::size_t units) {
    // `seen` units lie before the boundary `i`, never more than `units`.
    std::size_t seen = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t run_end = skip_ascii(bytes, i);
        if (units - seen < run_end - i) return i + (units - seen);
        seen += run_end - i;
        i = run_end;
        if (i == bytes.size()) return i;
        const std::size_t width = utf16_width(bytes[i]);
        if (seen + width > units) return i;
        seen += width;
        i = next_boundary(bytes, i);
    }
}

std::size_t utf16_ceil_offset(std::string_view bytes, std::size_t units) {
    // `seen` units lie before the boundary `i`; a pair may carry it one past `units`.
    std::size_t seen = 0;
    std::size_t i = 0;
    for (;;) {
        if (seen >= units) return i;
        const std::size_t run_end = skip_ascii(bytes, i);
        if (units - seen <= run_end - i) return i + (units - seen);
        seen += run_end - i;
        i = run_end;
        if (i == bytes.size()) return i;
        seen += utf16_width(bytes[i]);
        i = next_boundary(bytes, i);
    }
}

std::u16string utf16_units(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char ch = decode_utf8_char(bytes, i);
        if (ch.code_point >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((ch.code_point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((ch.code_point - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(ch.code_point));
        }
        i += ch.length;
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while ((i = skip_ascii(bytes, i)) < bytes.size()) {
        const Utf8Char ch = decode_utf8_char(bytes, i);
        if (!ch.well_formed) return false;
        i += ch.length;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Appends the code units `unit(0)` to `unit(count - 1)` as UTF-8, an unpaired surrogate as
// U+FFFD; false when one was.
template <class Unit>
bool append_units(std::string& out, std::size_t count, Unit&& unit) {
    bool paired = true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, kReplacementCharacter);
            paired = false;
        } else {
            append_utf8(out, u);
        }
    }
    return paired;
}

}  // namespace

void append_utf16_lossy(std::string& out, std::span<const std::uint16_t> units) {
    append_units(out, units.size(), [&](std::size_t i) { return units[i]; });
}

bool append_utf16_bytes_lossy(std::string& out, std::string_view bytes, bool big_endian) {
    const auto byte = [&](std::size_t at) { return std::uint32_t{std::uint8_t(bytes[at])}; };
    const int first = big_endian ? 8 : 0;
    const int second = big_endian ? 0 : 8;
    const bool paired = append_units(out, bytes.size() / 2, [&](std::size_t i) {
        return (byte(2 * i) << first) | (byte(2 * i + 1) << second);
    });
    if (bytes.size() % 2 == 0) return paired;
    append_utf8(out, kReplacementCharacter);
    return false;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    std::size_t run = 0;  // start of the well-formed stretch not yet copied
    std::size_t i = 0;
    while ((i = skip_ascii(bytes, i)) < bytes.size()) {
        const Utf8Char ch = decode_utf8_char(bytes, i);
        if (!ch.well_formed) {
            out.append(bytes, run, i - run);
            out.append("\xEF\xBF\xBD");
            run = i + ch.length;
        }
        i += ch.length;
    }
    out.append(bytes, run, bytes.size() - run);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

void make_utf8(std::string& text) {
    if (!is_utf8(text)) text = utf8_lossy(text);
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char ch = decode_utf8_char(bytes, i);
        out.push_back(ch.code_point);
        i += ch.length;
    }
    return out;
}

bool is_printable(char32_t cp) {
    struct Span {
        char32_t first, last;
    };
    static constexpr Span kNonPrintable[] = {
#include "base/unicode_nonprintable.inc"
    };
    // The first range whose last code point is at or after cp holds cp, if any does.
    const Span* it = std::lower_bound(std::begin(kNonPrintable), std::end(kNonPrintable), cp,
                                      [](const Span& s, char32_t v) { return s.last < v; });
    return it == std::end(kNonPrintable) || cp < it->first;
}

std::string debug_render_string(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char ch = decode_utf8_char(s, i);
        switch (ch.code_point) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (!is_printable(ch.code_point)) {
                    // At least two hex digits, as the ASCII controls have always been shown.
                    static constexpr char kHex[] = "0123456789abcdef";
                    std::string digits;
                    for (char32_t v = ch.code_point; v != 0 || digits.size() < 2; v >>= 4)
                        digits.insert(digits.begin(), kHex[v & 15]);
                    out += "\\u{";
                    out += digits;
                    out.push_back('}');
                } else if (ch.well_formed) {
                    out.append(s, i, ch.length);
                } else {
                    append_utf8(out, kReplacementCharacter);
                }
        }
        i += ch.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace belvo
