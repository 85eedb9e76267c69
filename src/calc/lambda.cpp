// Sessions, bindings, application, and the members of the lambda family that work on names
// rather than arrays: LAMBDA, LET and ISOMITTED.
#include "calc/lambda.hpp"

#include <variant>

#include "base/text.hpp"
#include "calc/parser.hpp"

namespace belvo::calc {

static_assert(kMaxParseDepth >= 2 * kMaxLambdaEvalDepth);

LambdaScope* LambdaSession::new_scope(const LambdaScope* parent) {
    if (live_scopes_ == scopes_.size()) scopes_.push_back(std::make_unique<LambdaScope>());
    LambdaScope* scope = scopes_[live_scopes_++].get();
    scope->parent = parent;
    return scope;
}

LambdaClosure* LambdaSession::new_closure() {
    if (live_closures_ == closures_.size()) closures_.push_back(std::make_unique<LambdaClosure>());
    return closures_[live_closures_++].get();
}

void LambdaSession::release(Mark m) {
    for (std::size_t i = m.scopes; i < live_scopes_; ++i)
        scopes_[i]->bindings.clear();
    for (std::size_t i = m.closures; i < live_closures_; ++i)
        closures_[i]->params.clear();
    live_scopes_ = m.scopes;
    live_closures_ = m.closures;
}

std::optional<std::string_view> bare_name(const Expr& tree, NodeId node) {
    const ExprNode& n = tree.node(node);
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const auto* name = std::get_if<NameRef>(&tree.reference(n));
    if (!name || name->scope) return std::nullopt;
    return std::string_view(name->name);
}

const LambdaBinding* lambda_lookup(const LambdaScope* scope, std::string_view name) {
    for (; scope; scope = scope->parent)
        for (auto it = scope->bindings.rbegin(); it != scope->bindings.rend(); ++it)
            if (equals_ignoring_ascii_case(it->name, name)) return &*it;
    return nullptr;
}

EvalResult lambda_to_eval_result(LambdaResult r) {
    if (r.lambda) return std::unexpected(ErrorKind::Calc);
    return std::move(r.value);
}

LambdaResult evaluate_lambda_arg(const Arg& arg, const EvalFrame& frame) {
    return evaluate_in_env(*arg.tree, arg.node, frame, arg.depth, arg.env);
}

LambdaResult apply_lambda(const LambdaClosure& closure, std::span<const Value> values,
                          const EvalFrame& frame, std::uint32_t depth, LambdaSession& session) {
    if (values.size() > closure.params.size()) return {std::unexpected(ErrorKind::Value)};
    if (session.budget.applications >= kMaxLambdaApplications)
        return {std::unexpected(ErrorKind::Num)};
    ++session.budget.applications;
    const LambdaSession::Mark mark = session.mark();
    LambdaScope* scope = session.new_scope(closure.scope);
    scope->bindings.reserve(closure.params.size());
    for (std::size_t i = 0; i < closure.params.size(); ++i) {
        LambdaBinding b;
        b.name = closure.params[i];
        if (i < values.size())
            b.value = values[i];
        else
            b.omitted = true;
        scope->bindings.push_back(std::move(b));
    }
    const PlaceScope places;
    LambdaResult r = evaluate_in_env(*closure.tree, closure.body, frame, depth + 1,
                                     LambdaEnv{scope, &session});
    r.place = {};  // an application's result is a value
    --session.budget.applications;
    if (!r.lambda) session.release(mark);
    return r;
}

namespace {

Expected<const LambdaClosure*, ErrorKind> build_lambda(std::span<const Arg> args, LambdaEnv env) {
    if (args.empty()) return std::unexpected(ErrorKind::Value);
    std::vector<std::string_view> params;
    params.reserve(args.size() - 1);
    for (const Arg& arg : args.first(args.size() - 1)) {
        const auto name = bare_name(*arg.tree, arg.node);
        if (!name) return std::unexpected(ErrorKind::Value);
        params.push_back(*name);
    }
    LambdaClosure* closure = env.session->new_closure();
    closure->params = std::move(params);
    closure->tree = args.back().tree;
    closure->body = args.back().node;
    closure->scope = env.scope;
    return closure;
}

}  // namespace

Expected<const LambdaClosure*, ErrorKind> resolve_lambda_argument(const Arg& arg, LambdaEnv env) {
    const ExprNode& n = arg.tree->node(arg.node);
    if (n.kind == ExprKind::Call && n.op == 0 &&
        equals_ignoring_ascii_case(arg.tree->call_name(n), "LAMBDA")) {
        const auto kids = arg.tree->children(n);
        std::vector<Arg> inner(kids.size());
        for (std::size_t i = 0; i < kids.size(); ++i) {
            inner[i].tree = arg.tree;
            inner[i].node = kids[i];
        }
        return build_lambda(inner, env);
    }
    if (const auto name = bare_name(*arg.tree, arg.node))
        if (const LambdaBinding* b = lambda_lookup(env.scope, *name); b && b->lambda)
            return b->lambda;
    return std::unexpected(ErrorKind::Value);
}

PlaceResult run_lambda_family(LambdaFamilyHandler f, const EvalFrame& frame,
                              std::span<const Arg> args) {
    LambdaSession session;
    const LambdaEnv env{session.new_scope(nullptr), &session};
    std::vector<Arg> inner(args.begin(), args.end());
    for (Arg& arg : inner) {
        if (arg.kind == Arg::Kind::Literal) return std::unexpected(ErrorKind::Value);
        arg.env = env;
        arg.depth = 1;
    }
    LambdaResult r = f(frame, inner, env, 0);
    const Place place = r.place;
    return {lambda_to_eval_result(std::move(r)), place};
}

LambdaResult lambda_(const EvalFrame&, std::span<const Arg> args, LambdaEnv env, std::uint32_t) {
    auto closure = build_lambda(args, env);
    if (!closure) return {std::unexpected(closure.error())};
    return {Value(), *closure};
}

LambdaResult let_(const EvalFrame& frame, std::span<const Arg> args, LambdaEnv env,
                  std::uint32_t) {
    if (args.size() < 3 || args.size() % 2 == 0) return {std::unexpected(ErrorKind::Value)};
    LambdaSession& session = *env.session;
    const LambdaSession::Mark mark = session.mark();
    LambdaScope* scope = session.new_scope(env.scope);
    const LambdaEnv inner{scope, &session};
    auto done = [&](EvalResult r) {
        session.release(mark);
        return LambdaResult{std::move(r)};
    };
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const auto name = bare_name(*args[i].tree, args[i].node);
        if (!name) return done(std::unexpected(ErrorKind::Value));
        LambdaResult r = evaluate_in_env(*args[i + 1].tree, args[i + 1].node, frame,
                                         args[i + 1].depth, inner);
        if (!r.lambda && !r.value) return done(std::move(r.value));
        LambdaBinding b;
        b.name = *name;
        b.lambda = r.lambda;
        if (!r.lambda) b.value = std::move(*r.value);
        scope->bindings.push_back(std::move(b));
    }
    const Arg& body = args.back();
    // The body's reference, when it gives one, is the LET's.
    LambdaResult r = evaluate_in_env(*body.tree, body.node, frame, body.depth, inner);
    const Place place = r.place;
    LambdaResult out = done(lambda_to_eval_result(std::move(r)));
    if (out.value) out.place = place;
    return out;
}

