// Single characters and character-by-character mappings. Case mapping uses the generated
// tables of case_mapping.inc (one Unicode version for every machine, never the locale);
// ASCII, the common case, is mapped without a table search.
#include <algorithm>
#include <array>

#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::text {

namespace {

// Maps a text to another text, or between a character and its number, one character at a time.
// Handlers that take a text read it through with_text, which returns early if the argument fails;
// those that map characters one after another go on through map_chars, which decodes the UTF-8,
// calls a small lambda and collects the output. lower leaves that path because a capital sigma
// depends on its neighbours, while trim and clean work on bytes. The case tables are searched by
// bisection, so they must stay sorted.
struct CaseMapping {
    char32_t from;
    // Unused slots are zero and are skipped on output, so one character can become up to three.
    std::array<char32_t, 3> to;
};

// Both ends are included. in_ranges needs an array of these sorted by first and without overlaps.
struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "calc/functions/text/case_mapping.inc"

// Windows-1252 bytes 0x80..0x9F; the five bytes it leaves unassigned stand for themselves.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kCapitalSigma = 0x03A3;

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
    // The range just before the first one that starts past cp is the only one that can hold it.
    // With 10-20 and 30-40, 25 finds the second range, steps back to the first, and fails because
    // that ends at 20.
    const CodeRange* it =
        std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                         [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= (it - 1)->last;
}

template <std::size_t N>
void append_mapped(std::string& out, const CaseMapping (&table)[N], char32_t cp) {
    const CaseMapping* it =
        std::lower_bound(std::begin(table), std::end(table), cp,
                         [](const CaseMapping& m, char32_t c) { return m.from < c; });
    // A character without an entry maps to itself, so the table need only list those that change.
    if (it == std::end(table) || it->from != cp) {
        append_utf8(out, cp);
        return;
    }
    for (const char32_t c : it->to)
        if (c != 0) append_utf8(out, c);
}

void append_upper(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - ('a' - 'A') : cp);
        return;
    }
    append_mapped(out, kUpperMappings, cp);
}

void append_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
        return;
    }
    append_mapped(out, kLowerMappings, cp);
}

bool is_cased(char32_t cp) {
    return in_ranges(kCased, cp);
}

bool is_case_ignorable(char32_t cp) {
    return in_ranges(kCaseIgnorable, cp);
}

// Final_Sigma at i: a cased letter before it (across case-ignorable characters), none after.
bool final_sigma_at(const std::u32string& s, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && is_case_ignorable(s[j - 1]))
        --j;
    // A sigma with no cased letter before it, such as one standing alone, is not final.
    if (j == 0 || !is_cased(s[j - 1])) return false;
    std::size_t k = i + 1;
    while (k < s.size() && is_case_ignorable(s[k]))
        ++k;
    return k == s.size() || !is_cased(s[k]);
}

bool is_letter(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return cp >= 170 && is_alphabetic(cp);
}

// A one-argument handler that reads its text and hands it to fn (string_view -> EvalResult).
template <class F>
EvalResult with_text(const EvalFrame& frame, std::span<const Arg> args, F fn) {
    // s lives until fn returns, so fn may read the view but must not keep it.
    const auto s = BELVO_TRY(TextArg::read(frame, args[0]));
    return fn(s.view());
}

// Each character mapped by fn (char32_t, std::string& out).
template <class F>
EvalResult map_chars(const EvalFrame& frame, std::span<const Arg> args, F fn) {
    return with_text(frame, args, [&](std::string_view s) -> EvalResult {
        std::string out;
        // Only a first guess: a mapping may write more bytes than it read, and the string then
        // grows.
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size();) {
            const Utf8Char c = decode_utf8_char(s, i);
            fn(c.code_point, out);
            i += c.length;
        }
        return Value::text(out);
    });
}

Expected<char32_t, ErrorKind> first_char(std::string_view s) {
    if (s.empty()) return std::unexpected(ErrorKind::Value);
    return decode_utf8_char(s, 0).code_point;
}

}  // namespace

EvalResult code(const EvalFrame& frame, std::span<const Arg> args) {
    return with_text(frame, args, [](std::string_view s) -> EvalResult {
        const auto c = BELVO_TRY(first_char(s));
        // The reverse of the lookup in char_: U+20AC sits at index 0 and gives 128. A character
        // not in the table gives its own code point.
        for (std::size_t b = 0; b < 32; ++b)
            if (kCp1252High[b] == c) return Value::number(static_cast<double>(0x80 + b));
        return Value::number(static_cast<double>(c));
    });
}

