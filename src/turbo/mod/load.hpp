// The turbo workbook load: read the package once, the workbook-level parts the requested
// features need, and exactly one sheet, scanned in parallel into typed columns. Optional
// work runs only when its feature bit is set, so a caller can tell "not requested" (absent)
// from "requested and nothing found" (empty). The result owns everything it holds; no view
// into the package bytes survives the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/structural/workbook.hpp"
#include "turbo/meta/sheet_layout.hpp"
#include "turbo/meta/sheet_rules.hpp"
#include "turbo/meta/workbook_props.hpp"
#include "turbo/mod/features.hpp"
#include "turbo/mod/sheet_structure.hpp"
#include "turbo/styles/style_table.hpp"
#include "turbo/scan/chunk_scan.hpp"

namespace belvo::turbo {

// One loaded sheet. The value slots hold the merged scan as the Arrow conversion takes it:
// `values.columns[c]` holds at most `nrows` rows (rows past its end are null; an Empty
// column stores nothing), `values.strings` is the sheet's one string dictionary, and
// `values.header` the column names (raw bytes, a missing slot empty).
struct TurboSheetData {
    std::string name;
    package::SheetState state = package::SheetState::Visible;
    SheetKind kind = SheetKind::Worksheet;

    // The merged scan; its formulas, errors and row attributes are moved to the slots below.
    ChunkScan values;
    std::uint64_t nrows = 0;
    std::uint64_t ncols = 0;

    std::vector<ErrorCell> cell_errors;  // always present
    // Styles requested and a worksheet with <sheetData>: one list per column, at most `nrows`
    // long; rows past a list's end have index 0 (an all-zero column is an empty list).
    std::optional<std::vector<std::vector<std::uint32_t>>> style_indices;
    // Formulas requested: every record, shared ones with their master offsets filled in.
    std::optional<FormulaSet> formulas;
    // sheet_meta requested: the row attributes, first record of a row kept, sorted by row.
    std::optional<std::vector<RowDimension>> row_dimensions;

    // The feature slots of the sheet-level steps, each group in the state its steps left.
    SheetStructureSlots structure;  // merges, hyperlinks, tables, comments, drawings, pivots
    SheetLayoutSlots layout;        // sheet properties, format, columns, view, page layout
    SheetRulesSlots rules;          // auto-filter, protection, validations, conditional formats
};

struct WorkbookPropsRecord {
    WorkbookProps workbook;
    package::CoreProperties core;
    package::AppProperties app;
};

struct TurboWorkbook {
    std::vector<TurboSheetData> sheets;  // exactly the selected sheet
    std::optional<std::vector<package::WorkbookDefinedName>> defined_names;
    std::optional<WorkbookPropsRecord> workbook_props;
    // styles or cond_format requested: the parsed styles part the workbook relates (the default
    // table without one).
    std::optional<StyleTable> styles;
    WorkbookStructure structure;  // persons, VBA project, pivot caches
    bool date1904 = false;
};

// Loads sheet `sheet_index` with `features` (values is always added). Fails on an unreadable
// file, an encrypted package, a damaged archive or part, a missing xl/workbook.xml, an index
// out of range, a missing worksheet part, or a scan error.
package::PackageResult<TurboWorkbook> load_turbo_workbook(const std::string& path,
                                                          Features features,
                                                          std::uint64_t sheet_index);
// The same from the package bytes in memory (the fuzz target and tests use it).
package::PackageResult<TurboWorkbook> load_turbo_workbook_bytes(std::string_view package,
                                                                Features features,
                                                                std::uint64_t sheet_index);

// The sheet names of xl/workbook.xml in document order, chartsheets included.
package::PackageResult<std::vector<std::string>> read_turbo_sheet_names(const std::string& path);

// The whole file; refuses an encrypted or a legacy workbook as every ZIP road does.
package::PackageResult<std::string> read_workbook_file(const std::string& path);

}  // namespace belvo::turbo
