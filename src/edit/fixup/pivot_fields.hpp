// The fields of a pivot cache under a column insert or delete inside its source. A cache
// names its fields by position: one `cacheField` per column of the source, in order (then the
// fields it makes itself, groups and formulas), and a pivot table, its records and its groups
// name them by index. A reader that refreshes the cache maps the source's columns onto the
// fields by position, so a column inserted inside the source inserts a field there (named by
// its header cell, without items) and a deleted column removes its field; every index that
// names a field moves with it, and what named a removed field goes with it, except a data
// field shown against it, which refuses the edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/refshift.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// Where each field of a list lands after an edit, by index.
struct FieldMap {
    std::vector<std::optional<std::uint32_t>> landed;  // old index: new index; none: removed
    std::vector<std::uint32_t> added;                  // new indices of inserted fields, ascending
    std::uint32_t size = 0;                            // how many there are after

    // Whether any index changes.
    bool changes() const;
    // How many inserted fields go before each old field, and last, after every one.
    std::vector<std::size_t> added_before() const;
    // Where the field `old` lands; `old` itself past the list (an index the list never had),
    // none when it is removed.
    std::optional<std::uint64_t> at(std::uint64_t old) const;
};

// A cache definition with its fields edited, and where they went: all its fields (as the
// pivot tables and groups name them) and its source's columns (as the records hold them).
struct CacheFields {
    std::string part;
    FieldMap fields;
    FieldMap columns;
};

// The cache definition `cache` whose source spans the columns [first, last] of the edited
// sheet, under the column edit `edit`; none when the edit inserts or deletes no column inside
// the source, or when the cache lists another number of source fields than the source has
// columns. `header(col)` gives the text of the new source's header cell in column `col` (after
// the edit), or none for a blank one, which is named "Column<n>" for its position n in the
// source, as the writer names a blank header; a name taken gets the first free suffix 2, 3, ...
std::optional<CacheFields> fix_up_cache_fields(
    std::string_view cache, std::uint32_t first, std::uint32_t last, const AxisEdit& edit,
    const std::function<std::optional<std::string>(std::uint32_t col)>& header);

// A pivot table definition (part `table_part`) reading a cache whose fields moved as `fields`
// says: its pivot fields (one per cache field), its row, column, page and data fields,
// filters and the pivot areas of its formats; none when nothing changed, or when its pivot
// fields do not match the cache's. The column edit `edit` of sheet `sheet` is refused, naming
// the data field, when a data field that stays is shown against a field that goes (as a
// difference from, a percentage of or a running total in it, or through its 2010 extension as
// a percentage of the parent's total in it or of a running total along it, or a rank along
// it): the application could show none of its values, and no other field may stand in for its
// base.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_pivot_table_fields(
    std::string_view table, std::string_view table_part, const FieldMap& fields,
    const AxisEdit& edit, std::string_view sheet);

// A cache's records, one entry per source column each, with `columns` applied: a blank entry
// for each inserted column, the entry of each deleted one gone; none when nothing changed.
std::optional<std::string> fix_up_cache_records(std::string_view records, const FieldMap& columns);

}  // namespace belvo::edit
