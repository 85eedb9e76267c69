// Where a defined name's formula reads and lands (see name_reach.hpp).
#include "calc/name_reach.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "calc/bindings.hpp"
#include "calc/expr.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/refs.hpp"
#include "calc/registry.hpp"
#include "package/formula/lexical.hpp"

namespace belvo::calc {

CellReach CellReach::anywhere() {
    CellReach out;
    out.everywhere = true;
    return out;
}

void CellReach::add(const CellReach& more) {
    if (everywhere) return;
    if (more.everywhere) {
        *this = anywhere();
        return;
    }
    ranges.insert(ranges.end(), more.ranges.begin(), more.ranges.end());
}

void CellReach::settle() {
    const auto key = [](const Range& r) {
        return std::tuple(r.sheet, r.cells.first_row, r.cells.first_col, r.cells.last_row,
                          r.cells.last_col);
    };
    std::ranges::sort(ranges, {}, key);
    const auto same = [&](const Range& a, const Range& b) { return key(a) == key(b); };
    const auto [first, last] = std::ranges::unique(ranges, same);
    ranges.erase(first, last);
}

bool CellReach::any(std::size_t sheets,
                    const std::function<bool(std::size_t sheet, const CellRange&)>& reads) const {
    const auto on_each = [&](const CellRange& cells) {
        for (std::size_t s = 0; s < sheets; ++s)
            if (reads(s, cells)) return true;
        return false;
    };
    if (everywhere) return on_each(CellRange{0, 0, kMaxRows - 1, kMaxCols - 1});
    for (const Range& r : ranges) {
        if (r.sheet ? reads(*r.sheet, r.cells) : on_each(r.cells)) return true;
    }
    return false;
}

namespace {

// The number a constant argument gives (a literal, signed or not); none for anything computed.
std::optional<double> constant_number(const Expr& tree, NodeId id) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::Literal) {
        const Value& v = tree.literal(n);
        if (v.is_number() && std::isfinite(v.as_number())) return std::trunc(v.as_number());
        return std::nullopt;
    }
    if (n.kind == ExprKind::Unary && tree.unary_op(n) != UnaryOp::ImplicitIntersection) {
        const auto value = constant_number(tree, tree.operand(n));
        if (!value) return std::nullopt;
        return tree.unary_op(n) == UnaryOp::Minus ? -*value : *value;
    }
    return std::nullopt;
}

// One side of OFFSET's area along an axis: from `first` to `last` of its base moved by
// `offset` and sized by `size` (the base's own when omitted), each constant or not. Computed
// ones may put it anywhere along the axis (a size may be negative and count back).
std::optional<std::pair<std::uint32_t, std::uint32_t>> offset_axis(
    std::uint32_t first, std::uint32_t last, std::optional<double> offset,
    std::optional<std::optional<double>> size, std::uint32_t limit) {
    if (!offset || (size && !*size)) return std::pair<std::uint32_t, std::uint32_t>(0, limit - 1);
    const double start = first + *offset;
    const double count = size ? **size : double(last) - first + 1;
    if (count == 0) return std::nullopt;
    const double low = count > 0 ? start : start + count + 1;
    const double high = count > 0 ? start + count - 1 : start;
    if (high < 0 || low >= limit) return std::nullopt;
    return std::pair(static_cast<std::uint32_t>(std::max(low, 0.0)),
                     static_cast<std::uint32_t>(std::min(high, double(limit) - 1)));
}

// Where one formula's references and its result may lie.
class FormulaCells {
  public:
    FormulaCells(WorkbookReach& workbook, const Expr& tree, ReachScope scope)
        : workbook_(workbook),
          tree_(tree),
          bindings_(tree),
          scope_(std::move(scope)),
          memo_(tree.size()) {}

    // Every cell the formula reads or its result may cover.
    CellReach reads(std::uint32_t depth);
    // Every cell its result may cover.
    CellReach result(std::uint32_t depth) { return reach(tree_.root(), depth); }

