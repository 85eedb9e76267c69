// Byte-level XML scanning. Tag searches look for the element's local name with a fast
// substring search (SSE2 probes for short needles, the C library's skipping search for long
// ones) and then confirm the few bytes around each hit (the '<' or "</" and an
// optional prefix before it, a name-ending byte after it). That skips whole stretches of
// markup at memory speed instead of stopping at every '<' of a dense part. Names the fast
// search cannot confirm locally (one byte long, or holding markup bytes) take the plain
// '<'-by-'<' walk; both give the same answer on every input.
#include "package/decode/xml.hpp"

#include <algorithm>
#include <cstring>

#include "base/byte_block.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Where the skipping library search pays off (measured on worksheet XML): needles of at
// least 8 bytes, over at least 64 bytes.
constexpr std::size_t kSkippingNeedle = 8;
constexpr std::size_t kShortHaystack = 64;

// Bytes that end the element name of a start tag; a close tag's name does not end at '/'.
constexpr bool ends_start_name(char c) {
    return is_xml_space(c) || c == '/' || c == '>';
}
constexpr bool ends_close_name(char c) {
    return is_xml_space(c) || c == '>';
}

// Names whose every occurrence can be confirmed from the bytes around it. A name holding a
// prefix separator, a name-ending byte or a byte that changes what a '<' opens is searched
// the plain way.
bool confirmable_name(std::string_view name) {
    if (name.size() < 2) return false;
    for (char c : name) {
        if (c == ':' || c == '<' || c == '>' || c == '/' || c == '!' || c == '?' ||
            is_xml_space(c)) {
            return false;
        }
    }
    return true;
}

// A walk's names end at a '<' too: a name that ran on over one belongs to a tag the '<' cuts
// off, which is no tag, and would make each search after that tag walk it again.
template <bool Close>
constexpr bool ends_walked_name(char c) {
    return c == '<' || (Close ? ends_close_name(c) : ends_start_name(c));
}

// The element name that starts at `at` and ends before the first byte `ends` accepts.
template <class Ends>
std::string_view name_at(std::string_view input, std::size_t at, Ends ends) {
    std::size_t end = at;
    while (end < input.size() && !ends(input[end]))
        ++end;
    return input.substr(at, end - at);
}

