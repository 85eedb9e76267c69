// The scopes of LET and LAMBDA walked once, parents before children with an explicit stack;
// each bare name and named call is looked up from the scope it sits in, as lambda_lookup
// looks it up from its environment.
#include "calc/bindings.hpp"

#include <string_view>

#include "base/text.hpp"
#include "calc/registry.hpp"

namespace belvo::calc {

namespace {

// Yields a name only for a reference that is a name without a scope of its own; any other node
// gives nullopt and so can neither declare a binding nor read one. The result is a view, not a
// copy, so the name's text must outlive whatever keeps it.
std::optional<std::string_view> bare_name_of(const Expr& tree, NodeId id) {
    const ExprNode& n = tree.node(id);
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const auto* name = std::get_if<NameRef>(&tree.reference(n));
    if (name == nullptr || name->scope) return std::nullopt;
    return std::string_view(name->name);
}

// `is_invocation` is tested first, so `call_name` is asked only of a call that goes by name.
bool is_named(const Expr& tree, const ExprNode& n, std::string_view function) {
    return n.kind == ExprKind::Call && !tree.is_invocation(n) &&
           equals_ignoring_ascii_case(tree.call_name(n), function);
}

// A call the evaluator hands to the lambda family, which no binding can shadow.
bool is_family_call(const Expr& tree, const ExprNode& n) {
    const FunctionSpec* spec = lookup_function(function_registry(), tree.call_name(n));
    return spec != nullptr && spec->in_env != nullptr;
}

struct Named {
    std::string_view name;
    std::uint32_t binding;
};

// The names of one LET or LAMBDA, oldest first. A scope sees the first `visible` of a list;
// the rest are a LET's later pairs.
struct Scope {
    // Index into `scopes`; -1 is the outside of the formula and ends the chain.
    std::int64_t parent = -1;
    std::uint32_t list = 0;
    std::uint32_t visible = 0;
    bool lambda = false;
};

// State of one walk. Scopes name their list by index, not by pointer, because `lists` grows while
// nested LETs and LAMBDAs are still waiting on the stack.
struct Walk {
    const Expr& tree;
    std::vector<FormulaBindings::Binding>& bindings;
    std::vector<std::vector<Named>> lists;
    std::vector<Scope> scopes;
    std::vector<std::pair<NodeId, std::int64_t>> stack;

    std::int64_t add_scope(std::int64_t parent, std::uint32_t list, std::uint32_t visible,
                           bool lambda) {
        scopes.push_back({parent, list, visible, lambda});
        return static_cast<std::int64_t>(scopes.size()) - 1;
    }

    // The newest of `names` called `name`.
    static const Named* newest(std::span<const Named> names, std::string_view name) {
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (equals_ignoring_ascii_case(it->name, name)) return &*it;
        return nullptr;
    }

    // The bindings `name` may read from `scope`, and whether it may read what lies outside.
    bool look_up(std::string_view name, std::int64_t scope, std::vector<std::uint32_t>& found) {
        // Climbs from the innermost scope outwards. A visible binding ends the search; a later
        // pair met from inside a lambda is only a candidate, so the climb goes on. In LET(f,
        // LAMBDA(a, x+a), x, 2, f(0)) the bindings are f=0, x=1, a=2: x is no parameter, the LET
        // shows the lambda 0 names, x is found among its later pairs, and the result is {1} with
        // outside true.
        bool in_lambda = false;
        for (std::int64_t s = scope; s >= 0; s = scopes[s].parent) {
            const Scope& sc = scopes[s];
            const std::span<const Named> list = lists[sc.list];
            if (const Named* n = newest(list.first(sc.visible), name)) {
                found.push_back(n->binding);
                return false;
            }
            // Without a lambda in between, a value is read before later pairs exist: in LET(a, b,
            // b, 1, a) the first b lies outside.
            if (in_lambda)
                if (const Named* n = newest(list.subspan(sc.visible), name))
                    found.push_back(n->binding);
            // Set after the scope's own lookup, so the flag counts only for the scopes that
            // enclose the lambda.
            in_lambda = in_lambda || sc.lambda;
        }
        return true;
    }

    void declare(NodeId name_node, std::string_view name, std::optional<NodeId> value,
                 std::vector<Named>& list) {
        // The binding's number is its position in `bindings`, so it is taken before the push
        // below.
        list.push_back({name, static_cast<std::uint32_t>(bindings.size())});
        bindings.push_back({name_node, value});
    }

