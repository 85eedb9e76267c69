// The formula graph: the areas a formula's tree reads, its queries, and its precedents found
// through indexes.
#include "calc/graph/dependency_graph.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "calc/bindings.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/registry.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

namespace {

RefSpan span_of(const A1Area& area, std::uint32_t s0, std::uint32_t s1) {
    RefSpan span{s0, s1, 0, std::nullopt, 0, std::nullopt};
    if (const auto* cell = std::get_if<A1Cell>(&area)) {
        span.row_min = cell->row;
        span.row_max = cell->row;
        span.col_min = static_cast<std::uint16_t>(cell->col);
        span.col_max = static_cast<std::uint16_t>(cell->col);
    } else if (const auto* range = std::get_if<A1Range>(&area)) {
        span.row_min = std::min(range->first.row, range->last.row);
        span.row_max = std::max(range->first.row, range->last.row);
        span.col_min = static_cast<std::uint16_t>(std::min(range->first.col, range->last.col));
        span.col_max = static_cast<std::uint16_t>(std::max(range->first.col, range->last.col));
    } else if (const auto* rows = std::get_if<A1Rows>(&area)) {
        span.row_min = std::min(rows->first, rows->last);
        span.row_max = std::max(rows->first, rows->last);
    } else {
        const auto& cols = std::get<A1Columns>(area);
        span.col_min = std::min(cols.first, cols.last);
        span.col_max = std::max(cols.first, cols.last);
    }
    return span;
}

// What a node may refer to, known without evaluating it: no reference at all, a box on one
// sheet holding every reference it may give (INDEX's area, each branch IF or CHOOSE may
// choose, both sides of ':'), or unknown (OFFSET, INDIRECT, a lambda's parameter, an unknown
// sheet). `moves` and `stays` say whether the box's parts move with the formula when it is
// filled across cells ('$'-free parts of cells and ranges) or stay (the rest).
struct Reach {
    enum class Kind : std::uint8_t { None, Box, Unknown };
    Kind kind = Kind::None;
    std::uint32_t sheet = 0;
    AreaBox box;
    bool moves = false;
    bool stays = false;
};

Reach either(const Reach& a, const Reach& b) {
    if (a.kind == Reach::Kind::None) return b;
    if (b.kind == Reach::Kind::None) return a;
    if (a.kind == Reach::Kind::Unknown || b.kind == Reach::Kind::Unknown || a.sheet != b.sheet)
        return {Reach::Kind::Unknown};
    const std::uint32_t top = std::min(a.box.top, b.box.top);
    const std::uint32_t left = std::min(a.box.left, b.box.left);
    const std::uint64_t bottom =
        std::max(std::uint64_t{a.box.top} + a.box.height, std::uint64_t{b.box.top} + b.box.height);
    const std::uint64_t right =
        std::max(std::uint64_t{a.box.left} + a.box.width, std::uint64_t{b.box.left} + b.box.width);
    return {Reach::Kind::Box,
            a.sheet,
            {top, left, static_cast<std::uint32_t>(bottom - top),
             static_cast<std::uint32_t>(right - left)},
            a.moves || b.moves,
            a.stays || b.stays};
}

Reach area_reach(std::uint32_t sheet, const A1Area& area, bool fixed) {
    Reach r{Reach::Kind::Box, sheet, area_box(area)};
    const auto moving = [](const A1Cell& c) { return !c.row_absolute || !c.col_absolute; };
    const auto staying = [](const A1Cell& c) { return c.row_absolute || c.col_absolute; };
    if (fixed) {
        r.stays = true;
    } else if (const auto* cell = std::get_if<A1Cell>(&area)) {
        r.moves = moving(*cell);
        r.stays = staying(*cell);
    } else if (const auto* range = std::get_if<A1Range>(&area)) {
        r.moves = moving(range->first) || moving(range->last);
        r.stays = staying(range->first) || staying(range->last);
    } else {
        r.stays = true;  // whole rows and columns stay
    }
    return r;
}

// What one formula's nodes may refer to, its LET and LAMBDA names read as the evaluator
// reads them: a name LET binds reaches what its value may reach (worked out once), a lambda's
// parameter anything.
struct ReachWalk {
    const Expr& tree;
    std::uint32_t sheet;
    bool fixed;  // a defined name's formula: its areas stay wherever it is read
    const SheetStore& store;
    const FormulaBindings& bindings;
    std::vector<std::optional<Reach>> bound;  // by binding; Unknown while being worked out

