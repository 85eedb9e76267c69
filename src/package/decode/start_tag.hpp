// A start tag read in one pass from its '<': its local name, then its attributes up to its
// end. The worksheet walk reads cells and rows this way, and the rewrites of markup by byte
// edits (markup.hpp) find attribute spans with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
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
    std::string_view local;      // after the first ':'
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
    const std::size_t local = colon == npos ? begin : colon + 1;
    return {in.substr(begin, end - begin), in.substr(local, end - local), end};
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
    const std::size_t local = colon == npos ? begin : colon + 1;
    return {in.substr(begin, end - begin), in.substr(local, end - local), end};
}

// Whether a name a walk read is `name`. Kept inline: a walk asks it of every tag, and a
// library comparison left out of line costs a call each time.
[[gnu::always_inline]] inline bool is_name(std::string_view read, std::string_view name) {
    return read.size() == name.size() &&
           __builtin_memcmp(read.data(), name.data(), name.size()) == 0;
}

// The start tag at `lt`: its local name (after the first ':') and where its attributes begin.
struct XmlTagName {
    std::string_view local;
    std::size_t after = 0;
};

[[gnu::always_inline]] inline XmlTagName xml_tag_name(std::string_view in, std::size_t lt) {
    const TagName name = tag_name_at(in, lt + 1);
    return {name.local, name.after};
}

// The end of a start tag whose attributes begin at `i`: its '>' and whether it closed itself.
struct XmlTagEnd {
    std::size_t gt = 0;
    bool self_closing = false;
};

// What XML refuses in a start tag: a '<' before its '>' (which cuts it off, as `tag_end` reads
// it), an attribute value without quotes, an attribute name without '=' and a value. A tag
// the input ends inside is `Unended`: no fault of the tag itself, since a piece of a part may
// end there.
enum class TagFault : std::uint8_t { Unended, Cut, Unquoted, NoValue };

struct XmlTagFault {
    TagFault kind = TagFault::Unended;
    std::size_t at = 0;  // the '<' that cuts the tag, or the name of the attribute at fault
};

// Walks the attributes from `i` to the tag's end, calling `on(name, value)` for each value in
// quotes of either kind, with white space allowed around '='. An unquoted value or a name
// without a value is passed over, as the attribute searches of xml.hpp pass over it, and the
// tag is then the first such fault once its '>' is reached; a '<' cuts the tag off where it
// stands, inside a value or out of one.
template <class F>
Expected<XmlTagEnd, XmlTagFault> walk_attributes(std::string_view in, std::size_t i, F&& on) {
    const std::size_t n = in.size();
    std::optional<XmlTagFault> refused;
    const auto end = [&](XmlTagEnd tag) -> Expected<XmlTagEnd, XmlTagFault> {
        if (refused) return std::unexpected(*refused);
        return tag;
    };
    const auto fault = [](TagFault kind, std::size_t at) {
        return std::unexpected(XmlTagFault{kind, at});
    };
    const auto refuse = [&](TagFault kind, std::size_t at) {
        if (!refused) refused = XmlTagFault{kind, at};
    };
    while (true) {
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        const char c = in[i];
        if (c == '>') return end({i, false});
        if (c == '<') return fault(TagFault::Cut, i);
        if (c == '/') {
            if (i + 1 < n && in[i + 1] == '>') return end({i + 1, true});
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < n && !is_xml_space(in[i]) && in[i] != '=' && in[i] != '>' && in[i] != '/' &&
               in[i] != '<')
            ++i;
        const std::string_view name = in.substr(name_start, i - name_start);
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        if (in[i] != '=') {
            refuse(TagFault::NoValue, name_start);
            continue;
        }
        ++i;
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        const char q = in[i];
        if (q == '"' || q == '\'') {
            // Values are short: a plain loop beats a library search.
            std::size_t close = i + 1;
            while (close < n && in[close] != q && in[close] != '<')
                ++close;
            if (close >= n) return fault(TagFault::Unended, n);
            if (in[close] == '<') return fault(TagFault::Cut, close);
            on(name, in.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            refuse(TagFault::Unquoted, name_start);
            while (i < n && !is_xml_space(in[i]) && in[i] != '>' && in[i] != '<')
                ++i;
        }
    }
}

inline Expected<XmlTagEnd, XmlTagFault> skip_attributes(std::string_view in, std::size_t i) {
    return walk_attributes(in, i, [](std::string_view, std::string_view) {});
}

// A fault of the tag at `lt` as a reader or a finding words it: "'<' inside tag <row>",
// "unquoted value of attribute r in tag <c>", "attribute s without a value in tag <c>".
std::string tag_fault_text(std::string_view in, std::size_t lt, const XmlTagFault& fault);

// How a road refuses a part XML refuses: "xl/worksheets/sheet1.xml is not well-formed: "
// and why.
std::string not_wellformed_message(std::string_view part, std::string_view why);

}  // namespace belvo::package
