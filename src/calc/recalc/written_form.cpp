// The shape walk: every node of the arena once, children before their parent (the arena's
// order), noting whether its value may hold several elements and whether a place that
// takes one value was given several. Whether a node is read as an array in the legacy
// reading too (inside an argument of SUMPRODUCT) is known from its parents, in one pass the
// other way before it. Names LET and LAMBDA bind are read as the evaluator reads them
// (bindings.hpp).
#include "calc/recalc/written_form.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/text.hpp"
#include "calc/bindings.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/registry.hpp"
#include "package/formula/future_names.hpp"
#include "package/scan/a1.hpp"

namespace belvo::calc {

namespace {

bool area_is_multi(const A1Area& area) {
    if (const auto* range = std::get_if<A1Range>(&area))
        return range->first.row != range->last.row || range->first.col != range->last.col;
    return !std::holds_alternative<A1Cell>(area);
}

// Whether a name may give several cells or an array, and the extent of one naming an area;
// none when names are not known.
struct NameWidth {
    std::function<bool(const NameRef&)> several;
    std::function<std::optional<NameExtent>(const NameRef&)> extent;
    std::function<bool(const NameRef&)> differs;
};

bool reference_is_multi(const Reference& ref, const NameWidth& name_width) {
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
    if (const auto* name = std::get_if<NameRef>(&ref))
        return name_width.several && name_width.several(*name);
    return false;
}

bool is_literal_number(const Expr& tree, NodeId id, double value) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::MissingArgument) return true;
    return n.kind == ExprKind::Literal && tree.literal(n).is_number() &&
           tree.literal(n).as_number() == value;
}

NameExtent area_extent(const A1Area& area) {
    const AreaBox box = area_box(area);
    return NameExtent{box.height, box.width};
}

struct ShapeWalk {
    const Expr& tree;
    const NameWidth& name_width;
    const FunctionRegistry& registry = function_registry();
    const FormulaBindings bindings{tree};
    std::vector<std::uint8_t> multi = std::vector<std::uint8_t>(tree.size(), 0);
    // Read as an array in the legacy reading too: an argument of a function whose arguments
    // are arrays there, and the operands of an operator so read.
    std::vector<std::uint8_t> as_array = std::vector<std::uint8_t>(tree.size(), 0);
    bool differs = false;

    // Parents before children: the arena's order backwards.
    void mark_arrays() {
        for (NodeId id = static_cast<NodeId>(tree.size()); id-- > 0;) {
            const ExprNode& n = tree.node(id);
            bool passes = false;
            switch (n.kind) {
                case ExprKind::Unary:
                    passes = as_array[id] && tree.unary_op(n) != UnaryOp::ImplicitIntersection;
                    break;
                case ExprKind::Percent:
                case ExprKind::Binary:
                    passes = as_array[id];
                    break;
                case ExprKind::Call:
                    if (!tree.is_invocation(n)) {
                        const FunctionSpec* spec = lookup_function(registry, tree.call_name(n));
                        passes = spec != nullptr && spec->array_arguments();
                    }
                    break;
                default:
                    break;
            }
            if (passes)
                for (NodeId c : tree.children(n))
                    as_array[c] = 1;
        }
    }

    // A name: what the LET or LAMBDA binding it reads may hold (a lambda's parameter, or a
    // value not yet walked, may hold anything), or what lies outside the formula.
    bool reference_multi(NodeId id, const ExprNode& n) {
        if (bindings.declares(id)) return false;
        const FormulaBindings::Use use = bindings.use(id);
        for (const std::uint32_t b : use.bindings) {
            const auto& value = bindings.bindings()[b].value;
            if (!value || *value >= id || multi[*value]) return true;
        }
        if (!use.outside) return false;
        const Reference& ref = tree.reference(n);
        if (const auto* name = std::get_if<NameRef>(&ref); name && name_width.differs)
            differs = differs || name_width.differs(*name);
        return reference_is_multi(ref, name_width);
    }

