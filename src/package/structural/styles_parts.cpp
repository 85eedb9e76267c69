// The styles parts of a package (see styles_parts.hpp): a question to the part roles, then to
// the part's declared content type.
#include "package/structural/styles_parts.hpp"

#include "package/vocab/content_types.hpp"

namespace belvo::package {

namespace {

// A road reads the part in a role other than the styles', or it is the package's own.
constexpr PartRoles::Roles kAnotherRole = PartRoles::kRead | PartRoles::kStructure;
// A relationship of a type other than the styles' names the part.
constexpr PartRoles::Roles kOtherNamed = PartRoles::kChainNamed | PartRoles::kOtherNamed;

}  // namespace

StylesParts::StylesParts(const PartRoles& roles, const ContentTypeIndex* declared)
    : roles_(roles), declared_(declared) {}

std::optional<std::string> StylesParts::declared(std::string_view name) const {
    return declared_ ? declared_->content_type_of(name) : std::nullopt;
}

bool StylesParts::declared_styles(std::string_view name) const {
    return declared(name) == std::optional<std::string>(content_type::kStyles);
}

bool StylesParts::is_styles(std::string_view name) const {
    const PartRoles::Roles roles = roles_.roles_of(name);
    return (roles & PartRoles::kStyles) && !(roles & kAnotherRole);
}

bool StylesParts::free_for_styles(std::string_view name) const {
    return !(roles_.roles_of(name) & (kAnotherRole | kOtherNamed)) &&
           !(declared_ && declared_->overridden(name));
}

}  // namespace belvo::package