    Reach of(NodeId id, std::uint32_t depth);
    Reach named(NodeId id, const NameRef& name, std::uint32_t depth);
    Reach call(NodeId id, const ExprNode& n, std::uint32_t depth);
};

Reach ReachWalk::named(NodeId id, const NameRef& name, std::uint32_t depth) {
    const FormulaBindings::Use use = bindings.use(id);
    Reach r;
    for (const std::uint32_t b : use.bindings) {
        const FormulaBindings::Binding& binding = bindings.bindings()[b];
        if (!binding.value) return {Reach::Kind::Unknown};
        if (bound.empty()) bound.resize(bindings.bindings().size());
        if (!bound[b]) {
            bound[b] = Reach{Reach::Kind::Unknown};
            bound[b] = of(*binding.value, depth + 1);
        }
        r = either(r, *bound[b]);
    }
    if (!use.outside) return r;
    const auto scope = name.scope ? std::optional<std::string_view>(*name.scope) : std::nullopt;
    if (const auto found = store.resolve_name(name.name, sheet, scope))
        return either(r, area_reach(found->sheet, found->area, true));
    // A name a later pair of its LET may bind is that binding where nothing else defines it.
    if (!use.bindings.empty() && !store.resolve_formula(name.name, sheet, scope)) return r;
    return {Reach::Kind::Unknown};
}

Reach ReachWalk::call(NodeId id, const ExprNode& n, std::uint32_t depth) {
    if (tree.is_invocation(n) || !bindings.use(id).bindings.empty()) return {};
    const auto kids = tree.children(n);
    const auto over = [&](std::size_t first, std::size_t step, std::size_t end = SIZE_MAX) {
        Reach r;
        for (std::size_t i = first; i < std::min(kids.size(), end); i += step)
            r = either(r, of(kids[i], depth + 1));
        return r;
    };
    const std::string_view fn = tree.call_name(n);
    const auto is = [&](std::string_view name) { return equals_ignoring_ascii_case(fn, name); };
    const FunctionSpec* spec = lookup_function(function_registry(), fn);
    if (spec != nullptr && spec->computes_reference()) return {Reach::Kind::Unknown};
    if (is("INDEX")) return over(0, 1, 1);
    if (is("IF") || is("CHOOSE")) return over(1, 1);
    if (is("IFS")) return over(1, 2);
    // SWITCH's results, and its default (the last of an even count).
    if (is("SWITCH"))
        return either(over(2, 2), kids.size() % 2 == 0 ? over(kids.size() - 1, 1) : Reach{});
    if (is("XLOOKUP")) return over(2, 1, 4);  // the return area and the fallback
    if (is("LET")) return kids.empty() ? Reach{} : over(kids.size() - 1, 1);
    return {};
}

Reach ReachWalk::of(NodeId id, std::uint32_t depth) {
    if (depth > kMaxReachDepth) return {Reach::Kind::Unknown};
    const ExprNode& n = tree.node(id);
    switch (n.kind) {
        case ExprKind::Ref: {
            const Reference& ref = tree.reference(n);
            if (const auto* local = std::get_if<LocalAreaRef>(&ref))
                return area_reach(sheet, local->area, fixed);
            if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                if (const auto s = store.sheet_index(other->sheet))
                    return area_reach(*s, other->area, fixed);
            } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                return named(id, *name, depth);
            } else if (const auto* table = std::get_if<StructuredRef>(&ref)) {
                const auto areas = store.table_areas(sheet, *table);
                if (areas.size() == 1) return area_reach(areas[0].sheet, areas[0].area, true);
            }
            return {Reach::Kind::Unknown};
        }
        case ExprKind::Range: {
            // A side that gives no reference makes ':' an error, which reads nothing.
            const auto kids = tree.children(n);
            const Reach left = of(kids[0], depth + 1);
            const Reach right = of(kids[1], depth + 1);
            if (left.kind == Reach::Kind::None || right.kind == Reach::Kind::None) return {};
            return either(left, right);
        }
        case ExprKind::Unary:
            if (tree.unary_op(n) != UnaryOp::ImplicitIntersection) return {};
            return of(tree.operand(n), depth + 1);
        case ExprKind::Call:
            return call(id, n, depth);
        default:
            return {};
    }
}

