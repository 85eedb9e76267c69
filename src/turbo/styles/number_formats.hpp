// Number-format codes of the fast read path: the fixed built-in codes, the code a cell
// format's id stands for, and whether a format shows a date or a time. The fast path only
// labels formats (it never turns serials into dates), so it has no separate class for
// elapsed time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace belvo::turbo {

// Ids 0-22 and 37-49; none for 23-36 and 50 up.
std::optional<std::string_view> builtin_number_format(std::uint16_t id);

// A custom code (the styles part's, by id) wins over a built-in one; an id with neither reads
// "General".
std::string number_format_code(const std::unordered_map<std::uint16_t, std::string>& custom,
                               std::uint16_t id);

// True when the code's first section shows a date, a time or an elapsed time.
bool format_code_is_date(std::string_view code);

// True for the built-in ids that show dates and times, the East Asian ones included, whose
// codes follow the locale and have no fixed text here.
bool builtin_format_is_date(std::uint16_t id);

}  // namespace belvo::turbo
