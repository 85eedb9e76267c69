// The formula graph: the areas a formula's tree reads, its queries, and its precedents found
// through indexes.
#include "calc/graph/dependency_graph.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/registry.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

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
// choose, both sides of ':'), or unknown (OFFSET, INDIRECT, a name LET binds, an unknown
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

// The names LET and LAMBDA bind in one formula. A name LET binds reaches what any value bound
// to it may reach (its reach is worked out once); a lambda's parameter, unknown.
struct BoundNames {
    struct Bindings {
        std::vector<NodeId> values;
        bool parameter = false;
        std::optional<Reach> reach;  // while being worked out: Unknown, which ends a cycle
    };
    std::unordered_map<std::string, Bindings> names;

    bool contains(const std::string& name) const { return names.contains(name); }
};

Reach reach_of(const Expr& tree, NodeId id, std::uint32_t sheet, const SheetStore& store,
               BoundNames& bound, std::uint32_t depth) {
    if (depth > kMaxReachDepth) return {Reach::Kind::Unknown};
    const ExprNode& n = tree.node(id);
    const auto kids = tree.children(n);
    const auto of = [&](std::size_t i) {
        return i < kids.size() ? reach_of(tree, kids[i], sheet, store, bound, depth + 1) : Reach{};
    };
    // The reach of every `step`th argument from `first` up to `end`.
    const auto over = [&](std::size_t first, std::size_t step, std::size_t end = SIZE_MAX) {
        Reach r;
        for (std::size_t i = first; i < std::min(kids.size(), end); i += step)
            r = either(r, of(i));
        return r;
    };
    switch (n.kind) {
        case ExprKind::Ref: {
            const Reference& ref = tree.reference(n);
            if (const auto* local = std::get_if<LocalAreaRef>(&ref))
                return area_reach(sheet, local->area, false);
            if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                if (const auto s = store.sheet_index(other->sheet))
                    return area_reach(*s, other->area, false);
            } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                if (!name->scope)
                    if (const auto it = bound.names.find(lowered(name->name));
                        it != bound.names.end()) {
                        BoundNames::Bindings& b = it->second;
                        if (b.parameter) return {Reach::Kind::Unknown};
                        if (!b.reach) {
                            b.reach = Reach{Reach::Kind::Unknown};
                            Reach r;
                            for (const NodeId v : b.values)
                                r = either(r, reach_of(tree, v, sheet, store, bound, depth + 1));
                            b.reach = r;
                        }
                        return *b.reach;
                    }
                const auto scope =
                    name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt;
                if (const auto found = store.resolve_name(name->name, sheet, scope))
                    return area_reach(found->sheet, found->area, true);
            }
            return {Reach::Kind::Unknown};
        }
        case ExprKind::Range: {
            // A side that gives no reference makes ':' an error, which reads nothing.
            const Reach left = of(0);
            const Reach right = of(1);
            if (left.kind == Reach::Kind::None || right.kind == Reach::Kind::None) return {};
            return either(left, right);
        }
        case ExprKind::Unary:
            return tree.unary_op(n) == UnaryOp::ImplicitIntersection ? over(0, 1) : Reach{};
        case ExprKind::Call: {
            if (tree.is_invocation(n)) return {};
            const std::string_view fn = tree.call_name(n);
            const auto is = [&](std::string_view name) {
                return equals_ignoring_ascii_case(fn, name);
            };
            const FunctionSpec* spec = lookup_function(function_registry(), fn);
            if (spec != nullptr && spec->computes_reference()) return {Reach::Kind::Unknown};
            if (is("INDEX")) return of(0);
            if (is("IF") || is("CHOOSE")) return over(1, 1);
            if (is("IFS")) return over(1, 2);
            // SWITCH's results, and its default (the last of an even count).
            if (is("SWITCH"))
                return either(over(2, 2), kids.size() % 2 == 0 ? of(kids.size() - 1) : Reach{});
            if (is("XLOOKUP")) return over(2, 1, 4);  // the return area and the fallback
            if (is("LET")) return kids.empty() ? Reach{} : of(kids.size() - 1);
            return {};
        }
        default:
            return {};
    }
}

