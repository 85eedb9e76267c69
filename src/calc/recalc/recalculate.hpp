// Recalculation of a writer's workbook in place: every formula that can be computed exactly
// gets its result as the cached value (array results spilled into plain cells), in dependency
// order; formulas that cannot be (opaque, on or behind a cycle, not computable at run time,
// or reading one of those) keep the cached value they came with.
//
// Formulas are evaluated level by level: a formula's level is one above the highest of the
// formulas it reads, so the formulas of a level read only cells that are final, and a level
// runs on the worker pool. Each formula then reads exactly what it reads in the depth-first
// order, so the results are those of evaluating every formula alone in that order. Two
// things make the order itself matter, and then the whole workbook is evaluated in the
// depth-first order on the calling thread: a spilled array (its cells are read by formulas
// the order does not place after it, and spills may collide), and a draw of random numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "calc/graph/dependency_graph.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

struct RecalcOptions {
    bool date1904 = false;
    // False: formulas that came with a cached value keep it and are not evaluated.
    bool recompute_all = true;
    // False: every formula is evaluated alone, in the depth-first order on the calling
    // thread, from a tree of its own text, with nothing kept between formulas: what the
    // shared work must reproduce.
    bool share_work = true;
    // False: the levels run on the calling thread.
    bool parallel = true;
};

struct RecalcSummary {
    std::uint64_t formulas = 0;
    std::uint64_t stored = 0;
    std::uint64_t not_computed = 0;
    std::uint64_t cycles = 0;
};

// Depth-first post-order over the precedents with an explicit stack: `order` lists each
// formula after everything it reads; `uncomputable` (by node) marks the opaque formulas,
// the members of cycles and every formula reading any of them. Returns the number of
// distinct cycles met.
// `levels`, when given, gets each ordered formula's level: 0 when it reads no formula, else
// one above the highest of those it reads.
std::uint64_t order_formulas(const DependencyGraph& graph, std::vector<FormulaId>& order,
                             std::vector<std::uint8_t>& uncomputable,
                             std::vector<std::uint32_t>* levels = nullptr);

RecalcSummary recalculate_workbook(write::WorkbookSpec& spec, const RecalcOptions& options);

}  // namespace belvo::calc
