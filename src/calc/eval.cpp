// The evaluator core. One loop pops tasks (a node, its depth and a stage) from a work stack
// and pushes results on a value stack; an operator node is visited again once its operands'
// results are on the value stack. The stacks of one native level are kept per thread and
// reused, so a steady stream of evaluations allocates nothing for them; a handler that
// evaluates a chosen branch, a lambda-family function and a lambda's body re-enter at the
// next level with stacks of their own, and the outer level's arguments stay valid because
// no other call of that level runs meanwhile. Inside an environment the value stack also
// carries lambda values, which every operator and registry call refuses with #CALC!, and
// once the call's work is spent every value made is #NUM!.
#include "calc/eval.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/lambda.hpp"
#include "calc/number_operators.hpp"
#include "calc/registry.hpp"

namespace belvo::calc {

namespace {

struct TextPiece {
    std::string_view text;
    std::size_t units = 0;
};

// An operand of '&' as text: a Text as it is, any other value converted into `converted`.
Expected<TextPiece, ErrorKind> concat_operand(const Value& v, std::string& converted) {
    if (v.is_text()) return TextPiece{v.as_text(), v.text_units()};
    converted = BELVO_TRY(value_to_text(v));
    return TextPiece{converted, utf16_length(converted)};
}

// Unary minus and postfix percent, element by element over an array.
template <double (*Op)(double)>
EvalResult on_numbers(const Value& v) {
    return map_elements(v, [](const Value& e) -> EvalResult {
        const auto x = BELVO_TRY(value_to_number(e));
        return Value::number(Op(x));
    });
}

[[gnu::noinline]] EvalResult apply_unary(UnaryOp op, const Value& v) {
    if (op == UnaryOp::ImplicitIntersection) {
        // An array (not a reference's) gives its top-left element.
        if (!v.is_array()) return v;
        if (v.as_array().values.empty()) return std::unexpected(ErrorKind::Value);
        return v.as_array().values.front();
    }
    // Plus is no conversion: text stays text, a blank stays blank, an array stays whole.
    if (op == UnaryOp::Plus) return v;
    return on_numbers<negated>(v);
}

[[gnu::noinline]] EvalResult apply_percent(const Value& v) {
    return on_numbers<percent>(v);
}

bool order_holds(BinaryOp op, Order o) {
    switch (op) {
        case BinaryOp::Equal:
            return o == Order::Equal;
        case BinaryOp::NotEqual:
            return o != Order::Equal;
        case BinaryOp::Greater:
            return o == Order::Greater;
        case BinaryOp::GreaterEqual:
            return o != Order::Less;
        case BinaryOp::Less:
            return o == Order::Less;
        default:
            return o != Order::Greater;
    }
}

// The trees of the places computed on this thread (see PlaceScope).
thread_local std::vector<std::unique_ptr<Expr>> t_places;

// Where a place lies: its sheet, the sheet name it was written with (empty: the formula's
// own sheet) and its box; none for a name, a table or an unknown sheet.
struct PlaceArea {
    std::uint32_t sheet = 0;
    std::string sheet_name;
    AreaBox box;
};

std::optional<PlaceArea> place_area(const EvalFrame& frame, Place place) {
    const ExprNode& n = place.tree->node(place.node);
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const Reference& ref = place.tree->reference(n);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref))
        return PlaceArea{frame.sheet, {}, area_box(local->area)};
    if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
        const auto sheet = frame.context.sheet_index(other->sheet);
        if (!sheet) return std::nullopt;
        return PlaceArea{*sheet, other->sheet, area_box(other->area)};
    }
    if (const auto* name = std::get_if<NameRef>(&ref)) {
        auto named = frame.context.name_place(frame.sheet, *name);
        if (!named) return std::nullopt;
        if (named->sheet == frame.sheet) named->sheet_name.clear();
        return PlaceArea{named->sheet, std::move(named->sheet_name), area_box(named->area)};
    }
    return std::nullopt;
}

Place place_on(std::string_view sheet_name, const AreaBox& box) {
    if (sheet_name.empty()) return new_place(LocalAreaRef{box_area(box)});
    return new_place(SheetAreaRef{std::string(sheet_name), box_area(box)});
}

// A reference argument as a function sees it: a defined name the context places becomes
// the area it names, so that INDEX, ROW, OFFSET and the rest see where it lies.
Place argument_reference(const EvalFrame& frame, const Expr& tree, NodeId id) {
    if (const auto* name = std::get_if<NameRef>(&tree.reference(tree.node(id))))
        if (auto named = frame.context.name_place(frame.sheet, *name)) {
            if (named->sheet == frame.sheet) return new_place(LocalAreaRef{named->area});
            return new_place(SheetAreaRef{std::move(named->sheet_name), named->area});
        }
    return {&tree, id};
}

LambdaResult with_place(const EvalFrame& frame, Place place) {
    PlaceResult r = place_result(frame, place);
    return {std::move(r.value), nullptr, r.place};
}

