// Arena building. Node ids and list slots are 32-bit: a formula holds far fewer than 2^32
// nodes (its text would exceed any formula limit first), which `push` checks.
#include "calc/expr.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "base/internal_error.hpp"

namespace belvo::calc {

std::span<const NodeId> Expr::children(const ExprNode& n) const {
    switch (n.kind) {
        case ExprKind::Lazy:
        case ExprKind::Unary:
        case ExprKind::Percent:
        case ExprKind::Binary:
        case ExprKind::Range:
        case ExprKind::Union:
        case ExprKind::Call:
            return std::span<const NodeId>(lists_).subspan(n.b, n.c);
        default:
            return {};
    }
}

NodeId Expr::push(ExprNode n) {
    ensure(nodes_.size() < std::numeric_limits<NodeId>::max(), "formula tree too large");
    nodes_.push_back(n);
    return static_cast<NodeId>(nodes_.size() - 1);
}

std::uint32_t Expr::push_list(std::span<const NodeId> ids) {
    ensure(lists_.size() + ids.size() < std::numeric_limits<std::uint32_t>::max(),
           "formula tree too large");
    const auto first = static_cast<std::uint32_t>(lists_.size());
    lists_.insert(lists_.end(), ids.begin(), ids.end());
    return first;
}

NodeId Expr::add_literal(Value v, std::uint64_t start, std::uint64_t end) {
    literals_.push_back(std::move(v));
    return push(
        {ExprKind::Literal, 0, static_cast<std::uint32_t>(literals_.size() - 1), 0, 0, start, end});
}

NodeId Expr::add_missing(std::uint64_t at) {
    return push({ExprKind::MissingArgument, 0, 0, 0, 0, at, at});
}

NodeId Expr::add_reference(Reference r, std::uint64_t start, std::uint64_t end) {
    references_.push_back(std::move(r));
    return push(
        {ExprKind::Ref, 0, static_cast<std::uint32_t>(references_.size() - 1), 0, 0, start, end});
}

NodeId Expr::add_unary(UnaryOp op, NodeId operand, std::uint64_t start) {
    const NodeId kids[] = {operand};
    return push({ExprKind::Unary, static_cast<std::uint8_t>(op), 0, push_list(kids), 1, start,
                 nodes_[operand].end});
}

NodeId Expr::add_percent(NodeId operand, std::uint64_t end) {
    const NodeId kids[] = {operand};
    return push({ExprKind::Percent, 0, 0, push_list(kids), 1, nodes_[operand].start, end});
}

NodeId Expr::add_binary(BinaryOp op, NodeId left, NodeId right) {
    const NodeId kids[] = {left, right};
    ExprNode n{
        ExprKind::Binary, static_cast<std::uint8_t>(op), 0, push_list(kids), 2, nodes_[left].start,
        nodes_[right].end};
    return push(n);
}

NodeId Expr::add_range(NodeId left, NodeId right) {
    const NodeId kids[] = {left, right};
    return push({ExprKind::Range, 0, 0, push_list(kids), 2, nodes_[left].start, nodes_[right].end});
}

NodeId Expr::add_union(std::span<const NodeId> items, std::uint64_t start, std::uint64_t end) {
    const std::uint32_t first = push_list(items);
    return push(
        {ExprKind::Union, 0, 0, first, static_cast<std::uint32_t>(items.size()), start, end});
}

NodeId Expr::add_call(std::string name, std::span<const NodeId> args, std::uint64_t start,
                      std::uint64_t end) {
    names_.push_back(std::move(name));
    const std::uint32_t first = push_list(args);
    return push({ExprKind::Call, 0, static_cast<std::uint32_t>(names_.size() - 1), first,
                 static_cast<std::uint32_t>(args.size()), start, end});
}

NodeId Expr::add_invocation(std::span<const NodeId> callee_and_args, std::uint64_t start,
                            std::uint64_t end) {
    const NodeId id = add_call(std::string(), callee_and_args, start, end);
    nodes_[id].op = 1;
    return id;
}

void Expr::shift_spans(std::uint64_t offset) {
    for (ExprNode& n : nodes_) {
        n.start += offset;
        n.end += offset;
    }
}

namespace {

// Fixed-size fields in native byte order: the key is compared within one process only.
template <class T>
void put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

void put_text(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint64_t>(text.size()));
    out.append(text);
}

void put_cell(std::string& out, const A1Cell& cell, std::uint32_t row, std::uint32_t col) {
    put(out, static_cast<std::uint8_t>((cell.row_absolute ? 1 : 0) | (cell.col_absolute ? 2 : 0)));
    put(out, cell.row_absolute ? std::int64_t{cell.row} : std::int64_t{cell.row} - row);
    put(out, cell.col_absolute ? std::int64_t{cell.col} : std::int64_t{cell.col} - col);
}

void put_area(std::string& out, const A1Area& area, std::uint32_t row, std::uint32_t col) {
    put(out, static_cast<std::uint8_t>(area.index()));
    if (const auto* cell = std::get_if<A1Cell>(&area)) {
        put_cell(out, *cell, row, col);
    } else if (const auto* range = std::get_if<A1Range>(&area)) {
        put_cell(out, range->first, row, col);
        put_cell(out, range->last, row, col);
    } else if (const auto* rows = std::get_if<A1Rows>(&area)) {
        put(out, rows->first);
        put(out, rows->last);
    } else {
        const auto& cols = std::get<A1Columns>(area);
        put(out, cols.first);
        put(out, cols.last);
    }
}

// A scalar literal; false for an array, which only the caller's level may hold.
bool put_scalar(std::string& out, const Value& v) {
    put(out, static_cast<std::uint8_t>(v.tag()));
    switch (v.tag()) {
        case ValueTag::Number:
            put(out, std::bit_cast<std::uint64_t>(v.as_number()));
            return true;
        case ValueTag::Text:
            put_text(out, v.as_text());
            return true;
        case ValueTag::Bool:
            put(out, static_cast<std::uint8_t>(v.as_bool()));
            return true;
        case ValueTag::Error:
            put(out, static_cast<std::uint8_t>(v.as_error()));
            return true;
        case ValueTag::Empty:
            return true;
        case ValueTag::Array:
            break;
    }
    return false;
}

bool moves(const A1Area& area) {
    if (const auto* cell = std::get_if<A1Cell>(&area))
        return !cell->row_absolute || !cell->col_absolute;
    if (const auto* range = std::get_if<A1Range>(&area))
        return !range->first.row_absolute || !range->first.col_absolute ||
               !range->last.row_absolute || !range->last.col_absolute;
    return false;
}

const A1Area* area_of(const Reference& ref) {
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return &local->area;
    if (const auto* other = std::get_if<SheetAreaRef>(&ref)) return &other->area;
    if (const auto* span = std::get_if<SheetSpanRef>(&ref)) return &span->area;
    return nullptr;
}

std::uint32_t moved(std::uint32_t at, std::int64_t by) {
    const std::int64_t to = std::int64_t{at} + by;
    ensure(to >= 0 && to <= std::numeric_limits<std::uint32_t>::max(),
           "a shared formula tree moved off the grid");
    return static_cast<std::uint32_t>(to);
}

void move_cell(A1Cell& cell, std::int64_t rows, std::int64_t cols) {
    if (!cell.row_absolute) cell.row = moved(cell.row, rows);
    if (!cell.col_absolute) cell.col = moved(cell.col, cols);
}

void move_area(A1Area& area, std::int64_t rows, std::int64_t cols) {
    if (auto* cell = std::get_if<A1Cell>(&area)) {
        move_cell(*cell, rows, cols);
    } else if (auto* range = std::get_if<A1Range>(&area)) {
        move_cell(range->first, rows, cols);
        move_cell(range->last, rows, cols);
    }
}

}  // namespace