    // Rows and columns of a node's value where the text tells them; none elsewhere.
    std::optional<NameExtent> extent(NodeId id) const {
        const ExprNode& n = tree.node(id);
        if (!multi[id]) return NameExtent{};
        if (n.kind == ExprKind::Literal && tree.literal(n).is_array())
            return NameExtent{tree.literal(n).as_array().rows, tree.literal(n).as_array().cols};
        if (n.kind != ExprKind::Ref || !bindings.use(id).bindings.empty()) return std::nullopt;
        const Reference& ref = tree.reference(n);
        if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return area_extent(local->area);
        if (const auto* other = std::get_if<SheetAreaRef>(&ref)) return area_extent(other->area);
        if (const auto* name = std::get_if<NameRef>(&ref); name && name_width.extent)
            return name_width.extent(*name);
        return std::nullopt;
    }

    // An index of INDEX that picks a row or a column, never 0 (the whole area): a number
    // written as one, or a position a function gives.
    bool picks_one(NodeId id) const {
        const ExprNode& n = tree.node(id);
        if (n.kind == ExprKind::Literal)
            return tree.literal(n).is_number() && std::abs(tree.literal(n).as_number()) >= 1;
        if (n.kind != ExprKind::Call || tree.is_invocation(n) || multi[id]) return false;
        const FunctionSpec* spec = lookup_function(registry, tree.call_name(n));
        return spec != nullptr && spec->gives_position() && bindings.use(id).bindings.empty();
    }

    // INDEX gives a whole row or column where an index may be 0 or is left out, unless its
    // area is one row or column the index runs along; XLOOKUP a row (a column) of a return
    // area wider (taller) than one; OFFSET several cells where it is given a height or width
    // other than 1, or moves an area of several; INDIRECT whatever its text names.
    bool call_gives_several(std::string_view name, std::span<const NodeId> args) const {
        if (equals_ignoring_ascii_case(name, "INDEX")) {
            if (args.size() < 2) return true;
            if (!multi[args[0]]) return false;
            const auto e = extent(args[0]);
            const bool one_row = e && e->rows == 1;
            const bool one_col = e && e->cols == 1;
            if (args.size() < 3) return !(picks_one(args[1]) && (one_row || one_col));
            return !((picks_one(args[1]) || one_row) && (picks_one(args[2]) || one_col));
        }
        if (equals_ignoring_ascii_case(name, "XLOOKUP")) {
            if (args.size() > 3 && multi[args[3]]) return true;
            if (args.size() < 3 || !multi[args[2]]) return false;
            const auto look = extent(args[1]);
            const auto back = extent(args[2]);
            if (!look || !back) return true;
            if (look->cols == 1 && look->rows > 1) return back->cols != 1;
            if (look->rows == 1 && look->cols > 1) return back->rows != 1;
            return true;
        }
        if (equals_ignoring_ascii_case(name, "OFFSET")) {
            if (args.size() < 4) return !args.empty() && multi[args[0]];
            for (std::size_t i = 3; i < args.size(); ++i)
                if (!is_literal_number(tree, args[i], 1)) return true;
            return false;
        }
        const FunctionSpec* spec = lookup_function(registry, name);
        if (spec != nullptr && spec->reads_by_text()) return !names_one_cell(args);
        return false;
    }

    // INDIRECT's text, where it is written in the formula as one cell.
    bool names_one_cell(std::span<const NodeId> args) const {
        if (args.empty() || args.size() > 2) return false;
        if (args.size() == 2) {
            const ExprNode& a1 = tree.node(args[1]);
            if (a1.kind != ExprKind::Literal || !tree.literal(a1).is_bool() ||
                !tree.literal(a1).as_bool())
                return false;
        }
        const ExprNode& text = tree.node(args[0]);
        if (text.kind != ExprKind::Literal || !tree.literal(text).is_text()) return false;
        const ReferenceParse parsed = parse_reference(tree.literal(text).as_text());
        const auto* ref = std::get_if<Reference>(&parsed);
        if (ref == nullptr) return false;
        if (const auto* local = std::get_if<LocalAreaRef>(ref))
            return std::holds_alternative<A1Cell>(local->area);
        if (const auto* other = std::get_if<SheetAreaRef>(ref))
            return std::holds_alternative<A1Cell>(other->area);
        return false;
    }