LambdaResult isomitted(const EvalFrame&, std::span<const Arg> args, LambdaEnv env,
                       std::uint32_t) {
    if (args.size() != 1) return {std::unexpected(ErrorKind::Value)};
    const auto name = bare_name(*args[0].tree, args[0].node);
    if (!name) return {Value::boolean(false)};
    const LambdaBinding* b = lambda_lookup(env.scope, *name);
    return {Value::boolean(b && b->omitted)};
}

LambdaResult invoke_in_env(const Expr& tree, NodeId call, const EvalFrame& frame,
                           std::uint32_t depth, LambdaEnv env) {
    const auto kids = tree.children(tree.node(call));
    LambdaResult callee = evaluate_in_env(tree, kids[0], frame, depth + 1, env);
    if (!callee.lambda) {
        if (!callee.value) return callee;
        return {std::unexpected(ErrorKind::Value)};
    }
    std::vector<Value> values;
    values.reserve(kids.size() - 1);
    for (const NodeId id : kids.subspan(1)) {
        LambdaResult r = evaluate_in_env(tree, id, frame, depth + 1, env);
        if (r.lambda) return {std::unexpected(ErrorKind::Calc)};
        if (!r.value) return r;
        values.push_back(std::move(*r.value));
    }
    return apply_lambda(*callee.lambda, values, frame, depth, *env.session);
}

}  // namespace belvo::calc