std::optional<std::size_t> find_start_tag_by_walk(std::string_view input, std::size_t from,
                                                  std::string_view name) {
    std::size_t pos = from;
    // The end of the name and its first ':' found from one '<' hold for every later '<'
    // before them, so a run of '<' inside one long name costs one pass, not one per '<'.
    // The ':' is looked for inside the name only: a search to the end of the input on every
    // call made a caller that looks for one tag after another quadratic.
    std::size_t end = 0;
    std::size_t colon = 0;
    while (pos < input.size()) {
        std::size_t lt = find_byte(input, pos, '<');
        if (lt == npos) return std::nullopt;
        pos = lt + 1;
        if (pos >= input.size()) return std::nullopt;
        char next = input[pos];
        if (next == '!' || next == '/' || next == '?') continue;
        if (pos > end) {
            end = pos + name_at(input, pos, ends_walked_name<false>).size();
            colon = find_byte(input.substr(0, end), pos, ':');
        } else if (colon != npos && pos > colon) {
            colon = find_byte(input.substr(0, end), pos, ':');
        }
        if (end == pos) continue;
        const std::string_view qualified = input.substr(pos, end - pos);
        if (local_name_of(qualified, colon < end ? colon - pos : npos) == name) return lt;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_close_tag_by_walk(std::string_view input, std::size_t from,
                                                  std::string_view name) {
    std::size_t pos = from;
    std::size_t end = 0;  // as in the start-tag walk
    std::size_t colon = 0;
    while (pos < input.size()) {
        std::size_t lt = find_bytes(input, pos, "</");
        if (lt == npos || lt + 2 >= input.size()) return std::nullopt;
        pos = lt + 2;
        if (pos > end) {
            end = pos + name_at(input, pos, ends_walked_name<true>).size();
            colon = find_byte(input.substr(0, end), pos, ':');
        } else if (colon != npos && pos > colon) {
            colon = find_byte(input.substr(0, end), pos, ':');
        }
        const std::string_view qualified = input.substr(pos, end - pos);
        if (local_name_of(qualified, colon < end ? colon - pos : npos) == name) return lt;
    }
    return std::nullopt;
}

// A hit of the name at s preceded by ':' belongs to a prefixed tag. The prefix runs back
// from that ':' over bytes that neither end a name nor are ':' to the nearest '<': when that
// opens a tag of the hit's kind ('<' of a start tag, "</" of a close tag) and the prefix names
// a namespace the readers know, the hit is that tag's local name. A farther '<' would open a
// tag the nearer one cuts off, which is none. Confirmed hits are followed by a name-ending
// byte, so the stretches walked for successive hits never overlap and the search stays linear.
std::optional<std::size_t> prefixed_start_tag(std::string_view input, std::size_t from,
                                              std::size_t s) {
    for (std::size_t k = s - 1; k-- > from;) {
        const char c = input[k];
        if (c == ':' || ends_start_name(c)) break;
        // '!' or '?' after the '<' make it open something other than an element.
        if (c == '<') {
            if (input[k + 1] == '!' || input[k + 1] == '?') break;
            if (!xmlns::is_format_prefix(input.substr(k + 1, s - 1 - (k + 1)))) break;
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> prefixed_close_tag(std::string_view input, std::size_t from,
                                              std::size_t s) {
    for (std::size_t k = s - 1; k-- > from + 1;) {
        const char c = input[k];
        if (c == ':' || c == '<' || ends_close_name(c)) break;
        if (c == '/' && input[k - 1] == '<') {
            if (!xmlns::is_format_prefix(input.substr(k + 1, s - 1 - (k + 1)))) break;
            return k - 1;
        }
    }
    return std::nullopt;
}

// Fast search shared by the two tag finders: find the local name, confirm its surroundings.
std::optional<std::size_t> find_tag_by_name(std::string_view input, std::size_t from,
                                            std::string_view name, bool close) {
    const std::size_t m = name.size();
    const std::size_t lead = close ? 2 : 1;  // "</" or "<" before an unprefixed name
    std::size_t pos = from + lead;
    while (pos < input.size()) {
        std::size_t s = find_bytes(input, pos, name);
        if (s == npos) return std::nullopt;
        pos = s + 1;
        std::size_t after = s + m;
        if (after < input.size() &&
            !(close ? ends_close_name(input[after]) : ends_start_name(input[after]))) {
            continue;
        }
        char before = input[s - 1];  // s >= from + lead >= 1
        if (close) {
            if (before == '/' && input[s - 2] == '<') return s - 2;
        } else if (before == '<') {
            return s - 1;
        }
        if (before == ':') {
            auto opening =
                close ? prefixed_close_tag(input, from, s) : prefixed_start_tag(input, from, s);
            if (opening) return opening;
        }
    }
    return std::nullopt;
}

// The first tag `find(from)` gives that lies outside every comment, CDATA section, processing
// instruction and declaration opening at or after `from`; a hit inside one is searched past,
// and one left open hides the rest of the input. Such markup is looked for only before each
// hit, so searches from one hit to the next stay linear, and a part without any costs two
// vectorised scans of the bytes the name search passed.
template <class Find>
std::optional<std::size_t> outside_special_markup(std::string_view input, std::size_t from,
                                                  Find&& find) {
    while (true) {
        const auto hit = find(from);
        if (!hit) return std::nullopt;
        const std::string_view before = input.substr(0, *hit);
        std::size_t bang = find_bytes(before, from, "<!");
        std::size_t query = find_bytes(before, from, "<?");
        std::size_t past = npos;  // the end of markup that holds the hit
        while (bang != npos || query != npos) {
            const std::size_t end = *special_markup_end(input, std::min(bang, query));
            if (end == npos) return std::nullopt;
            if (end > *hit) {
                past = end;
                break;
            }
            if (bang < end) bang = find_bytes(before, end, "<!");
            if (query < end) query = find_bytes(before, end, "<?");
        }
        if (past == npos) return hit;
        from = past;
    }
}

// The first tag `find(from)` gives outside special markup that no '<' cuts off. The search
// goes on at the '<' that cuts a tag, which is read on its own, as the tag walk reads it.
template <class Find>
std::optional<std::size_t> whole_tag(std::string_view input, std::size_t from, Find&& find) {
    while (true) {
        const auto hit = outside_special_markup(input, from, find);
        if (!hit) return hit;
        const std::size_t cut = tag_cut(input, *hit);
        if (cut == npos) return hit;
        from = cut;
    }
}

// --- Substring search -----------------------------------------------------------------

// Two probe bytes of the needle are compared against 16 positions at once and only the
// positions where both agree are checked in full. The probes avoid a leading '<' and a
// trailing '>', which are the most common bytes of markup and would make most positions
// candidates.
std::size_t find_bytes_by_probes(std::string_view hay, std::size_t from, std::string_view needle) {
    const std::size_t n = hay.size();
    const std::size_t m = needle.size();
    std::size_t p1 = (m >= 3 && needle[0] == '<') ? 1 : 0;
    std::size_t p2 = (m - 1 > p1 + 1 && needle[m - 1] == '>') ? m - 2 : m - 1;
    const char first = needle[p1];
    const char last = needle[p2];
    const char* base = hay.data();
    std::size_t i = from;
    // Both 16-byte blocks stay inside the haystack while i + m + 15 <= n: the farther one
    // reads [i + p2, i + p2 + 16) and p2 <= m - 1.
    while (i + m + 15 <= n) {
        std::uint32_t mask =
            ByteBlock<16>(base + i + p1).any_of(first) & ByteBlock<16>(base + i + p2).any_of(last);
        while (mask != 0) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(base + i + bit, needle.data(), m) == 0) return i + bit;
            mask &= mask - 1;
        }
        i += 16;
    }
    return hay.find(needle, i);
}

// --- Character references -------------------------------------------------------------

int digit_value(char c, unsigned base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

// Optional '+', then one or more digits of the base, fitting 32 bits.
std::optional<std::uint32_t> parse_unsigned(std::string_view digits, unsigned base) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// `body` is what lies between '&' and ';'. Returns false when it is no reference we know,
// in which case the caller keeps the text as written.
bool append_reference(std::string& out, std::string_view body) {
    if (body.empty()) return false;
    if (body.front() == '#') {
        bool hex = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
        std::uint32_t cp = parse_unsigned(body.substr(hex ? 2 : 1), hex ? 16 : 10).value_or(0);
        bool scalar = cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0x10FFFF);
        if (scalar) append_utf8(out, cp);
        return true;
    }
    char replacement;
    if (body == "lt") {
        replacement = '<';
    } else if (body == "gt") {
        replacement = '>';
    } else if (body == "amp") {
        replacement = '&';
    } else if (body == "quot") {
        replacement = '"';
    } else if (body == "apos") {
        replacement = '\'';
    } else {
        return false;
    }
    out.push_back(replacement);
    return true;
}

// Appends `text` with XML's end-of-line handling: CR LF and a lone CR become LF.
void append_normalized_eol(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    for (std::size_t cr = find_byte(text, 0, '\r'); cr != npos; cr = find_byte(text, pos, '\r')) {
        out.append(text, pos, cr - pos);
        out.push_back('\n');
        pos = cr + 1;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    out.append(text, pos);
}

// The UTF-16 code unit of an `_xHHHH_` escape at `at`, if one is there.
std::optional<std::uint32_t> xstring_escape_at(std::string_view s, std::size_t at) {
    constexpr std::size_t kLength = 7;  // "_xHHHH_"
    if (at + kLength > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') {
        return std::nullopt;
    }
    if (s[at + 2] == '+') return std::nullopt;
    return parse_unsigned(s.substr(at + 2, 4), 16);
}

// Whether an attribute value holds a reference or white space other than a plain space, which
// XML reads otherwise than as written.
bool needs_decoding(std::string_view raw) {
    for (const char c : raw)
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
    return false;
}

// Appends `text` as XML normalises an attribute's value: each white-space character a space,
// a CR LF pair one space.
void append_normalized_space(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_xml_space(c)) {
            out.push_back(c);
            continue;
        }
        out.push_back(' ');
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
}

enum class Literal : std::uint8_t { Kept, LineEnds, Attribute };

void append_literal(std::string& out, std::string_view text, Literal literal) {
    if (literal == Literal::Attribute) {
        append_normalized_space(out, text);
    } else if (literal == Literal::LineEnds) {
        append_normalized_eol(out, text);
    } else {
        out.append(text);
    }
}

// Entity and character references, and the literal text between them as `literal` says.
std::string_view decode_references(std::string_view text, std::string& scratch, Literal literal) {
    std::size_t amp = find_byte(text, 0, '&');
    if (amp == npos) {
        const bool plain = literal == Literal::Kept ||
                           (literal == Literal::LineEnds ? find_byte(text, 0, '\r') == npos
                                                         : !needs_decoding(text));
        if (plain) return text;
    }
    scratch.clear();
    scratch.reserve(text.size());
    std::size_t pos = 0;
    // Each search covers bytes that are consumed right after, so the walk is linear; the loop
    // ends once no ';' follows a '&', since no reference can start after that.
    while (amp != npos) {
        std::size_t semi = find_byte(text, amp + 1, ';');
        if (semi == npos) break;
        append_literal(scratch, text.substr(pos, amp - pos), literal);
        std::string_view body = text.substr(amp + 1, semi - amp - 1);
        if (!append_reference(scratch, body)) {
            append_literal(scratch, text.substr(amp, semi + 1 - amp), literal);
        }
        pos = semi + 1;
        amp = find_byte(text, pos, '&');
    }
    append_literal(scratch, text.substr(pos), literal);
    return scratch;
}

std::string_view decode_attribute(std::string_view raw, std::string& scratch) {
    // A value is a few bytes, mostly written plainly: one loop settles that without the setup
    // of a byte search.
    if (!needs_decoding(raw)) return raw;
    return decode_references(raw, scratch, Literal::Attribute);
}

// The `_xHHHH_` escapes of text whose references are decoded: `decoded` itself, or the
// text rewritten in `scratch` (which `decoded` may be).
std::string_view unescape_xstring(std::string_view decoded, std::string& scratch) {
    std::size_t at = find_byte(decoded, 0, '_');
    while (at != npos && !xstring_escape_at(decoded, at))
        at = find_byte(decoded, at + 1, '_');
    if (at == npos) return decoded;
    if (decoded.data() != scratch.data()) scratch.assign(decoded);
    // Rewritten in place: an escape of 7 bytes decodes to at most 3 (a pair of 14 to 4), so
    // the write position never passes the read position.
    std::size_t write = at;
    std::size_t read = at;
    std::string unit_text;
    while (read < scratch.size()) {
        auto unit = xstring_escape_at(scratch, read);
        if (!unit) {
            scratch[write++] = scratch[read++];
            continue;
        }
        read += 7;
        std::uint32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            auto low = xstring_escape_at(scratch, read);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                read += 7;
            } else {
                cp = kReplacementCharacter;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacementCharacter;
        }
        unit_text.clear();
        append_utf8(unit_text, cp);
        std::memcpy(scratch.data() + write, unit_text.data(), unit_text.size());
        write += unit_text.size();
    }
    scratch.resize(write);
    return scratch;
}

}  // namespace

std::string_view local_name_of(std::string_view qualified, std::size_t colon) {
    if (colon == npos) return qualified;
    if (!xmlns::is_format_prefix(qualified.substr(0, colon))) return qualified;
    return qualified.substr(colon + 1);
}

std::size_t find_byte(std::string_view hay, std::size_t from, char c) {
    if (from >= hay.size()) return npos;
    const void* hit = std::memchr(hay.data() + from, c, hay.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data()) : npos;
}

std::size_t find_bytes(std::string_view hay, std::size_t from, std::string_view needle) {
    if (from > hay.size() || needle.size() > hay.size() - from) return npos;
    if (needle.empty()) return from;
    if (needle.size() == 1) return find_byte(hay, from, needle[0]);
#if defined(__GLIBC__)
    // glibc's memmem skips several bytes a step on a mismatch, which beats comparing every
    // position once the needle is long; it sets up a shift table per call, so it is kept for
    // remainders long enough to repay that.
    const std::size_t rest = hay.size() - from;
    if (needle.size() >= kSkippingNeedle && rest >= kShortHaystack) {
        const void* hit = memmem(hay.data() + from, rest, needle.data(), needle.size());
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data()) : npos;
    }
#endif
    if constexpr (kVectorByteBlocks) return find_bytes_by_probes(hay, from, needle);
    return hay.find(needle, from);
}