    void visit_call(NodeId id, const ExprNode& n) {
        const auto children = tree.children(n);
        // A lambda's result, whether written in place or bound to a name, may be anything.
        if (tree.is_invocation(n)) {
            multi[id] = 1;
            return;
        }
        const FormulaBindings::Use use = bindings.use(id);
        if (!use.bindings.empty()) {
            multi[id] = 1;
            if (!use.outside) return;
        }
        const std::string_view name = tree.call_name(n);
        const FunctionSpec* spec = lookup_function(registry, name);
        if (spec == nullptr) return;
        // LET gives its body; LAMBDA a lambda, which only a call of it reads.
        if (equals_ignoring_ascii_case(name, "LET")) {
            multi[id] = multi[id] || multi[children.back()];
            return;
        }
        if (equals_ignoring_ascii_case(name, "LAMBDA")) return;
        bool lifted = false;
        bool any = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            any = any || multi[children[i]];
            lifted = lifted || (multi[children[i]] && spec->param_kind(i) != ParamKind::Whole);
        }
        differs = differs || lifted;
        multi[id] = multi[id] || lifted || spec->gives_array() || (spec->passes_shape() && any) ||
                    call_gives_several(name, children);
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
                multi[id] = reference_multi(id, n);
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
                differs = differs || (lifted && !as_array[id]);
                break;
            }
            case ExprKind::Range:
            case ExprKind::Union:
                multi[id] = 1;
                break;
            case ExprKind::Call:
                visit_call(id, n);
                break;
            case ExprKind::MissingArgument:
            case ExprKind::Lazy:
                break;
        }
    }

    // Whether the whole formula may give several elements, after every node is visited.
    bool run() {
        mark_arrays();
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
        // A computed reference, an array, or a lambda, which may give either.
        const FunctionSpec* spec = lookup_function(function_registry(), name);
        if (spec != nullptr &&
            (spec->gives_array() || spec->computes_reference() || spec->in_env != nullptr))
            return true;
    }
    return false;
}

// Whether the whole formula needs the dynamic-array form.
bool walk_needs_form(const Expr& tree, const NameWidth& name_width) {
    if (tree.size() == 0) return false;
    ShapeWalk walk{tree, name_width};
    const bool gives_array = walk.run();
    return walk.differs || gives_array;
}

NameWidth width_in(const SheetNames& names) {
    if (names.shapes == nullptr) return {};
    return {[&names](const NameRef& ref) { return names.shapes->several(ref, names.sheet); },
            [&names](const NameRef& ref) { return names.shapes->extent(ref, names.sheet); },
            [&names](const NameRef& ref) { return names.shapes->differs(ref, names.sheet); }};
}

std::string_view formula_body(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('=')) text.remove_prefix(1);
    return text;
}

}  // namespace

NameShapes::NameShapes(const WorkbookNames& names)
    : names_(names),
      shapes_(names.book().defined_names.size(), Shape::Unknown),
      extents_(names.book().defined_names.size()),
      differs_(names.book().defined_names.size(), 0) {
    const auto& defined = names_.book().defined_names;
    for (std::size_t at = 0; at < defined.size(); ++at)
        if (walk_definition(at, 0) || differs_[at] != 0)
            wide_.insert(package::defined_name_key(defined[at].name));
}

std::vector<std::size_t> NameShapes::definitions(const NameRef& ref,
                                                 std::optional<std::uint32_t> sheet) const {
    const auto& defined = names_.book().defined_names;
    const auto position = [&](const package::WorkbookDefinedName* d) {
        return static_cast<std::size_t>(d - defined.data());
    };
    const package::WorkbookDefinedName* found = nullptr;
    if (ref.scope) {
        if (const auto own = names_.sheet_scope(*ref.scope)) found = names_.find(ref.name, *own);
    } else if (sheet) {
        found = names_.resolve(ref.name, *sheet);
    } else {
        found = names_.find(ref.name, std::nullopt);
        if (found == nullptr) {
            std::vector<std::size_t> every;
            for (const package::WorkbookDefinedName* d : names_.every(ref.name))
                every.push_back(position(d));
            return every;
        }
    }
    if (found == nullptr) return {};
    return {position(found)};
}

