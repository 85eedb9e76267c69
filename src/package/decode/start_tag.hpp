// A start tag read in one pass from its '<': its local name, then its attributes up to its
// end (xml.hpp's walk_attributes). The worksheet walk reads cells and rows this way, and the
// rewrites of markup by byte edits (markup.hpp) find attribute spans with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_block.hpp"
#include "base/expected.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

// The name of a tag, read one way by every walk of markup (the tag walk, the worksheet walk,
// validation's check, the ODS reader): from just past the '<' of a start tag or the "</" of a
// close tag up to XML white space, '/', '>' or a '<' (which cuts the tag off).
struct TagName {
    std::string_view qualified;  // as written, prefix included
    std::string_view local;      // as the scanners compare it (xml.hpp's local_name_of)
    std::size_t after = 0;       // just past the name
};

constexpr bool ends_tag_name_byte(char c) {
    // Every such byte lies below 64: one test of a mask.
    constexpr std::uint64_t kEnds = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') |
                                    (1ull << '\r') | (1ull << '/') | (1ull << '>') | (1ull << '<');
    const auto u = static_cast<unsigned char>(c);
    return u < 64 && ((kEnds >> u) & 1) != 0;
}

// tag_name_at past the first `read` bytes of a long name, `colon` the first ':' among them.
TagName long_tag_name(std::string_view in, std::size_t begin, std::size_t read, std::size_t colon);

[[gnu::always_inline]] inline TagName tag_name_at(std::string_view in, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = in.size();
    const std::size_t begin = std::min(at, n);
    std::size_t end = begin;
    std::size_t colon = npos;
    // Most names in a worksheet are a byte or three: those are read here byte by byte; a
    // longer name is read on in blocks.
    const std::size_t short_end = std::min(n, begin + 8);
    while (end < short_end && !ends_tag_name_byte(in[end])) {
        if (in[end] == ':' && colon == npos) colon = end;
        ++end;
    }
    if (end == short_end && end < n) return long_tag_name(in, begin, end, colon);
    const std::string_view qualified = in.substr(begin, end - begin);
    if (colon == npos) return {qualified, qualified, end};
    return {qualified, local_name_of(qualified, colon - begin), end};
}

// The name of a close tag as the searches for one (find_close_tag) read it: from just past its
// "</" up to XML white space, '>' or a '<'; a '/' does not end it.
inline TagName close_tag_name_at(std::string_view in, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t begin = std::min(at, in.size());
    std::size_t end = begin;
    std::size_t colon = npos;
    while (end < in.size() && (in[end] == '/' || !ends_tag_name_byte(in[end]))) {
        if (in[end] == ':' && colon == npos) colon = end;
        ++end;
    }
    const std::string_view qualified = in.substr(begin, end - begin);
    return {qualified, local_name_of(qualified, colon == npos ? npos : colon - begin), end};
}

// Whether a name a walk read is `name`. Kept inline: a walk asks it of every tag, and a
// library comparison left out of line costs a call each time.
[[gnu::always_inline]] inline bool is_name(std::string_view read, std::string_view name) {
    return read.size() == name.size() &&
           __builtin_memcmp(read.data(), name.data(), name.size()) == 0;
}

// The start tag at `lt`: its local name (as TagName's) and where its attributes begin.
struct XmlTagName {
    std::string_view local;
    std::size_t after = 0;
};

[[gnu::always_inline]] inline XmlTagName xml_tag_name(std::string_view in, std::size_t lt) {
    const TagName name = tag_name_at(in, lt + 1);
    return {name.local, name.after};
}

// A fault of the tag at `lt` as a reader or a finding words it: "'<' inside tag <row>",
// "unquoted value of attribute r in tag <c>", "attribute s without a value in tag <c>".
std::string tag_fault_text(std::string_view in, std::size_t lt, const XmlTagFault& fault);

// How a road refuses a part XML refuses: "xl/worksheets/sheet1.xml is not well-formed: "
// and why.
std::string not_wellformed_message(std::string_view part, std::string_view why);

}  // namespace belvo::package
