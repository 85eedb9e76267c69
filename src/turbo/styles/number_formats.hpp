// Number-format codes of the fast read path: the fixed built-in codes, the code a cell
// format's id stands for, and whether a code shows a date or a time. The fast path only
// labels formats (it never turns serials into dates), so its is-date rule looks at the first
// section alone and has no separate class for elapsed time; the workbook reader's
// classification (src/reader/number_formats) decides how values are converted and keeps its
// own rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::turbo {

struct StyleTable;

// Ids 0-22 and 37-49; none for 23-36 and 50 up.
std::optional<std::string_view> builtin_number_format(std::uint16_t id);

// A custom code of the table wins over a built-in one; an id with neither reads "General".
std::string number_format_code(const StyleTable& table, std::uint16_t id);

// True when the first section, with quoted literals and every bracket other than an
// elapsed-time one ([h], [mm], ...) dropped, holds a date or time letter that is not
// escaped by a backslash or '_'.
bool format_code_is_date(std::string_view code);

}  // namespace belvo::turbo
