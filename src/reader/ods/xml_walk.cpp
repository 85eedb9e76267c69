// The tag walk of the ODS reader: a byte search for '<', the name as every walk reads it
// (`package::tag_name_at`), and the tag's end from the package layer's quote-aware `tag_end`.
#include "reader/ods/xml_walk.hpp"

#include "base/strcat.hpp"
#include "package/decode/start_tag.hpp"

namespace belvo::reader::ods {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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
    const package::TagName tag_name = package::tag_name_at(xml, lt + (closing ? 2 : 1));
    const std::size_t name_end = tag_name.after;
    const std::string_view name = tag_name.qualified;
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

}  // namespace belvo::reader::ods