  private:
    CellReach reach(NodeId id, std::uint32_t depth);
    // A reference, its LET names read as what they are bound to.
    CellReach reference(NodeId id, const ExprNode& n, std::uint32_t depth);
    CellReach call(NodeId id, const ExprNode& n, std::uint32_t depth);
    // A call of a lambda a LET binds to its name: its result is a value, never a reference.
    bool applies_lambda(NodeId id) const { return bindings_.only_bound(id); }
    CellReach offset(std::span<const NodeId> args, std::uint32_t depth);
    CellReach indirect(std::span<const NodeId> args, std::uint32_t depth);

    WorkbookReach& workbook_;
    const Expr& tree_;
    const FormulaBindings bindings_;
    ReachScope scope_;
    std::vector<std::optional<CellReach>> memo_;
};

bool is_function(std::string_view name, std::string_view function) {
    return equals_ignoring_ascii_case(name, function);
}

// Whether a function of a formula is one whose result may lie apart from the formula's
// references: OFFSET, INDIRECT, a lambda's, or one of another program.
bool lands_apart(const Expr& tree, const ExprNode& n) {
    if (tree.is_invocation(n)) return true;
    const std::string_view fn = tree.call_name(n);
    const FunctionSpec* spec = lookup_function(function_registry(), fn);
    return spec == nullptr || spec->computes_reference() || is_function(fn, "LAMBDA");
}

CellReach FormulaCells::reads(std::uint32_t depth) {
    CellReach out;
    walk_preorder(tree_, [&](NodeId id, const ExprNode& n) {
        if (out.everywhere) return;
        switch (n.kind) {
            case ExprKind::Ref:
                // A name LET or LAMBDA binds reads nothing of its own.
                if (bindings_.declares(id) || bindings_.only_bound(id)) break;
                out.add(workbook_.reference(tree_.reference(n), scope_, depth).reads);
                break;
            // What ':' spans between its sides, and where OFFSET and INDIRECT land, no
            // reference of the formula names.
            case ExprKind::Range:
                out.add(reach(id, depth));
                break;
            case ExprKind::Call:
                if (!applies_lambda(id) && lands_apart(tree_, n)) out.add(reach(id, depth));
                break;
            default:
                break;
        }
    });
    return out;
}

CellReach FormulaCells::reach(NodeId id, std::uint32_t depth) {
    if (depth > kMaxReachDepth) return CellReach::anywhere();
    if (memo_[id]) return *memo_[id];
    const ExprNode& n = tree_.node(id);
    const auto kids = tree_.children(n);
    CellReach out;
    switch (n.kind) {
        case ExprKind::Ref:
            out = reference(id, n, depth);
            break;
        case ExprKind::Range: {
            // One area from the top-left to the bottom-right of both sides, on their sheet.
            const CellReach left = reach(kids[0], depth + 1);
            const CellReach right = reach(kids[1], depth + 1);
            if (left.everywhere || right.everywhere) {
                out = CellReach::anywhere();
                break;
            }
            if (left.ranges.empty() || right.ranges.empty()) break;
            out.add(left);
            out.add(right);
            CellRange box = out.ranges.front().cells;
            for (const CellReach::Range& r : out.ranges) {
                box = CellRange{std::min(box.first_row, r.cells.first_row),
                                std::min(box.first_col, r.cells.first_col),
                                std::max(box.last_row, r.cells.last_row),
                                std::max(box.last_col, r.cells.last_col)};
            }
            for (CellReach::Range& r : out.ranges)
                r.cells = box;
            out.settle();
            break;
        }
        case ExprKind::Union:
            for (const NodeId kid : kids)
                out.add(reach(kid, depth + 1));
            break;
        case ExprKind::Unary:
            if (tree_.unary_op(n) == UnaryOp::ImplicitIntersection) out = reach(kids[0], depth + 1);
            break;
        case ExprKind::Call:
            out = call(id, n, depth);
            break;
        default:
            break;
    }
    memo_[id] = out;
    return out;
}