// The area a node names as written (A1:B2, Sheet!A1:B2); none for anything else.
const A1Area* written_area(const Expr& tree, NodeId id) {
    const ExprNode& n = tree.node(id);
    if (n.kind != ExprKind::Ref) return nullptr;
    const Reference& ref = tree.reference(n);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return &local->area;
    if (const auto* other = std::get_if<SheetAreaRef>(&ref)) return &other->area;
    return nullptr;
}

// Whether a reach keeps its size wherever its formula is filled: all of it moves or all of it
// stays, or it is a cell, or a range whose corners carry the same '$'.
bool keeps_size(const Expr& tree, NodeId id, const Reach& r) {
    if (!r.moves || !r.stays) return true;
    const A1Area* area = written_area(tree, id);
    if (area == nullptr) return false;
    const auto* range = std::get_if<A1Range>(area);
    return range == nullptr || (range->first.row_absolute == range->last.row_absolute &&
                                range->first.col_absolute == range->last.col_absolute);
}

// What a call reading its last argument at the size of its first (SUMIF's sum range) reads
// past the cells written there: the first's size from the last's top-left cell, appended to
// `spans` (moving as that cell moves, and not cut at the grid's edge, past which nothing is
// read). False where it cannot be known before the call runs.
bool sized_reach(ReachWalk& reach, const ExprNode& call, std::vector<SpanTemplate>& spans) {
    const auto kids = reach.tree.children(call);
    if (kids.size() < 3) return true;
    const Reach first = reach.of(kids.front(), 0);
    const Reach last = reach.of(kids.back(), 0);
    // A value that is no reference holds only its own places.
    if (last.kind == Reach::Kind::None) return true;
    if (first.kind != Reach::Kind::Box || last.kind != Reach::Kind::Box ||
        !keeps_size(reach.tree, kids.front(), first) || !keeps_size(reach.tree, kids.back(), last))
        return false;
    // A reference written as such starts at its box's top-left; one a function gives may
    // start anywhere in its box.
    const A1Area* written = written_area(reach.tree, kids.back());
    if (written && last.box.height >= first.box.height && last.box.width >= first.box.width)
        return true;
    A1Cell from;
    from.row = last.box.top;
    from.col = last.box.left;
    if (const auto* cell = std::get_if<A1Cell>(written)) from = *cell;
    if (const auto* range = std::get_if<A1Range>(written)) from = range->first;
    A1Cell to = from;
    to.row = from.row + first.box.height - 1 + (written ? 0 : last.box.height - 1);
    to.col = from.col + first.box.width - 1 + (written ? 0 : last.box.width - 1);
    if (!written) from.row_absolute = from.col_absolute = to.row_absolute = to.col_absolute = false;
    spans.push_back({last.sheet, last.sheet, A1Range{from, to}, !last.moves});
    return true;
}

