// The calculation chain's parts, told once for every road (see calc_chain.hpp): a question to
// the part roles, then to the part's own override.
#include "package/structural/calc_chain.hpp"

#include "package/vocab/content_types.hpp"

namespace belvo::package {

CalcChainParts::CalcChainParts(const PartRoles& roles, const ContentTypeIndex* declared)
    : roles_(roles), declared_(declared) {}

bool CalcChainParts::is_calc_chain(std::string_view name) const {
    if (roles_.roles_of(name) & ~PartRoles::kChainNamed) return false;
    if (declared_ && declared_->overridden(name)) {
        const std::optional<std::string> type = declared_->content_type_of(name);
        return type && content_type::is_calc_chain(*type);
    }
    return true;
}

}  // namespace belvo::package
