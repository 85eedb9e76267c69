// Building the formula graph: each formula's areas and its precedents through per-sheet indexes.
#include "calc/graph/dependency_graph.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/registry.hpp"

namespace belvo::calc {

namespace {

// Functions whose reach is computed while they run (or that ask about references rather
// than values), so their reads cannot be known before evaluation.
constexpr std::array<std::string_view, 14> kOpaqueFunctions = {
    "MAP",   "RANK",   "TYPE",   "SCAN",    "INDEX",   "ISREF",    "BYROW",
    "BYCOL", "OFFSET", "REDUCE", "ADDRESS", "TO_DATE", "INDIRECT", "EPOCHTODATE"};

bool is_opaque_function(std::string_view name) {
    return std::ranges::any_of(
        kOpaqueFunctions, [&](std::string_view f) { return equals_ignoring_ascii_case(f, name); });
}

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

bool is_local_ref(const Expr& tree, NodeId id) {
    const ExprNode& n = tree.node(id);
    return n.kind == ExprKind::Ref && std::holds_alternative<LocalAreaRef>(tree.reference(n));
}

// Names that LET and LAMBDA bind inside the formula: they are no defined names.
std::unordered_set<std::string> bound_names(const Expr& tree) {
    std::unordered_set<std::string> names;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (n.kind != ExprKind::Call || tree.is_invocation(n)) return;
        const std::string_view fn = tree.call_name(n);
        const bool let = equals_ignoring_ascii_case(fn, "LET");
        if (!let && !equals_ignoring_ascii_case(fn, "LAMBDA")) return;
        const auto args = tree.children(n);
        for (std::size_t i = 0; i + 1 < args.size(); i += let ? 2 : 1) {
            const ExprNode& a = tree.node(args[i]);
            if (a.kind != ExprKind::Ref) continue;
            if (const auto* name = std::get_if<NameRef>(&tree.reference(a)); name && !name->scope)
                names.insert(lowered(name->name));
        }
    });
    return names;
}

}  // namespace

