// The sheet's protection settings and its auto-filter, read from the worksheet part after
// `<sheetData>`. The protection record only repeats what the file declares: the hash
// attributes are copied as text, nothing is computed or verified. Both readers are byte
// searches over the part in memory and never fail; a missing element gives no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/a1.hpp"

namespace belvo::turbo {

// Each flag starts at the value a sheet without that attribute has.
struct SheetProtection {
    bool sheet = false;
    bool objects = false;
    bool scenarios = false;
    bool format_cells = true;
    bool format_columns = true;
    bool format_rows = true;
    bool insert_columns = true;
    bool insert_rows = true;
    bool insert_hyperlinks = true;
    bool delete_columns = true;
    bool delete_rows = true;
    bool select_locked_cells = false;
    bool select_unlocked_cells = false;
    bool sort = true;
    bool auto_filter = true;
    bool pivot_tables = true;
    std::optional<std::string> password;
    std::optional<std::string> algorithm_name;
    std::optional<std::string> hash_value;
    std::optional<std::string> salt_value;
    std::optional<std::uint32_t> spin_count;
};

struct FilterColumn {
    std::uint32_t col_id = 0;
    bool hidden_button = false;
    bool show_button = true;
    std::vector<std::string> values;  // the `val` of each `filter`, decoded
    std::optional<bool> blank;        // absent without `filters` or its `blank`
};

struct AutoFilter {
    package::CellRange ref;
    std::vector<FilterColumn> columns;
};

// From the first `<sheetProtection>` of `tail`; no record without one.
std::optional<SheetProtection> parse_sheet_protection(std::string_view tail);

// From the first `<autoFilter>` of `tail`; no record without one or without its `ref`.
// Only the values of `filters` are read: custom, top-10 and colour criteria give a column
// without values.
std::optional<AutoFilter> parse_auto_filter(std::string_view tail);

}  // namespace belvo::turbo