// The areas of a formula and of the defined names it reads, each definition collected once
// per formula however often it is read. A name reading itself, or reached through more than
// kMaxReachDepth names, cannot be followed.
struct Collector {
    const SheetStore& store;
    std::vector<const Expr*> trail;  // the definitions being collected
    struct Done {
        std::vector<SpanTemplate> spans;
        CollectedReads reads;
    };
    std::map<std::pair<const Expr*, std::uint32_t>, Done> done;

    CollectedReads collect(const Expr& tree, std::uint32_t sheet, bool fixed,
                           std::vector<SpanTemplate>& spans);
    CollectedReads definition(const SheetStore::NamedTree& named,
                              std::vector<SpanTemplate>& spans);
    // A defined name; none where nothing defines it.
    std::optional<CollectedReads> name(const NameRef& name, std::uint32_t sheet,
                                       std::vector<SpanTemplate>& spans);
    void reference(const Reference& ref, std::uint32_t sheet, bool fixed,
                   std::vector<SpanTemplate>& spans, CollectedReads& reads);
};

CollectedReads Collector::definition(const SheetStore::NamedTree& named,
                                     std::vector<SpanTemplate>& spans) {
    if (trail.size() >= kMaxReachDepth || std::ranges::find(trail, named.tree) != trail.end())
        return {true, false};
    const auto key = std::pair{named.tree, named.sheet};
    auto it = done.find(key);
    if (it == done.end()) {
        trail.push_back(named.tree);
        Done d;
        d.reads = collect(*named.tree, named.sheet, true, d.spans);
        trail.pop_back();
        it = done.emplace(key, std::move(d)).first;
    }
    spans.insert(spans.end(), it->second.spans.begin(), it->second.spans.end());
    return it->second.reads;
}

std::optional<CollectedReads> Collector::name(const NameRef& name, std::uint32_t sheet,
                                              std::vector<SpanTemplate>& spans) {
    const auto scope = name.scope ? std::optional<std::string_view>(*name.scope) : std::nullopt;
    if (const auto found = store.resolve_name(name.name, sheet, scope)) {
        spans.push_back({found->sheet, found->sheet, found->area, true});
        return CollectedReads{};
    }
    if (const auto formula = store.resolve_formula(name.name, sheet, scope))
        return definition(*formula, spans);
    return std::nullopt;
}

void Collector::reference(const Reference& ref, std::uint32_t sheet, bool fixed,
                          std::vector<SpanTemplate>& spans, CollectedReads& reads) {
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
        spans.push_back({sheet, sheet, local->area, fixed});
    } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
        if (const auto s = store.sheet_index(other->sheet))
            spans.push_back({*s, *s, other->area, fixed});
        else
            reads.opaque = true;
    } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
        const auto a = store.sheet_index(span->first);
        const auto b = store.sheet_index(span->last);
        if (a && b) spans.push_back({std::min(*a, *b), std::max(*a, *b), span->area, fixed});
        // The ordering follows the span, but no read gives its cells as one value.
        reads.opaque = true;
    } else if (const auto* table = std::get_if<StructuredRef>(&ref)) {
        // A column of a table, in whichever row a reference to its own row is read.
        const auto areas = store.table_areas(sheet, *table);
        for (const SheetStore::NamedArea& area : areas)
            spans.push_back({area.sheet, area.sheet, area.area, true});
        if (areas.empty()) reads.opaque = true;
    } else {
        reads.opaque = true;
    }
}

