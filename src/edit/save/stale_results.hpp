// Which cached formula results a change of values can make stale. A sheet's results are
// stale when values on it changed, or when one of its formulas may read such a sheet: by
// naming it, through a defined name or a table that does, through INDIRECT (which may name
// anything), or through another sheet whose results are stale. Everything else keeps its
// cached values, so readers that do not recalculate still see them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace belvo::edit {

// What the formulas of a sheet, or a defined name's text, may read. Sheet and table names are
// folded, defined names keyed as package::defined_name_key keys them.
struct FormulaReads {
    std::set<std::string> sheets;
    std::vector<std::pair<std::string, std::string>> sheet_spans;  // Sheet1:Sheet3!A1
    std::set<std::string> names;   // every name-like word: cells, functions and names
    std::set<std::string> tables;  // Table1[...]
    bool indirect = false;         // INDIRECT, or a formula that does not read

    void add_formula(std::string_view text);
};

struct WorkbookReads {
    std::vector<std::string> sheets;       // in workbook order, as written
    std::vector<FormulaReads> sheet_reads;  // one per sheet
    std::vector<std::pair<std::string, FormulaReads>> names;   // defined names, as written
    std::vector<std::pair<std::string, std::size_t>> tables;   // table name, its sheet
};

// One flag per sheet: true where cached results can be stale after the values of the sheets
// flagged in `edited` changed.
[[nodiscard]] std::vector<bool> stale_sheets(const WorkbookReads& reads,
                                             const std::vector<bool>& edited);

}  // namespace belvo::edit
