// Pivot parts under a row or column insert or delete: the source range of a cache on the
// edited sheet moves (and the cache is marked to refresh on load, since its records no
// longer match), and the location of a pivot table on the edited sheet moves. An edit that
// would cut through a pivot table or delete a cache's whole source is refused rather than
// leaving a #REF! the application cannot repair.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/stored_formula.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// A pivot cache definition; none when its source is not a range of the edited sheet or does
// not move.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_pivot_cache(
    std::string_view cache, std::string_view cache_part, const FormulaPlace& place);

// A pivot table part of the edited sheet; none when its location does not move.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_pivot_location(
    std::string_view table, std::string_view table_part, const FormulaPlace& place);

// The cache definition marked `refreshOnLoad="1"`; none when it already is, or when it has
// no readable `pivotCacheDefinition` start tag.
std::optional<std::string> mark_refresh_on_load(std::string_view cache);

}  // namespace belvo::edit