CellReach FormulaCells::reference(NodeId id, const ExprNode& n, std::uint32_t depth) {
    if (bindings_.declares(id)) return {};
    const FormulaBindings::Use use = bindings_.use(id);
    CellReach out;
    for (const std::uint32_t b : use.bindings) {
        const auto& value = bindings_.bindings()[b].value;
        // A lambda's parameter may be given any reference.
        if (!value) return CellReach::anywhere();
        out.add(reach(*value, depth + 1));
    }
    if (use.outside) out.add(workbook_.reference(tree_.reference(n), scope_, depth).result);
    return out;
}

CellReach FormulaCells::call(NodeId id, const ExprNode& n, std::uint32_t depth) {
    if (applies_lambda(id)) return {};
    const auto args = tree_.children(n);
    const std::string_view fn = tree_.is_invocation(n) ? std::string_view() : tree_.call_name(n);
    if (is_function(fn, "OFFSET")) return offset(args, depth);
    if (is_function(fn, "INDIRECT")) return indirect(args, depth);
    // A lambda's parameters, and a function of another program, may be any reference.
    if (lands_apart(tree_, n)) return CellReach::anywhere();
    // Any other function gives, if a reference, part of one it was given (INDEX, IF, CHOOSE,
    // XLOOKUP, ...).
    CellReach out;
    for (const NodeId arg : args)
        out.add(reach(arg, depth + 1));
    return out;
}

CellReach FormulaCells::offset(std::span<const NodeId> args, std::uint32_t depth) {
    if (args.empty()) return {};
    CellReach base = reach(args[0], depth + 1);
    if (base.everywhere) return base;
    const auto given = [&](std::size_t i) {
        return i < args.size() && tree_.node(args[i]).kind != ExprKind::MissingArgument;
    };
    // An omitted offset is 0; an omitted size, the base's.
    const auto offset_at = [&](std::size_t i) {
        return given(i) ? constant_number(tree_, args[i]) : std::optional<double>(0);
    };
    const auto size_at = [&](std::size_t i) -> std::optional<std::optional<double>> {
        if (!given(i)) return std::nullopt;
        return std::optional<std::optional<double>>(std::in_place, constant_number(tree_, args[i]));
    };
    CellReach out;
    for (const CellReach::Range& r : base.ranges) {
        const auto rows =
            offset_axis(r.cells.first_row, r.cells.last_row, offset_at(1), size_at(3), kMaxRows);
        const auto cols =
            offset_axis(r.cells.first_col, r.cells.last_col, offset_at(2), size_at(4), kMaxCols);
        if (!rows || !cols) continue;
        out.ranges.push_back(
            {r.sheet, CellRange{rows->first, cols->first, rows->second, cols->second}});
    }
    return out;
}

CellReach FormulaCells::indirect(std::span<const NodeId> args, std::uint32_t depth) {
    // Constant text in A1 style names what it names; anything else, any cell.
    if (args.empty() || args.size() > 2) return CellReach::anywhere();
    const ExprNode& text = tree_.node(args[0]);
    if (text.kind != ExprKind::Literal || !tree_.literal(text).is_text())
        return CellReach::anywhere();
    if (args.size() == 2) {
        const ExprNode& style = tree_.node(args[1]);
        if (style.kind != ExprKind::MissingArgument) {
            if (style.kind != ExprKind::Literal) return CellReach::anywhere();
            const Value& v = tree_.literal(style);
            const bool a1 = (v.is_bool() && v.as_bool()) || (v.is_number() && v.as_number() != 0);
            if (!a1) return CellReach::anywhere();
        }
    }
    const ReferenceParse parsed = parse_reference(trim_white_space(tree_.literal(text).as_text()));
    const auto* ref = std::get_if<Reference>(&parsed);
    if (!ref) return CellReach::anywhere();
    // Text is read where the formula is evaluated: a bare area may be on any sheet.
    ReachScope scope = scope_;
    scope.sheet.reset();
    scope.any_sheet = true;
    return workbook_.reference(*ref, scope, depth + 1).reads;
}

}  // namespace

