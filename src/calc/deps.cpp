// Reference texts of a tree. The walk is the arena's explicit-stack preorder, so a deep
// formula costs no native stack here either.
#include "calc/deps.hpp"

#include <algorithm>

#include "base/grid.hpp"
#include "base/strcat.hpp"

namespace belvo::calc {

namespace {

// Turns the references of a parsed formula into text, in tree order with repeats or sorted without
// them. formula_dependencies parses, then collect_static_refs walks the tree and passes Ref nodes
// to RefText, which leaves the area part to format_ref_for_python. Stored rows and columns count
// from zero, so one is added before printing: row 0, column 0 gives A1.
std::string cell_text(const A1Cell& c) {
    return cat(column_letters(c.col + 1),
               static_cast<std::uint64_t>(c.row) + 1);
}

struct RefText {
    std::string operator()(const LocalAreaRef& r) const { return format_ref_for_python(r.area); }
    std::string operator()(const SheetAreaRef& r) const {
        return cat(r.sheet, '!', format_ref_for_python(r.area));
    }
    std::string operator()(const SheetSpanRef& r) const {
        return cat(r.first, ':', r.last, '!', format_ref_for_python(r.area));
    }
    std::string operator()(const NameRef& r) const {
        return r.scope ? cat(*r.scope, '!', r.name) : r.name;
    }
    // Only the table's name is printed, so references to different parts of one table become a
    // single dependency.
    std::string operator()(const StructuredRef& r) const { return cat('#', r.table); }
    std::string operator()(const ExternalRef& r) const {
        return cat('[', r.workbook, ']', r.target);
    }
};

}  // namespace

std::string format_ref_for_python(const A1Area& area) {
    if (const auto* c = std::get_if<A1Cell>(&area)) return cell_text(*c);
    if (const auto* r = std::get_if<A1Range>(&area)) {
        std::string first = cell_text(r->first);
        std::string last = cell_text(r->last);
        return first == last ? first : cat(first, ':', last);
    }
    // Widened to 64 bits before the addition, so the largest row index cannot wrap to 0.
    if (const auto* rows = std::get_if<A1Rows>(&area))
        return cat(static_cast<std::uint64_t>(rows->first) + 1, ':',
                   static_cast<std::uint64_t>(rows->last) + 1);
    const auto& cols = std::get<A1Columns>(area);
    return cat(column_letters(cols.first + 1u), ':', column_letters(cols.last + 1u));
}

std::vector<std::string> collect_static_refs(const Expr& tree) {
    std::vector<std::string> out;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (n.kind == ExprKind::Ref) out.push_back(std::visit(RefText{}, tree.reference(n)));
    });
    return out;
}

Expected<std::vector<std::string>, ParseError> formula_dependencies(std::string_view formula) {
    // A parse error returns from here, before any reference is collected.
    auto tree = BELVO_TRY(parse_formula(formula));
    std::vector<std::string> refs = collect_static_refs(tree);
    // std::unique drops only neighbouring equals, so the sort must come first: B1, A1, B1 becomes
    // A1, B1, B1, then A1, B1.
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return refs;
}

}  // namespace belvo::calc
