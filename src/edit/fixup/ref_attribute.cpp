#include "edit/fixup/ref_attribute.hpp"

#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"

namespace belvo::edit {

std::optional<FoundRef> ref_at(std::string_view part, std::size_t lt) {
    const auto ref = package::attribute_value(part, lt, "ref");
    const auto text = package::attr_text(package::start_tag_at(part, lt), "ref");
    if (!ref || !text) return std::nullopt;
    const auto range = package::parse_a1_reference(*text);
    if (!range) return std::nullopt;
    return FoundRef{*ref, *range};
}

std::optional<FoundRef> first_ref(std::string_view part, std::string_view name) {
    const auto tag = package::TagWalk(part).next_start(name);
    if (!tag) return std::nullopt;
    return ref_at(part, tag->lt);
}

}  // namespace belvo::edit
