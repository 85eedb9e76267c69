// Which part of a package is a styles part, for a save that extends the one the readers take
// or writes a new one. Told over the package's part roles (part_roles.hpp) with the precedence
// the calculation chain's parts are told by (calc_chain.hpp): the roles the readers give a part
// outrank what its content types declare, and the declaration decides only where no reader
// gives one.
//
// A part a road reads in another role (the workbook, a sheet's part, the shared strings, the
// cell metadata) or the package's own structure is no styles part. The part the workbook's
// styles relationship names is one whatever its declared type and whatever relationships of
// other types also name it: every reader takes it as the styles. Any other part is one when
// its content types declare it so, or declare only that it is XML and no relationship of
// another type names it.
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
