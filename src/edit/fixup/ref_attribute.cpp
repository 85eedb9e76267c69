// An element's `ref` read as a range (see ref_attribute.hpp). Its value is taken twice from
// the decode floor: the span as stored, which the fix-up rewrites in place, and the text as
// XML reads it, which alone is parsed as A1, so that a `ref` written with character
// references names the range it means.
#include "edit/fixup/ref_attribute.hpp"

#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"

namespace belvo::edit {

std::optional<RefText> ref_text_at(std::string_view part, std::size_t lt, std::string_view name) {
    const auto value = package::attribute_value(part, lt, name);
    const auto text = package::attr_text(package::start_tag_at(part, lt), name);
    if (!value || !text) return std::nullopt;
    return RefText{*value, std::string(package::trim_xml_space(*text))};
}

std::optional<FoundRef> ref_at(std::string_view part, std::size_t lt) {
    const auto ref = ref_text_at(part, lt);
    if (!ref) return std::nullopt;
    const auto range = package::parse_a1_reference(ref->text);
    if (!range) return std::nullopt;
    return FoundRef{ref->value, *range};
}

std::optional<FoundRef> first_ref(std::string_view part, std::string_view name) {
    const auto tag = package::TagWalk(part).next_start(name);
    if (!tag) return std::nullopt;
    return ref_at(part, tag->lt);
}

}  // namespace belvo::edit
