// Pivot parts under a row or column insert or delete: the source range of a cache on the
// edited sheet moves (and the cache is marked to refresh on load, since its records no
// longer match), and the location of a pivot table on the edited sheet moves. An edit that
// would cut through a pivot table or delete a cache's whole source is refused rather than
// leaving a #REF! the application cannot repair. A column inserted or deleted inside a cache's
// source (a range, or a name or table giving one area) inserts or removes its field, and the
// pivot tables reading the cache, wherever they sit, and its records follow
// (pivot_fields.hpp). A cache whose source cells change some other way (a range move, a value
// set) is marked to refresh on load as well; a source in another workbook never is.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "edit/fixup/part_store.hpp"
#include "edit/fixup/pivot_fields.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/fixup/tables.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// A pivot cache definition; none when its source is not a range of the edited sheet or does
// not move.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_pivot_cache(
    std::string_view cache, std::string_view cache_part, const FormulaPlace& place);

// The fields of the pivot cache definition `cache` (as fix_up_pivot_cache left it) when a
// column edit inserts or deletes columns inside its source, edited as fix_up_cache_fields
// edits them, the cache marked to refresh on load; none otherwise. The source is read from
// `before`, the definition before the edit: a range of the edited sheet, or a defined name or
// table that gives one area of it (looked up in `store`, which holds the parts as they were
// before the edit). A new field takes its name from the text `header` gives for the header
// cell of its column (after the edit), where it gives one.
[[nodiscard]] package::PackageResult<std::optional<CacheFields>> fix_up_pivot_cache_fields(
    PartStore& store, std::string_view before, std::string_view cache, const FormulaPlace& place,
    const std::function<std::optional<std::string>(CellCoord cell)>& header);

// The pivot table parts, on any sheet, whose cache is the definition `cache_part`.
[[nodiscard]] package::PackageResult<std::vector<std::string>> pivot_tables_reading(
    PartStore& store, std::string_view cache_part);

// The records part of the cache definition `cache_part` (bytes `cache`): the part its `r:id`
// names, or without one the part its relationships name as its records; none when it has
// none.
[[nodiscard]] package::PackageResult<std::optional<std::string>> cache_records_part(
    PartStore& store, std::string_view cache_part, std::string_view cache);

// A pivot table part of the edited sheet; none when its location does not move.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_pivot_location(
    std::string_view table, std::string_view table_part, const FormulaPlace& place);

// The cache definition marked `refreshOnLoad="1"`; none when it already is, or when it has
// no readable `pivotCacheDefinition` start tag.
std::optional<std::string> mark_refresh_on_load(std::string_view cache);

// The pivot caches the workbook lists whose source holds a range that `reads` (given the
// position of its sheet in the store's sheets and the range) says holds changed cells, in the
// workbook's order; a cache left out is let go of (PartStore::forget). A source is resolved
// by calc::WorkbookReach as the application resolves it: a `ref` on the source's `sheet`
// (whole rows or columns running to the grid's edge), or what its `name` gives, a defined
// name (one scoped to the source's sheet before the workbook's) and else a table. A name's
// formula is bounded without being evaluated: where it reads or lands nowhere the text can bound,
// `reads` is asked about every cell of each sheet, and about each sheet for a range on no one
// sheet. Nothing is asked for a source in another workbook, or one of no worksheet.
[[nodiscard]] package::PackageResult<std::vector<std::string>> caches_reading(
    PartStore& store, const std::function<bool(std::size_t sheet, const CellRange&)>& reads);

// Puts, marked to refresh on load, every pivot cache the workbook lists whose source holds a
// range that `reads` (given the sheet's name and the range) says holds changed cells,
// wherever its pivot tables sit.
[[nodiscard]] package::PackageResult<void> mark_caches_reading(
    PartStore& store,
    const std::function<bool(std::string_view sheet, const CellRange&)>& reads);

}  // namespace belvo::edit
