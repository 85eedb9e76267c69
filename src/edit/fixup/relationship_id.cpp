// An element's `r:id`, whatever its prefix (see relationship_id.hpp).
#include "edit/fixup/relationship_id.hpp"

#include "package/decode/start_tag.hpp"

namespace belvo::edit {

std::optional<std::string> relationship_id(std::string_view bytes, std::size_t lt) {
    std::optional<std::string> id;
    (void)package::walk_attributes(bytes, package::xml_tag_name(bytes, lt).after,
                                   [&](std::string_view name, std::string_view value) {
                                       if (name.ends_with(":id")) id = std::string(value);
                                   });
    return id;
}

}  // namespace belvo::edit