CollectedReads Collector::collect(const Expr& tree, std::uint32_t sheet, bool fixed,
                                  std::vector<SpanTemplate>& spans) {
    CollectedReads reads;
    if (tree.size() == 0) return reads;
    const FormulaBindings bindings(tree);
    std::optional<ReachWalk> reach;
    const auto add = [&](const CollectedReads& more) {
        reads.opaque = reads.opaque || more.opaque;
        reads.draws_random = reads.draws_random || more.draws_random;
    };
    walk_preorder(tree, [&](NodeId id, const ExprNode& n) {
        switch (n.kind) {
            case ExprKind::Range: {
                // The area between the sides, which either side alone does not name.
                if (!reach) reach.emplace(ReachWalk{tree, sheet, fixed, store, bindings, {}});
                const Reach r = reach->of(id, 0);
                if (r.kind == Reach::Kind::Unknown || (r.moves && r.stays)) {
                    reads.opaque = true;
                } else if (r.kind == Reach::Kind::Box) {
                    spans.push_back({r.sheet, r.sheet, box_area(r.box), r.stays || fixed});
                }
                break;
            }
            case ExprKind::Call: {
                if (tree.is_invocation(n)) break;
                // A lambda the formula binds to that name is applied; where a later pair of
                // its LET may bind it, taken as bound unless a function has that name.
                const FormulaBindings::Use use = bindings.use(id);
                if (!use.outside) break;
                // A function whose reads are known only as it runs leaves the formula out of
                // the order, and so does a function of another program (user-defined, an
                // add-in), which nobody here computes. INDEX reads within the area it is
                // given, which the walk collects.
                const FunctionSpec* spec = lookup_function(function_registry(), tree.call_name(n));
                if (spec == nullptr ? use.bindings.empty() : spec->opaque()) reads.opaque = true;
                if (spec != nullptr && spec->draws_random()) reads.draws_random = true;
                if (spec != nullptr && spec->sized_by_first()) {
                    if (!reach) reach.emplace(ReachWalk{tree, sheet, fixed, store, bindings, {}});
                    if (!sized_reach(*reach, n, spans)) reads.opaque = true;
                }
                break;
            }
            case ExprKind::Ref: {
                if (bindings.declares(id)) break;
                const FormulaBindings::Use use = bindings.use(id);
                if (!use.outside) break;
                const Reference& ref = tree.reference(n);
                if (const auto* name = std::get_if<NameRef>(&ref)) {
                    // Likewise a name: the binding where no defined name has it.
                    if (const auto more = this->name(*name, sheet, spans))
                        add(*more);
                    else if (use.bindings.empty())
                        reads.opaque = true;
                } else {
                    reference(ref, sheet, fixed, spans, reads);
                }
                break;
            }
            default:
                break;
        }
    });
    return reads;
}

}  // namespace

CollectedReads collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                                 std::vector<SpanTemplate>& spans) {
    Collector collector{store, {}, {}};
    return collector.collect(tree, sheet, false, spans);
}

std::optional<FormulaId> DependencyGraph::id_of(const CellKey& key) const {
    const auto it = std::ranges::lower_bound(nodes, key, {}, &FormulaNode::key);
    if (it == nodes.end() || it->key != key) return std::nullopt;
    return static_cast<FormulaId>(it - nodes.begin());
}

void DependencyGraph::spans_of(FormulaId id, std::vector<RefSpan>& out) const {
    const FormulaNode& node = nodes[id];
    if (node.shape == kNoShape) return;
    const FormulaShape& shape = shapes[node.shape];
    const bool move = node.moved && shape.moves;
    const std::int64_t dr = std::int64_t{node.key.row} - shape.row;
    const std::int64_t dc = std::int64_t{node.key.col} - shape.col;
    for (std::uint32_t i = 0; i < shape.span_count; ++i) {
        const SpanTemplate& t = span_templates[shape.span_first + i];
        // A cell, the most common read, moved in place.
        if (const auto* cell = std::get_if<A1Cell>(&t.area)) {
            const bool moving = move && !t.fixed;
            const std::int64_t row = cell->row + (moving && !cell->row_absolute ? dr : 0);
            const std::int64_t col = cell->col + (moving && !cell->col_absolute ? dc : 0);
            ensure(row >= 0 && row <= UINT32_MAX && col >= 0 && col <= UINT32_MAX,
                   "a shared formula tree moved off the grid");
            const auto r = static_cast<std::uint32_t>(row);
            const auto c = static_cast<std::uint16_t>(col);
            out.push_back({t.sheet_first, t.sheet_last, r, r, c, c});
            continue;
        }
        if (move && !t.fixed) {
            out.push_back(span_of(moved_area(t.area, dr, dc), t.sheet_first, t.sheet_last));
        } else {
            out.push_back(span_of(t.area, t.sheet_first, t.sheet_last));
        }
    }
}

