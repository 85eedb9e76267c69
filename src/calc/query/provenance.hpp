// Questions about a workbook file's formula graph: which formula cells a cell reads or is
// read by, one step or all the way, which cells a change reaches, and which formulas read no
// other formula. The graph is built from the file's worksheets for one query and dropped
// before the answer is returned.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "calc/graph/dependency_graph.hpp"
#include "package/error.hpp"
#include "package/scan/shared_formulas.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

enum class QueryMode : std::uint8_t {
    Precedents = 0,
    Dependents = 1,
    PrecedentsDeep = 2,
    DependentsDeep = 3,
    Impact = 4,
    Roots = 5,
};

// The index of one graph: direct precedents and dependents of every formula cell (each list
// ascending), and every formula cell in an evaluation order with the cells held back by
// cycles last.
struct Provenance {
    std::vector<CellKey> order;
    std::unordered_map<CellKey, std::vector<CellKey>, CellKeyHash> precedents;
    std::unordered_map<CellKey, std::vector<CellKey>, CellKeyHash> dependents;
};

Provenance build_provenance(const DependencyGraph& graph);

// The answer of one mode over the seeds (unused by Roots), ascending and without repeats.
std::vector<CellKey> run_query(const Provenance& provenance, std::span<const CellKey> seeds,
                               QueryMode mode);

// The members of the shared formulas of one sheet, whose texts are not made: each member's
// cell (0-based) and group, and each group's text, kept once.
struct SharedMembers {
    package::SharedFormulaTexts texts;
    std::vector<std::pair<CellKey, std::uint32_t>> cells;
};

// The formula cells of a workbook file's worksheets as a writer's workbook: one sheet per
// worksheet part in the numeric order of the part names, named as the workbook names them, so
// sheet i of the graph is the file's i-th worksheet part. Values and cached results are
// dropped as each sheet is read; the parts read count against what the package can inflate
// to in all (package/inflate_budget.hpp). With `members`, shared formulas' members keep an
// empty text and are listed there, one entry per sheet.
[[nodiscard]] package::PackageResult<write::WorkbookSpec> load_formula_sheets(
    const std::string& path, std::vector<SharedMembers>* members = nullptr);

// Loads the file, builds its graph and answers one query.
[[nodiscard]] package::PackageResult<std::vector<CellKey>> dependency_query(
    const std::string& path, std::span<const CellKey> seeds, QueryMode mode);

}  // namespace belvo::calc
