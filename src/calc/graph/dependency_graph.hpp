// Which formula cells each formula reads. Every formula is a node with the areas it reads
// (spans) and an opaque mark for what cannot be followed statically (a text that does not
// parse, an unknown sheet, name or table, another workbook, a function whose reach is
// computed, a function the registry does not know). A defined name reads the areas of its
// definition, followed through the names it reads; a table reference the cells of the
// columns it names. Precedents are found through indexes of
// the formula cells by row and by column, so a whole-column reference costs the formulas in
// that column, not its rows.
//
// Formulas share their parsed trees: one tree serves every formula of the same text on a
// sheet, and every formula that is the same one filled across cells ("=A1*2" in B1, "=A2*2"
// in B2): such a formula's tree is its shape's moved by its distance from the shape's cell.
// A node is a few flat fields; trees, spans and names live once per shape, and precedent
// lists in one arena, so memory grows with the formulas and the distinct shapes alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calc/expr.hpp"
#include "calc/store/sheet_store.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

// An area over a run of sheets; an absent far end is open (whole columns or whole rows).
struct RefSpan {
    std::uint32_t sheet_first = 0;
    std::uint32_t sheet_last = 0;
    std::uint32_t row_min = 0;
    std::optional<std::uint32_t> row_max;
    std::uint16_t col_min = 0;
    std::optional<std::uint16_t> col_max;
};

using FormulaId = std::uint32_t;
using ShapeId = std::uint32_t;
inline constexpr ShapeId kNoShape = UINT32_MAX;

// One area a shape reads, as read at the shape's cell; `fixed` areas (those of defined
// names) stay where they are whichever formula of the shape reads them.
struct SpanTemplate {
    std::uint32_t sheet_first = 0;
    std::uint32_t sheet_last = 0;
    A1Area area;
    bool fixed = false;
};

// A parsed tree and what it reads, shared by the formulas of one shape.
struct FormulaShape {
    Expr tree;  // as parsed at (row, col) of `sheet`
    std::uint32_t sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    bool moves = false;         // some reference moves with the formula
    bool opaque = false;        // some construct cannot be followed statically
    bool draws_random = false;  // calls a function that draws from the random states
    std::uint32_t span_first = 0;
    std::uint32_t span_count = 0;
};

// One formula cell. `shape` gives its tree and spans; `moved` says the tree is the shape's
// moved by this cell's distance from the shape's cell (else it is the shape's own).
struct FormulaNode {
    CellKey key;
    ShapeId shape = kNoShape;  // none when the text did not parse
    bool opaque = false;
    bool has_cached = false;
    bool moved = false;
    bool evaluates_other = false;  // a repeated position: the tree evaluated is another input's
};

// Cells of interest, each carrying a node, found by the areas that hold them: the cells
// sorted by row and by column, a span walked along its shorter side with a binary search
// for every row or column of it that holds cells.
class CellIndex {
  public:
    CellIndex() = default;
    // (key, node) pairs in any order.
    explicit CellIndex(std::vector<std::pair<CellKey, FormulaId>> cells);
    // The cells of nodes already in CellKey order, node i at nodes[i].
    static CellIndex of_nodes(std::span<const FormulaNode> nodes, bool parallel = false);
    // The nodes of the cells inside `span`, appended to `out` unsorted. `near`: a position in
    // row order close to where a single cell would be found (a formula's own, for the cells
    // next to it), which a search for one cell starts from.
    void nodes_in_span(const RefSpan& span, std::vector<FormulaId>& out,
                       std::size_t near = 0) const;

  private:
    // Packed keys: (sheet, row, col) and (sheet, col, row), each with its node (none in row
    // order for the formula cells themselves: their ranks are their nodes). A sheet whose
    // cells lie in one column is searched in row order alone, and the formula cells of
    // sheets that all do have no column order.
    std::vector<std::uint64_t> row_keys_;
    std::vector<FormulaId> row_nodes_;
    std::vector<std::uint64_t> col_keys_;
    std::vector<FormulaId> col_nodes_;
    // By sheet, the rows and columns its cells span: a span outside them holds none, which
    // spares the search where formulas read the data beside them.
    struct Bounds {
        std::uint32_t min_row = UINT32_MAX;
        std::uint32_t max_row = 0;
        std::uint16_t min_col = UINT16_MAX;
        std::uint16_t max_col = 0;
    };
    std::vector<Bounds> bounds_;
    void widen(const CellKey& k);
};

// Rows [first_row, end_row) of a sheet's row list and the number of the first formula input
// among them: the graph's inputs are numbered in this order, and passes over the spec's
// cells (the recalculation's write-back) run by these chunks.
struct InputChunk {
    std::uint32_t sheet = 0;
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
    std::size_t first_input = 0;
};
inline constexpr std::size_t kInputChunkRows = kStoreChunkRows;

