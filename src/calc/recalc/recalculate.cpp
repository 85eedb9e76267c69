// Recalculating a writer's workbook: ordering, evaluation, spills, cached values written back.
#include "calc/recalc/recalculate.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/grid.hpp"
#include "calc/eval.hpp"

namespace belvo::calc {

namespace {

constexpr std::uint8_t kUnvisited = 0;
constexpr std::uint8_t kOnPath = 1;
constexpr std::uint8_t kFinished = 2;

// Errors that say the value could not be computed, not that it is an error.
bool not_computable(ErrorKind kind) {
    return kind == ErrorKind::Cycle || kind == ErrorKind::Error || kind == ErrorKind::GettingData;
}

struct Spill {
    FormulaId anchor;
    ArrayValue values;
};

std::uint64_t position_key(std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(row) << 16) | col;
}

// One pass over the evaluation order; results live in the store, spills are listed.
struct Pass {
    const DependencyGraph& graph;
    const write::WorkbookSpec& spec;
    const RecalcOptions& options;
    SheetStore store;
    std::vector<FormulaId> order;
    std::vector<std::uint8_t> uncomputable;
    std::vector<std::uint8_t> failed;
    std::vector<std::uint8_t> stored;
    std::vector<Spill> spills;
    std::uint64_t cycles = 0;
    std::vector<std::optional<std::unordered_set<std::uint64_t>>> occupied;

    Pass(const DependencyGraph& g, const write::WorkbookSpec& s, const RecalcOptions& o)
        : graph(g), spec(s), options(o), store(s) {}

    const std::unordered_set<std::uint64_t>& occupied_in(std::uint32_t sheet) {
        if (occupied.size() <= sheet) occupied.resize(sheet + 1);
        auto& set = occupied[sheet];
        if (!set) {
            set.emplace();
            for (const auto& row : spec.sheets[sheet].rows)
                for (const auto& cell : row.cells)
                    if (!std::holds_alternative<write::cell::Empty>(cell.value))
                        set->insert(position_key(row.row == 0 ? 0 : row.row - 1,
                                                 cell.col == 0 ? 0 : cell.col - 1));
        }
        return *set;
    }

    // A scalar result; false when it cannot be stored.
    bool store_scalar(FormulaId id, Value v) {
        if (v.is_array()) return false;
        // An empty result shows as 0, as a formula reading a blank cell does.
        if (v.is_empty()) v = Value::number(0);
        if (v.is_error() && not_computable(v.as_error())) return false;
        const CellKey& k = graph.nodes[id].key;
        store.set_value(k.sheet, k.row, k.col, std::move(v));
        stored[id] = 1;
        return true;
    }

    bool spill(FormulaId id, const ArrayValue& array) {
        const CellKey& k = graph.nodes[id].key;
        if (std::uint64_t{k.row} + array.rows > kMaxRows ||
            std::uint64_t{k.col} + array.cols > kMaxCols || k.sheet >= spec.sheets.size())
            return false;
        const auto& taken = occupied_in(k.sheet);
        const auto& spilled = store.sheet(k.sheet).spilled;
        for (std::uint32_t i = 0; i < array.rows; ++i)
            for (std::uint32_t j = 0; j < array.cols; ++j) {
                if (i == 0 && j == 0) continue;
                const auto key = position_key(k.row + i, k.col + j);
                if (taken.contains(key) || spilled.contains(key))
                    return store_scalar(id, Value::error(ErrorKind::Spill));
            }
        for (std::uint32_t i = 0; i < array.rows; ++i)
            for (std::uint32_t j = 0; j < array.cols; ++j) {
                if (i == 0 && j == 0) continue;
                const Value& v = array.values[std::size_t{i} * array.cols + j];
                if (v.is_empty() || v.is_array() || (v.is_error() && not_computable(v.as_error())))
                    continue;
                store.add_spilled(k.sheet, k.row + i, static_cast<std::uint16_t>(k.col + j), v);
            }
        spills.push_back(Spill{id, array});
        Value first = array.values[0];
        if (!store_scalar(id, std::move(first))) return false;
        return true;
    }

    void evaluate(FormulaId id) {
        const FormulaNode& node = graph.nodes[id];
        if (!node.tree) {
            failed[id] = 1;
            return;
        }
        const EvalFrame frame{store, node.key.sheet, node.key.row, node.key.col,
                              static_cast<std::uint8_t>(options.date1904 || store.date1904())};
        EvalResult result = evaluate_formula(*node.tree, frame);
        Value v = result ? std::move(*result) : Value::error(result.error());
        if (v.is_array()) {
            const ArrayValue& a = v.as_array();
            if (a.rows == 0 || a.cols == 0) {
                failed[id] = 1;
                return;
            }
            if (a.rows > 1 || a.cols > 1) {
                if (!spill(id, a)) failed[id] = 1;
                return;
            }
            Value element = a.values[0];
            v = std::move(element);
        }
        if (!store_scalar(id, std::move(v))) failed[id] = 1;
    }

