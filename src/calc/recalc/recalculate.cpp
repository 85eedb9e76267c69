// Recalculating a writer's workbook: ordering, levels, evaluation, spills, cached values.
#include "calc/recalc/recalculate.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "base/grid.hpp"
#include "base/pool.hpp"
#include "calc/eval.hpp"
#include "calc/recalc/arithmetic.hpp"
#include "calc/store/chunks.hpp"
#include "package/scan/a1.hpp"

namespace belvo::calc {

namespace {

constexpr std::uint8_t kUnvisited = 0;
constexpr std::uint8_t kOnPath = 1;
constexpr std::uint8_t kFinished = 2;

// A level this large goes to the pool, in chunks of this many formulas.
constexpr std::size_t kParallelLevel = 512;
constexpr std::size_t kLevelChunk = 256;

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

// A value the input's dynamic-array formula had spilled: a plain cell inside its range.
struct StaleValue {
    std::uint32_t sheet;
    std::uint32_t row;  // 1-based, as the spec's
    std::uint32_t col;
    CellKey anchor;
    write::CellInput value;
};

// Takes out of the workbook the values its dynamic-array formulas had spilled, so that they
// neither block a new spill nor read as cells of their own; their records stay, emptied.
std::vector<StaleValue> take_stale_spills(write::WorkbookSpec& spec) {
    std::vector<StaleValue> taken;
    for (std::uint32_t s = 0; s < spec.sheets.size(); ++s) {
        auto& rows = spec.sheets[s].rows;
        // Positions are found by binary search; input that is out of order has no spills.
        const bool sorted =
            std::ranges::is_sorted(rows, {}, &write::RowSpec::row) &&
            std::ranges::all_of(rows, [](const write::RowSpec& r) {
                return std::ranges::is_sorted(r.cells, {}, &write::SheetCell::col);
            });
        if (!sorted) continue;
        std::vector<std::pair<CellRange, CellKey>> areas;
        for (auto& row : rows)
            for (auto& cell : row.cells) {
                write::cell::Formula* f = write::formula_if(&cell.value);
                const std::string* spill = f ? write::dynamic_array_range(*f) : nullptr;
                if (spill == nullptr || row.row == 0 || cell.col == 0 || cell.col > kMaxCols)
                    continue;
                const auto range = package::parse_ref_range_checked(*spill);
                // Only a range that starts at its formula is that formula's spill; one of a
                // single cell spilled nothing.
                if (!range || range->first_row != row.row - 1 || range->first_col != cell.col - 1 ||
                    range->last_row < range->first_row || range->last_col < range->first_col ||
                    (range->last_row == range->first_row && range->last_col == range->first_col))
                    continue;
                areas.push_back({*range, CellKey{s, row.row - 1,
                                                 static_cast<std::uint16_t>(cell.col - 1)}});
            }
        for (const auto& [range, anchor] : areas) {
            auto r = std::ranges::lower_bound(rows, range.first_row + 1, {}, &write::RowSpec::row);
            for (; r != rows.end() && r->row <= range.last_row + 1; ++r) {
                auto c = std::ranges::lower_bound(r->cells, range.first_col + 1, {},
                                                  &write::SheetCell::col);
                for (; c != r->cells.end() && c->col <= range.last_col + 1; ++c) {
                    if (r->row == range.first_row + 1 && c->col == range.first_col + 1) continue;
                    if (write::formula_if(&c->value) != nullptr ||
                        std::holds_alternative<write::cell::Empty>(c->value))
                        continue;
                    taken.push_back({s, r->row, c->col, anchor,
                                     std::exchange(c->value, write::cell::Empty{})});
                }
            }
        }
    }
    return taken;
}

// The cell record at a 1-based position, when there is one.
write::SheetCell* cell_at(write::WorkbookSpec& spec, std::uint32_t sheet, std::uint32_t row,
                          std::uint32_t col) {
    auto& rows = spec.sheets[sheet].rows;
    const auto r = std::ranges::lower_bound(rows, row, {}, &write::RowSpec::row);
    if (r == rows.end() || r->row != row) return nullptr;
    const auto c = std::ranges::lower_bound(r->cells, col, {}, &write::SheetCell::col);
    return c == r->cells.end() || c->col != col ? nullptr : &*c;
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
    // Each formula whose result was an array of several elements, with that array's extent
    // (rows, columns): it is written over that range, or over its own cell where the
    // array found no room.
    std::unordered_map<FormulaId, std::pair<std::uint32_t, std::uint32_t>> extents;
    std::uint64_t cycles = 0;
    std::vector<std::optional<std::unordered_set<std::uint64_t>>> occupied;
    std::atomic<bool> spilled_by_level{false};
    // By shape: the steps its arithmetic runs as, where it is arithmetic.
    std::vector<std::optional<ArithmeticProgram>> programs;

    Pass(const DependencyGraph& g, const write::WorkbookSpec& s, const RecalcOptions& o,
         SheetStore fresh)
        : graph(g), spec(s), options(o), store(std::move(fresh)) {
        const std::size_t n = graph.nodes.size();
        failed.assign(n, 0);
        stored.assign(n, 0);
        if (options.share_work) {
            programs.reserve(graph.shapes.size());
            for (const FormulaShape& shape : graph.shapes)
                programs.push_back(arithmetic_program(shape.tree, store));
        }
    }

    // Computes the formula where its shape is arithmetic and its cells hold what the steps
    // take; false where the evaluator decides.
    bool arithmetic(FormulaId id) {
        const FormulaNode& node = graph.nodes[id];
        if (programs.empty() || node.evaluates_other || node.shape == kNoShape ||
            !programs[node.shape])
            return false;
        const FormulaShape& shape = graph.shapes[node.shape];
        const bool move = node.moved && shape.moves;
        const ArithmeticResult r =
            run_arithmetic(*programs[node.shape], store, node.key.sheet,
                           move ? std::int64_t{node.key.row} - shape.row : 0,
                           move ? std::int64_t{node.key.col} - shape.col : 0);
        bool kept = false;
        switch (r.kind) {
            case ArithmeticResult::Kind::Number:
                kept = store_scalar(id, Value::number(r.number));
                break;
            case ArithmeticResult::Kind::Error:
                kept = store_scalar(id, Value::error(r.error));
                break;
            case ArithmeticResult::Kind::Cell:
                kept = store_scalar(id, r.cell ? *r.cell : Value());
                break;
            case ArithmeticResult::Kind::Evaluator:
                return false;
        }
        if (!kept) failed[id] = 1;
        return true;
    }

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

    // A scalar result; false when it cannot be stored. Runs on the pool for a level: it
    // writes the formula's own cell and flags only.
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
        for (std::uint32_t i = 0; i < array.rows; ++i)
            for (std::uint32_t j = 0; j < array.cols; ++j) {
                if (i == 0 && j == 0) continue;
                const auto col = static_cast<std::uint16_t>(k.col + j);
                if (taken.contains(position_key(k.row + i, col)) ||
                    store.has_spilled(k.sheet, k.row + i, col)) {
                    extents[id] = {1, 1};
                    return store_scalar(id, Value::error(ErrorKind::Spill));
                }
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
        extents[id] = {array.rows, array.cols};
        Value first = array.values[0];
        if (!store_scalar(id, std::move(first))) return false;
        return true;
    }

    // Evaluates one formula whose precedents are done. In a level a spill is not made: the
    // pass only notes that one was asked for.
    void evaluate(FormulaId id, DependencyGraph::Scratch& scratch, bool in_level) {
        if (!options.recompute_all && graph.nodes[id].has_cached) return;
        // A formula reading one that was not computed would read a stale value.
        const auto prec = graph.precedents(id);
        if (std::ranges::any_of(prec, [&](FormulaId p) { return failed[p] != 0; })) {
            failed[id] = 1;
            return;
        }
        if (arithmetic(id)) return;
        const Expr* tree = graph.tree_of(id, scratch);
        if (tree == nullptr) {
            failed[id] = 1;
            return;
        }
        const CellKey& key = graph.nodes[id].key;
        const EvalFrame frame{store, key.sheet, key.row, key.col,
                              static_cast<std::uint8_t>(options.date1904 || store.date1904())};
        EvalResult result = evaluate_formula(*tree, frame);
        Value v = result ? std::move(*result) : Value::error(result.error());
        if (v.is_array()) {
            const ArrayValue& a = v.as_array();
            if (a.rows == 0 || a.cols == 0) {
                failed[id] = 1;
                return;
            }
            if (a.rows > 1 || a.cols > 1) {
                if (in_level) {
                    spilled_by_level.store(true, std::memory_order_relaxed);
                } else if (!spill(id, a)) {
                    failed[id] = 1;
                }
                return;
            }
            Value element = a.values[0];
            v = std::move(element);
        }
        if (!store_scalar(id, std::move(v))) failed[id] = 1;
    }

    void run_in_order() {
        cycles = order_formulas(graph, order, uncomputable);
        DependencyGraph::Scratch scratch;
        for (const FormulaId id : order)
            evaluate(id, scratch, false);
    }

    // The formulas of one level, which read only formulas of the levels before: on the pool
    // when there are many. False when some formula asked for a spill.
    bool run_level(std::span<const FormulaId> ids, DependencyGraph::Scratch& scratch) {
        if (ids.size() >= kParallelLevel && pool_allowed(options.parallel)) {
            const std::size_t chunks = (ids.size() + kLevelChunk - 1) / kLevelChunk;
            parallel_for(chunks, [&](std::size_t c) {
                DependencyGraph::Scratch local;
                const std::size_t end = std::min(ids.size(), (c + 1) * kLevelChunk);
                for (std::size_t i = c * kLevelChunk; i < end; ++i)
                    evaluate(ids[i], local, true);
            });
        } else {
            for (const FormulaId id : ids)
                evaluate(id, scratch, true);
        }
        return !spilled_by_level.load(std::memory_order_relaxed);
    }

    // False when some formula asked for a spill: the pass is then to be thrown away.
    bool run_by_levels() {
        std::vector<std::uint32_t> level;
        cycles = order_formulas(graph, order, uncomputable, &level);
        DependencyGraph::Scratch scratch;
        // Where the order already goes level by level (one level, a chain, formulas filled
        // down that read those above), each level is a run of it.
        if (std::ranges::is_sorted(order, {}, [&](FormulaId id) { return level[id]; })) {
            for (std::size_t from = 0; from < order.size();) {
                std::size_t to = from + 1;
                while (to < order.size() && level[order[to]] == level[order[from]])
                    ++to;
                if (!run_level({order.data() + from, to - from}, scratch)) return false;
                from = to;
            }
            return true;
        }
        std::uint32_t levels = 0;
        for (const FormulaId id : order)
            levels = std::max(levels, level[id] + 1);
        // A counting sort by level, stable: each level keeps the order's order. The cursors
        // end at the next level's start, so starts[l] .. starts[l + 1] is level l after.
        std::vector<std::uint32_t> starts(std::size_t{levels} + 1, 0);
        for (const FormulaId id : order)
            ++starts[level[id] + 1];
        for (std::size_t l = 0; l < levels; ++l)
            starts[l + 1] += starts[l];
        std::vector<FormulaId> by_level(order.size());
        for (const FormulaId id : order)
            by_level[starts[level[id]]++] = id;
        std::vector<std::uint32_t>().swap(level);
        for (std::size_t l = levels; l > 0; --l)
            starts[l] = starts[l - 1];
        starts[0] = 0;
        for (std::size_t l = 0; l < levels; ++l)
            if (!run_level({by_level.data() + starts[l], starts[l + 1] - starts[l]}, scratch))
                return false;
        return true;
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
    std::vector<std::pair<CellKey, FormulaId>> cells;
    for (const Spill& s : pass.spills) {
        const CellKey& k = g.nodes[s.anchor].key;
        for (std::uint32_t i = 0; i < s.values.rows; ++i)
            for (std::uint32_t j = 0; j < s.values.cols; ++j)
                if (i != 0 || j != 0)
                    cells.push_back(
                        {{k.sheet, k.row + i, static_cast<std::uint16_t>(k.col + j)}, s.anchor});
    }
    const CellIndex spilled(std::move(cells));
    std::vector<std::int64_t> position(g.nodes.size(), -1);
    for (std::size_t i = 0; i < pass.order.size(); ++i)
        position[pass.order[i]] = static_cast<std::int64_t>(i);
    bool rerun = false;
    std::vector<FormulaId> anchors;
    std::vector<RefSpan> spans;
    for (FormulaId f = 0; f < g.nodes.size(); ++f) {
        anchors.clear();
        spans.clear();
        g.spans_of(f, spans);
        for (const RefSpan& span : spans)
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

// A computed normal formula whose result was an array is written over the range it spilled
// into (its own cell where it found no room); one that had spilled before and now gives one
// value keeps the dynamic-array form over its own cell.
void mark_written_range(
    write::cell::Formula& formula, const CellKey& key,
    const std::unordered_map<FormulaId, std::pair<std::uint32_t, std::uint32_t>>& extents,
    FormulaId id) {
    auto* normal = std::get_if<write::NormalFormula>(&formula.kind);
    if (normal == nullptr) return;
    const auto extent = extents.find(id);
    if (extent == extents.end()) {
        if (!normal->spill.empty()) normal->spill = package::a1_cell_text(key.row, key.col);
        return;
    }
    const auto [rows, cols] = extent->second;
    normal->spill = package::a1_range_text(
        CellRange{key.row, key.col, key.row + rows - 1, std::uint32_t{key.col} + cols - 1});
}

// The cached value a computed value is written as (none for a blank or an array), each
// field as a fresh cache holds it.
void set_cache(write::FormulaCache& c, const Value& v) {
    c.kind = write::FormulaCache::None;
    c.number = 0;
    c.flag = 0;
    c.error = write::FormulaCache{}.error;
    if (v.is_text()) {
        c.kind = write::FormulaCache::Text;
        c.text.assign(v.as_text());
        return;
    }
    c.text.clear();
    if (v.is_number()) {
        c.kind = write::FormulaCache::Number;
        c.number = v.as_number();
    } else if (v.is_bool()) {
        c.kind = write::FormulaCache::Bool;
        c.flag = v.as_bool() ? 1 : 0;
    } else if (v.is_error()) {
        c.kind = write::FormulaCache::Error;
        c.error = v.as_error();
    }
}

std::optional<write::CellInput> spilled_input(const Value& v) {
    if (v.is_number()) return write::cell::Number{v.as_number()};
    if (v.is_bool()) return write::cell::Bool{static_cast<std::uint8_t>(v.as_bool())};
    if (v.is_text()) return write::cell::Text{write::CellString(v.as_text())};
    if (v.is_error() && !not_computable(v.as_error())) return write::cell::Error{v.as_error()};
    return std::nullopt;
}

// A stale value goes back where its formula was not computed (its spill stays as the input
// had it), unless a new spill took the place.
void restore_stale_spills(write::WorkbookSpec& spec, const DependencyGraph& g, const Pass& pass,
                          std::vector<StaleValue>& stale) {
    if (stale.empty()) return;
    auto key_of = [](const CellKey& k) {
        return (std::uint64_t{k.sheet} << 40) | position_key(k.row, k.col);
    };
    std::unordered_map<std::uint64_t, FormulaId> node_at;
    for (FormulaId id = 0; id < g.nodes.size(); ++id)
        node_at.emplace(key_of(g.nodes[id].key), id);
    for (StaleValue& v : stale) {
        const auto it = node_at.find(key_of(v.anchor));
        if (it != node_at.end() && pass.stored[it->second]) continue;
        write::SheetCell* cell = cell_at(spec, v.sheet, v.row, v.col);
        if (cell != nullptr && std::holds_alternative<write::cell::Empty>(cell->value))
            cell->value = std::move(v.value);
    }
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
            if (at != list.end() && at->col == col) {
                // A record without a value (a style alone, or a value spilled before) takes
                // the spilled value and keeps its style.
                if (std::holds_alternative<write::cell::Empty>(at->value))
                    at->value = std::move(input);
                continue;
            }
            write::SheetCell cell;
            cell.value = std::move(input);
            cell.col = col;
            list.insert(at, std::move(cell));
        }
        std::ranges::stable_sort(rows, {}, &write::RowSpec::row);
    }
}

}  // namespace

std::uint64_t order_formulas(const DependencyGraph& g, std::vector<FormulaId>& order,
                             std::vector<std::uint8_t>& uncomputable,
                             std::vector<std::uint32_t>* levels) {
    const std::size_t n = g.nodes.size();
    order.clear();
    order.reserve(n);
    uncomputable.assign(n, 0);
    if (levels != nullptr) levels->assign(n, 0);
    std::vector<std::uint8_t> mark(n, kUnvisited);
    std::vector<std::uint8_t> in_cycle(n, 0);
    std::vector<std::uint32_t> path_at(n, 0);
    for (FormulaId id = 0; id < n; ++id)
        if (g.nodes[id].opaque) uncomputable[id] = 1;
    struct Frame {
        FormulaId id;
        std::uint64_t next;
    };
    std::vector<Frame> stack;
    std::uint64_t cycles = 0;
    // A formula whose precedents are all finished: computable unless it or one of them is
    // blocked, one level above the highest of them.
    const auto finish = [&](FormulaId id, std::span<const FormulaId> prec) {
        mark[id] = kFinished;
        bool blocked = in_cycle[id] != 0 || uncomputable[id] != 0;
        std::uint32_t level = 0;
        for (const FormulaId p : prec) {
            if (in_cycle[p] != 0 || uncomputable[p] != 0) blocked = true;
            if (levels != nullptr && !blocked) level = std::max(level, (*levels)[p] + 1);
        }
        if (blocked) {
            uncomputable[id] = 1;
        } else {
            order.push_back(id);
            if (levels != nullptr) (*levels)[id] = level;
        }
    };
    // Nodes are numbered in key order, so the roots are taken in key order.
    for (FormulaId root = 0; root < n; ++root) {
        if (mark[root] != kUnvisited) continue;
        // A formula reading only finished ones (none, or those above it, as filled formulas
        // most often read) finishes at once, as the walk below would finish it.
        const auto root_prec = g.precedents(root);
        if (std::ranges::all_of(root_prec, [&](FormulaId p) { return mark[p] == kFinished; })) {
            finish(root, root_prec);
            continue;
        }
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
            finish(id, prec);
        }
    }
    return cycles;
}

RecalcSummary recalculate_workbook(write::WorkbookSpec& spec, const RecalcOptions& options) {
    RecalcSummary summary;
    if (spec.sheets.empty()) return summary;
    const GraphOptions graph_options{options.share_work, options.parallel && options.share_work};
    // The graph reads sheet and defined names through the store the first pass then uses.
    const bool parallel = options.parallel && options.share_work;
    std::vector<std::vector<FormulaCell>> formulas;
    std::optional<SheetStore> unused(std::in_place, spec, options.share_work, parallel, &formulas);
    DependencyGraph graph = build_dependency_graph(spec, *unused, graph_options, &formulas);
    summary.formulas = graph.nodes.size();
    if (graph.nodes.empty()) return summary;
    // The graph tells whether any formula had spilled; the values it spilled are plain cells,
    // which the graph does not hold, but the store must not.
    std::vector<StaleValue> stale;
    if (graph.names_spills) {
        stale = take_stale_spills(spec);
        if (!stale.empty()) unused.emplace(spec, options.share_work, parallel);
    }
    auto fresh_store = [&] {
        if (!unused) return SheetStore(spec, options.share_work, parallel);
        SheetStore store = std::move(*unused);
        unused.reset();
        return store;
    };
    std::vector<std::pair<FormulaId, FormulaId>> extra;
    std::unordered_set<std::uint64_t> known;
    std::optional<Pass> pass;
    bool done = false;
    if (options.share_work && !graph.draws_random) {
        pass.emplace(graph, spec, options, fresh_store());
        done = pass->run_by_levels();
    }
    // Spill extents are known only once evaluated: a reader evaluated before its anchor gets
    // an edge from it and the pass runs again on a fresh store. Passes only ever add edges,
    // so this settles in a few; the cap bounds spills that keep uncovering further readers.
    constexpr int kMaxPasses = 8;
    for (int round = 1; !done; ++round) {
        pass.emplace(graph, spec, options, fresh_store());
        pass->run_in_order();
        if (!spill_edges(*pass, extra, known) || round == kMaxPasses) break;
        build_precedents(graph, extra, graph_options.parallel);
    }
    summary.cycles = pass->cycles;
    // Write the computed results back as cached values, input by input. The graph's records
    // point into this spec, which the recalculation holds to change.
    run_chunks(graph.input_chunks.size(), parallel, [&](std::size_t c) {
        const std::size_t first = graph.input_chunks[c].first_input;
        const std::size_t end = c + 1 < graph.input_chunks.size()
                                    ? graph.input_chunks[c + 1].first_input
                                    : graph.records.size();
        constexpr std::size_t kAhead = 16;
        for (std::size_t input = first; input < end; ++input) {
            if (input + kAhead < end) write::prefetch(graph.records[input + kAhead]->cached);
            const FormulaId id = graph.input_nodes.empty() ? static_cast<FormulaId>(input)
                                                           : graph.input_nodes[input];
            if (!pass->stored[id]) continue;
            auto& record = const_cast<write::cell::Formula&>(*graph.records[input]);
            const CellKey& key = graph.nodes[id].key;
            if (const Value* value = pass->store.value_at(key.sheet, key.row, key.col))
                set_cache(record.cached, *value);
            if (!pass->extents.empty() || graph.names_spill[input] != 0)
                mark_written_range(record, key, pass->extents, id);
        }
    });
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (pass->stored[i])
            ++summary.stored;
        else
            ++summary.not_computed;
    }
    write_spills(spec, graph, pass->spills);
    restore_stale_spills(spec, graph, *pass, stale);
    return summary;
}

}  // namespace belvo::calc