bool Expr::append_shape_key(std::uint32_t row, std::uint32_t col, std::string& out) const {
    put(out, root_);
    put(out, static_cast<std::uint64_t>(nodes_.size()));
    for (const ExprNode& n : nodes_) {
        put(out, static_cast<std::uint8_t>(n.kind));
        put(out, n.op);
        put(out, n.a);
        put(out, n.b);
        put(out, n.c);
    }
    put(out, static_cast<std::uint64_t>(lists_.size()));
    out.append(reinterpret_cast<const char*>(lists_.data()), lists_.size() * sizeof(NodeId));
    put(out, static_cast<std::uint64_t>(literals_.size()));
    for (const Value& v : literals_) {
        if (!v.is_array()) {
            if (!put_scalar(out, v)) return false;
            continue;
        }
        const ArrayValue& a = v.as_array();
        put(out, static_cast<std::uint8_t>(ValueTag::Array));
        put(out, a.rows);
        put(out, a.cols);
        put(out, static_cast<std::uint64_t>(a.values.size()));
        for (const Value& e : a.values)
            if (!put_scalar(out, e)) return false;
    }
    put(out, static_cast<std::uint64_t>(references_.size()));
    for (const Reference& ref : references_) {
        put(out, static_cast<std::uint8_t>(ref.index()));
        if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
            put_area(out, local->area, row, col);
        } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
            put_text(out, other->sheet);
            put_area(out, other->area, row, col);
        } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
            put_text(out, span->first);
            put_text(out, span->last);
            put_area(out, span->area, row, col);
        } else if (const auto* name = std::get_if<NameRef>(&ref)) {
            put_text(out, name->name);
            put(out, static_cast<std::uint8_t>(name->scope.has_value()));
            if (name->scope) put_text(out, *name->scope);
        } else if (const auto* table = std::get_if<StructuredRef>(&ref)) {
            put_text(out, table->table);
            put(out, static_cast<std::uint64_t>(table->items.size()));
            for (const StructuredItem item : table->items)
                put(out, static_cast<std::uint8_t>(item));
            put(out, static_cast<std::uint64_t>(table->columns.size()));
            for (const ColumnSpec& c : table->columns) {
                put_text(out, c.first);
                put(out, static_cast<std::uint8_t>(c.last.has_value()));
                if (c.last) put_text(out, *c.last);
            }
        } else {
            const auto& external = std::get<ExternalRef>(ref);
            put_text(out, external.workbook);
            put_text(out, external.target);
        }
    }
    put(out, static_cast<std::uint64_t>(names_.size()));
    for (const std::string& name : names_)
        put_text(out, name);
    return true;
}

bool Expr::has_moving_references() const {
    for (const Reference& ref : references_)
        if (const A1Area* area = area_of(ref); area && moves(*area)) return true;
    return false;
}

void Expr::move_references_from(const Expr& source, std::int64_t rows, std::int64_t cols) {
    for (std::size_t i = 0; i < references_.size(); ++i) {
        const A1Area* from = area_of(source.references_[i]);
        if (from == nullptr || !moves(*from)) continue;
        auto* to = const_cast<A1Area*>(area_of(references_[i]));
        *to = *from;
        move_area(*to, rows, cols);
    }
}

A1Area moved_area(const A1Area& area, std::int64_t rows, std::int64_t cols) {
    A1Area out = area;
    move_area(out, rows, cols);
    return out;
}

}  // namespace belvo::calc
