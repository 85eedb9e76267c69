// Which formula cells each formula reads. Every formula is a node with the areas it reads
// (spans) and an opaque mark for what cannot be followed statically (a text that does not
// parse, an unknown sheet or name, a table, another workbook, a function whose reach is
// computed, a function the registry does not know). Precedents are found through per-sheet
// indexes of the formula cells by column and by row, so a whole-column reference costs the
// formulas in that column, not its rows. Everything is flat vectors indexed by node: memory
// grows with the formulas alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "calc/expr.hpp"
#include "calc/store/sheet_store.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::calc {

struct CellKey {
    std::uint32_t sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    auto operator<=>(const CellKey&) const = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        const std::uint64_t a = (std::uint64_t{k.row} << 16) | k.col;
        return std::hash<std::uint64_t>{}(a ^ (std::uint64_t{k.sheet} * 0x9E3779B97F4A7C15ull));
    }
};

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

struct FormulaNode {
    CellKey key;
    std::uint32_t span_first = 0;  // into DependencyGraph::spans
    std::uint32_t span_count = 0;
    bool opaque = false;
    bool has_cached = false;
    std::optional<Expr> tree;  // none when the text did not parse
};

// Cells of interest, each carrying a node, found by the areas that hold them. Per sheet:
// column → (row, node) and row → (col, node), each list sorted once filled.
struct CellIndex {
    std::vector<std::unordered_map<std::uint16_t, std::vector<std::pair<std::uint32_t, FormulaId>>>>
        by_column;
    std::vector<std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint16_t, FormulaId>>>>
        by_row;

    explicit CellIndex(std::size_t sheets = 0) : by_column(sheets), by_row(sheets) {}
    void add(const CellKey& key, FormulaId node);
    void sort();
    // The nodes of the cells inside `span`, appended to `out` unsorted: the shorter side of
    // the area is walked, or the index itself when that is shorter still.
    void nodes_in_span(const RefSpan& span, std::vector<FormulaId>& out) const;
};

struct DependencyGraph {
    std::vector<FormulaNode> nodes;  // in input order; one per formula position
    std::vector<RefSpan> spans;
    std::unordered_map<CellKey, FormulaId, CellKeyHash> ids;
    CellIndex cells;  // the formula cells
    // Precedents of node i: prec[prec_offsets[i] .. prec_offsets[i + 1]), ascending by key.
    std::vector<std::uint64_t> prec_offsets;
    std::vector<FormulaId> prec;

    std::span<const RefSpan> spans_of(FormulaId id) const {
        return {spans.data() + nodes[id].span_first, nodes[id].span_count};
    }
    std::span<const FormulaId> precedents(FormulaId id) const {
        return {prec.data() + prec_offsets[id], prec.data() + prec_offsets[id + 1]};
    }
};

// Collects the references the formula at `sheet` reads into `spans`; true when some
// construct cannot be followed.
bool collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                       std::vector<RefSpan>& spans);

// The nodes, spans and sorted indexes of every formula of `spec`, with precedents built.
DependencyGraph build_dependency_graph(const write::WorkbookSpec& spec, const SheetStore& store);

// Rebuilds the precedent lists, each with `extra` (pairs reader, precedent) merged in.
void build_precedents(DependencyGraph& graph,
                      const std::vector<std::pair<FormulaId, FormulaId>>& extra = {});

}  // namespace belvo::calc