// '@' on a reference: the cell of several in the formula's row (a column of cells), its
// column (a row of cells), or both; #VALUE! where the reference has none.
LambdaResult intersect(const EvalFrame& frame, Place place) {
    const auto at = place_area(frame, place);
    if (!at) {
        // An area the context does not place (a table, another workbook): its value's
        // element at the formula's position.
        EvalResult v = frame.context.resolve_node(frame.sheet, *place.tree, place.node);
        if (!v || !v->is_array()) return {std::move(v)};
        return {array_element_at(v->as_array(), frame.row, frame.col)};
    }
    AreaBox box = at->box;
    if (box.height > 1) {
        if (frame.row < box.top || frame.row - box.top >= box.height)
            return {std::unexpected(ErrorKind::Value)};
        box.top = frame.row;
        box.height = 1;
    }
    if (box.width > 1) {
        if (frame.col < box.left || frame.col - box.left >= box.width)
            return {std::unexpected(ErrorKind::Value)};
        box.left = frame.col;
        box.width = 1;
    }
    if (box.top == at->box.top && box.left == at->box.left && at->box.height == 1 &&
        at->box.width == 1)
        return with_place(frame, place);
    return with_place(frame, place_on(at->sheet_name, box));
}

// ':' between two references: the smallest area holding both, on their one sheet.
LambdaResult join(const EvalFrame& frame, LambdaResult left, LambdaResult right) {
    if (left.lambda || right.lambda) return {std::unexpected(ErrorKind::Calc)};
    // A side's place counts, not its value (an area too large to read joins all the same).
    if (!left.place) return left.value ? LambdaResult{std::unexpected(ErrorKind::Value)} : left;
    if (!right.place) return right.value ? LambdaResult{std::unexpected(ErrorKind::Value)} : right;
    const auto a = place_area(frame, left.place);
    const auto b = place_area(frame, right.place);
    if (!a || !b || a->sheet != b->sheet) return {std::unexpected(ErrorKind::Ref)};
    const std::uint32_t top = std::min(a->box.top, b->box.top);
    const std::uint32_t left_col = std::min(a->box.left, b->box.left);
    const std::uint64_t bottom = std::max(std::uint64_t{a->box.top} + a->box.height,
                                          std::uint64_t{b->box.top} + b->box.height);
    const std::uint64_t right_col = std::max(std::uint64_t{a->box.left} + a->box.width,
                                             std::uint64_t{b->box.left} + b->box.width);
    const AreaBox box{top, left_col, static_cast<std::uint32_t>(bottom - top),
                      static_cast<std::uint32_t>(right_col - left_col)};
    return with_place(frame, place_on(a->sheet_name.empty() ? b->sheet_name : a->sheet_name, box));
}

struct Task {
    NodeId node;
    std::uint32_t depth;
    std::uint32_t stage;
    std::uint32_t mark;  // a call's first argument result on the value stack
    const FunctionSpec* spec;
    const LambdaClosure* closure = nullptr;  // the lambda a call applies
};

// Stage 1 of a registry call, stage 2 of a call of a lambda bound to its name.
constexpr std::uint32_t kApplyStage = 2;

struct Scratch {
    std::vector<Task> tasks;
    std::vector<LambdaResult> values;
    std::vector<Arg> args;
    std::vector<Value> applied;
};

thread_local std::vector<std::unique_ptr<Scratch>> t_scratch;
thread_local std::size_t t_level = 0;

// The stacks of this thread's current native level, emptied again when the level ends.
class ScratchLease {
  public:
    ScratchLease() {
        if (t_scratch.size() == t_level) t_scratch.push_back(std::make_unique<Scratch>());
        scratch_ = t_scratch[t_level++].get();
    }
    ~ScratchLease() {
        release(scratch_->tasks);
        release(scratch_->values);
        release(scratch_->args);
        release(scratch_->applied);
        --t_level;
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch& operator*() const { return *scratch_; }

  private:
    // Keeps the capacity of ordinary formulas; a huge one's stacks are not held for the
    // thread's lifetime.
    template <class T>
    static void release(std::vector<T>& v) {
        v.clear();
        if (v.capacity() > kRetainedEntries) std::vector<T>().swap(v);
    }
    static constexpr std::size_t kRetainedEntries = 4096;

    Scratch* scratch_;
};

// Native levels past this refuse a defined name's formula (#VALUE!): above every level an
// evaluation reaches on its own, its operators and lambdas at their limits.
constexpr std::size_t kMaxNamedLevel = kMaxEvalDepth + kMaxLambdaEvalDepth;

LambdaResult run(const Expr& tree, NodeId root, const EvalFrame& frame, std::uint32_t depth,
                 LambdaEnv env);

Place place_of(const EvalFrame& frame, const NamedPlace& at) {
    if (at.sheet == frame.sheet) return new_place(LocalAreaRef{at.area});
    return new_place(SheetAreaRef{at.sheet_name, at.area});
}

// A defined name's formula computed in the cell that reads it, its references without a
// sheet on the name's; a reference it gives keeps its place, made an area the cell reads (a
// name of a name gives the area the last one names). The formula nests from depth 0 wherever
// it is read (deep inside a lambda too); the native levels bound names that read each other
// round.
[[gnu::noinline]] LambdaResult named_formula(const NamedFormula& formula, const EvalFrame& frame) {
    if (t_level > kMaxNamedLevel) return {std::unexpected(ErrorKind::Value)};
    const EvalFrame at{frame.context, formula.sheet, frame.row, frame.col, frame.date1904};
    LambdaResult r = run(*formula.tree, formula.tree->root(), at, 0, LambdaEnv{});
    if (r.lambda) return {std::unexpected(ErrorKind::Calc)};
    if (!r.place) return r;
    const auto area = place_area(at, r.place);
    if (!area) {
        r.place = {};
    } else if (area->sheet == frame.sheet) {
        r.place = place_on({}, area->box);
    } else {
        r.place = place_on(area->sheet_name.empty() ? formula.sheet_name : area->sheet_name,
                           area->box);
    }
    return r;
}

// A Ref node's value with its place: a table reference and a defined name whose definition
// is a formula are computed where the formula reads them; any other reference is the
// context's to read.
LambdaResult read_reference_node(const Expr& tree, NodeId id, const EvalFrame& frame) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::Ref) {
        const Reference& ref = tree.reference(n);
        if (const auto* table = std::get_if<StructuredRef>(&ref)) {
            auto at = frame.context.table_place(frame.sheet, frame.row, frame.col, *table);
            if (!at) return {std::unexpected(at.error())};
            return with_place(frame, place_of(frame, *at));
        }
        if (const auto* name = std::get_if<NameRef>(&ref))
            if (const auto formula = frame.context.name_formula(frame.sheet, *name))
                return named_formula(*formula, frame);
    }
    return {frame.context.resolve_node(frame.sheet, tree, id), nullptr, Place{&tree, id}};
}

