// The shapes of a workbook's formulas: each formula input given the shape whose parsed tree
// serves it, the shape made (parsed, its areas collected) where none does yet.
#pragma once

#include <cstddef>
#include <vector>

#include "calc/graph/dependency_graph.hpp"

namespace belvo::calc {

using Input = FormulaCell;

struct AssignedShape {
    ShapeId shape = kNoShape;
    bool moved = false;
    bool cached = false;  // the input came with a cached value
    bool names_spill = false;  // its record names a range it is written over
    bool spilled = false;      // one of several cells
};

// The inputs, chunk by chunk (`chunks[c]` numbered from first[c]); the result by number. New
// shapes are added to `g`.
std::vector<AssignedShape> assign_shapes(DependencyGraph& g, const SheetStore& store,
                                         const GraphOptions& options,
                                         const std::vector<std::vector<Input>>& chunks,
                                         const std::vector<std::size_t>& first, std::size_t total);

}  // namespace belvo::calc
