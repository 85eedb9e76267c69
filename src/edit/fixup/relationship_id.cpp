// An element's `r:id`, whatever its prefix (see relationship_id.hpp).
#include "edit/fixup/relationship_id.hpp"

#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"

namespace belvo::edit {

std::optional<std::string> relationship_id(std::string_view bytes, std::size_t lt) {
    // The walk only finds the attribute's full name; its value is then read by that name through
    // `attr_text`.
    std::optional<std::string_view> name;
    (void)package::walk_attributes(bytes, package::xml_tag_name(bytes, lt).after,
                                   [&](std::string_view n, package::RawText) {
                                       // A later match replaces an earlier one, so the last wins.
                                       // `r:id` matches; a plain `id` has no colon and does not.
                                       if (n.ends_with(":id")) name = n;
                                   });
    if (!name) return std::nullopt;
    return package::attr_text(package::start_tag_at(bytes, lt), *name);
}

}  // namespace belvo::edit