WorkbookReach::WorkbookReach(const std::vector<std::string>& sheets, NamesSource names,
                             TableSource tables)
    : names_source_(std::move(names)), tables_(std::move(tables)) {
    for (std::size_t i = 0; i < sheets.size(); ++i)
        sheets_.emplace(fold_case(sheets[i]), i);
}

std::optional<std::size_t> WorkbookReach::sheet_at(std::string_view name) const {
    const auto it = sheets_.find(fold_case(name));
    return it == sheets_.end() ? std::nullopt : std::optional(it->second);
}

const WorkbookNames* WorkbookReach::names() {
    if (!names_) names_ = names_source_();
    return names_;
}

std::optional<std::uint32_t> WorkbookReach::book_scope(std::string_view name) {
    const WorkbookNames* names = this->names();
    return names ? names->sheet_scope(name) : std::nullopt;
}

const NameReach& WorkbookReach::definition(const package::WorkbookDefinedName& name,
                                           std::uint32_t depth) {
    static const NameReach kAnywhere{CellReach::anywhere(), CellReach::anywhere()};
    static const NameReach kNowhere{};
    const auto [it, fresh] = named_.try_emplace(&name);
    if (!fresh) return it->second ? *it->second : kAnywhere;
    // Another workbook's cells change with no edit of this one.
    if (name.external) return *(it->second = kNowhere);
    if (depth > kMaxReachDepth) return *(it->second = kAnywhere);
    ReachScope scope;
    scope.any_sheet = !name.scope;
    const WorkbookNames* names = this->names();
    if (name.scope && names && *name.scope < names->book().sheets.size()) {
        scope.book = name.scope;
        scope.sheet = sheet_at(names->book().sheets[*name.scope].name);
    }
    NameReach out{CellReach::anywhere(), CellReach::anywhere()};
    if (const auto tree = parse_formula(trim_white_space(name.value))) {
        FormulaCells formula(*this, *tree, scope);
        out.result = formula.result(depth + 1);
        out.reads = formula.reads(depth + 1);
        out.reads.add(out.result);
        out.reads.settle();
        out.result.settle();
    }
    // `it` stays valid: a map's entries do not move as others are added.
    return *(it->second = std::move(out));
}

NameReach WorkbookReach::named(const NameRef& ref, const ReachScope& scope, std::uint32_t depth) {
    std::vector<const package::WorkbookDefinedName*> found;
    if (const WorkbookNames* names = this->names()) {
        // Sheet1!Name is Sheet1's own name only, a bare name the scope's own before the
        // workbook's; in a workbook-level name, a bare name of no workbook-level definition is
        // each sheet's own, whichever sheet reads it.
        const package::WorkbookDefinedName* d = nullptr;
        if (ref.scope) {
            if (const auto own = book_scope(*ref.scope)) d = names->find(ref.name, own);
        } else {
            d = scope.book ? names->resolve(ref.name, *scope.book)
                           : names->find(ref.name, std::nullopt);
        }
        if (d) found.push_back(d);
        if (!d && !ref.scope && !scope.book) found = names->every(ref.name);
    }
    if (found.empty()) {
        if (const auto range = tables_(ref.name)) {
            CellReach cells;
            cells.ranges.push_back(*range);
            return {cells, cells};
        }
        return {CellReach::anywhere(), CellReach::anywhere()};
    }
    NameReach out;
    for (const package::WorkbookDefinedName* d : found) {
        const NameReach& cells = definition(*d, depth + 1);
        out.reads.add(cells.reads);
        out.result.add(cells.result);
    }
    return out;
}