const Expr* DependencyGraph::tree_of(FormulaId id, Scratch& scratch) const {
    const FormulaNode& node = nodes[id];
    ShapeId shape_id = node.shape;
    bool moved = node.moved;
    if (node.evaluates_other) {
        const auto it = std::ranges::lower_bound(other_trees, id, {}, &OtherTree::node);
        shape_id = it->shape;
        moved = it->moved;
    }
    if (shape_id == kNoShape) return nullptr;
    const FormulaShape& shape = shapes[shape_id];
    const std::int64_t dr = std::int64_t{node.key.row} - shape.row;
    const std::int64_t dc = std::int64_t{node.key.col} - shape.col;
    if (!moved || !shape.moves || (dr == 0 && dc == 0)) return &shape.tree;
    if (scratch.shape != shape_id) {
        scratch.tree = shape.tree;
        scratch.shape = shape_id;
    }
    scratch.tree.move_references_from(shape.tree, dr, dc);
    return &scratch.tree;
}

void build_precedents(DependencyGraph& g, const std::vector<std::pair<FormulaId, FormulaId>>& extra,
                      bool parallel) {
    std::vector<std::pair<FormulaId, FormulaId>> added = extra;
    std::ranges::sort(added);
    const std::size_t n = g.nodes.size();
    // Chunks of nodes build their lists apart, each node's end within its chunk's list in
    // prec_offsets, then the lists join in node order and the ends become offsets.
    constexpr std::size_t kChunk = 4096;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<std::vector<FormulaId>> lists(chunks);
    g.prec_offsets.assign(n + 1, 0);
    run_chunks(chunks, parallel, [&](std::size_t c) {
        const std::size_t from = c * kChunk;
        const std::size_t to = std::min(n, from + kChunk);
        std::vector<RefSpan> spans;
        std::vector<FormulaId> found;
        std::vector<FormulaId> list;  // handed over at the end, as the inputs' lists are
        auto e = std::ranges::lower_bound(
            added, std::pair<FormulaId, FormulaId>(static_cast<FormulaId>(from), 0));
        for (std::size_t id = from; id < to; ++id) {
            spans.clear();
            found.clear();
            g.spans_of(static_cast<FormulaId>(id), spans);
            for (const RefSpan& span : spans)
                g.cells.nodes_in_span(span, found, id);
            for (; e != added.end() && e->first == id; ++e)
                found.push_back(e->second);
            // Nodes are numbered in key order.
            if (found.size() > 1) {
                std::ranges::sort(found);
                found.erase(std::unique(found.begin(), found.end()), found.end());
            }
            list.insert(list.end(), found.begin(), found.end());
            ensure(list.size() <= UINT32_MAX, "too many precedents");
            g.prec_offsets[id + 1] = static_cast<std::uint32_t>(list.size());
        }
        lists[c] = std::move(list);
    });
    std::size_t total = 0;
    for (const auto& list : lists)
        total += list.size();
    ensure(total <= UINT32_MAX, "too many precedents");
    g.prec.clear();
    g.prec.reserve(total);
    for (std::size_t c = 0; c < chunks; ++c) {
        const auto base = static_cast<std::uint32_t>(g.prec.size());
        for (std::size_t id = c * kChunk + 1; id <= std::min(n, (c + 1) * kChunk); ++id)
            g.prec_offsets[id] += base;
        g.prec.insert(g.prec.end(), lists[c].begin(), lists[c].end());
        std::vector<FormulaId>().swap(lists[c]);
    }
}

}  // namespace belvo::calc
