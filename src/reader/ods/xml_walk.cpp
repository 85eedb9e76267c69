// The tag walk of the ODS reader: a byte search for '<', then the tag read from bit masks of
// 64-byte windows (name ends, '>', quotes), so a tag costs a few vector compares instead of
// a search per quoted value; a byte-wise loop finishes tags near the input's end.
#include "reader/ods/xml_walk.hpp"

#include "base/strcat.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace belvo::reader::ods {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Offset of the first '>', '"' or '\'' at or after `from`, or the input's size: the bytes
// that end a tag or open a quoted value, sought 16 at a time since tags run long in ODS.
std::size_t find_tag_stop(std::string_view xml, std::size_t from) {
    const std::size_t n = xml.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xml.data() + i));
        const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(block, dq), _mm_cmpeq_epi8(block, sq));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(block, gt), quote);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && xml[i] != '>' && xml[i] != '"' && xml[i] != '\'')
        ++i;
    return i;
}

// Offset of the first `c` at or after `from`, or the input's size. Quoted values in ODS are
// short, so one 16-byte compare nearly always finds the close quote without a library call.
std::size_t find_quote_end(std::string_view xml, std::size_t from, char c) {
    const std::size_t n = xml.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xml.data() + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, q)));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && xml[i] != c)
        ++i;
    return i;
}

// Whether a byte ends an element name: XML white space, '>' or '/'.
bool ends_name(char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

#if defined(__SSE2__)
// One bit per byte of the 64 bytes at `p`: the bytes that end a name, a tag, or open a
// quoted value.
struct WindowMasks {
    std::uint64_t name_end = 0;  // XML white space, '>' or '/'
    std::uint64_t gt = 0, dq = 0, sq = 0;
};

inline __m128i name_end_bytes(__m128i b) {
    const __m128i space = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))));
    return _mm_or_si128(_mm_or_si128(space, _mm_cmpeq_epi8(b, _mm_set1_epi8('/'))),
                        _mm_cmpeq_epi8(b, _mm_set1_epi8('>')));
}

// The end of a name of fewer than 32 bytes at `p`, or 32: one look that settles the short
// tags without attributes (`<text:p>`, `</table:table-cell>`), most of a sheet's tags.
inline unsigned short_name_length(const char* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(name_end_bytes(lo))) |
                          static_cast<unsigned>(_mm_movemask_epi8(name_end_bytes(hi))) << 16;
    return mask == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(mask));
}

inline std::uint64_t bits_at(__m128i hits, int block) {
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))} << (16 * block);
}

inline WindowMasks window_masks(const char* p) {
    WindowMasks m;
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m.name_end |= bits_at(name_end_bytes(b), k);
        m.gt |= bits_at(_mm_cmpeq_epi8(b, _mm_set1_epi8('>')), k);
        m.dq |= bits_at(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), k);
        m.sq |= bits_at(_mm_cmpeq_epi8(b, _mm_set1_epi8('\'')), k);
    }
    return m;
}
#endif

// The fast path of a tag whose name starts at `start`, while 64 bytes from the position
// reached are in the input: the masks of a window give the name's end and pair the quotes,
// so a tag costs a window or two instead of a search per quote. Sets `name_end` (npos when
// the first window does not hold it), and `i` to the tag's '>' (true) or to a position
// outside quoted values where the byte-wise walk goes on (false).
bool scan_window(std::string_view xml, std::size_t start, std::size_t& name_end, std::size_t& i) {
    name_end = npos;
#if defined(__SSE2__)
    const std::size_t n = xml.size();
    if (n - start < 64) return false;
    if (const unsigned len = short_name_length(xml.data() + start);
        len < 32 && xml[start + len] == '>') {
        name_end = i = start + len;
        return true;
    }
    WindowMasks m = window_masks(xml.data() + start);
    if (m.name_end == 0) return false;
    name_end = start + static_cast<std::size_t>(__builtin_ctzll(m.name_end));
    i = name_end;
    std::size_t base = start;
    while (true) {
        // Stops at or after `i`; `i` is always outside quoted values.
        std::uint64_t stops = (m.gt | m.dq | m.sq) & (~std::uint64_t{0} << (i - base));
        while (stops != 0) {
            const int b = __builtin_ctzll(stops);
            const std::uint64_t bit = std::uint64_t{1} << b;
            if (m.gt & bit) {
                i = base + static_cast<std::size_t>(b);
                return true;
            }
            const std::uint64_t same = ((m.dq & bit) ? m.dq : m.sq) & ~((bit << 1) - 1);
            if (same == 0) {
                // The value runs past the window.
                const std::size_t close =
                    find_quote_end(xml, base + static_cast<std::size_t>(b) + 1, xml[base + b]);
                if (close >= n) {
                    i = base + static_cast<std::size_t>(b);
                    return false;
                }
                i = close + 1;
                break;
            }
            const int close = __builtin_ctzll(same);
            stops &= close == 63 ? 0 : ~std::uint64_t{0} << (close + 1);
            i = base + static_cast<std::size_t>(close) + 1;
        }
        if (stops == 0 && i < base + 64) i = base + 64;
        if (n - i < 64) return false;
        base = i;
        m = window_masks(xml.data() + base);
    }
#endif
    return false;
}