bool NameShapes::walk_definition(std::size_t at, std::uint32_t depth) {
    switch (shapes_[at]) {
        case Shape::One:
            return false;
        case Shape::Walking:
        case Shape::Several:
            return true;
        case Shape::Unknown:
            break;
    }
    if (depth > kMaxReachDepth) return true;
    shapes_[at] = Shape::Walking;
    const package::WorkbookDefinedName& name = names_.book().defined_names[at];
    bool several = false;
    if (const auto tree = parse_formula(formula_body(name.value))) {
        const NameWidth width{[&](const NameRef& ref) {
                                  for (const std::size_t d : definitions(ref, name.scope))
                                      if (walk_definition(d, depth + 1)) return true;
                                  return false;
                              },
                              [&](const NameRef& ref) { return extent(ref, name.scope); },
                              [&](const NameRef& ref) {
                                  for (const std::size_t d : definitions(ref, name.scope))
                                      (void)walk_definition(d, depth + 1);
                                  return differs(ref, name.scope);
                              }};
        ShapeWalk walk{*tree, width};
        several = walk.run();
        // A plain area, or a name of one, is as wide as it.
        if (several) extents_[at] = walk.extent(tree->root());
        differs_[at] = walk.differs ? 1 : 0;
    }
    shapes_[at] = several ? Shape::Several : Shape::One;
    return several;
}

bool NameShapes::differs(const NameRef& ref, std::optional<std::uint32_t> sheet) const {
    for (const std::size_t d : definitions(ref, sheet))
        if (differs_[d] != 0) return true;
    return false;
}

std::optional<NameExtent> NameShapes::extent(const NameRef& ref,
                                             std::optional<std::uint32_t> sheet) const {
    const auto found = definitions(ref, sheet);
    if (found.size() != 1) return std::nullopt;
    return extents_[found.front()];
}

bool NameShapes::several(const NameRef& ref, std::optional<std::uint32_t> sheet) const {
    for (const std::size_t d : definitions(ref, sheet))
        if (shapes_[d] == Shape::Several) return true;
    return false;
}

bool NameShapes::may_name_several(std::string_view text) const {
    if (wide_.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_name_byte(text[i]) && text[i] != '\\') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && (is_name_byte(text[i]) || text[i] == '\\'))
            ++i;
        if (!is_ascii_digit(text[start]) &&
            wide_.contains(package::defined_name_key(text.substr(start, i - start))))
            return true;
    }
    return false;
}

bool needs_dynamic_array_form(const Expr& tree, const SheetNames& names) {
    return walk_needs_form(tree, width_in(names));
}

bool needs_dynamic_array_form(std::string_view text, const SheetNames& names) {
    if (text.starts_with('=')) text.remove_prefix(1);
    if (!may_hold_several(text) && !(names.shapes && names.shapes->may_name_several(text)))
        return false;
    const auto tree = parse_formula(text);
    return tree && walk_needs_form(*tree, width_in(names));
}

void choose_written_forms(write::WorkbookSpec& spec) {
    package::WorkbookPartInfo book;
    for (const write::SheetSpec& sheet : spec.sheets)
        book.sheets.push_back({sheet.name, std::nullopt, package::SheetState::Visible});
    book.defined_names = spec.defined_names;
    const WorkbookNames names(std::move(book));
    const NameShapes shapes(names);
    for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
        const SheetNames in_scope{&shapes, static_cast<std::uint32_t>(i)};
        for (write::RowSpec& row : spec.sheets[i].rows) {
            for (write::SheetCell& cell : row.cells) {
                write::cell::Formula* formula = write::formula_if(&cell.value);
                auto* normal =
                    formula ? std::get_if<write::NormalFormula>(&formula->kind) : nullptr;
                if (normal == nullptr || !normal->spill.empty() || row.row == 0 || cell.col == 0)
                    continue;
                if (needs_dynamic_array_form(formula->text, in_scope))
                    normal->spill = package::a1_cell_text(row.row - 1, cell.col - 1);
            }
        }
    }
}

}  // namespace belvo::calc
