// The sheet's protection settings and its auto-filter, read from the worksheet's children
// after `<sheetData>`. The protection record only repeats what the file declares: the hash
// attributes are copied as text, nothing is computed or verified. Both readers never fail; a
// missing element gives no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/vocab/auto_filter.hpp"
#include "package/vocab/protection.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

using package::AutoFilter;
using package::FilterColumn;
using package::SheetProtection;

// From the first `sheetProtection` child of `tail`; no record without one.
std::optional<SheetProtection> parse_sheet_protection(const ChildList& tail);

// From the first `autoFilter` child of `tail` (a custom view's filter lies deeper); no record
// without one or without its `ref`.
// Only the values of `filters` are read: custom, top-10 and colour criteria give a column
// without values.
std::optional<AutoFilter> parse_auto_filter(const ChildList& tail);

}  // namespace belvo::turbo
