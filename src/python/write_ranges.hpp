// The sheet keys that attach settings to ranges: `auto_filter`, `merged_cells` (or `merges`)
// and `hyperlinks`.
// Conversion only; the rules are those of write/model/sheet_rules.
#pragma once

#include "python/runtime/result.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::py {

// Reads every one of these keys present (and not None) in the sheet dictionary.
PyResult<void> parse_range_keys(write::SheetSpec& sheet, PyObject* dict);

}  // namespace belvo::py