// Names that LET and LAMBDA bind inside the formula: they are no defined names.
BoundNames bound_names(const Expr& tree) {
    BoundNames names;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (n.kind != ExprKind::Call || tree.is_invocation(n)) return;
        const std::string_view fn = tree.call_name(n);
        const bool let = equals_ignoring_ascii_case(fn, "LET");
        if (!let && !equals_ignoring_ascii_case(fn, "LAMBDA")) return;
        const auto args = tree.children(n);
        for (std::size_t i = 0; i + 1 < args.size(); i += let ? 2 : 1) {
            const ExprNode& a = tree.node(args[i]);
            if (a.kind != ExprKind::Ref) continue;
            if (const auto* name = std::get_if<NameRef>(&tree.reference(a)); name && !name->scope) {
                BoundNames::Bindings& b = names.names[lowered(name->name)];
                if (let)
                    b.values.push_back(args[i + 1]);
                else
                    b.parameter = true;
            }
        }
    });
    return names;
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
bool sized_reach(const Expr& tree, const ExprNode& call, std::uint32_t sheet,
                 const SheetStore& store, BoundNames& bound, std::vector<SpanTemplate>& spans) {
    const auto kids = tree.children(call);
    if (kids.size() < 3) return true;
    const Reach first = reach_of(tree, kids.front(), sheet, store, bound, 0);
    const Reach last = reach_of(tree, kids.back(), sheet, store, bound, 0);
    // A value that is no reference holds only its own places.
    if (last.kind == Reach::Kind::None) return true;
    if (first.kind != Reach::Kind::Box || last.kind != Reach::Kind::Box ||
        !keeps_size(tree, kids.front(), first) || !keeps_size(tree, kids.back(), last))
        return false;
    // A reference written as such starts at its box's top-left; one a function gives may
    // start anywhere in its box.
    const A1Area* written = written_area(tree, kids.back());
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

}  // namespace

bool calls_random(const Expr& tree) {
    bool found = false;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (found || n.kind != ExprKind::Call || tree.is_invocation(n)) return;
        const FunctionSpec* spec = lookup_function(function_registry(), tree.call_name(n));
        found = spec != nullptr && spec->draws_random();
    });
    return found;
}

bool collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                       std::vector<SpanTemplate>& spans) {
    if (tree.size() == 0) return false;
    bool opaque = false;
    std::optional<BoundNames> bound;
    walk_preorder(tree, [&](NodeId id, const ExprNode& n) {
        switch (n.kind) {
            case ExprKind::Range: {
                // The area between the sides, which either side alone does not name.
                if (!bound) bound = bound_names(tree);
                const Reach r = reach_of(tree, id, sheet, store, *bound, 0);
                if (r.kind == Reach::Kind::Unknown || (r.moves && r.stays)) {
                    opaque = true;
                } else if (r.kind == Reach::Kind::Box) {
                    spans.push_back({r.sheet, r.sheet, box_area(r.box), r.stays});
                }
                break;
            }
            case ExprKind::Call: {
                if (tree.is_invocation(n)) break;
                const std::string_view fn = tree.call_name(n);
                // A function whose reads are known only as it runs leaves the formula out of
                // the order. INDEX reads within the area it is given, which the walk collects.
                if (const FunctionSpec* spec = lookup_function(function_registry(), fn)) {
                    if (spec->opaque()) opaque = true;
                    if (spec->sized_by_first()) {
                        if (!bound) bound = bound_names(tree);
                        if (!sized_reach(tree, n, sheet, store, *bound, spans)) opaque = true;
                    }
                } else {
                    // A function of another program (user-defined, an add-in) is computed
                    // by nobody here; a lambda the formula binds to that name is.
                    if (!bound) bound = bound_names(tree);
                    if (!bound->contains(lowered(fn))) opaque = true;
                }
                break;
            }
            case ExprKind::Ref: {
                const Reference& ref = tree.reference(n);
                if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
                    spans.push_back({sheet, sheet, local->area, false});
                } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                    if (const auto s = store.sheet_index(other->sheet))
                        spans.push_back({*s, *s, other->area, false});
                    else
                        opaque = true;
                } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
                    const auto a = store.sheet_index(span->first);
                    const auto b = store.sheet_index(span->last);
                    if (a && b)
                        spans.push_back({std::min(*a, *b), std::max(*a, *b), span->area, false});
                    // The ordering follows the span, but no read gives its cells as one value.
                    opaque = true;
                } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                    const auto scope =
                        name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt;
                    if (const auto found = store.resolve_name(name->name, sheet, scope)) {
                        spans.push_back({found->sheet, found->sheet, found->area, true});
                    } else {
                        if (!bound) bound = bound_names(tree);
                        if (name->scope || !bound->contains(lowered(name->name))) opaque = true;
                    }
                } else {
                    opaque = true;
                }
                break;
            }
            default:
                break;
        }
    });
    return opaque;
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