LambdaResult pop(std::vector<LambdaResult>& values) {
    LambdaResult r = std::move(values.back());
    values.pop_back();
    return r;
}

LambdaResult failure(ErrorKind kind) {
    return {std::unexpected(kind)};
}

// What a bound name evaluates to.
LambdaResult binding_result(const LambdaBinding& b) {
    if (b.omitted) return failure(ErrorKind::Value);
    if (b.lambda) return {Value(), b.lambda};
    if (b.reference) return {b.value, nullptr, new_place(*b.reference)};
    return {b.value};
}

// An argument handed to the handler as an unevaluated reference: a Ref node, unless it is
// a name the environment binds, or one the evaluation computes (a table reference, a defined
// name whose definition is a formula), which arrives as what it computes.
bool passes_as_ref(const Expr& tree, NodeId id, const EvalFrame& frame, LambdaEnv env) {
    const ExprNode& n = tree.node(id);
    if (n.kind != ExprKind::Ref) return false;
    const Reference& ref = tree.reference(n);
    if (std::holds_alternative<StructuredRef>(ref)) return false;
    const auto* name = std::get_if<NameRef>(&ref);
    if (name == nullptr) return true;
    if (env && !name->scope && lambda_lookup(env.scope, name->name)) return false;
    return !frame.context.name_formula(frame.sheet, *name);
}

bool arity_fits(const FunctionSpec& spec, std::uint64_t count) {
    return count >= spec.min && count <= spec.max;
}

// A reference written as one cell (local or on a named sheet): read as its value, it can
// only be one value.
bool names_one_cell(const Expr& tree, NodeId id) {
    const Reference& ref = tree.reference(tree.node(id));
    if (const auto* local = std::get_if<LocalAreaRef>(&ref))
        return std::holds_alternative<A1Cell>(local->area);
    if (const auto* other = std::get_if<SheetAreaRef>(&ref))
        return std::holds_alternative<A1Cell>(other->area);
    return false;
}

// A handler's result as the call gives it: a number that is not finite is #NUM!, inside an
// array as well (a copy is made only when one is there), and a text a formula made longer
// than a cell holds is #VALUE!. A cell's text, handed on by place or as a value, is read.
void take_result(EvalResult& r) {
    if (!r) return;
    if (r->is_text()) {
        if (r->is_made_text() && !text_fits_cell(r->text_units()))
            r = std::unexpected(ErrorKind::Value);
        return;
    }
    const auto bad = [](const Value& e) { return e.is_number() && !std::isfinite(e.as_number()); };
    if (bad(*r)) {
        r = std::unexpected(ErrorKind::Num);
        return;
    }
    if (!r->is_array()) return;
    const ArrayValue& a = r->as_array();
    if (std::ranges::none_of(a.values, bad)) return;
    std::vector<Value> out;
    out.reserve(a.values.size());
    for (const Value& e : a.values)
        out.push_back(bad(e) ? Value::error(ErrorKind::Num) : e);
    r = make_array_value(array_from_values(a.rows, a.cols, std::move(out)));
}

// The context of the calls of one lifted function: the references among its arguments are
// read once, not once per element.
class ReadOnce final : public EvalContext {
  public:
    explicit ReadOnce(const EvalContext& inner) : inner_(inner) {}
    void keep(const Arg& arg) { kept_.push_back({arg.tree, arg.node, std::nullopt}); }

