// Which parts the relationships a package types as its calculation chain name as one. A save
// that changes values drops the stale chain; validation flags a chain-typed relationship that
// names anything else. Both ask here, over the package's part roles (part_roles.hpp), so what
// the one drops the other never calls wrong, and what the one keeps the other names.
//
// A part with any role but that of a chain relationship's target (a road reads it, a
// relationship of another type names it, it is the package's own structure) is no chain
// whatever its declared type. Otherwise its own override decides by its content type, and a
// part without one is a chain: nothing else gives it a role.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/part_declarations.hpp"
#include "package/structural/part_roles.hpp"

namespace belvo::package {

class CalcChainParts {
  public:
    // `roles` must have read every relationships part of the package; `declared` is what its
    // content types declare (part_declarations.hpp), null when the package lacks them. Both
    // must outlive the object.
    CalcChainParts(const PartRoles& roles, const ContentTypeIndex* declared);

    // The chain-typed relationships of the package (PartRoles::chain_relationships).
    [[nodiscard]] const std::vector<ChainRelationship>& relationships() const {
        return roles_.chain_relationships();
    }

    // Whether part `name` (no leading '/') is a calculation chain by the rule above. A part the
    // package lacks is one unless a road or another relationship names it.
    [[nodiscard]] bool is_calc_chain(std::string_view name) const;

    // Whether the relationship names nothing but a calculation chain: an external one names no
    // part of the package at all.
    [[nodiscard]] bool names_calc_chain(const ChainRelationship& rel) const {
        return rel.external || is_calc_chain(rel.target);
    }

  private:
    const PartRoles& roles_;
    const ContentTypeIndex* declared_;
};

}  // namespace belvo::package