std::optional<std::size_t> find_start_tag(std::string_view input, std::size_t from,
                                          std::string_view local_name) {
    if (from >= input.size()) return std::nullopt;
    const bool confirmable = confirmable_name(local_name);
    return whole_tag(input, from, [&](std::size_t at) {
        return confirmable ? find_tag_by_name(input, at, local_name, false)
                           : find_start_tag_by_walk(input, at, local_name);
    });
}

std::optional<std::size_t> find_close_tag(std::string_view input, std::size_t from,
                                          std::string_view local_name) {
    if (from >= input.size()) return std::nullopt;
    const bool confirmable = confirmable_name(local_name);
    return whole_tag(input, from, [&](std::size_t at) {
        return confirmable ? find_tag_by_name(input, at, local_name, true)
                           : find_close_tag_by_walk(input, at, local_name);
    });
}

std::size_t tag_end(std::string_view input, std::size_t lt, std::size_t limit) {
    if (limit < input.size()) input = input.substr(0, limit);
    const std::size_t n = input.size();
    if (lt >= n) return npos;
    if (lt + 1 < n && (input[lt + 1] == '!' || input[lt + 1] == '?')) {
        return find_byte(input, lt, '>');
    }
    const char* p = input.data();
    // The tag's own '<' cuts nothing.
    std::size_t i = p[lt] == '<' ? lt + 1 : lt;
    if constexpr (kVectorByteBlocks) {
        // A tag without values mostly ends within 16 bytes: one look settles it.
        if (n - i >= 16) {
            const std::uint32_t stops = ByteBlock<16>(p + i).any_of('>', '<', '"', '\'');
            const std::size_t first = i + static_cast<std::size_t>(__builtin_ctz(stops | 0x10000));
            if (first < i + 16 && p[first] == '>') return first;
            if (first < i + 16 && p[first] == '<') return npos;
        }
        // Long tags (ODS cells carry several attributes) are settled from the masks of
        // 64-byte windows, which pair the quotes, instead of a search per value.
        while (n - i >= 64) {
            const ByteBlock<64> block(p + i);
            const std::uint64_t gt = block.gt(), lt_mask = block.lt(), dq = block.dquote(),
                                sq = block.squote();
            std::uint64_t stops = gt | lt_mask | dq | sq;
            std::size_t next = i + 64;  // where the walk goes on, outside quoted values
            while (stops != 0) {
                const int b = __builtin_ctzll(stops);
                const std::uint64_t bit = std::uint64_t{1} << b;
                if (gt & bit) return i + static_cast<std::size_t>(b);
                if (lt_mask & bit) return npos;
                const std::uint64_t after = ~((bit << 1) - 1);
                const std::uint64_t same = ((dq & bit) ? dq : sq) & after;
                if (same == 0) {
                    // The value runs past the window.
                    const std::size_t open = i + static_cast<std::size_t>(b);
                    const void* close = std::memchr(p + open + 1, p[open], n - open - 1);
                    if (close == nullptr) return npos;
                    const std::size_t end =
                        static_cast<std::size_t>(static_cast<const char*>(close) - p);
                    if (std::memchr(p + open + 1, '<', end - open - 1) != nullptr) return npos;
                    next = end + 1;
                    break;
                }
                const int close = __builtin_ctzll(same);
                if (lt_mask & after & ((std::uint64_t{1} << close) - 1)) return npos;
                stops &= close == 63 ? 0 : ~std::uint64_t{0} << (close + 1);
            }
            i = next;
        }
    }
    // Names and the blanks between attributes are short: a plain loop beats a library search
    // for each; a value is skipped with one.
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == '>') return i;
        if (c == '<') return npos;
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(p + i + 1, c, n - i - 1);
            if (close == nullptr) return npos;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(close) - p);
            if (std::memchr(p + i + 1, '<', end - i - 1) != nullptr) return npos;
            i = end;
        }
    }
    return npos;
}