    std::optional<Value> cell_value(std::uint32_t sheet, std::uint32_t row,
                                    std::uint32_t col) const override {
        return inner_.cell_value(sheet, row, col);
    }
    std::optional<std::uint32_t> sheet_index(std::string_view name) const override {
        return inner_.sheet_index(name);
    }
    EvalResult resolve_node(std::uint32_t sheet, const Expr& tree, NodeId node) const override {
        for (Kept& k : kept_)
            if (k.tree == &tree && k.node == node) {
                if (!k.result) k.result = inner_.resolve_node(sheet, tree, node);
                return *k.result;
            }
        return inner_.resolve_node(sheet, tree, node);
    }
    EvalResult area_value(std::uint32_t sheet, const A1Area& area) const override {
        return inner_.area_value(sheet, area);
    }
    EvalResult range_values(std::uint32_t sheet, std::uint32_t first_row, std::uint32_t last_row,
                            std::uint16_t first_col, std::uint16_t last_col) const override {
        return inner_.range_values(sheet, first_row, last_row, first_col, last_col);
    }
    std::optional<bool> is_formula(std::uint32_t sheet, std::uint32_t row,
                                   std::uint32_t col) const override {
        return inner_.is_formula(sheet, row, col);
    }
    std::optional<std::uint32_t> sheet_count() const override { return inner_.sheet_count(); }
    std::optional<NamedPlace> name_place(std::uint32_t sheet, const NameRef& name) const override {
        return inner_.name_place(sheet, name);
    }
    std::optional<NamedFormula> name_formula(std::uint32_t sheet,
                                             const NameRef& name) const override {
        return inner_.name_formula(sheet, name);
    }
    Expected<NamedPlace, ErrorKind> table_place(std::uint32_t sheet, std::uint32_t row,
                                                std::uint32_t col,
                                                const StructuredRef& ref) const override {
        return inner_.table_place(sheet, row, col, ref);
    }
    std::optional<Expected<double, ErrorKind>> reference_sum(std::uint32_t sheet, const Expr& tree,
                                                             NodeId node) const override {
        return inner_.reference_sum(sheet, tree, node);
    }
    std::shared_ptr<const ValueIndex> value_index(std::uint32_t sheet, const Expr& tree,
                                                  NodeId node, IndexedPart part) const override {
        return inner_.value_index(sheet, tree, node, part);
    }

  private:
    struct Kept {
        const Expr* tree;
        NodeId node;
        std::optional<EvalResult> result;
    };
    const EvalContext& inner_;
    mutable std::vector<Kept> kept_;
};

// One element of a lifted call's result, taken as a call's result is: an array result gives
// its first element, as a function returning an array gives in one cell. take_result's number
// rule is written out here: through take_result the compiler no longer knows a number's tag,
// and a cheap lifted function (MOD) runs 5% more instructions per element.
Value lifted_element(EvalResult r) {
    if (r && r->is_text()) take_result(r);
    if (!r) return Value::error(r.error());
    if (r->is_number() && !std::isfinite(r->as_number())) return Value::error(ErrorKind::Num);
    if (!r->is_array()) return std::move(*r);
    const ArrayValue& a = r->as_array();
    if (a.values.empty()) return Value::error(ErrorKind::Calc);
    const Value& first = a.values.front();
    if (first.is_array()) return Value::error(ErrorKind::Value);
    if (first.is_number() && !std::isfinite(first.as_number())) return Value::error(ErrorKind::Num);
    return first;
}

// The handler applied at every position of the broadcast shape of the arrays (of other than
// one element) given where one value is taken, the operators' way: a side of one row or
// column stretches, a position outside both gives #N/A without a call. Each call weighs
// against the made bound beside its position (count_lifted_calls).
// Kept out of finish_call so that nested calls' frames stay small.
[[gnu::noinline]] EvalResult lift_call(const FunctionSpec& spec, const EvalFrame& frame,
                                       std::span<const Arg> args) {
    std::vector<const Value*> operands;
    std::vector<std::size_t> lifted;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (spec.param_kind(i) == ParamKind::One && args[i].kind == Arg::Kind::Literal &&
            args[i].value.is_array()) {
            operands.push_back(&args[i].value);
            lifted.push_back(i);
        }
    ReadOnce context(frame.context);
    std::vector<Arg> call(args.begin(), args.end());
    for (Arg& a : call)
        if (a.kind == Arg::Kind::Ref) context.keep(a);
    const EvalFrame inner{context, frame.sheet, frame.row, frame.col, frame.date1904};
    // Positions where every lifted element is empty (the far end of a whole column) give one
    // answer, computed once unless the function draws random numbers.
    std::optional<Value> blank_answer;
    const bool same_blanks = !spec.is_volatile();
    std::uint64_t calls = 0;
    EvalResult result = broadcast(operands, [&](std::span<const Value* const> at) -> EvalResult {
        const bool blank =
            same_blanks && std::ranges::all_of(at, [](const Value* v) { return v->is_empty(); });
        if (blank && blank_answer) return *blank_answer;
        for (std::size_t k = 0; k < lifted.size(); ++k)
            call[lifted[k]].value = *at[k];
        ++calls;
        Value answer = lifted_element(spec.handler(inner, call));
        if (blank) blank_answer = answer;
        return answer;
    });
    count_lifted_calls(calls);
    return result;
}

// Inside an environment: the arrays handed over count against the session's reads now, the
// references when the function reads them (read_reference); a function counting its visits
// counts them itself.
void count_handed(const FunctionSpec& spec, std::span<const Arg> args) {
    for (const Arg& a : args) {
        if (spec.counts_visits()) {
            a.counted = true;
        } else if (a.kind == Arg::Kind::Literal && a.value.is_array()) {
            count_reads(a.value.as_array().values.size());
        }
    }
}

