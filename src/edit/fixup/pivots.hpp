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
#include "edit/fixup/part_store.hpp"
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

// The cells a cache definition reads on sheet `sheet` (0-based, ordered), its source resolved
// as the application resolves it: a `ref` on the source's `sheet`, whole rows or columns
// running to the grid's edge, or the range its `name` gives, a defined name (one scoped to
// the source's sheet before the workbook's) and else a table of `sheet`. None when the cache
// reads no range of `sheet`.
[[nodiscard]] package::PackageResult<std::optional<CellRange>> cache_source_on(
    PartStore& store, std::string_view cache, std::string_view cache_part, std::string_view sheet);

// The cache definition `cache` (part `cache_part`) marked to refresh on load when what it
// reads on sheet `sheet` (cache_source_on) is a range that `reads` (given that range) says
// holds changed cells; none otherwise, or when it is marked already.
[[nodiscard]] package::PackageResult<std::optional<std::string>> mark_cache_reading(
    PartStore& store, std::string_view cache, std::string_view cache_part, std::string_view sheet,
    const std::function<bool(const CellRange&)>& reads);

// Puts, marked to refresh on load, every pivot cache the workbook lists whose source on
// sheet `sheet` is a range that `reads` says holds changed cells, wherever its pivot tables
// sit.
[[nodiscard]] package::PackageResult<void> mark_caches_reading(
    PartStore& store, std::string_view sheet, const std::function<bool(const CellRange&)>& reads);

}  // namespace belvo::edit