std::string_view start_tag_at(std::string_view input, std::size_t lt, std::size_t limit) {
    if (limit < input.size()) input = input.substr(0, limit);
    if (lt >= input.size()) return {};
    const std::size_t gt = tag_end(input, lt);
    if (gt != npos) return input.substr(lt, gt - lt);
    const std::size_t cut = find_byte(input, lt + 1, '<');
    return input.substr(lt, cut == npos ? npos : cut - lt);
}

std::size_t tag_cut(std::string_view input, std::size_t lt) {
    if (tag_end(input, lt) != npos) return npos;
    return find_byte(input, lt + 1, '<');
}

bool holds_special_markup_end(std::string_view text) {
    return find_bytes(text, 0, "-->") != npos || find_bytes(text, 0, "]]>") != npos ||
           find_bytes(text, 0, "?>") != npos;
}

std::optional<std::size_t> special_markup_end(std::string_view input, std::size_t lt) {
    const std::string_view rest = input.substr(lt);
    std::string_view close;
    std::size_t from = lt + 2;
    if (rest.starts_with("<!--")) {
        close = "-->";
        from = lt + 4;
    } else if (rest.starts_with("<![CDATA[")) {
        close = "]]>";
        from = lt + 9;
    } else if (rest.starts_with("<?")) {
        close = "?>";
    } else if (rest.starts_with("<!")) {
        close = ">";
    } else {
        return std::nullopt;
    }
    const std::size_t end = find_bytes(input, from, close);
    return end == npos ? npos : end + close.size();
}