    // LET's pairs and body, each in the scope of the names bound before it.
    void let(std::span<const NodeId> args, std::int64_t scope) {
        // An argument count that cannot be pairs plus a body declares nothing; the arguments are
        // then walked as ordinary expressions in the surrounding scope.
        if (args.size() < 3 || args.size() % 2 == 0) return plain(args, scope);
        const auto list = static_cast<std::uint32_t>(lists.size());
        lists.emplace_back();
        std::vector<std::pair<NodeId, std::uint32_t>> values;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            // Counted before the pair's own name is declared, so a value never sees itself. In
            // LET(x, 1, x, x+1, x) the values get 0 and 1 visible names: x+1 reads the first x,
            // the body the second.
            values.emplace_back(args[i + 1], static_cast<std::uint32_t>(lists[list].size()));
            if (const auto name = bare_name_of(tree, args[i]))
                declare(args[i], *name, args[i + 1], lists[list]);
            else
                stack.emplace_back(args[i], scope);
        }
        const auto all = static_cast<std::uint32_t>(lists[list].size());
        // The stack is last in, first out: the body goes in before the values, and the values in
        // reverse, so they are walked in written order and the body after them.
        stack.emplace_back(args.back(), add_scope(scope, list, all, false));
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            stack.emplace_back(it->first, add_scope(scope, list, it->second, false));
    }

    // LAMBDA's body in the scope of its parameters.
    void lambda(std::span<const NodeId> args, std::int64_t scope) {
        if (args.empty()) return;
        const auto list = static_cast<std::uint32_t>(lists.size());
        lists.emplace_back();
        // With a body alone this range is empty; the body still gets a lambda scope, which matters
        // to the lookup of later pairs.
        for (const NodeId param : args.first(args.size() - 1)) {
            if (const auto name = bare_name_of(tree, param))
                declare(param, *name, std::nullopt, lists[list]);
            else
                stack.emplace_back(param, scope);
        }
        const auto count = static_cast<std::uint32_t>(lists[list].size());
        stack.emplace_back(args.back(), add_scope(scope, list, count, true));
    }

    void plain(std::span<const NodeId> kids, std::int64_t scope) {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.emplace_back(*it, scope);
    }
};

}  // namespace

FormulaBindings::FormulaBindings(const Expr& tree) {
    bool binds = false;
    // Stops at the first LET or LAMBDA. Without one the per-node tables stay empty, which is why
    // readers must ask `any()` before indexing them.
    for (NodeId id = 0; id < tree.size() && !binds; ++id) {
        const ExprNode& n = tree.node(id);
        binds = is_named(tree, n, "LET") || is_named(tree, n, "LAMBDA");
    }
    if (binds) walk(tree);
}

void FormulaBindings::walk(const Expr& tree) {
    // Sized by node id, so a node that is never marked below reads as lying outside.
    kind_.assign(tree.size(), kOutside);
    use_at_.assign(tree.size(), 0);
    Walk w{tree, bindings_, {}, {}, {}};
    w.stack.emplace_back(tree.root(), -1);
    std::vector<std::uint32_t> found;
    while (!w.stack.empty()) {
        // Copied out before the pop, since the pushes below reuse the stack's storage.
        const auto [id, scope] = w.stack.back();
        w.stack.pop_back();
        const ExprNode& n = tree.node(id);
        const auto kids = tree.children(n);
        std::optional<std::string_view> name;
        if (n.kind == ExprKind::Call && !tree.is_invocation(n)) {
            if (is_named(tree, n, "LET")) {
                w.let(kids, scope);
                continue;
            }
            if (is_named(tree, n, "LAMBDA")) {
                w.lambda(kids, scope);
                continue;
            }
            // A family function keeps `name` empty and is never looked up; any other called name
            // may be a bound one, as f in f(0).
            if (!is_family_call(tree, n)) name = tree.call_name(n);
        } else {
            name = bare_name_of(tree, id);
        }
        if (name && scope >= 0) {
            found.clear();
            const bool outside = w.look_up(*name, scope, found);
            if (!found.empty()) {
                kind_[id] = kBound;
                // Meaningful only beside kBound; for other nodes the 0 is just filler.
                use_at_[id] = static_cast<std::uint32_t>(uses_.size());
                uses_.push_back({static_cast<std::uint32_t>(targets_.size()),
                                 static_cast<std::uint32_t>(found.size()), outside});
                targets_.insert(targets_.end(), found.begin(), found.end());
            }
        }
        w.plain(kids, scope);
    }
    // Declared names are never walked: they read nothing.
    for (const Binding& b : bindings_)
        kind_[b.name] = kDeclares;
}

// A declaring or unbound node gets the default Use: no bindings, outside true. The span points
// into `targets_`, so it must not outlive this object.
FormulaBindings::Use FormulaBindings::use(NodeId id) const {
    if (!any() || kind_[id] != kBound) return {};
    const Entry& e = uses_[use_at_[id]];
    return {std::span<const std::uint32_t>(targets_).subspan(e.first, e.count), e.outside};
}

}  // namespace belvo::calc
