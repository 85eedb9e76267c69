// The declarations of "[Content_Types].xml", read tag by tag with the byte scanner; where each
// lies is kept, so that declarations cut out by byte edits (structural/part_declarations.hpp)
// leave the bytes around them as written.
#include "package/structural/content_types.hpp"

#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

ContentTypes read_content_types(std::string_view part) {
    ContentTypes out;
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
        // What a declaration names, never how it was spelled, is what every road compares.
        d.extension = attr_text(tag, "Extension");
        d.part_name = attr_text(tag, "PartName");
        d.content_type = attr_text(tag, "ContentType");
        d.begin = lt;
        d.end = found->stop + 1;
        out.declarations.push_back(std::move(d));
    }
    return out;
}

}  // namespace belvo::package