std::optional<RawText> find_attr_value(std::string_view tag, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::optional<RawText> found;
    (void)for_each_attr_value(tag, [&](std::string_view read, RawText value) {
        if (read != name) return true;
        found = value;
        return false;
    });
    return found;
}

std::string_view attr_value_text(RawText raw, std::string& scratch) {
    return decode_attribute(raw.bytes, scratch);
}

std::optional<std::string> attr_text(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return std::nullopt;
    std::string scratch;
    return utf8_lossy(decode_attribute(raw->bytes, scratch));
}

std::optional<std::string> attr_xstring(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return std::nullopt;
    std::string scratch;
    return utf8_lossy(unescape_xstring(decode_attribute(raw->bytes, scratch), scratch));
}

bool attr_is(std::string_view tag, std::string_view name, std::string_view text) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return false;
    if (raw->bytes == text) return true;
    if (!needs_decoding(raw->bytes)) return false;
    std::string scratch;
    return decode_attribute(raw->bytes, scratch) == text;
}

std::string_view decode_xml_text(RawText text, std::string& scratch) {
    return decode_references(text.bytes, scratch, Literal::LineEnds);
}

TextMarks text_marks(std::string_view part) {
    // '_' is rare in markup and memchr outruns a two-byte search over the whole part.
    bool escapes = false;
    for (std::size_t at = find_byte(part, 0, '_'); at != npos && !escapes;
         at = find_byte(part, at + 1, '_'))
        escapes = at + 1 < part.size() && part[at + 1] == 'x';
    return {find_byte(part, 0, '\r') != npos, escapes};
}

std::string_view decode_xstring(RawText text, std::string& scratch, TextMarks marks) {
    std::string_view decoded =
        decode_references(text.bytes, scratch, marks.line_ends ? Literal::LineEnds : Literal::Kept);
    // A character reference may have written the '_' of an escape the part itself lacks.
    if (!marks.escapes && decoded.data() == text.bytes.data()) return decoded;
    return unescape_xstring(decoded, scratch);
}

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace belvo::package