// The call's result once the evaluated arguments sit on the value stack from task.mark. Each
// argument is prepared by what its parameter takes; an array (or several cells) where one
// value is taken lifts the call over it.
[[gnu::noinline]] LambdaResult finish_call(const Expr& tree, const ExprNode& n, const Task& task,
                                           const EvalFrame& frame, LambdaEnv env, Scratch& s) {
    const FunctionSpec& spec = *task.spec;
    const std::size_t first_arg = s.args.size();
    std::size_t next_value = task.mark;
    bool lambda_argument = false;
    bool lifts = false;
    std::size_t index = 0;
    for (const NodeId id : tree.children(n)) {
        const ParamKind kind = spec.param_kind(index++);
        Arg arg;
        const bool ref = passes_as_ref(tree, id, frame, env);
        // A reference written as the argument, or one an argument gave (INDEX(...), A1:B2's
        // kin built with ':').
        LambdaResult* slot = ref || spec.chooses() ? nullptr : &s.values[next_value++];
        // The lambda family reads its names as written: LET and LAMBDA bind them.
        const Place written = spec.in_env ? Place{&tree, id} : Place{};
        const Place place = ref    ? (written ? written : argument_reference(frame, tree, id))
                            : slot ? slot->place
                                   : Place{};
        if (place || spec.chooses()) {
            arg.kind = Arg::Kind::Ref;
            arg.tree = place ? place.tree : &tree;
            arg.node = place ? place.node : id;
            arg.depth = task.depth + 1;
            arg.env = env;
            if (!place) {
                arg.kind = Arg::Kind::Lazy;
            } else if (kind == ParamKind::Whole) {
                arg.range = !spec.chooses();
            } else if (kind == ParamKind::One && !spec.chooses() &&
                       !names_one_cell(*place.tree, place.node)) {
                // Several cells (or a name) where one value is taken: read now, to lift over.
                EvalResult r =
                    with_cut_cells(*place.tree, place.node,
                                   slot ? std::move(slot->value)
                                        : frame.context.resolve_node(frame.sheet, tree, id));
                arg = Arg();
                arg.value = r ? std::move(*r) : Value::error(r.error());
                arg.referenced = true;
            }
        } else {
            lambda_argument = lambda_argument || slot->lambda;
            EvalResult& r = slot->value;
            arg.value = r ? std::move(*r) : Value::error(r.error());
        }
        if (kind == ParamKind::One && arg.kind == Arg::Kind::Literal && arg.value.is_array()) {
            const ArrayValue& a = arg.value.as_array();
            if (a.values.size() == 1) {
                Value only = a.values.front();
                arg.value = std::move(only);
            } else {
                lifts = true;
            }
        }
        s.args.push_back(std::move(arg));
    }
    s.values.resize(task.mark);
    const std::span<const Arg> args = std::span<const Arg>(s.args).subspan(first_arg);
    if (env) count_handed(spec, args);
    PlaceResult result;
    if (lambda_argument) {
        result.value = std::unexpected(ErrorKind::Calc);
    } else if (lifts) {
        result.value = lift_call(spec, frame, args);
    } else {
        result = spec.places ? spec.places(frame, args) : PlaceResult{spec.handler(frame, args)};
        take_result(result.value);
    }
    s.args.resize(first_arg);
    return {std::move(result.value), nullptr, result.place};
}

// A lambda-family call inside an environment: every argument unevaluated.
[[gnu::noinline]] LambdaResult call_family(const Expr& tree, const ExprNode& n, const Task& task,
                                           const EvalFrame& frame, LambdaEnv env, Scratch& s) {
    const std::size_t first_arg = s.args.size();
    for (const NodeId id : tree.children(n)) {
        Arg arg;
        arg.kind = tree.node(id).kind == ExprKind::Ref ? Arg::Kind::Ref : Arg::Kind::Lazy;
        arg.tree = &tree;
        arg.node = id;
        arg.depth = task.depth + 1;
        arg.env = env;
        s.args.push_back(std::move(arg));
    }
    LambdaResult r =
        task.spec->in_env(frame, std::span<const Arg>(s.args).subspan(first_arg), env, task.depth);
    s.args.resize(first_arg);
    return r;
}

// A call of a lambda bound to a name once its arguments sit on the value stack: the first
// failure among them is the call's, a lambda among them #CALC!.
[[gnu::noinline]] LambdaResult finish_application(const Task& task, const EvalFrame& frame,
                                                  LambdaEnv env, Scratch& s) {
    const std::size_t first_value = s.applied.size();
    LambdaResult result;
    bool ready = true;
    for (std::size_t i = task.mark; i < s.values.size(); ++i) {
        LambdaResult& slot = s.values[i];
        if (slot.lambda) {
            result = failure(ErrorKind::Calc);
            ready = false;
            break;
        }
        if (!slot.value) {
            result = std::move(slot);
            ready = false;
            break;
        }
        s.applied.push_back(std::move(*slot.value));
    }
    s.values.resize(task.mark);
    if (ready)
        result = apply_lambda(*task.closure, std::span<const Value>(s.applied).subspan(first_value),
                              frame, task.depth, *env.session);
    s.applied.resize(first_value);
    return result;
}

// An invocation reached outside any environment opens a session of its own.
[[gnu::noinline]] LambdaResult invoke(const Expr& tree, NodeId call, const EvalFrame& frame,
                                      std::uint32_t depth, LambdaEnv env) {
    if (env) return invoke_in_env(tree, call, frame, depth, env);
    LambdaSession session;
    return {lambda_to_eval_result(
        invoke_in_env(tree, call, frame, 0, LambdaEnv{session.new_scope(nullptr), &session}))};
}

