// Element and attribute spans for rewrites of markup (see markup.hpp).
#include "package/decode/markup.hpp"

#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

std::optional<Span> element_at(std::string_view part, std::size_t lt) {
    const ElementEnd end = element_end(part, lt);
    if (!end.closed) return std::nullopt;
    return Span{lt, end.end};
}

std::optional<StoredText> element_stored_text(std::string_view part, std::size_t lt,
                                              std::string& scratch) {
    const std::size_t gt = tag_end(part, lt);
    // A '/' right before the '>' means the element closes itself, so there is no content span to
    // give.
    if (gt == std::string_view::npos || part[gt - 1] == '/') return std::nullopt;
    const CharacterData data = read_character_data(part, gt + 1, scratch);
    // The npos test comes first because compare throws on a position past the end. A stop at
    // anything but a close tag is a nested element of the format.
    if (data.end == std::string_view::npos || part.compare(data.end, 2, "</") != 0)
        return std::nullopt;
    // The close tag's '/' is passed where the '<' would stand, since the name begins one byte
    // after it. Only local names are compared.
    if (xml_tag_name(part, data.end + 1).local != xml_tag_name(part, lt).local) return std::nullopt;
    return StoredText{data.raw.bytes, Span{gt + 1, data.end}};
}

bool holds_format_elements(std::string_view content) {
    // Character data reads past foreign elements: any tag it stops at is the format's.
    std::string scratch;
    return read_character_data(content, 0, scratch).end != std::string_view::npos;
}

bool holds_foreign_elements(std::string_view content) {
    for (std::size_t pos = 0;;) {
        const std::size_t lt = find_byte(content, pos, '<');
        // A '<' as the last byte ends the search, which keeps the read of content[lt + 1] below in
        // bounds.
        if (lt == std::string_view::npos || lt + 1 >= content.size()) return false;
        if (const auto special = special_markup_end(content, lt)) {
            if (*special == std::string_view::npos) return false;
            pos = *special;
            continue;
        }
        if (content[lt + 1] != '/' && is_foreign_name(xml_tag_name(content, lt).local))
            return true;
        // Stepping one byte past the '<' is enough, as attribute values hold no raw '<' that could
        // pass for a tag.
        pos = lt + 1;
    }
}

std::string_view formula_rewrite_text(std::string_view escaped, std::string_view content) {
    // The same address and size mean the stored text is the content itself, with no markup inside,
    // so the scan is spared.
    if (escaped.data() == content.data() && escaped.size() == content.size()) return escaped;
    return holds_foreign_elements(content) ? content : escaped;
}

std::optional<Span> child_element(std::string_view part, std::size_t from, std::size_t to,
                                  std::string_view name) {
    // Cutting only the tail keeps offsets those of the part, and an element whose close tag lies
    // beyond `to` gives none.
    const std::string_view scope = part.substr(0, to);
    const auto lt = find_start_tag(scope, from, name);
    if (!lt) return std::nullopt;
    return element_at(scope, *lt);
}

std::optional<Span> attribute_value(std::string_view part, std::size_t lt, std::string_view name) {
    const std::size_t after = xml_tag_name(part, lt).after;
    std::optional<Span> found;
    (void)walk_attributes(part, after, [&](std::string_view n, RawText v) {
        // The first match wins. In `<c r="A1">` with lt 0 the span is [6, 8), without the quotes.
        if (!found && n == name)
            found = Span{offset_in(part, v.bytes), offset_in(part, v.bytes) + v.bytes.size()};
    });
    return found;
}

std::optional<Span> attribute_extent(std::string_view part, std::string_view attrs,
                                     std::string_view name) {
    std::optional<Span> found;
    (void)walk_attributes(attrs, 0, [&](std::string_view n, RawText v) {
        if (found || n != name) return;
        // The span widens by the blank before the name and the closing quote: for `<c r="A1">` at
        // 0 it is [2, 9). Further blanks stay.
        found = Span{offset_in(part, n) - 1, offset_in(part, v.bytes) + v.bytes.size() + 1};
    });
    return found;
}

std::string_view prefix_at(std::string_view part, std::size_t lt) {
    const XmlTagName name = xml_tag_name(part, lt);
    // For "<x:c" at 0 the local name starts at 3, giving "x:"; for "<c" the length is 0.
    return part.substr(lt + 1, offset_in(part, name.local) - (lt + 1));
}

std::string prefixed(std::string xml, std::string_view prefix) {
    if (prefix.empty()) return xml;
    std::string out;
    out.reserve(xml.size() + xml.size() / 8);
    for (std::size_t i = 0; i < xml.size(); ++i) {
        out.push_back(xml[i]);
        if (xml[i] != '<') continue;
        // The '/' is copied before the prefix, so "</c>" becomes "</x:c>". Comments and
        // instructions would be prefixed too, so `xml` must hold none.
        if (i + 1 < xml.size() && xml[i + 1] == '/') out.push_back(xml[++i]);
        out.append(prefix);
    }
    return out;
}

}  // namespace belvo::package