EvalResult char_(const EvalFrame& frame, std::span<const Arg> args) {
    const auto n = BELVO_TRY(count_arg(frame, args[0]));
    if (n < 1 || n > 255) return std::unexpected(ErrorKind::Value);
    const auto byte = static_cast<char32_t>(n);
    std::string out;
    // Bytes outside 0x80..0x9F equal their code points. For 150 the index is 22, which gives
    // U+2013.
    append_utf8(out, byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
    return Value::text(out);
}

EvalResult unicode(const EvalFrame& frame, std::span<const Arg> args) {
    return with_text(frame, args, [](std::string_view s) -> EvalResult {
        const auto c = BELVO_TRY(first_char(s));
        return Value::number(static_cast<double>(c));
    });
}

EvalResult unichar(const EvalFrame& frame, std::span<const Arg> args) {
    const auto n = BELVO_TRY(count_arg(frame, args[0]));
    // Surrogates have no valid UTF-8 form, so they are refused along with numbers outside the code
    // space, before the cast to char32_t.
    if (n < 1 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
        return std::unexpected(ErrorKind::Value);
    std::string out;
    append_utf8(out, static_cast<char32_t>(n));
    return Value::text(out);
}

EvalResult upper(const EvalFrame& frame, std::span<const Arg> args) {
    return map_chars(frame, args, [](char32_t c, std::string& out) { append_upper(out, c); });
}

EvalResult lower(const EvalFrame& frame, std::span<const Arg> args) {
    return with_text(frame, args, [](std::string_view s) -> EvalResult {
        std::string out;
        out.reserve(s.size());
        // These two bytes are the UTF-8 form of the capital sigma. 0xCE can only begin a
        // character, so a hit never straddles two. Without a hit, each character can be lowered on
        // its own.
        if (s.find("\xCE\xA3") == std::string_view::npos) {
            for (std::size_t i = 0; i < s.size();) {
                const Utf8Char c = decode_utf8_char(s, i);
                append_lower(out, c.code_point);
                i += c.length;
            }
            return Value::text(out);
        }
        const std::u32string chars = decode_utf8(s);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (chars[i] == kCapitalSigma && final_sigma_at(chars, i))
                append_utf8(out, kFinalSigma);
            else
                append_lower(out, chars[i]);
        }
        return Value::text(out);
    });
}

EvalResult proper(const EvalFrame& frame, std::span<const Arg> args) {
    // Captured by reference, so it carries from one character to the next. Anything but a letter
    // resets it: "o'neil 2nd" becomes "O'Neil 2Nd".
    bool after_letter = false;
    return map_chars(frame, args, [&](char32_t c, std::string& out) {
        if (!is_letter(c)) {
            append_utf8(out, c);
            after_letter = false;
            return;
        }
        if (after_letter)
            append_lower(out, c);
        else
            append_upper(out, c);
        after_letter = true;
    });
}

EvalResult trim(const EvalFrame& frame, std::span<const Arg> args) {
    return with_text(frame, args, [](std::string_view s) -> EvalResult {
        std::string out;
        out.reserve(s.size());
        bool pending_space = false;
        for (const char c : s) {
            if (c == ' ') {
                // Spaces are only remembered here and written as one when another character
                // follows, so "  a   b " gives "a b". Tabs and other blanks count as ordinary
                // characters.
                pending_space = !out.empty();
                continue;
            }
            if (pending_space) out += ' ';
            pending_space = false;
            out += c;
        }
        return Value::text(out);
    });
}

EvalResult clean(const EvalFrame& frame, std::span<const Arg> args) {
    return with_text(frame, args, [](std::string_view s) -> EvalResult {
        std::string out;
        out.reserve(s.size());
        // The cast matters where char is signed: the bytes of multi-byte characters would be
        // negative there and be dropped.
        for (const char c : s)
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        return Value::text(out);
    });
}

EvalResult asc(const EvalFrame& frame, std::span<const Arg> args) {
    return map_chars(frame, args, [](char32_t c, std::string& out) {
        if (c == 0x3000)
            c = 0x20;
        else if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        append_utf8(out, c);
    });
}

EvalResult dbcs(const EvalFrame& frame, std::span<const Arg> args) {
    return map_chars(frame, args, [](char32_t c, std::string& out) {
        // The space needs its own case, since adding 0xFEE0 would give 0xFF00 instead of 0x3000.
        // 'A' goes from 0x41 to 0xFF21, which asc turns back.
        if (c == 0x20)
            c = 0x3000;
        else if (c >= 0x21 && c <= 0x7E)
            c += 0xFEE0;
        append_utf8(out, c);
    });
}

}  // namespace belvo::calc::text