// The machine of both evaluate_expr (no environment) and evaluate_in_env.
LambdaResult run(const Expr& tree, NodeId root, const EvalFrame& frame, std::uint32_t depth,
                 LambdaEnv env) {
    ScratchLease lease;
    Scratch& s = *lease;
    const std::uint32_t max_depth = env ? kMaxLambdaEvalDepth : kMaxEvalDepth;
    const ErrorKind too_deep = env ? ErrorKind::Num : ErrorKind::Value;
    // The task pushed last is held here, field by field, rather than on the stack, where it
    // would be read back at once: the stack's top, in effect. (Read back whole from memory
    // just written field by field, it would stall the load.)
    NodeId held_node = root;
    std::uint32_t held_depth = depth, held_stage = 0, held_mark = 0;
    const FunctionSpec* held_spec = nullptr;
    const LambdaClosure* held_closure = nullptr;
    bool holding = true;
    const auto push = [&](const Task& t) {
        if (holding)
            s.tasks.push_back(
                {held_node, held_depth, held_stage, held_mark, held_spec, held_closure});
        held_node = t.node;
        held_depth = t.depth;
        held_stage = t.stage;
        held_mark = t.mark;
        held_spec = t.spec;
        held_closure = t.closure;
        holding = true;
    };
    for (;;) {
        Task task;
        if (holding) {
            task.node = held_node;
            task.depth = held_depth;
            task.stage = held_stage;
            task.mark = held_mark;
            task.spec = held_spec;
            task.closure = held_closure;
            holding = false;
        } else if (!s.tasks.empty()) {
            task = s.tasks.back();
            s.tasks.pop_back();
        } else {
            break;
        }
        const ExprNode& n = tree.node(task.node);
        if (task.stage == 0) {
            if (task.depth > max_depth || (env && !env.session->budget.start_evaluation())) {
                s.values.push_back(failure(too_deep));
                continue;
            }
        }
        switch (n.kind) {
            case ExprKind::Literal:
                s.values.push_back({tree.literal(n)});
                break;
            case ExprKind::MissingArgument:
                s.values.push_back({Value()});
                break;
            case ExprKind::Ref:
            case ExprKind::Lazy:
                if (env)
                    if (const auto name = bare_name(tree, task.node))
                        if (const LambdaBinding* b = lambda_lookup(env.scope, *name)) {
                            s.values.push_back(binding_result(*b));
                            break;
                        }
                s.values.push_back(read_reference_node(tree, task.node, frame));
                break;
            case ExprKind::Range:
                if (task.stage == 0) {
                    push({task.node, task.depth, 1, 0, nullptr});
                    push({tree.right(n), task.depth + 1, 0, 0, nullptr});
                    push({tree.operand(n), task.depth, 0, 0, nullptr});
                    continue;
                } else {
                    LambdaResult right = pop(s.values);
                    LambdaResult left = pop(s.values);
                    s.values.push_back(join(frame, std::move(left), std::move(right)));
                }
                break;
            case ExprKind::Union:
                s.values.push_back(failure(ErrorKind::Ref));
                break;
            case ExprKind::Unary:
            case ExprKind::Percent:
                if (task.stage == 0) {
                    push({task.node, task.depth, 1, 0, nullptr});
                    push({tree.operand(n), task.depth + 1, 0, 0, nullptr});
                    continue;
                } else {
                    LambdaResult v = pop(s.values);
                    if (v.lambda) {
                        s.values.push_back(failure(ErrorKind::Calc));
                    } else if (!v.value) {
                        s.values.push_back(std::move(v));
                    } else if (n.kind == ExprKind::Unary) {
                        const UnaryOp op = tree.unary_op(n);
                        s.values.push_back(v.place && op == UnaryOp::ImplicitIntersection
                                               ? intersect(frame, v.place)
                                               : LambdaResult{apply_unary(op, *v.value)});
                    } else {
                        s.values.push_back({apply_percent(*v.value)});
                    }
                }
                break;
            case ExprKind::Binary:
                if (task.stage == 0) {
                    push({task.node, task.depth, 1, 0, nullptr});
                    push({tree.operand(n), task.depth, 0, 0, nullptr});
                    continue;
                } else if (task.stage == 1) {
                    LambdaResult& left = s.values.back();
                    if (left.lambda) left = failure(ErrorKind::Calc);
                    if (!left.value) break;  // the left failure is the result
                    push({task.node, task.depth, 2, 0, nullptr});
                    push({tree.right(n), task.depth + 1, 0, 0, nullptr});
                    continue;
                } else {
                    LambdaResult right = pop(s.values);
                    LambdaResult left = pop(s.values);
                    if (right.lambda) {
                        s.values.push_back(failure(ErrorKind::Calc));
                    } else if (!right.value) {
                        s.values.push_back(std::move(right));
                    } else {
                        s.values.push_back({apply_binary_op(
                            tree.binary_op(n), std::move(*left.value), std::move(*right.value))});
                    }
                }
                break;
            case ExprKind::Call: {
                if (task.stage == 1) {
                    s.values.push_back(finish_call(tree, n, task, frame, env, s));
                    break;
                }
                if (task.stage == kApplyStage) {
                    s.values.push_back(finish_application(task, frame, env, s));
                    break;
                }
                if (n.op != 0) {
                    s.values.push_back(invoke(tree, task.node, frame, task.depth, env));
                    break;
                }
                const auto kids = tree.children(n);
                const FunctionSpec* spec = lookup_function(function_registry(), tree.call_name(n));
                if (env && !(spec && spec->in_env)) {
                    if (const LambdaBinding* b = lambda_lookup(env.scope, tree.call_name(n))) {
                        if (!b->lambda) {
                            s.values.push_back(failure(ErrorKind::Value));
                            break;
                        }
                        Task apply{task.node, task.depth, kApplyStage,
                                   static_cast<std::uint32_t>(s.values.size()), nullptr};
                        apply.closure = b->lambda;
                        push(apply);
                        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                            push({*it, task.depth + 1, 0, 0, nullptr});
                        continue;
                    }
                }
                if (!spec) {
                    s.values.push_back(failure(ErrorKind::Name));
                    break;
                }
                if (!arity_fits(*spec, kids.size())) {
                    s.values.push_back(failure(ErrorKind::Value));
                    break;
                }
                if (env && spec->in_env) {
                    Task call = task;
                    call.spec = spec;
                    s.values.push_back(call_family(tree, n, call, frame, env, s));
                    break;
                }
                push({task.node, task.depth, 1, static_cast<std::uint32_t>(s.values.size()), spec});
                if (spec->chooses()) continue;
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    if (!passes_as_ref(tree, *it, frame, env))
                        push({*it, task.depth + 1, 0, 0, nullptr});
                continue;
            }
        }
        // The node's value is made. Once the call has run out of work whatever is made is
        // #NUM!, as a refused evaluation is, so that runaway work ends as #NUM! however far
        // the evaluations under way had got.
        if (env && env.session->budget.spent()) s.values.back() = failure(ErrorKind::Num);
    }
    return std::move(s.values.front());
}

