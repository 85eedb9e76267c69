// Pivot caches and pivot tables under a row or column edit (see pivots.hpp).
#include "edit/fixup/pivots.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "calc/expr.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/refs.hpp"
#include "calc/registry.hpp"
#include "edit/fixup/range_shift.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/lexical.hpp"
#include "package/scan/a1.hpp"
#include "package/structural/pivots.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::ByteEdit;
using package::PackageResult;

constexpr std::string_view kCut = "it would cut through its location or delete its whole source";

package::PackageError refuse(const FormulaPlace& place, std::string_view part) {
    return edit_refusal(place.edit, place.edited_sheet, cat("pivot part '", part, "'"), kCut);
}

std::optional<ByteEdit> refresh_edit(std::string_view cache) {
    const auto lt = package::find_start_tag(cache, 0, "pivotCacheDefinition");
    if (!lt) return std::nullopt;
    const std::size_t gt = package::tag_end(cache, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    if (const auto value = attribute_value(cache, *lt, "refreshOnLoad")) {
        if (cache.substr(value->begin, value->size()) == "1") return std::nullopt;
        return ByteEdit{value->begin, value->size(), "1"};
    }
    const std::size_t at = cache[gt - 1] == '/' ? gt - 1 : gt;
    return ByteEdit{at, 0, " refreshOnLoad=\"1\""};
}

}  // namespace

std::optional<std::string> mark_refresh_on_load(std::string_view cache) {
    auto edit = refresh_edit(cache);
    if (!edit) return std::nullopt;
    return apply_edits(cache, {std::move(*edit)});
}

namespace {

constexpr CellRange kWholeGrid{0, 0, kMaxRows - 1, kMaxCols - 1};

// The cells a pivot cache's records come from, as far as the text of its source tells: ranges
// on sheets of the store, ranges on whichever sheet reads them (an unqualified reference of a
// workbook-level name), or, where the text cannot bound them, every cell of the workbook.
struct SourceCells {
    struct Range {
        std::optional<std::size_t> sheet;  // a position in the store's sheets; none: any sheet
        CellRange cells;                   // ordered
    };
    bool everywhere = false;
    std::vector<Range> ranges;

    // Whether `reads` holds for one of the ranges, given with the position of its sheet: each
    // of `sheets` for a range on any sheet, and the whole grid of each when everywhere.
    bool any(std::size_t sheets,
             const std::function<bool(std::size_t sheet, const CellRange&)>& reads) const {
        const auto on_each = [&](const CellRange& cells) {
            for (std::size_t s = 0; s < sheets; ++s)
                if (reads(s, cells)) return true;
            return false;
        };
        if (everywhere) return on_each(kWholeGrid);
        for (const Range& r : ranges) {
            if (r.sheet ? reads(*r.sheet, r.cells) : on_each(r.cells)) return true;
        }
        return false;
    }
};

SourceCells everywhere() {
    SourceCells out;
    out.everywhere = true;
    return out;
}

void add(SourceCells& to, const SourceCells& more) {
    if (to.everywhere) return;
    if (more.everywhere) {
        to = everywhere();
        return;
    }
    to.ranges.insert(to.ranges.end(), more.ranges.begin(), more.ranges.end());
}

// Each range once: a name read by many others would carry its ranges into each many times.
void settle(SourceCells& cells) {
    const auto key = [](const SourceCells::Range& r) {
        return std::tuple(r.sheet, r.cells.first_row, r.cells.first_col, r.cells.last_row,
                          r.cells.last_col);
    };
    std::ranges::sort(cells.ranges, {}, key);
    const auto same = [&](const SourceCells::Range& a, const SourceCells::Range& b) {
        return key(a) == key(b);
    };
    const auto [first, last] = std::ranges::unique(cells.ranges, same);
    cells.ranges.erase(first, last);
}

CellRange range_of(const calc::A1Area& area) {
    const calc::AreaBox box = calc::area_box(area);
    return CellRange{box.top, box.left, box.top + box.height - 1, box.left + box.width - 1};
}

// The sheet a cache source's `sheet` names: written bare, or quoted as a formula quotes it.
std::string source_sheet_name(std::string_view written) {
    if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'')
        return package::unquote_sheet_name(written);
    return std::string(written);
}

