// Pivot parts under a row or column insert or delete: the source range of a cache on the
// edited sheet moves (and the cache is marked to refresh on load, since its records no
// longer match), and the location of a pivot table on the edited sheet moves. An edit that
// would cut through a pivot table or delete a cache's whole source is refused rather than
// leaving a #REF! the application cannot repair. A cache whose source cells change some other
// way (a range move, a value set) is marked to refresh on load as well.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "edit/fixup/staged_parts.hpp"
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

// The cache definition `cache` (part `cache_part`) marked to refresh on load when its source
// is a range of sheet `sheet` that `reads` (given that range, 0-based) says holds changed
// cells; none otherwise, or when it is marked already.
std::optional<std::string> mark_cache_reading(std::string_view cache, std::string_view cache_part,
                                              std::string_view sheet,
                                              const std::function<bool(const CellRange&)>& reads);

// Stages, marked to refresh on load, every pivot cache the workbook lists whose source is a
// range of sheet `sheet` that `reads` (given that range, 0-based) says holds changed cells,
// wherever its pivot tables sit.
[[nodiscard]] package::PackageResult<void> mark_caches_reading(
    StagedParts& parts, std::string_view sheet,
    const std::function<bool(const CellRange&)>& reads);

}  // namespace belvo::edit
