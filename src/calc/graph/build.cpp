// Building the formula graph (build_dependency_graph in dependency_graph.hpp): the formula
// inputs found chunk by chunk, each given its shape and made a node, then the precedents.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "calc/graph/dependency_graph.hpp"
#include "calc/graph/shape_builder.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

// Turns the workbook's formula inputs into nodes, one for each cell position, and links them to
// the formula cells they read. Inputs are gathered by chunks of rows, numbered in one sequence
// across the chunks and given shapes; each chunk then knows its own range of numbers, so threads
// fill the shared arrays without overlap. Where positions already ascend strictly, an input's
// number is its node's; otherwise they are sorted and the inputs of one position share a node. The
// cell index is made from the finished nodes, and the precedents are searched through that index,
// so these come last.
DependencyGraph build_dependency_graph(const write::WorkbookSpec& spec, const SheetStore& store,
                                       const GraphOptions& options,
                                       std::vector<std::vector<FormulaCell>>* formulas) {
    DependencyGraph g;
    for (std::uint32_t s = 0; s < spec.sheets.size(); ++s)
        for (std::size_t r = 0; r < spec.sheets[s].rows.size(); r += kInputChunkRows)
            g.input_chunks.push_back({s, static_cast<std::uint32_t>(r),
                                      static_cast<std::uint32_t>(std::min(
                                          spec.sheets[s].rows.size(), r + kInputChunkRows)),
                                      0});
    std::vector<std::vector<Input>> found;
    if (formulas != nullptr) {
        ensure(formulas->size() == g.input_chunks.size(), "the store's lists are not the graph's");
        // The caller's lists are taken over, not copied, so it cannot count on their contents
        // afterwards.
        found = std::move(*formulas);
    } else {
        found.resize(g.input_chunks.size());
        // Each chunk fills a list of its own and hands it over at the end: the lists' heads
        // lie side by side, and growing them in place would pass their lines between threads.
        run_chunks(found.size(), options.parallel, [&](std::size_t c) {
            std::vector<Input> mine;
            for_each_input(
                spec, g.input_chunks[c],
                [&](const write::SheetCell&, const write::cell::Formula& f, const CellKey& key) {
                    mine.push_back({&f, key});
                });
            found[c] = std::move(mine);
        });
    }
    std::vector<std::size_t> first(found.size());
    std::size_t total = 0;
    for (std::size_t c = 0; c < found.size(); ++c) {
        // Lists of 3, 0 and 2 inputs start at 0, 3 and 3, with 5 in total.
        g.input_chunks[c].first_input = first[c] = total;
        total += found[c].size();
    }
    const std::vector<AssignedShape> assigned =
        assign_shapes(g, store, options, found, first, total);
    // The inputs in number order, chunk by chunk.
    auto for_inputs = [&](auto&& f) {
        std::size_t i = 0;
        for (const auto& chunk : found)
            for (const Input& in : chunk)
                f(i++, in);
    };
    // Each input's record and marks, chunk by chunk, and whether each chunk lists its
    // positions in key order.
    g.records.resize(total);
    g.names_spill.resize(total);
    // Bytes rather than bools: a vector of bool packs its flags into shared words, which threads
    // setting neighbouring chunks would race on.
    std::vector<std::uint8_t> ordered(found.size(), 1);
    std::vector<std::uint8_t> spilled(found.size(), 0);
    run_chunks(found.size(), options.parallel, [&](std::size_t c) {
        for (std::size_t k = 0; k < found[c].size(); ++k) {
            const std::size_t i = first[c] + k;
            // Only the pointer is kept, so the formula must outlive its use through the graph.
            g.records[i] = found[c][k].formula;
            g.names_spill[i] = assigned[i].names_spill ? 1 : 0;
            if (assigned[i].spilled) spilled[c] = 1;
            // An equal key also counts as out of order, so repeated positions take the path that
            // merges them.
            if (k > 0 && !(found[c][k - 1].key < found[c][k].key)) ordered[c] = 0;
        }
    });
    g.names_spills = std::ranges::any_of(spilled, [](std::uint8_t s) { return s != 0; });
    bool in_order = std::ranges::all_of(ordered, [](std::uint8_t o) { return o != 0; });
    {
        // The flags above compare keys within a chunk only; here each chunk's first key is held
        // against the last of the nearest chunk before it that has any.
        const CellKey* last = nullptr;
        for (const auto& chunk : found) {
            if (chunk.empty()) continue;
            if (last != nullptr && !(*last < chunk.front().key)) in_order = false;
            last = &chunk.back().key;
        }
    }
    auto add_node = [&](const CellKey& key, std::span<const std::uint32_t> group) {
        // Inputs of one position, in input order: the first's references count, the last that
        // parsed is evaluated and the last says whether a cached value came with it.
        const auto id = static_cast<FormulaId>(g.nodes.size());
        const std::uint32_t first_input = group.front();
        FormulaNode node;
        node.key = key;
        node.shape = assigned[first_input].shape;
        node.moved = assigned[first_input].moved;
        // The test for no shape must come first, as kNoShape is no index into the shapes.
        node.opaque = node.shape == kNoShape || g.shapes[node.shape].opaque;
        std::optional<std::uint32_t> evaluated;
        for (const std::uint32_t i : group) {
            node.has_cached = assigned[i].cached;
            // With inputs 4 and 9 at one position and only 4 parsed, this stays 4 while has_cached
            // comes from 9.
            if (assigned[i].shape != kNoShape) evaluated = i;
        }
        if (evaluated && *evaluated != first_input) {
            node.evaluates_other = true;
            // Nodes are made in ascending id, which keeps this list sorted for the binary search
            // in tree_of.
            g.other_trees.push_back({id, assigned[*evaluated].shape, assigned[*evaluated].moved});
        }
        if (node.shape != kNoShape && !node.opaque && g.shapes[node.shape].draws_random)
            g.draws_random = true;
        if (node.evaluates_other && g.shapes[g.other_trees.back().shape].draws_random)
            g.draws_random = true;
        g.nodes.push_back(node);
    };
    if (in_order) {
        // One node an input, made chunk by chunk.
        g.nodes.resize(total);
        // One flag a chunk, joined after the run, so that no two threads write g.draws_random.
        std::vector<std::uint8_t> random(found.size(), 0);
        run_chunks(found.size(), options.parallel, [&](std::size_t c) {
            for (std::size_t k = 0; k < found[c].size(); ++k) {
                const std::size_t i = first[c] + k;
                FormulaNode& node = g.nodes[i];
                node.key = found[c][k].key;
                node.shape = assigned[i].shape;
                node.moved = assigned[i].moved;
                node.has_cached = assigned[i].cached;
                node.opaque = node.shape == kNoShape || g.shapes[node.shape].opaque;
                if (!node.opaque && g.shapes[node.shape].draws_random) random[c] = 1;
            }
        });
        g.draws_random = std::ranges::any_of(random, [](std::uint8_t r) { return r != 0; });
    } else {
        g.nodes.reserve(total);
        std::vector<std::pair<CellKey, std::uint32_t>> by_key;
        by_key.reserve(total);
        for_inputs([&](std::size_t i, const Input& in) {
            by_key.emplace_back(in.key, static_cast<std::uint32_t>(i));
        });
        // Stable, and by key alone: inputs of one position stay in input order, which add_node
        // relies on for its first and last.
        std::ranges::stable_sort(by_key, {}, &std::pair<CellKey, std::uint32_t>::first);
        g.input_nodes.resize(total);
        std::vector<std::uint32_t> group;
        for (std::size_t at = 0; at < by_key.size();) {
            group.clear();
            std::size_t end = at;
            for (; end < by_key.size() && by_key[end].first == by_key[at].first; ++end) {
                group.push_back(by_key[end].second);
                // The id add_node is about to give, as it appends after this loop. Inputs 0, 1 and
                // 2 at A1, B1 and A1 get nodes 0, 1 and 0.
                g.input_nodes[by_key[end].second] = static_cast<FormulaId>(g.nodes.size());
            }
            add_node(by_key[at].first, group);
            at = end;
        }
    }
    // The swap releases the lists' memory before the index and precedents are built, where clear()
    // would keep the outer capacity.
    std::vector<std::vector<Input>>().swap(found);
    // Needs the nodes in key order, which both paths above leave.
    g.cells = CellIndex::of_nodes(g.nodes, options.parallel);
    build_precedents(g, {}, options.parallel);
    return g;
}

}  // namespace belvo::calc
