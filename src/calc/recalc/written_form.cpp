// The shape walk: every node of the arena once, children before their parent (the arena's
// order), noting whether its value may hold several elements and whether a place that
// takes one value was given several.
#include "calc/recalc/written_form.hpp"

#include <span>
#include <vector>

#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/registry.hpp"
#include "package/formula/future_names.hpp"

namespace belvo::calc {

namespace {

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

struct ShapeWalk {
    const Expr& tree;
    const FunctionRegistry& registry = function_registry();
    std::vector<std::uint8_t> multi = std::vector<std::uint8_t>(tree.size(), 0);
    bool differs = false;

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
                const bool lifted = any_multi();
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
                    lifted = lifted ||
                             (multi[children[i]] && spec->param_kind(i) != ParamKind::Whole);
                differs = differs || lifted;
                multi[id] = lifted || spec->gives_array() ||
                            (spec->passes_shape() && any_multi()) ||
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
        for (NodeId id = 0; id < tree.size(); ++id)
            visit(id);
        return multi[tree.root()] != 0;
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
        if (equals_ignoring_ascii_case(name, "OFFSET")) return true;
        const FunctionSpec* spec = lookup_function(function_registry(), name);
        if (spec != nullptr && spec->gives_array()) return true;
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

bool needs_dynamic_array_form(std::string_view text) {
    if (text.starts_with('=')) text.remove_prefix(1);
    if (!may_hold_several(text)) return false;
    const auto tree = parse_formula(text);
    return tree && needs_dynamic_array_form(*tree);
}

}  // namespace belvo::calc
