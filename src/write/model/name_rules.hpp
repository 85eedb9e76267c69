// Rules on the workbook-level names a caller gives: defined names (a valid name that is not
// a cell reference, unique within its scope, a scope that names a sheet) and named styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "write/model/input_rules.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::write {

// A defined name's own text: 1 to 255 characters, a letter, '_' or '\' first, then letters,
// digits, '_', '.' or '\'; never a cell reference (A1 or R1C1) nor "R" or "C" alone.
[[nodiscard]] WriteResult<void> check_defined_name_text(std::string_view name);

// Checks every defined name of the workbook against its sheets and the names the sheets
// define themselves (print area and titles, filter database), and drops one leading '='
// from each value.
[[nodiscard]] WriteResult<void> settle_defined_names(WorkbookSpec& spec);

// A named style's name is not empty and unique without regard to case; its built-in id is
// one the format numbers (0 to 53).
[[nodiscard]] WriteResult<void> check_named_styles(const WorkbookSpec& spec);

// Every named style a cell, row or column style names is "Normal" or one of the workbook's.
[[nodiscard]] WriteResult<void> check_named_style_references(const WorkbookSpec& spec);

}  // namespace belvo::write
