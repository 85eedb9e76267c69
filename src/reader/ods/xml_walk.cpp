// The tag walk of the ODS reader: a byte search for '<', the name's end from the masks of one
// 32-byte block, and the tag's end from the package layer's quote-aware `tag_end`.
#include "reader/ods/xml_walk.hpp"

#include "base/byte_block.hpp"
#include "base/strcat.hpp"

namespace belvo::reader::ods {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether a byte ends an element name: XML white space, '>' or '/', or the '<' that cuts
// the tag off.
bool ends_name(char c) {
    return c == '>' || c == '/' || c == '<' || package::is_xml_space(c);
}

// The end of the name starting at `start`: one look at 32 bytes settles nearly every name
// and, with a '>' right after it, the short tags without attributes (`<text:p>`,
// `</table:table-cell>`) that make most of a sheet's tags.
std::size_t name_end_at(std::string_view xml, std::size_t start) {
    const std::size_t n = xml.size();
    if (kVectorByteBlocks && n - start >= 32) {
        const std::uint32_t ends =
            ByteBlock<32>(xml.data() + start).any_of(' ', '\n', '\t', '\r', '/', '>', '<');
        if (ends != 0) return start + static_cast<std::size_t>(__builtin_ctz(ends));
    }
    std::size_t i = start;
    while (i < n && !ends_name(xml[i]))
        ++i;
    return i;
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
    const std::size_t name_end = name_end_at(xml, name_start);
    const std::string_view name = xml.substr(name_start, name_end - name_start);
    const std::size_t attrs_start = name_end;
    // A '>' inside a quoted value does not end the tag, and a '<' before the '>' cuts it off.
    const std::size_t i =
        name_end < n && xml[name_end] == '>' ? name_end : package::tag_end(xml, lt);
    if (i == npos) return cut_off(lt);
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
        const std::size_t gt = package::tag_end(xml, lt);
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