std::unexpected<PlatformError> cut_off(std::size_t at) {
    return std::unexpected(PlatformError::ods(cat("the XML ends inside the markup at byte ", at)));
}

// The offset just after `terminator`, searched from `from`.
std::optional<std::size_t> after(std::string_view xml, std::size_t from,
                                 std::string_view terminator) {
    const std::size_t at = package::find_bytes(xml, from, terminator);
    if (at == npos) return std::nullopt;
    return at + terminator.size();
}

// An open, close or self-closing tag at `lt`. The tag is made whole at the end, from
// locals: filling it field by field and then copying it out stalls on store forwarding.
PlatformResult<std::optional<Tag>> element_tag(std::string_view xml, std::size_t lt) {
    const std::size_t n = xml.size();
    const bool closing = lt + 1 < n && xml[lt + 1] == '/';
    const std::size_t name_start = lt + (closing ? 2 : 1);
    std::size_t name_end = npos, i = name_start;
    const bool ended = scan_window(xml, name_start, name_end, i);
    if (name_end == npos) {
        i = name_start;
        while (i < n && !ends_name(xml[i]))
            ++i;
        name_end = i;
    }
    const std::string_view name = xml.substr(name_start, name_end - name_start);
    const std::size_t attrs_start = name_end;
    // Quoted values are skipped whole: a '>' may stand inside one.
    while (!ended) {
        i = find_tag_stop(xml, i);
        if (i >= n) return cut_off(lt);
        if (xml[i] == '>') break;
        const std::size_t close = find_quote_end(xml, i + 1, xml[i]);
        if (close >= n) return cut_off(lt);
        i = close + 1;
    }
    const bool self_closing = !closing && i > attrs_start && xml[i - 1] == '/';
    const TagKind kind =
        closing ? TagKind::Close : self_closing ? TagKind::SelfClosing : TagKind::Open;
    return Tag{kind, name, xml.substr(attrs_start, i - attrs_start - (self_closing ? 1 : 0)), lt,
               i + 1};
}

}  // namespace

PlatformResult<std::optional<Tag>> next_tag(std::string_view xml, std::size_t pos) {
    const std::size_t n = xml.size();
    // Tags mostly follow one another directly: look before searching.
    const std::size_t lt = pos < n && xml[pos] == '<' ? pos : package::find_byte(xml, pos, '<');
    if (lt == npos) return std::nullopt;
    const char second = lt + 1 < n ? xml[lt + 1] : '\0';
    if (second != '!' && second != '?') return element_tag(xml, lt);
    Tag tag;
    tag.begin = lt;
    const std::string_view rest = xml.substr(lt);
    if (rest.starts_with("<!--") || rest.starts_with("<?") || rest.starts_with("<![CDATA[")) {
        const bool cdata = rest.starts_with("<![CDATA[");
        const std::string_view terminator = cdata ? "]]>" : rest[1] == '?' ? "?>" : "-->";
        const std::size_t open = cdata ? 9 : rest[1] == '?' ? 2 : 4;
        const auto end = after(xml, lt + open, terminator);
        if (!end) return cut_off(lt);
        tag.kind = cdata ? TagKind::CData : TagKind::Other;
        if (cdata) tag.attrs = xml.substr(lt + open, *end - terminator.size() - lt - open);
        tag.end = *end;
        return tag;
    }
    if (rest.starts_with("<!")) {
        const std::size_t gt = package::find_byte(xml, lt, '>');
        if (gt == npos) return cut_off(lt);
        tag.kind = TagKind::Other;
        tag.end = gt + 1;
        return tag;
    }
    return element_tag(xml, lt);
}

std::optional<std::string_view> attr(std::string_view attrs, std::string_view name) {
    std::optional<std::string_view> found;
    for_each_attr(attrs, [&](std::string_view n, std::string_view v) {
        if (!found && n == name) found = v;
    });
    return found;
}

}  // namespace belvo::reader::ods