// Calls f(cell, formula, key) for every formula input of the chunk, in input order: the
// cells holding a formula whose 0-based column is at most 65,535.
template <class Spec, class F>
void for_each_input(Spec& spec, const InputChunk& chunk, F&& f) {
    auto& rows = spec.sheets[chunk.sheet].rows;
    for (std::size_t i = chunk.first_row; i < chunk.end_row; ++i) {
        // Each row's cells lie apart on the heap: ask for those of a row a few ahead.
        if (i + 4 < chunk.end_row) write::prefetch(rows[i + 4]);
        auto& row = rows[i];
        const std::uint32_t r = row.row == 0 ? 0 : row.row - 1;
        for (auto& cell : row.cells) {
            auto* formula = write::formula_if(&cell.value);
            if (formula == nullptr || cell.col > 65536) continue;
            const auto c = static_cast<std::uint16_t>(cell.col == 0 ? 0 : cell.col - 1);
            f(cell, *formula, CellKey{chunk.sheet, r, c});
        }
    }
}

struct DependencyGraph {
    std::vector<FormulaNode> nodes;  // ascending by key; one per formula position
    std::vector<FormulaShape> shapes;
    std::vector<SpanTemplate> span_templates;
    // A repeated position whose last input that parsed is not its first: the tree evaluated.
    struct OtherTree {
        FormulaId node;
        ShapeId shape;
        bool moved;
    };
    std::vector<OtherTree> other_trees;  // ascending by node
    CellIndex cells;                     // the formula cells
    // Input order (sheets, rows, cells as the spec lists them) → node; empty when the input
    // lists every formula position once, in key order, so input i is node i.
    std::vector<FormulaId> input_nodes;
    std::vector<InputChunk> input_chunks;
    // The formula record of each input, in input order: a recalculation writes each one's
    // cached value through it without walking the rows again; and whether the record names
    // a range it is written over (a dynamic-array formula's).
    std::vector<const write::cell::Formula*> records;
    std::vector<std::uint8_t> names_spill;
    // Precedents of node i: prec[prec_offsets[i] .. prec_offsets[i + 1]), ascending by key.
    std::vector<std::uint32_t> prec_offsets;
    std::vector<FormulaId> prec;
    bool draws_random = false;  // some formula to evaluate draws random numbers
    // Some formula record names a range of several cells it had spilled over, whose plain
    // values a recalculation takes out before it reads the cells.
    bool names_spills = false;

    std::span<const FormulaId> precedents(FormulaId id) const {
        return {prec.data() + prec_offsets[id], prec.data() + prec_offsets[id + 1]};
    }
    std::optional<FormulaId> id_of(const CellKey& key) const;
    // The areas node `id` reads, appended to `out`.
    void spans_of(FormulaId id, std::vector<RefSpan>& out) const;
    // A tree moved for one formula, kept for the next formula of the same shape.
    struct Scratch {
        Expr tree;
        ShapeId shape = kNoShape;
    };
    // The tree to evaluate for node `id`: its shape's, or that moved into `scratch`; null when
    // its text did not parse.
    const Expr* tree_of(FormulaId id, Scratch& scratch) const;
};

// What a formula's walk learns besides the areas it reads.
struct CollectedReads {
    bool opaque = false;        // some construct cannot be followed statically
    bool draws_random = false;  // it, or a defined name it reads, draws random numbers
};

// The areas the tree of a formula at `sheet` reads, appended as templates, the cells of the
// defined names and table columns it reads among them.
CollectedReads collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                                 std::vector<SpanTemplate>& spans);

struct GraphOptions {
    // False: every formula keeps a tree of its own text, nothing is shared.
    bool share_trees = true;
    // False: everything runs on the calling thread.
    bool parallel = true;
};

// The nodes, shapes, spans and indexes of every formula of `spec`, with precedents built.
// `formulas`, when given, are the formula cells the store listed while it read `spec`, which
// the graph then takes instead of walking the rows again.
DependencyGraph build_dependency_graph(const write::WorkbookSpec& spec, const SheetStore& store,
                                       const GraphOptions& options = {},
                                       std::vector<std::vector<FormulaCell>>* formulas = nullptr);

// Rebuilds the precedent lists, each with `extra` (pairs reader, precedent) merged in.
void build_precedents(DependencyGraph& graph,
                      const std::vector<std::pair<FormulaId, FormulaId>>& extra = {},
                      bool parallel = true);

}  // namespace belvo::calc