    void run() {
        const std::size_t n = graph.nodes.size();
        uncomputable.assign(n, 0);
        failed.assign(n, 0);
        stored.assign(n, 0);
        cycles = order_formulas(graph, order, uncomputable);
        for (const FormulaId id : order) {
            if (!options.recompute_all && graph.nodes[id].has_cached) continue;
            // A formula reading one that was not computed would read a stale value.
            const auto prec = graph.precedents(id);
            if (std::ranges::any_of(prec, [&](FormulaId p) { return failed[p] != 0; })) {
                failed[id] = 1;
                continue;
            }
            evaluate(id);
        }
    }
};

// Readers of spilled areas that were not yet ordered after their anchor: new edges, and
// whether any of them was evaluated too early. The spilled cells are indexed like formula
// cells, so each reader's spans find the anchors they meet at the cost of the cells they
// hold, not of every spill.
bool spill_edges(const Pass& pass, std::vector<std::pair<FormulaId, FormulaId>>& extra,
                 std::unordered_set<std::uint64_t>& known) {
    if (pass.spills.empty()) return false;
    const DependencyGraph& g = pass.graph;
    CellIndex spilled(pass.spec.sheets.size());
    for (const Spill& s : pass.spills) {
        const CellKey& k = g.nodes[s.anchor].key;
        for (std::uint32_t i = 0; i < s.values.rows; ++i)
            for (std::uint32_t j = 0; j < s.values.cols; ++j)
                if (i != 0 || j != 0)
                    spilled.add({k.sheet, k.row + i, static_cast<std::uint16_t>(k.col + j)},
                                s.anchor);
    }
    spilled.sort();
    std::vector<std::int64_t> position(g.nodes.size(), -1);
    for (std::size_t i = 0; i < pass.order.size(); ++i)
        position[pass.order[i]] = static_cast<std::int64_t>(i);
    bool rerun = false;
    std::vector<FormulaId> anchors;
    for (FormulaId f = 0; f < g.nodes.size(); ++f) {
        anchors.clear();
        for (const RefSpan& span : g.spans_of(f))
            spilled.nodes_in_span(span, anchors);
        for (const FormulaId anchor : anchors) {
            if (anchor == f) continue;
            const std::uint64_t edge = (std::uint64_t{f} << 32) | anchor;
            if (!known.insert(edge).second) continue;
            extra.emplace_back(f, anchor);
            if (position[f] >= 0 && position[f] < position[anchor]) rerun = true;
        }
    }
    return rerun;
}

write::FormulaCache cache_of(const Value& v) {
    write::FormulaCache c;
    if (v.is_number()) {
        c.kind = write::FormulaCache::Number;
        c.number = v.as_number();
    } else if (v.is_bool()) {
        c.kind = write::FormulaCache::Bool;
        c.flag = v.as_bool() ? 1 : 0;
    } else if (v.is_text()) {
        c.kind = write::FormulaCache::Text;
        c.text = std::string(v.as_text());
    } else if (v.is_error()) {
        c.kind = write::FormulaCache::Error;
        c.error = v.as_error();
    }
    return c;
}

std::optional<write::CellInput> spilled_input(const Value& v) {
    if (v.is_number()) return write::cell::Number{v.as_number()};
    if (v.is_bool()) return write::cell::Bool{static_cast<std::uint8_t>(v.as_bool())};
    if (v.is_text()) return write::cell::Text{write::CellString(v.as_text())};
    if (v.is_error() && !not_computable(v.as_error())) return write::cell::Error{v.as_error()};
    return std::nullopt;
}

void write_spills(write::WorkbookSpec& spec, const DependencyGraph& g,
                  const std::vector<Spill>& spills) {
    // New cells per sheet, keyed by (row, col), merged into the rows once.
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint64_t, write::CellInput>>>
        by_sheet;
    for (const Spill& s : spills) {
        const CellKey& k = g.nodes[s.anchor].key;
        for (std::uint32_t i = 0; i < s.values.rows; ++i)
            for (std::uint32_t j = 0; j < s.values.cols; ++j) {
                if (i == 0 && j == 0) continue;
                auto input = spilled_input(s.values.values[std::size_t{i} * s.values.cols + j]);
                if (input)
                    by_sheet[k.sheet].emplace_back(position_key(k.row + i + 1, k.col + j + 1),
                                                   std::move(*input));
            }
    }
    for (auto& [sheet, cells] : by_sheet) {
        auto& rows = spec.sheets[sheet].rows;
        std::ranges::sort(cells, {}, [](const auto& p) { return p.first; });
        std::unordered_map<std::uint32_t, std::size_t> row_at;
        for (std::size_t i = rows.size(); i-- > 0;)
            row_at[rows[i].row] = i;
        for (auto& [key, input] : cells) {
            const auto row = static_cast<std::uint32_t>(key >> 16);
            const auto col = static_cast<std::uint32_t>(key & 0xFFFF);
            auto it = row_at.find(row);
            if (it == row_at.end()) {
                write::RowSpec r;
                r.row = row;
                rows.push_back(std::move(r));
                it = row_at.emplace(row, rows.size() - 1).first;
            }
            auto& list = rows[it->second].cells;
            const auto at = std::ranges::lower_bound(list, col, {}, &write::SheetCell::col);
            if (at != list.end() && at->col == col) continue;
            write::SheetCell cell{std::move(input)};
            cell.col = col;
            list.insert(at, std::move(cell));
        }
        std::ranges::stable_sort(rows, {}, &write::RowSpec::row);
    }
}

}  // namespace

