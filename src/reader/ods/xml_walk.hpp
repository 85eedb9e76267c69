// A forward-only walk over the markup of an ODS part. The ODS reader needs element nesting
// (a paragraph belongs to a cell only when it is the cell's child; rows inside a cell's
// sub-table are not the sheet's), which the package layer's tag search does not track, so
// this walk hands out every tag in document order and the callers count depth themselves,
// with no recursion. Tag ends are found outside quoted attribute values, so a '>' inside a
// value never ends a tag early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "package/decode/xml.hpp"
#include "reader/platform_error.hpp"

namespace belvo::reader::ods {

enum class TagKind : std::uint8_t {
    Open,
    Close,
    SelfClosing,
    // A CDATA section; `attrs` holds its character data.
    CData,
    // A comment, processing instruction or declaration.
    Other,
};

struct Tag {
    TagKind kind = TagKind::Other;
    // The qualified name as written ("table:table-cell").
    std::string_view name;
    // The bytes between the name and the closing '>' or "/>".
    std::string_view attrs;
    std::size_t begin = 0;  // offset of '<'
    std::size_t end = 0;    // offset just after the tag
};

// The next piece of markup at or after `pos`; nothing once no '<' is left. Fails (an ODS
// error) when the markup is cut off by the end of the input.
PlatformResult<std::optional<Tag>> next_tag(std::string_view xml, std::size_t pos);

// The part of a qualified name after its prefix ("table-cell" for "table:table-cell").
// Prefixes are a few bytes long: a plain loop beats a library search called for every tag.
inline std::string_view local_name(std::string_view qname) {
    for (std::size_t i = 0; i < qname.size(); ++i) {
        if (qname[i] == ':') return qname.substr(i + 1);
    }
    return qname;
}

// Calls `on(name, raw_value)` for each attribute in the bytes of a tag, for a reader that takes
// a tag's values in one pass; each value is read with the package's readers (attr_value_text,
// numbers.hpp). White space may stand around '='; values are in double or single quotes;
// anything unreadable ends the walk.
template <class F>
void for_each_attr(std::string_view attrs, F&& on) {
    const std::size_t n = attrs.size();
    std::size_t i = 0;
    while (true) {
        while (i < n && package::is_xml_space(attrs[i]))
            ++i;
        const std::size_t name_start = i;
        while (i < n && attrs[i] != '=' && !package::is_xml_space(attrs[i]))
            ++i;
        const std::string_view name = attrs.substr(name_start, i - name_start);
        while (i < n && package::is_xml_space(attrs[i]))
            ++i;
        if (name.empty() || i >= n || attrs[i] != '=') return;
        ++i;
        while (i < n && package::is_xml_space(attrs[i]))
            ++i;
        if (i >= n || (attrs[i] != '"' && attrs[i] != '\'')) return;
        const std::size_t close = attrs.find(attrs[i], i + 1);
        if (close == std::string_view::npos) return;
        on(name, attrs.substr(i + 1, close - i - 1));
        i = close + 1;
    }
}

}  // namespace belvo::reader::ods
