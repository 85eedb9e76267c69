// Which part of a package is a styles part, for a save that extends the one the readers take
// or writes a new one. Told over the package's part roles (part_roles.hpp), as the calculation
// chain's parts are told (calc_chain.hpp).
//
// Only the part the workbook's styles relationship names is one: no reader takes any other as
// the styles, whatever its name or declared type. It is one whatever its declared type and
// whatever relationships of other types also name it, unless a road reads it in another role
// (the workbook, a sheet's part, the shared strings, the cell metadata) or it is the package's
// own structure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "package/structural/part_declarations.hpp"
#include "package/structural/part_roles.hpp"

namespace belvo::package {

class StylesParts {
  public:
    // `roles` must have read every relationships part of the package; `declared` is what its
    // content types declare (part_declarations.hpp), null when the package lacks them. Both
    // must outlive the object.
    StylesParts(const PartRoles& roles, const ContentTypeIndex* declared);

    [[nodiscard]] const PartRoles& roles() const { return roles_; }

    // Whether part `name` (no leading '/') is a styles part by the rule above.
    [[nodiscard]] bool is_styles(std::string_view name) const;
    // Whether the content types declare part `name` a styles part.
    [[nodiscard]] bool declared_styles(std::string_view name) const;
    // Whether a new styles part may take name `name` among the parts the package lacks: no
    // road reads it, no relationship of another type names it and no override declares it.
    [[nodiscard]] bool free_for_styles(std::string_view name) const;

  private:
    std::optional<std::string> declared(std::string_view name) const;

    const PartRoles& roles_;
    const ContentTypeIndex* declared_;
};

}  // namespace belvo::package