std::uint64_t order_formulas(const DependencyGraph& g, std::vector<FormulaId>& order,
                             std::vector<std::uint8_t>& uncomputable) {
    const std::size_t n = g.nodes.size();
    order.clear();
    order.reserve(n);
    uncomputable.assign(n, 0);
    std::vector<std::uint8_t> mark(n, kUnvisited);
    std::vector<std::uint8_t> in_cycle(n, 0);
    std::vector<std::uint32_t> path_at(n, 0);
    for (FormulaId id = 0; id < n; ++id)
        if (g.nodes[id].opaque) uncomputable[id] = 1;
    std::vector<FormulaId> roots(n);
    for (FormulaId id = 0; id < n; ++id)
        roots[id] = id;
    std::ranges::sort(roots,
                      [&](FormulaId a, FormulaId b) { return g.nodes[a].key < g.nodes[b].key; });
    struct Frame {
        FormulaId id;
        std::uint64_t next;
    };
    std::vector<Frame> stack;
    std::uint64_t cycles = 0;
    for (const FormulaId root : roots) {
        if (mark[root] != kUnvisited) continue;
        mark[root] = kOnPath;
        path_at[root] = 0;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto prec = g.precedents(top.id);
            if (top.next < prec.size()) {
                const FormulaId p = prec[top.next++];
                if (mark[p] == kUnvisited) {
                    mark[p] = kOnPath;
                    path_at[p] = static_cast<std::uint32_t>(stack.size());
                    stack.push_back({p, 0});
                } else if (mark[p] == kOnPath) {
                    ++cycles;
                    for (std::size_t i = path_at[p]; i < stack.size(); ++i)
                        in_cycle[stack[i].id] = 1;
                }
                continue;
            }
            const FormulaId id = top.id;
            stack.pop_back();
            mark[id] = kFinished;
            bool blocked = in_cycle[id] != 0 || uncomputable[id] != 0;
            for (const FormulaId p : prec)
                if (in_cycle[p] != 0 || uncomputable[p] != 0) blocked = true;
            if (blocked)
                uncomputable[id] = 1;
            else
                order.push_back(id);
        }
    }
    return cycles;
}

RecalcSummary recalculate_workbook(write::WorkbookSpec& spec, const RecalcOptions& options) {
    RecalcSummary summary;
    if (spec.sheets.empty()) return summary;
    DependencyGraph graph = [&] {
        const SheetStore store(spec);
        return build_dependency_graph(spec, store);
    }();
    summary.formulas = graph.nodes.size();
    if (graph.nodes.empty()) return summary;
    std::vector<std::pair<FormulaId, FormulaId>> extra;
    std::unordered_set<std::uint64_t> known;
    std::optional<Pass> pass;
    // Spill extents are known only once evaluated: a reader evaluated before its anchor gets
    // an edge from it and the pass runs again on a fresh store. Passes only ever add edges,
    // so this settles in a few; the cap bounds spills that keep uncovering further readers.
    constexpr int kMaxPasses = 8;
    for (int round = 1;; ++round) {
        pass.emplace(graph, spec, options);
        pass->run();
        if (!spill_edges(*pass, extra, known) || round == kMaxPasses) break;
        build_precedents(graph, extra);
    }
    summary.cycles = pass->cycles;
    // Write the computed results back as cached values.
    for (std::uint32_t s = 0; s < spec.sheets.size(); ++s)
        for (auto& row : spec.sheets[s].rows)
            for (auto& cell : row.cells) {
                auto* formula = write::formula_if(&cell.value);
                if (formula == nullptr || cell.col > 65536) continue;
                const CellKey key{s, row.row == 0 ? 0 : row.row - 1,
                                  static_cast<std::uint16_t>(cell.col == 0 ? 0 : cell.col - 1)};
                const auto it = graph.ids.find(key);
                if (it == graph.ids.end() || !pass->stored[it->second]) continue;
                const auto value = pass->store.cell_value(key.sheet, key.row, key.col);
                if (!value) continue;
                formula->cached = cache_of(*value);
            }
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (pass->stored[i])
            ++summary.stored;
        else
            ++summary.not_computed;
    }
    write_spills(spec, graph, pass->spills);
    return summary;
}

}  // namespace belvo::calc
