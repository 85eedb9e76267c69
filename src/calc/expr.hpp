// The syntax tree of one formula, held in a flat arena: nodes in one vector, children by
// index, lists of children in one shared index vector, literals, references and call names
// in side vectors. Building, copying and dropping a tree never recurses, however deep the
// formula; walks use explicit stacks. Every node keeps the byte span it was parsed from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calc/refs.hpp"
#include "calc/value.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::calc {

enum class ExprKind : std::uint8_t {
    Literal,
    MissingArgument,
    Ref,
    Lazy,  // only in the evaluator's argument lists, never in a parsed tree
    Unary,
    Percent,
    Binary,
    Range,
    Union,
    Call,
};

enum class UnaryOp : std::uint8_t { Plus, Minus, ImplicitIntersection };

enum class BinaryOp : std::uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Concat,
    Equal,
    NotEqual,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
};

using StructuredItem = package::StructuredItem;
using ColumnSpec = package::ColumnSpec;  // a column, or a column range [A]:[B]

// The reference kinds, in their fixed order.
struct LocalAreaRef {
    A1Area area;
    bool operator==(const LocalAreaRef&) const = default;
};
struct SheetAreaRef {
    std::string sheet;  // quotes removed
    A1Area area;
    bool operator==(const SheetAreaRef&) const = default;
};
struct SheetSpanRef {
    std::string first;
    std::string last;
    A1Area area;
    bool operator==(const SheetSpanRef&) const = default;
};
struct NameRef {
    std::string name;  // as written
    std::optional<std::string> scope;
    bool operator==(const NameRef&) const = default;
};
struct StructuredRef {
    std::string table;
    std::vector<StructuredItem> items;
    std::vector<ColumnSpec> columns;
    bool operator==(const StructuredRef&) const = default;
};
struct ExternalRef {
    std::string workbook;  // between '[' and ']'
    std::string target;    // "Sheet1!A1", or the rest alone
    bool operator==(const ExternalRef&) const = default;
};
using Reference =
    std::variant<LocalAreaRef, SheetAreaRef, SheetSpanRef, NameRef, StructuredRef, ExternalRef>;

using NodeId = std::uint32_t;

// One node. Every node with children holds them as a run of list slots (b = first slot,
// c = count): one for Lazy, Unary and Percent, two (left, right) for Binary and Range, the
// items of a Union, the arguments of a Call. Field a: the literal index of a Literal, the
// reference index of a Ref, the name index of a Call. A Call with op 1 is an invocation,
// LAMBDA(x, x+1)(2): no name, the callee is its first child, the arguments follow.
struct ExprNode {
    ExprKind kind;
    std::uint8_t op = 0;  // UnaryOp or BinaryOp
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

class Expr {
  public:
    NodeId root() const { return root_; }
    std::size_t size() const { return nodes_.size(); }
    const ExprNode& node(NodeId id) const { return nodes_[id]; }

    const Value& literal(const ExprNode& n) const { return literals_[n.a]; }
    const Reference& reference(const ExprNode& n) const { return references_[n.a]; }
    std::string_view call_name(const ExprNode& n) const { return names_[n.a]; }
    UnaryOp unary_op(const ExprNode& n) const { return static_cast<UnaryOp>(n.op); }
    BinaryOp binary_op(const ExprNode& n) const { return static_cast<BinaryOp>(n.op); }
    // The children of any node, in order (empty for leaves).
    std::span<const NodeId> children(const ExprNode& n) const;
    NodeId operand(const ExprNode& n) const { return lists_[n.b]; }  // also a Binary's left
    NodeId right(const ExprNode& n) const { return lists_[n.b + 1]; }

    // Building, for the parser (and tests). Children must exist before their parent.
    NodeId add_literal(Value v, std::uint64_t start, std::uint64_t end);
    NodeId add_missing(std::uint64_t at);
    NodeId add_reference(Reference r, std::uint64_t start, std::uint64_t end);
    NodeId add_unary(UnaryOp op, NodeId operand, std::uint64_t start);
    NodeId add_percent(NodeId operand, std::uint64_t end);
    NodeId add_binary(BinaryOp op, NodeId left, NodeId right);
    NodeId add_range(NodeId left, NodeId right);
    NodeId add_union(std::span<const NodeId> items, std::uint64_t start, std::uint64_t end);
    NodeId add_call(std::string name, std::span<const NodeId> args, std::uint64_t start,
                    std::uint64_t end);
    NodeId add_invocation(std::span<const NodeId> callee_and_args, std::uint64_t start,
                          std::uint64_t end);
    bool is_invocation(const ExprNode& n) const { return n.kind == ExprKind::Call && n.op == 1; }
    void set_root(NodeId id) { root_ = id; }
    void shift_spans(std::uint64_t offset);

    // The tree as the key of its formula's shape, appended to `out`: everything but the byte
    // spans, with each reference part that moves with the formula (no '$') written as its
    // offset from (row, col). Formulas filled across cells ("=A1*2" in B1, "=A2*2" in B2)
    // get one key, and the tree of each is the other's moved by their distance. False when
    // the tree holds a literal the key cannot say (an array inside an array).
    [[nodiscard]] bool append_shape_key(std::uint32_t row, std::uint32_t col,
                                        std::string& out) const;
    // Whether some reference part moves with the formula.
    bool has_moving_references() const;
    // For a copy of `source`: its references become source's with every reference part
    // without '$' moved by (rows, cols), the tree of the same formula filled that far, which
    // spares copying the rest of the tree again for each formula of one shape. Whole rows and
    // columns carry no '$' flags and stay. The caller moves only by distances that keep every
    // reference on the grid (an internal failure else).
    void move_references_from(const Expr& source, std::int64_t rows, std::int64_t cols);

  private:
    NodeId push(ExprNode n);
    std::uint32_t push_list(std::span<const NodeId> ids);

    std::vector<ExprNode> nodes_;
    std::vector<NodeId> lists_;  // Union items and Call arguments, each a contiguous run
    std::vector<Value> literals_;
    std::vector<Reference> references_;
    std::vector<std::string> names_;
    NodeId root_ = 0;
};

// The area a reference part without '$' names once its formula is filled (rows, cols)
// further: whole rows and columns carry no '$' flags and stay. The caller moves only by
// distances that keep the area on the grid (an internal failure else).
A1Area moved_area(const A1Area& area, std::int64_t rows, std::int64_t cols);

// Visits every node reachable from the root, parents before children, children left to
// right, with an explicit stack.
template <class F>
void walk_preorder(const Expr& e, F&& visit) {
    if (e.size() == 0) return;
    std::vector<NodeId> stack{e.root()};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const ExprNode& n = e.node(id);
        visit(id, n);
        const auto kids = e.children(n);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
}

}  // namespace belvo::calc