NameReach WorkbookReach::reference(const Reference& ref, const ReachScope& scope,
                                   std::uint32_t depth) {
    CellReach cells;
    const auto on = [&](std::optional<std::size_t> sheet, const A1Area& area) {
        cells.ranges.push_back({sheet, area_range(area)});
    };
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
        if (scope.any_sheet)
            on(std::nullopt, local->area);
        else if (scope.sheet)
            on(scope.sheet, local->area);
    } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
        if (const auto at = sheet_at(other->sheet)) on(at, other->area);
    } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
        // The same cells on each sheet from the first to the last.
        on(std::nullopt, span->area);
    } else if (const auto* name = std::get_if<NameRef>(&ref)) {
        return named(*name, scope, depth);
    } else if (const auto* structured = std::get_if<StructuredRef>(&ref)) {
        // A column or row of a table lies inside its range; a table this workbook lacks,
        // or one the reference leaves to its cell, may be anywhere.
        const auto range = structured->table.empty() ? std::nullopt : tables_(structured->table);
        if (!range) return {CellReach::anywhere(), CellReach::anywhere()};
        cells.ranges.push_back(*range);
    }
    // A reference into another workbook reads nothing an edit of this one changes.
    return {cells, cells};
}

std::string cache_source_sheet(std::string_view written) {
    if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'')
        return package::unquote_sheet_name(written);
    return std::string(written);
}

const package::WorksheetSource* local_worksheet_source(const package::CacheSource& source) {
    if (source.type != "worksheet" || !source.worksheet || source.worksheet->external)
        return nullptr;
    return &*source.worksheet;
}

WorkbookReach::FoundSource WorkbookReach::find_source(const package::CacheSource& cache) {
    FoundSource out;
    const package::WorksheetSource* source = local_worksheet_source(cache);
    if (!source) return out;
    std::optional<std::string> sheet;
    if (source->sheet) sheet = cache_source_sheet(*source->sheet);
    if (source->ref) {
        const ReferenceParse parsed = parse_reference(*source->ref);
        const auto* ref = std::get_if<Reference>(&parsed);
        const auto* area = ref ? std::get_if<LocalAreaRef>(ref) : nullptr;
        const auto at = sheet ? sheet_at(*sheet) : std::nullopt;
        if (area && at) out.area = CellReach::Range{at, area_range(area->area)};
        return out;
    }
    if (!source->name || source->name->empty()) return out;
    const WorkbookNames* names = this->names();
    const auto* found = names ? names->resolve_for_sheet(*source->name, sheet) : nullptr;
    if (!found) {
        out.area = tables_(*source->name);
        return out;
    }
    // Another workbook's cells are none of this one's.
    if (found->external) return out;
    if (const auto tree = parse_formula(trim_white_space(found->value));
        tree && tree->node(tree->root()).kind == ExprKind::Ref) {
        const Reference& ref = tree->reference(tree->node(tree->root()));
        if (const auto* area = std::get_if<SheetAreaRef>(&ref)) {
            if (const auto at = sheet_at(area->sheet))
                out.area = CellReach::Range{at, area_range(area->area)};
            return out;
        }
        if (std::holds_alternative<LocalAreaRef>(ref)) return out;
        const auto* structured = std::get_if<StructuredRef>(&ref);
        if (structured && !structured->table.empty() && structured->columns.empty()) {
            if ((out.area = tables_(structured->table))) return out;
        }
    }
    out.computed = found;
    return out;
}

std::optional<CellReach::Range> WorkbookReach::source_area(const package::CacheSource& source) {
    return find_source(source).area;
}

CellReach WorkbookReach::source_cells(const package::CacheSource& source) {
    const FoundSource found = find_source(source);
    CellReach out;
    if (found.area) out.ranges.push_back(*found.area);
    if (found.computed) out = definition(*found.computed).reads;
    return out;
}

}  // namespace belvo::calc