// Binary operations nested at most this deep over literals and references: most formulas
// filled down a column are this small ("=A1*2+1").
constexpr std::uint32_t kSmallLevels = 4;

// Whether the tree at `id` is a leaf (a literal or a reference) or a binary operation on
// such trees, at most `Levels` deep.
template <std::uint32_t Levels>
bool small_shape(const Expr& tree, NodeId id) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::Literal || n.kind == ExprKind::Ref) return true;
    if constexpr (Levels == 0) {
        return false;
    } else {
        return n.kind == ExprKind::Binary && small_shape<Levels - 1>(tree, tree.operand(n)) &&
               small_shape<Levels - 1>(tree, tree.right(n));
    }
}

// A small tree's value, as `run` gives it: the left operand's failure is the result, then
// the right's.
template <std::uint32_t Levels>
EvalResult small_value(const Expr& tree, NodeId id, const EvalFrame& frame) {
    const ExprNode& n = tree.node(id);
    if (n.kind == ExprKind::Literal) return EvalResult(tree.literal(n));
    if constexpr (Levels > 0) {
        if (n.kind == ExprKind::Binary) {
            EvalResult l = small_value<Levels - 1>(tree, tree.operand(n), frame);
            if (!l) return l;
            EvalResult r = small_value<Levels - 1>(tree, tree.right(n), frame);
            if (!r) return r;
            return apply_binary_op(tree.binary_op(n), std::move(*l), std::move(*r));
        }
    }
    const Reference& ref = tree.reference(n);
    if (std::holds_alternative<LocalAreaRef>(ref) || std::holds_alternative<SheetAreaRef>(ref))
        return frame.context.resolve_node(frame.sheet, tree, id);
    return read_reference_node(tree, id, frame).value;
}

// A small tree evaluated as `run` evaluates it outside an environment, without its stacks;
// none for any other tree, and for one that could reach the depth limit (an operation's
// right operand sits one level deeper than the operation).
std::optional<EvalResult> small_tree(const Expr& tree, NodeId root, const EvalFrame& frame,
                                     std::uint32_t depth) {
    const ExprKind kind = tree.node(root).kind;
    const bool leaf = kind == ExprKind::Literal || kind == ExprKind::Ref;
    if (depth + (leaf ? 0 : kSmallLevels) > kMaxEvalDepth) return std::nullopt;
    if (!small_shape<kSmallLevels>(tree, root)) return std::nullopt;
    return small_value<kSmallLevels>(tree, root, frame);
}

// A reference argument's value as the function reads it. Inside an environment its cells
// count against the session's reads, once for the call.
EvalResult read_reference(const Arg& arg, const EvalFrame& frame) {
    EvalResult r = frame.context.resolve_node(frame.sheet, *arg.tree, arg.node);
    if (arg.env && !arg.counted && r && r->is_array()) {
        arg.counted = true;
        count_reads(r->as_array().values.size());
    }
    return r;
}

}  // namespace

LambdaResult evaluate_in_env(const Expr& tree, NodeId node, const EvalFrame& frame,
                             std::uint32_t depth, LambdaEnv env) {
    PlaceScope scope;
    LambdaResult r = run(tree, node, frame, depth, env);
    scope.keep(r.place);
    return r;
}

