// Rules on a sheet's page layout, protection and range settings as a caller gives them:
// enumerated texts and numbers the format allows, the legacy protection hash, references
// inside the grid. Each refusal names the key and the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <span>

#include "base/grid.hpp"
#include "package/vocab/auto_filter.hpp"
#include "package/vocab/page_setup.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::write {

// The 16-bit legacy hash of a sheet-protection password, as four upper-case hex digits.
[[nodiscard]] std::string legacy_password_hash(std::string_view password);
// A hash given already made: exactly four hex digits, returned upper-case.
[[nodiscard]] WriteResult<std::string> check_password_hash(std::string_view hash);

[[nodiscard]] WriteResult<void> check_page_setup(const package::PageSetup& setup);
[[nodiscard]] WriteResult<void> check_page_margins(const package::PageMargins& margins);

// A manual break after row `id` (1 .. last row - 1) or column `id` (1 .. last column - 1).
[[nodiscard]] WriteResult<void> check_break(bool row, std::uint32_t id);

// One odd-page header or footer text: the left, centre and right sections behind their
// section codes, each code written only for a section that is given.
[[nodiscard]] std::string header_footer_text(const std::optional<std::string>& left,
                                             const std::optional<std::string>& center,
                                             const std::optional<std::string>& right);

// A cell or a range of A1 text inside the grid ("B2", "a1:c3", "$A$1:$B$2"), ordered.
[[nodiscard]] WriteResult<CellRange> parse_range_input(std::string_view key, std::string_view text);

// Merged ranges may not overlap one another.
[[nodiscard]] WriteResult<void> check_merges(std::span<const CellRange> merges);

// Every filter column lies inside the filter's range.
[[nodiscard]] WriteResult<void> check_auto_filter(const package::AutoFilter& filter);

}  // namespace belvo::write