bool collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                       std::vector<RefSpan>& spans) {
    if (tree.size() == 0) return false;
    bool opaque = false;
    std::optional<std::unordered_set<std::string>> bound;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        switch (n.kind) {
            case ExprKind::Range: {
                const auto kids = tree.children(n);
                if (!(is_local_ref(tree, kids[0]) && is_local_ref(tree, kids[1]))) opaque = true;
                break;
            }
            case ExprKind::Call: {
                if (tree.is_invocation(n)) break;
                const std::string_view fn = tree.call_name(n);
                if (is_opaque_function(fn)) {
                    opaque = true;
                } else if (!lookup_function(function_registry(), fn)) {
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
                    spans.push_back(span_of(local->area, sheet, sheet));
                } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                    if (const auto s = store.sheet_index(other->sheet))
                        spans.push_back(span_of(other->area, *s, *s));
                    else
                        opaque = true;
                } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
                    const auto a = store.sheet_index(span->first);
                    const auto b = store.sheet_index(span->last);
                    if (a && b)
                        spans.push_back(span_of(span->area, std::min(*a, *b), std::max(*a, *b)));
                    // The ordering follows the span, but no read gives its cells as one value.
                    opaque = true;
                } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                    const auto scope =
                        name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt;
                    if (const auto found = store.resolve_name(name->name, sheet, scope)) {
                        spans.push_back(span_of(found->area, found->sheet, found->sheet));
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

DependencyGraph build_dependency_graph(const write::WorkbookSpec& spec, const SheetStore& store) {
    DependencyGraph g;
    g.cells = CellIndex(spec.sheets.size());
    for (std::uint32_t s = 0; s < spec.sheets.size(); ++s) {
        for (const auto& row : spec.sheets[s].rows) {
            const std::uint32_t r = row.row == 0 ? 0 : row.row - 1;
            for (const auto& cell : row.cells) {
                const auto* formula = write::formula_if(&cell.value);
                if (formula == nullptr) continue;
                const std::uint32_t c = cell.col == 0 ? 0 : cell.col - 1;
                if (c > 65535) continue;
                const CellKey key{s, r, static_cast<std::uint16_t>(c)};
                auto tree = parse_formula(formula->text);
                const bool cached = formula->cached.kind != write::FormulaCache::None;
                if (const auto it = g.ids.find(key); it != g.ids.end()) {
                    // A repeated position keeps the first formula's references.
                    FormulaNode& node = g.nodes[it->second];
                    node.has_cached = cached;
                    if (tree) node.tree = std::move(*tree);
                    continue;
                }
                const auto id = static_cast<FormulaId>(g.nodes.size());
                FormulaNode node{
                    key, static_cast<std::uint32_t>(g.spans.size()), 0, true, cached, std::nullopt};
                if (tree) {
                    node.opaque = collect_expr_refs(*tree, s, store, g.spans);
                    node.span_count = static_cast<std::uint32_t>(g.spans.size() - node.span_first);
                    node.tree = std::move(*tree);
                }
                g.nodes.push_back(std::move(node));
                g.ids.emplace(key, id);
                g.cells.add(key, id);
            }
        }
    }
    g.cells.sort();
    build_precedents(g);
    return g;
}

namespace {

template <class List, class T>
void take_between(const List& list, T lo, std::optional<T> hi, std::vector<FormulaId>& out) {
    auto it = std::ranges::lower_bound(list, lo, {}, [](const auto& p) { return p.first; });
    for (; it != list.end() && (!hi || it->first <= *hi); ++it)
        out.push_back(it->second);
}

}  // namespace

void CellIndex::add(const CellKey& key, FormulaId node) {
    by_column[key.sheet][key.col].emplace_back(key.row, node);
    by_row[key.sheet][key.row].emplace_back(key.col, node);
}

void CellIndex::sort() {
    for (auto& sheet : by_column)
        for (auto& [col, list] : sheet)
            std::ranges::sort(list);
    for (auto& sheet : by_row)
        for (auto& [row, list] : sheet)
            std::ranges::sort(list);
}

void CellIndex::nodes_in_span(const RefSpan& span, std::vector<FormulaId>& out) const {
    if (span.sheet_first > span.sheet_last) return;
    for (std::uint32_t s = span.sheet_first; s <= span.sheet_last && s < by_column.size(); ++s) {
        const auto& cols = by_column[s];
        const auto& rows = by_row[s];
        bool by_column = true;
        if (span.row_max && span.col_max) {
            const std::uint64_t r =
                *span.row_max >= span.row_min ? *span.row_max - span.row_min + 1 : 1;
            const std::uint64_t c =
                *span.col_max >= span.col_min ? *span.col_max - span.col_min + 1 : 1;
            by_column = c <= r;
        } else if (!span.col_max && span.row_max) {
            by_column = false;
        }
        if (by_column) {
            if (span.col_max && std::uint64_t{*span.col_max} - span.col_min < cols.size()) {
                for (std::uint32_t c = span.col_min; c <= *span.col_max; ++c)
                    if (const auto it = cols.find(static_cast<std::uint16_t>(c)); it != cols.end())
                        take_between(it->second, span.row_min, span.row_max, out);
            } else {
                for (const auto& [col, list] : cols)
                    if (col >= span.col_min && (!span.col_max || col <= *span.col_max))
                        take_between(list, span.row_min, span.row_max, out);
            }
        } else if (std::uint64_t{*span.row_max} - span.row_min >= rows.size()) {
            for (const auto& [row, list] : rows)
                if (row >= span.row_min && row <= *span.row_max)
                    take_between(list, span.col_min, span.col_max, out);
        } else {
            for (std::uint64_t r = span.row_min; r <= *span.row_max; ++r)
                if (const auto it = rows.find(static_cast<std::uint32_t>(r)); it != rows.end())
                    take_between(it->second, span.col_min, span.col_max, out);
        }
    }
}

void build_precedents(DependencyGraph& g,
                      const std::vector<std::pair<FormulaId, FormulaId>>& extra) {
    std::vector<std::pair<FormulaId, FormulaId>> added = extra;
    std::ranges::sort(added);
    g.prec_offsets.assign(g.nodes.size() + 1, 0);
    g.prec.clear();
    std::vector<FormulaId> found;
    std::size_t e = 0;
    for (FormulaId id = 0; id < g.nodes.size(); ++id) {
        found.clear();
        for (const RefSpan& span : g.spans_of(id))
            g.cells.nodes_in_span(span, found);
        for (; e < added.size() && added[e].first == id; ++e)
            found.push_back(added[e].second);
        std::ranges::sort(
            found, [&](FormulaId a, FormulaId b) { return g.nodes[a].key < g.nodes[b].key; });
        found.erase(std::unique(found.begin(), found.end()), found.end());
        g.prec.insert(g.prec.end(), found.begin(), found.end());
        g.prec_offsets[id + 1] = g.prec.size();
    }
}

}  // namespace belvo::calc
