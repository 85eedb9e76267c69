// The shape walk: every node of the arena once, children before their parent (the arena's
// order), noting whether its value may hold several elements and whether a place that
// takes one value was given several.
#include "calc/recalc/written_form.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/registry.hpp"
#include "package/formula/future_names.hpp"

namespace belvo::calc {

namespace {

// Functions whose result is an array, whatever their arguments.
constexpr std::string_view kArrayResults[] = {
    "BYCOL",  "BYROW",     "CHOOSECOLS", "CHOOSEROWS", "DROP",     "EXPAND",    "FILTER",
    "FREQUENCY", "GROWTH", "HSTACK",     "LINEST",     "LOGEST",   "MAKEARRAY", "MAP",
    "MINVERSE", "MMULT",   "MODE.MULT",  "MUNIT",      "RANDARRAY", "SCAN",     "SEQUENCE",
    "SORT",   "SORTBY",    "TAKE",       "TEXTSPLIT",  "TOCOL",    "TOROW",     "TRANSPOSE",
    "TREND",  "UNIQUE",    "VSTACK",     "WRAPCOLS",   "WRAPROWS",
};

// Functions whose result is one of their arguments (or follows its shape) when it is an
// array or a reference to several cells.
constexpr std::string_view kPassThrough[] = {
    "CHOOSE", "COLUMN", "IF", "IFERROR", "IFNA", "IFS", "LET", "ROW", "SWITCH",
};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    for (std::string_view n : names)
        if (equals_ignoring_ascii_case(n, name)) return true;
    return false;
}

bool area_is_multi(const A1Area& area) {
    if (const auto* range = std::get_if<A1Range>(&area))
        return range->first.row != range->last.row || range->first.col != range->last.col;
    return !std::holds_alternative<A1Cell>(area);
}

bool reference_is_multi(const Reference& ref) {
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return area_is_multi(local->area);
    if (const auto* sheet = std::get_if<SheetAreaRef>(&ref)) return area_is_multi(sheet->area);
    if (std::holds_alternative<SheetSpanRef>(ref)) return true;
    if (const auto* table = std::get_if<StructuredRef>(&ref)) {
        for (StructuredItem item : table->items)
            if (item == StructuredItem::ThisRow) return false;
        return true;
    }
    if (const auto* external = std::get_if<ExternalRef>(&ref))
        return external->target.find(':') != std::string::npos;
    // A name's extent is not known from the text.
    return false;
}

bool is_literal_number(const Expr& tree, NodeId id, double value) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::MissingArgument) return true;
    return n.kind == ExprKind::Literal && tree.literal(n).is_number() &&
           tree.literal(n).as_number() == value;
}

// INDEX gives a whole row or column where an index is 0 or left out; OFFSET an area of
// several cells where it is given a height or width other than 1, or moves one.
bool call_gives_area(const Expr& tree, std::string_view name, std::span<const NodeId> args,
                     const std::vector<std::uint8_t>& multi) {
    if (equals_ignoring_ascii_case(name, "INDEX")) {
        if (args.empty() || !multi[args[0]]) return false;
        if (args.size() < 3) return args.size() < 2 || is_literal_number(tree, args[1], 0);
        return is_literal_number(tree, args[1], 0) || is_literal_number(tree, args[2], 0);
    }
    if (equals_ignoring_ascii_case(name, "OFFSET")) {
        if (args.size() < 4) return !args.empty() && multi[args[0]];
        for (std::size_t i = 3; i < args.size(); ++i)
            if (!is_literal_number(tree, args[i], 1)) return true;
        return false;
    }
    return false;
}

// Functions whose parameters taken whole are evaluated as arrays by the application's legacy
// reading too: inside them operators and lifted calls work element by element without `@`.
constexpr std::string_view kLegacyArrayContexts[] = {
    "CORREL",  "COVAR",    "FORECAST", "FREQUENCY", "GROWTH",   "HLOOKUP",   "INDEX",
    "INTERCEPT", "LINEST", "LOGEST",   "LOOKUP",    "MATCH",    "MDETERM",   "MINVERSE",
    "MMULT",   "PEARSON",  "PROB",     "RSQ",       "SLOPE",    "STEYX",     "SUMPRODUCT",
    "SUMX2MY2", "SUMX2PY2", "SUMXMY2", "TRANSPOSE", "TREND",    "VLOOKUP",
};

// The walk both questions share. In the legacy reading (`at` given) a value of several
// elements meeting a place that takes one, outside an array context, is intersected: the
// node is listed in `at` and counts as one value from there on.
struct ShapeWalk {
    const Expr& tree;
    const FunctionRegistry& registry = function_registry();
    std::vector<std::uint8_t> multi = std::vector<std::uint8_t>(tree.size(), 0);
    std::vector<std::uint8_t> array_context;  // legacy only: per node
    std::vector<NodeId>* at = nullptr;
    bool differs = false;

    // Parents come after their children in the arena, so a backward pass sees every parent
    // before its children.
    void mark_array_contexts() {
        array_context.assign(tree.size(), 0);
        for (NodeId id = static_cast<NodeId>(tree.size()); id-- > 0;) {
            const ExprNode& n = tree.node(id);
            const auto children = tree.children(n);
            const FunctionSpec* spec = nullptr;
            if (n.kind == ExprKind::Call && !tree.is_invocation(n) &&
                listed(kLegacyArrayContexts, tree.call_name(n)))
                spec = lookup_function(registry, tree.call_name(n));
            for (std::size_t i = 0; i < children.size(); ++i)
                array_context[children[i]] =
                    array_context[id] ||
                    (spec != nullptr && spec->param_kind(i) == ParamKind::Whole);
        }
    }

