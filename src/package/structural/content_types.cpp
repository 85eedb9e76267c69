// The declarations of "[Content_Types].xml", read tag by tag with the byte scanner; where each
// lies is kept, so that declarations cut out by byte edits (structural/part_declarations.hpp)
// leave the bytes around them as written.
#include "package/structural/content_types.hpp"

#include "base/utf8.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

// An attribute's value as the format means it, its entities read: every road compares what
// a declaration names, never how it was spelled.
std::optional<std::string> attr_text(std::string_view tag, std::string_view name,
                                     std::string& scratch) {
    const auto value = find_attr_value(tag, name);
    if (!value) return std::nullopt;
    return utf8_lossy(decode_xml_text(*value, scratch));
}

}  // namespace

ContentTypes read_content_types(std::string_view part) {
    ContentTypes out;
    std::string scratch;
    TagWalk walk(part);
    while (const auto found = walk.next()) {
        if (found->close || found->cut) continue;
        ContentTypeDeclaration d;
        if (found->local == "Override") {
            d.kind = ContentTypeKind::Override;
        } else if (found->local != "Default") {
            continue;
        }
        const std::size_t lt = found->lt;
        if (!found->ended) {
            if (out.fault == ContentTypesFault::None) {
                out.fault = ContentTypesFault::UnterminatedTag;
                out.fault_at = lt;
            }
            break;
        }
        if (!found->self_closing(part) && out.fault == ContentTypesFault::None) {
            out.fault = ContentTypesFault::OpenElement;
            out.fault_at = lt;
        }
        const std::string_view tag = found->bytes(part);
        d.extension = attr_text(tag, "Extension", scratch);
        d.part_name = attr_text(tag, "PartName", scratch);
        d.content_type = attr_text(tag, "ContentType", scratch);
        d.begin = lt;
        d.end = found->stop + 1;
        out.declarations.push_back(std::move(d));
    }
    return out;
}

}  // namespace belvo::package