// The worksheet source of a cache definition, when it is one of this workbook.
std::optional<package::WorksheetSource> local_source(std::string_view cache) {
    package::CacheSource source = package::read_cache_source(cache);
    if (source.type != "worksheet" || !source.worksheet || source.worksheet->external)
        return std::nullopt;
    return std::move(source.worksheet);
}

// The number a constant argument gives (a literal, signed or not); none for anything computed.
std::optional<double> constant_number(const calc::Expr& tree, calc::NodeId id) {
    const calc::ExprNode& n = tree.node(id);
    if (n.kind == calc::ExprKind::Literal) {
        const calc::Value& v = tree.literal(n);
        if (v.is_number() && std::isfinite(v.as_number())) return std::trunc(v.as_number());
        return std::nullopt;
    }
    if (n.kind == calc::ExprKind::Unary &&
        tree.unary_op(n) != calc::UnaryOp::ImplicitIntersection) {
        const auto value = constant_number(tree, tree.operand(n));
        if (!value) return std::nullopt;
        return tree.unary_op(n) == calc::UnaryOp::Minus ? -*value : *value;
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

// Which sheet an unqualified reference is on, and which sheet's names a name looks up first.
struct Scope {
    std::optional<std::size_t> sheet;  // a position in the store's sheets
    bool any_sheet = false;            // an unqualified reference may be on any sheet
    std::optional<std::uint32_t> book;  // the `localSheetId` of the names looked up first
};

// Reads the sources of the caches of one store: the workbook's names are looked up once, and
// each name's formula is bounded once, however many caches or names read it.
class SourceReader {
  public:
    explicit SourceReader(PartStore& store) : store_(store) {
        for (std::size_t i = 0; i < store.sheets().size(); ++i)
            sheets_.emplace(fold_case(store.sheets()[i].name), i);
    }

    PackageResult<SourceCells> cells_of(std::string_view cache);

    // What a name's formula reads and what its result may cover.
    struct NameCells {
        SourceCells reads;
        SourceCells result;
    };

    std::optional<std::size_t> sheet_at(std::string_view name) const {
        const auto it = sheets_.find(fold_case(name));
        return it == sheets_.end() ? std::nullopt : std::optional(it->second);
    }
    // The `localSheetId` of the workbook part's sheet named `name`.
    std::optional<std::uint32_t> book_scope(std::string_view name) const;
    const NameCells& name_cells(const package::WorkbookDefinedName& name, std::uint32_t depth);
    // A name as a formula names it, from `scope`: its definitions' cells, else a table's,
    // else any cell (a name LET binds, or one that names nothing).
    NameCells named(const calc::NameRef& ref, const Scope& scope, std::uint32_t depth);
    // The range of the table named `name` (its `name` or its `displayName`), if any.
    std::optional<SourceCells::Range> table(std::string_view name);
    // A reference, its result and what it reads being one.
    NameCells reference(const calc::Reference& ref, const Scope& scope, std::uint32_t depth);

  private:
    PartStore& store_;
    const WorkbookNames* names_ = nullptr;
    std::map<std::string, std::size_t, std::less<>> sheets_;  // folded name: position
    // Each name's cells once worked out; none while they are being worked out (a name that
    // reads itself may reach anything).
    std::map<const package::WorkbookDefinedName*, std::optional<NameCells>> named_;
    std::optional<std::map<std::string, SourceCells::Range, std::less<>>> tables_;  // folded
    std::optional<package::PackageError> failure_;
};

// Where one formula's references and its result may lie. The dependency graph bounds a
// formula too, but to one box on one sheet, through the arguments each function may choose;
// a cache's source keeps the ranges of every sheet apart, passes every argument of a function
// the engine knows through, and follows OFFSET's constant arguments.
class FormulaCells {
  public:
    FormulaCells(SourceReader& reader, const calc::Expr& tree, Scope scope)
        : reader_(reader), tree_(tree), scope_(std::move(scope)), memo_(tree.size()) {}

    // Every cell the formula reads or its result may cover.
    SourceCells reads(std::uint32_t depth);
    // Every cell its result may cover.
    SourceCells result(std::uint32_t depth) { return reach(tree_.root(), depth); }

  private:
    SourceCells reach(calc::NodeId id, std::uint32_t depth);
    SourceCells call(const calc::ExprNode& n, std::uint32_t depth);
    SourceCells offset(std::span<const calc::NodeId> args, std::uint32_t depth);
    SourceCells indirect(std::span<const calc::NodeId> args, std::uint32_t depth);

    SourceReader& reader_;
    const calc::Expr& tree_;
    Scope scope_;
    std::vector<std::optional<SourceCells>> memo_;
};

bool is_function(std::string_view name, std::string_view function) {
    return equals_ignoring_ascii_case(name, function);
}

// Whether a function of a formula is one whose result may lie apart from the formula's
// references: OFFSET, INDIRECT, a lambda's, or one of another program.
bool lands_apart(const calc::Expr& tree, const calc::ExprNode& n) {
    if (tree.is_invocation(n)) return true;
    const std::string_view fn = tree.call_name(n);
    return calc::computes_reference(fn) || is_function(fn, "LAMBDA") ||
           !calc::lookup_function(calc::function_registry(), fn);
}

SourceCells FormulaCells::reads(std::uint32_t depth) {
    SourceCells out;
    walk_preorder(tree_, [&](calc::NodeId id, const calc::ExprNode& n) {
        if (out.everywhere) return;
        switch (n.kind) {
            case calc::ExprKind::Ref:
                add(out, reader_.reference(tree_.reference(n), scope_, depth).reads);
                break;
            // What ':' spans between its sides, and where OFFSET and INDIRECT land, no
            // reference of the formula names.
            case calc::ExprKind::Range:
                add(out, reach(id, depth));
                break;
            case calc::ExprKind::Call:
                if (lands_apart(tree_, n)) add(out, reach(id, depth));
                break;
            default:
                break;
        }
    });
    return out;
}

SourceCells FormulaCells::reach(calc::NodeId id, std::uint32_t depth) {
    if (depth > calc::kMaxReachDepth) return everywhere();
    if (memo_[id]) return *memo_[id];
    const calc::ExprNode& n = tree_.node(id);
    const auto kids = tree_.children(n);
    SourceCells out;
    switch (n.kind) {
        case calc::ExprKind::Ref:
            out = reader_.reference(tree_.reference(n), scope_, depth).result;
            break;
        case calc::ExprKind::Range: {
            // One area from the top-left to the bottom-right of both sides, on their sheet.
            const SourceCells left = reach(kids[0], depth + 1);
            const SourceCells right = reach(kids[1], depth + 1);
            if (left.everywhere || right.everywhere) {
                out = everywhere();
                break;
            }
            if (left.ranges.empty() || right.ranges.empty()) break;
            add(out, left);
            add(out, right);
            CellRange box = out.ranges.front().cells;
            for (const SourceCells::Range& r : out.ranges) {
                box = CellRange{std::min(box.first_row, r.cells.first_row),
                                std::min(box.first_col, r.cells.first_col),
                                std::max(box.last_row, r.cells.last_row),
                                std::max(box.last_col, r.cells.last_col)};
            }
            for (SourceCells::Range& r : out.ranges)
                r.cells = box;
            settle(out);
            break;
        }
        case calc::ExprKind::Union:
            for (const calc::NodeId kid : kids)
                add(out, reach(kid, depth + 1));
            break;
        case calc::ExprKind::Unary:
            if (tree_.unary_op(n) == calc::UnaryOp::ImplicitIntersection)
                out = reach(kids[0], depth + 1);
            break;
        case calc::ExprKind::Call:
            out = call(n, depth);
            break;
        default:
            break;
    }
    memo_[id] = out;
    return out;
}

SourceCells FormulaCells::call(const calc::ExprNode& n, std::uint32_t depth) {
    const auto args = tree_.children(n);
    const std::string_view fn = tree_.is_invocation(n) ? std::string_view() : tree_.call_name(n);
    if (is_function(fn, "OFFSET")) return offset(args, depth);
    if (is_function(fn, "INDIRECT")) return indirect(args, depth);
    // A lambda's parameters, and a function of another program, may be any reference.
    if (lands_apart(tree_, n)) return everywhere();
    // Any other function gives, if a reference, part of one it was given (INDEX, IF, CHOOSE,
    // XLOOKUP, ...).
    SourceCells out;
    for (const calc::NodeId arg : args)
        add(out, reach(arg, depth + 1));
    return out;
}

SourceCells FormulaCells::offset(std::span<const calc::NodeId> args, std::uint32_t depth) {
    if (args.empty()) return {};
    SourceCells base = reach(args[0], depth + 1);
    if (base.everywhere) return base;
    const auto given = [&](std::size_t i) {
        return i < args.size() && tree_.node(args[i]).kind != calc::ExprKind::MissingArgument;
    };
    // An omitted offset is 0; an omitted size, the base's.
    const auto offset_at = [&](std::size_t i) {
        return given(i) ? constant_number(tree_, args[i]) : std::optional<double>(0);
    };
    const auto size_at = [&](std::size_t i) -> std::optional<std::optional<double>> {
        if (!given(i)) return std::nullopt;
        return std::optional<std::optional<double>>(std::in_place, constant_number(tree_, args[i]));
    };
    SourceCells out;
    for (const SourceCells::Range& r : base.ranges) {
        const auto rows = offset_axis(r.cells.first_row, r.cells.last_row, offset_at(1),
                                      size_at(3), kMaxRows);
        const auto cols = offset_axis(r.cells.first_col, r.cells.last_col, offset_at(2),
                                      size_at(4), kMaxCols);
        if (!rows || !cols) continue;
        out.ranges.push_back({r.sheet, CellRange{rows->first, cols->first, rows->second,
                                                 cols->second}});
    }
    return out;
}

SourceCells FormulaCells::indirect(std::span<const calc::NodeId> args, std::uint32_t depth) {
    // Constant text in A1 style names what it names; anything else, any cell.
    if (args.empty() || args.size() > 2) return everywhere();
    const calc::ExprNode& text = tree_.node(args[0]);
    if (text.kind != calc::ExprKind::Literal || !tree_.literal(text).is_text()) return everywhere();
    if (args.size() == 2) {
        const calc::ExprNode& style = tree_.node(args[1]);
        if (style.kind != calc::ExprKind::MissingArgument) {
            if (style.kind != calc::ExprKind::Literal) return everywhere();
            const calc::Value& v = tree_.literal(style);
            const bool a1 = (v.is_bool() && v.as_bool()) || (v.is_number() && v.as_number() != 0);
            if (!a1) return everywhere();
        }
    }
    const calc::ReferenceParse parsed =
        calc::parse_reference(trim_white_space(tree_.literal(text).as_text()));
    const auto* ref = std::get_if<calc::Reference>(&parsed);
    if (!ref) return everywhere();
    // Text is read where the formula is evaluated: a bare area may be on any sheet.
    Scope scope = scope_;
    scope.sheet.reset();
    scope.any_sheet = true;
    return reader_.reference(*ref, scope, depth + 1).reads;
}

std::optional<std::uint32_t> SourceReader::book_scope(std::string_view name) const {
    if (!names_) return std::nullopt;
    const auto& sheets = names_->book().sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (equals_ignoring_case(sheets[i].name, name)) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

const SourceReader::NameCells& SourceReader::name_cells(const package::WorkbookDefinedName& name,
                                                        std::uint32_t depth) {
    static const NameCells kAnywhere{everywhere(), everywhere()};
    static const NameCells kNowhere{};
    const auto [it, fresh] = named_.try_emplace(&name);
    if (!fresh) return it->second ? *it->second : kAnywhere;
    // Another workbook's cells change with no edit of this one.
    if (name.external) return *(it->second = kNowhere);
    if (depth > calc::kMaxReachDepth) return *(it->second = kAnywhere);
    Scope scope;
    scope.any_sheet = !name.scope;
    if (name.scope && names_ && *name.scope < names_->book().sheets.size()) {
        scope.book = name.scope;
        scope.sheet = sheet_at(names_->book().sheets[*name.scope].name);
    }
    NameCells out{everywhere(), everywhere()};
    if (const auto tree = calc::parse_formula(trim_white_space(name.value))) {
        FormulaCells formula(*this, *tree, scope);
        out.result = formula.result(depth + 1);
        out.reads = formula.reads(depth + 1);
        add(out.reads, out.result);
        settle(out.reads);
        settle(out.result);
    }
    // `it` stays valid: a map's entries do not move as others are added.
    return *(it->second = std::move(out));
}

SourceReader::NameCells SourceReader::named(const calc::NameRef& ref, const Scope& scope,
                                            std::uint32_t depth) {
    std::vector<const package::WorkbookDefinedName*> found;
    if (names_) {
        // Sheet1!Name is Sheet1's own name only, a bare name the scope's own before the
        // workbook's; in a workbook-level name, a bare name of no workbook-level definition is
        // each sheet's own, whichever sheet reads it.
        const package::WorkbookDefinedName* d = nullptr;
        if (ref.scope) {
            if (const auto own = book_scope(*ref.scope)) d = names_->find(ref.name, own);
        } else {
            d = scope.book ? names_->resolve(ref.name, *scope.book)
                           : names_->find(ref.name, std::nullopt);
        }
        if (d) found.push_back(d);
        if (!d && !ref.scope && !scope.book) found = names_->every(ref.name);
    }
    if (found.empty()) {
        if (const auto range = table(ref.name)) {
            SourceCells cells;
            cells.ranges.push_back(*range);
            return {cells, cells};
        }
        return {everywhere(), everywhere()};
    }
    NameCells out;
    for (const package::WorkbookDefinedName* d : found) {
        const NameCells& cells = name_cells(*d, depth + 1);
        add(out.reads, cells.reads);
        add(out.result, cells.result);
    }
    return out;
}

std::optional<SourceCells::Range> SourceReader::table(std::string_view name) {
    if (!tables_) {
        tables_.emplace();
        for (std::size_t i = 0; i < store_.sheets().size(); ++i) {
            auto tables = store_.tables(store_.sheets()[i].part);
            if (!tables) {
                failure_ = std::move(tables.error());
                return std::nullopt;
            }
            for (const SheetTable& t : **tables) {
                tables_->try_emplace(fold_case(t.def.name), SourceCells::Range{i, t.range});
                if (!t.def.display_name.empty())
                    tables_->try_emplace(fold_case(t.def.display_name),
                                         SourceCells::Range{i, t.range});
            }
        }
    }
    const auto it = tables_->find(fold_case(name));
    return it == tables_->end() ? std::nullopt : std::optional(it->second);
}

SourceReader::NameCells SourceReader::reference(const calc::Reference& ref, const Scope& scope,
                                                std::uint32_t depth) {
    SourceCells cells;
    const auto on = [&](std::optional<std::size_t> sheet, const calc::A1Area& area) {
        cells.ranges.push_back({sheet, range_of(area)});
    };
    if (const auto* local = std::get_if<calc::LocalAreaRef>(&ref)) {
        if (scope.any_sheet) on(std::nullopt, local->area);
        else if (scope.sheet) on(scope.sheet, local->area);
    } else if (const auto* other = std::get_if<calc::SheetAreaRef>(&ref)) {
        if (const auto at = sheet_at(other->sheet)) on(at, other->area);
    } else if (const auto* span = std::get_if<calc::SheetSpanRef>(&ref)) {
        // The same cells on each sheet from the first to the last.
        on(std::nullopt, span->area);
    } else if (const auto* name = std::get_if<calc::NameRef>(&ref)) {
        return named(*name, scope, depth);
    } else if (const auto* structured = std::get_if<calc::StructuredRef>(&ref)) {
        // A column or row of a table lies inside its range; a table this workbook lacks,
        // or one the reference leaves to its cell, may be anywhere.
        const auto range = structured->table.empty() ? std::nullopt : table(structured->table);
        if (!range) return {everywhere(), everywhere()};
        cells.ranges.push_back(*range);
    }
    // A reference into another workbook reads nothing an edit of this one changes.
    return {cells, cells};
}

PackageResult<SourceCells> SourceReader::cells_of(std::string_view cache) {
    const auto source = local_source(cache);
    if (!source) return SourceCells();
    const std::optional<std::string> sheet =
        source->sheet ? std::optional(source_sheet_name(*source->sheet)) : std::nullopt;
    if (source->ref) {
        if (!sheet) return SourceCells();
        const calc::ReferenceParse parsed = calc::parse_reference(*source->ref);
        const auto* ref = std::get_if<calc::Reference>(&parsed);
        if (!ref || !(std::holds_alternative<calc::LocalAreaRef>(*ref) ||
                      std::holds_alternative<calc::SheetAreaRef>(*ref)))
            return SourceCells();
        Scope scope;
        scope.sheet = sheet_at(*sheet);
        return reference(*ref, scope, 0).reads;
    }
    if (!source->name || source->name->empty()) return SourceCells();
    const std::string_view name = *source->name;
    if (!names_) {
        auto names = BELVO_TRY(store_.workbook_names());
        names_ = names;
    }
    SourceCells out;
    const package::WorkbookDefinedName* found = nullptr;
    if (names_) {
        // Scoped to the source's sheet first, then the workbook's own.
        const std::optional<std::uint32_t> scope = sheet ? book_scope(*sheet) : std::nullopt;
        found = scope ? names_->resolve(name, *scope) : names_->find(name, std::nullopt);
    }
    if (found) {
        out = name_cells(*found, 0).reads;
    } else if (const auto range = table(name)) {
        out.ranges.push_back(*range);
    }
    if (failure_) return std::unexpected(std::move(*failure_));
    return out;
}

}  // namespace

PackageResult<std::vector<std::string>> caches_reading(
    PartStore& store, const std::function<bool(std::size_t sheet, const CellRange&)>& reads) {
    auto caches = BELVO_TRY(store.pivot_caches());
    SourceReader reader(store);
    std::vector<std::string> out;
    for (std::string& name : caches) {
        auto bytes = BELVO_TRY(store.get(name));
        if (!bytes) continue;
        const SourceCells source = BELVO_TRY(reader.cells_of(*bytes));
        if (source.any(store.sheets().size(), reads))
            out.push_back(std::move(name));
        else
            store.forget(name);
    }
    return out;
}

PackageResult<void> mark_caches_reading(
    PartStore& store, const std::function<bool(std::string_view sheet, const CellRange&)>& reads) {
    const auto& sheets = store.sheets();
    const auto touched = BELVO_TRY(caches_reading(
        store, [&](std::size_t s, const CellRange& r) { return reads(sheets[s].name, r); }));
    for (const std::string& name : touched) {
        auto bytes = BELVO_TRY(store.get(name));
        if (!bytes) continue;
        if (auto marked = mark_refresh_on_load(*bytes)) store.put(name, std::move(*marked));
    }
    return {};
}

PackageResult<std::optional<std::string>> fix_up_pivot_cache(std::string_view cache,
                                                             std::string_view cache_part,
                                                             const FormulaPlace& place) {
    // A source in another workbook names its sheet too.
    const auto source = local_source(cache);
    if (!source || !source->sheet ||
        !equals_ignoring_case(source_sheet_name(*source->sheet), place.edited_sheet))
        return std::optional<std::string>();
    const auto ref = attribute_value(cache, source->at, "ref");
    if (!ref) return std::optional<std::string>();
    RefShift shifted =
        shift_ref_text(cache.substr(ref->begin, ref->size()), place.edit, DeletePolicy::Shrink);
    if (shifted.fate == RefShift::Fate::Unchanged) return std::optional<std::string>();
    if (shifted.fate == RefShift::Fate::Deleted) return std::unexpected(refuse(place, cache_part));
    std::vector<ByteEdit> edits{{ref->begin, ref->size(), std::move(shifted.text)}};
    if (auto refresh = refresh_edit(cache)) edits.push_back(std::move(*refresh));
    return apply_edits(cache, std::move(edits));
}

PackageResult<std::optional<std::string>> fix_up_pivot_location(std::string_view table,
                                                                std::string_view table_part,
                                                                const FormulaPlace& place) {
    const auto lt = package::find_start_tag(table, 0, "location");
    if (!lt) return std::optional<std::string>();
    const auto ref = attribute_value(table, *lt, "ref");
    if (!ref) return std::optional<std::string>();
    const auto range = package::parse_a1_reference(table.substr(ref->begin, ref->size()));
    if (!range) return std::optional<std::string>();
    const AxisEdit& e = place.edit;
    const std::uint64_t first = e.is_column ? range->first_col : range->first_row;
    const std::uint64_t last = e.is_column ? range->last_col : range->last_row;
    const bool cuts =
        e.delta > 0 ? first < e.first && e.first <= last
                    : e.first <= last &&
                          first < std::uint64_t{e.first} +
                                      (std::uint64_t{0} - static_cast<std::uint64_t>(e.delta));
    if (cuts) return std::unexpected(refuse(place, table_part));
    const RangeShift shifted = shift_range(*range, e);
    if (shifted.fate == RangeShift::Fate::Unchanged) return std::optional<std::string>();
    const auto size = [&](const CellRange& r) {
        return e.is_column ? r.last_col - r.first_col : r.last_row - r.first_row;
    };
    // Pushed (partly) past the grid: the pivot table would lose cells.
    if (shifted.fate == RangeShift::Fate::Deleted || size(shifted.range) != size(*range))
        return std::unexpected(refuse(place, table_part));
    return apply_edits(table, {{ref->begin, ref->size(), package::a1_range_text(shifted.range)}});
}

}  // namespace belvo::edit