EvalResult evaluate_expr(const Expr& tree, NodeId root, const EvalFrame& frame,
                         std::uint32_t depth) {
    const PlaceScope scope;
    if (auto small = small_tree(tree, root, frame, depth)) return std::move(*small);
    return lambda_to_eval_result(run(tree, root, frame, depth, LambdaEnv{}));
}

PlaceScope::PlaceScope() : mark_(t_places.size()) {}

PlaceScope::~PlaceScope() {
    t_places.resize(mark_ + (kept_ ? 1 : 0));
}

void PlaceScope::keep(Place place) {
    if (!place || kept_) return;
    // The place kept is the last one made, as a rule.
    for (std::size_t i = t_places.size(); i > mark_; --i)
        if (t_places[i - 1].get() == place.tree) {
            std::swap(t_places[i - 1], t_places[mark_]);
            kept_ = true;
            return;
        }
}

Place argument_place(const Arg& arg) {
    if (arg.kind != Arg::Kind::Ref) return {};
    return {arg.tree, arg.node};
}

Place new_place(Reference reference) {
    auto tree = std::make_unique<Expr>();
    tree->set_root(tree->add_reference(std::move(reference), 0, 0));
    const Place place{tree.get(), tree->root()};
    t_places.push_back(std::move(tree));
    return place;
}

PlaceResult place_result(const EvalFrame& frame, Place place) {
    return {frame.context.resolve_node(frame.sheet, *place.tree, place.node), place};
}

PlaceResult evaluate_chosen_place(const Arg& arg, const EvalFrame& frame) {
    if (arg.kind == Arg::Kind::Ref) return place_result(frame, argument_place(arg));
    if (arg.kind == Arg::Kind::Literal || arg.tree->node(arg.node).kind == ExprKind::Literal)
        return {evaluate_chosen_argument(arg, frame)};
    PlaceScope scope;
    LambdaResult r = run(*arg.tree, arg.node, frame, arg.depth, arg.env);
    if (r.lambda) return {Value::error(ErrorKind::Calc)};
    if (!r.value) return {Value::error(r.value.error())};
    scope.keep(r.place);
    return {std::move(r.value), r.place};
}

EvalResult evaluate_argument(const Arg& arg, const EvalFrame& frame) {
    switch (arg.kind) {
        case Arg::Kind::Literal:
            return arg.value;
        case Arg::Kind::Ref: {
            EvalResult r = read_reference(arg, frame);
            // A reference is a reference whatever its size: one cell is a 1 x 1 range.
            if (!arg.range || !r || r->is_array()) return r;
            std::vector<Value> one;
            one.push_back(std::move(*r));
            return make_array_value(array_from_values(1, 1, std::move(one)));
        }
        case Arg::Kind::Lazy:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

EvalResult evaluate_scalar_argument(const Arg& arg, const EvalFrame& frame) {
    if (arg.kind != Arg::Kind::Ref || !arg.range) return evaluate_argument(arg, frame);
    EvalResult r = read_reference(arg, frame);
    if (r && r->is_array() && r->as_array().values.size() == 1) {
        Value only = r->as_array().values.front();
        return only;
    }
    return r;
}

EvalResult evaluate_chosen_argument(const Arg& arg, const EvalFrame& frame) {
    if (arg.kind != Arg::Kind::Lazy) return evaluate_argument(arg, frame);
    // A literal branch needs no evaluation level of its own.
    const ExprNode& n = arg.tree->node(arg.node);
    const bool literal = n.kind == ExprKind::Literal && arg.depth <= kMaxEvalDepth;
    EvalResult r = literal   ? EvalResult(arg.tree->literal(n))
                   : arg.env ? lambda_to_eval_result(evaluate_lambda_arg(arg, frame))
                             : evaluate_expr(*arg.tree, arg.node, frame, arg.depth);
    if (!r) return Value::error(r.error());
    return r;
}

EvalResult apply_binary_op(BinaryOp op, Value left, Value right) {
    if (left.is_error()) return std::unexpected(left.as_error());
    if (right.is_error()) return std::unexpected(right.as_error());
    if (!left.is_array() && !right.is_array()) return apply_scalar_op(op, left, right);

    const Value* operands[] = {&left, &right};
    return broadcast(operands, [op](std::span<const Value* const> at) {
        return apply_scalar_op(op, *at[0], *at[1]);
    });
}

EvalResult apply_scalar_op(BinaryOp op, const Value& left, const Value& right) {
    switch (op) {
        case BinaryOp::Add:
        case BinaryOp::Subtract:
        case BinaryOp::Multiply:
        case BinaryOp::Divide:
        case BinaryOp::Power: {
            const auto x = BELVO_TRY(value_to_number(left));
            const auto y = BELVO_TRY(value_to_number(right));
            return evaluated(arithmetic(op, x, y));
        }
        case BinaryOp::Concat: {
            // A text operand is joined as it is: its units are kept with it, so a text grown
            // by appends is never counted again.
            std::string x, y;
            const auto a = BELVO_TRY(concat_operand(left, x));
            const auto b = BELVO_TRY(concat_operand(right, y));
            if (!text_fits_cell(a.units + b.units)) return std::unexpected(ErrorKind::Value);
            return Value::joined_text(a.text, b.text, a.units + b.units);
        }
        default: {
            const auto o = BELVO_TRY(compare_values(left, right));
            return Value::boolean(order_holds(op, o));
        }
    }
}

}  // namespace belvo::calc
