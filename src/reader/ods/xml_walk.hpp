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
#include <utility>

#include "package/decode/start_tag.hpp"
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

// Calls `on(name, raw_value)` for each attribute of `tag`, a tag of `xml`, for a reader that
// takes a tag's values in one pass, as the package's walk reads them
// (`package::walk_attributes`); each value is read with the package's readers
// (attr_value_text, numbers.hpp). Answers the fault of a tag XML refuses (an unquoted value
// among them), once its values in quotes have been handed on.
template <class F>
std::optional<package::XmlTagFault> for_each_attr(std::string_view xml, const Tag& tag, F&& on) {
    const auto end = package::walk_attributes(
        xml, static_cast<std::size_t>(tag.attrs.data() - xml.data()), std::forward<F>(on));
    if (end) return std::nullopt;
    return end.error();
}

}  // namespace belvo::reader::ods