    // A child whose place takes one value; true when it lifts its parent.
    bool takes_one(NodeId parent, NodeId child) {
        if (!multi[child]) return false;
        if (at != nullptr && !array_context[parent]) {
            at->push_back(child);
            multi[child] = 0;
            return false;
        }
        return true;
    }

    void visit(NodeId id) {
        const ExprNode& n = tree.node(id);
        const auto children = tree.children(n);
        auto any_multi = [&] {
            for (NodeId c : children)
                if (multi[c]) return true;
            return false;
        };
        switch (n.kind) {
            case ExprKind::Literal:
                multi[id] = tree.literal(n).is_array();
                break;
            case ExprKind::Ref:
                multi[id] = reference_is_multi(tree.reference(n));
                break;
            case ExprKind::Unary:
                if (tree.unary_op(n) == UnaryOp::ImplicitIntersection) {
                    differs = true;
                    break;
                }
                [[fallthrough]];
            case ExprKind::Percent:
            case ExprKind::Binary: {
                // Operators take one value on each side and lift over arrays.
                bool lifted = false;
                for (NodeId c : children)
                    lifted = takes_one(id, c) || lifted;
                multi[id] = lifted;
                differs = differs || lifted;
                break;
            }
            case ExprKind::Range:
            case ExprKind::Union:
                multi[id] = 1;
                break;
            case ExprKind::Call: {
                if (tree.is_invocation(n)) break;
                const std::string_view name = tree.call_name(n);
                const FunctionSpec* spec = lookup_function(registry, name);
                if (spec == nullptr) break;
                bool lifted = false;
                for (std::size_t i = 0; i < children.size(); ++i)
                    if (spec->param_kind(i) != ParamKind::Whole)
                        lifted = takes_one(id, children[i]) || lifted;
                differs = differs || lifted;
                multi[id] = lifted || listed(kArrayResults, name) ||
                            (listed(kPassThrough, name) && any_multi()) ||
                            call_gives_area(tree, name, children, multi);
                break;
            }
            case ExprKind::MissingArgument:
            case ExprKind::Lazy:
                break;
        }
    }

    // Whether the whole formula may give several elements, after every node is visited.
    bool run() {
        if (at != nullptr) mark_array_contexts();
        for (NodeId id = 0; id < tree.size(); ++id)
            visit(id);
        const NodeId root = tree.root();
        if (at != nullptr && multi[root]) {
            at->push_back(root);
            multi[root] = 0;
        }
        return multi[root] != 0;
    }
};

bool is_name_byte(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether the text may hold a value of several elements, read without parsing: most
// formulas name no range, array, table, `@`, union or array-giving function, and writing
// them should not cost a parse.
bool may_hold_several(std::string_view text) {
    if (text.find_first_of(":{[@") != std::string_view::npos) return true;
    for (std::size_t i = text.find('('); i != std::string_view::npos; i = text.find('(', i + 1)) {
        std::size_t start = i;
        while (start > 0 && is_name_byte(text[start - 1]))
            --start;
        // A bare group may be a union.
        if (start == i) return true;
        const std::string_view name =
            package::without_storage_prefix(text.substr(start, i - start));
        if (listed(kArrayResults, name) || equals_ignoring_ascii_case(name, "OFFSET")) return true;
    }
    return false;
}

}  // namespace

bool needs_dynamic_array_form(const Expr& tree) {
    if (tree.size() == 0) return false;
    ShapeWalk walk{tree};
    const bool gives_array = walk.run();
    return walk.differs || gives_array;
}

std::optional<std::string> legacy_text_with_at(std::string_view text) {
    std::string_view body = text;
    if (body.starts_with('=')) body.remove_prefix(1);
    const auto tree = parse_formula(body);
    if (!tree || tree->size() == 0) return std::nullopt;
    std::vector<NodeId> at;
    ShapeWalk walk{*tree};
    walk.at = &at;
    walk.run();
    if (at.empty()) return std::nullopt;
    std::vector<std::uint64_t> starts;
    for (NodeId id : at)
        starts.push_back(tree->node(id).start);
    std::ranges::sort(starts);
    std::string out(text.substr(0, text.size() - body.size()));
    std::size_t from = 0;
    for (std::uint64_t start : starts) {
        if (start > body.size()) return std::nullopt;
        out.append(body.substr(from, start - from));
        out.push_back('@');
        from = start;
    }
    out.append(body.substr(from));
    // A place the operator cannot be written (inside a literal's span) leaves the text alone.
    if (!parse_formula(std::string_view(out).substr(text.size() - body.size())))
        return std::nullopt;
    return out;
}

bool needs_dynamic_array_form(std::string_view text) {
    if (text.starts_with('=')) text.remove_prefix(1);
    if (!may_hold_several(text)) return false;
    const auto tree = parse_formula(text);
    return tree && needs_dynamic_array_form(*tree);
}

}  // namespace belvo::calc
