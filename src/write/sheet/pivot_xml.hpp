// The five parts of one pivot table: its cache definition and records (a snapshot of the
// source read from the sheet's cells, refreshed when the workbook opens), the table
// definition, and the two relationships parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "write/model/sheet_spec.hpp"
#include "write/sheet/sheet_parts.hpp"

namespace belvo::write {

struct PivotParts {
    std::string table_part_name;
    // pivot table, its relationships, cache definition, its relationships, cache records
    std::vector<PackagePart> parts;
};

// Nothing, with a warning logged, when the pivot no longer fits its sheet.
[[nodiscard]] std::optional<PivotParts> write_pivot_parts(const SheetSpec& sheet,
                                                          const PivotSpec& pivot,
                                                          std::uint32_t cache_id,
                                                          std::uint64_t pivot_index);

// Whether `write_pivot_parts` writes the pivot rather than skipping it.
[[nodiscard]] bool pivot_is_writable(const SheetSpec& sheet, const PivotSpec& pivot);

}  // namespace belvo::write
