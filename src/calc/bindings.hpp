// What the names of one formula refer to, read as the evaluator reads them: a name LET or
// LAMBDA binds is that binding wherever it is in force, and shadows a defined name, a table or
// a function of the same spelling; elsewhere the name is whatever lies outside the formula.
// The walks that bound a formula without evaluating it (the dependency graph, the written
// form, the reach of a defined name) ask here, so that each reads a name as the evaluator
// will.
//
// Scopes follow the evaluator's environments: a LET value sees the names of the pairs before
// it, the body all of them, a LAMBDA body its parameters; the newest binding of a name wins.
// A lambda captures its LET's scope and may run once later pairs are bound, so inside a
// lambda body a name a later pair of an enclosing LET binds may be either that binding or
// what lies outside: both are reported.
//
// Most formulas bind nothing; they are told so by one pass over the arena, without a walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "calc/expr.hpp"

namespace belvo::calc {

class FormulaBindings {
  public:
    // One name a LET pair or a LAMBDA parameter binds.
    struct Binding {
        NodeId name = 0;               // the Ref node that declares it
        std::optional<NodeId> value;   // a LET pair's value; none for a lambda's parameter
    };
    // What a bare name (a Ref node) or a named call refers to: the bindings it may read, and
    // whether it may instead read what lies outside the formula.
    struct Use {
        std::span<const std::uint32_t> bindings;  // positions in bindings()
        bool outside = true;
    };

    explicit FormulaBindings(const Expr& tree);

    // Whether the formula binds any name at all.
    bool any() const { return !bindings_.empty(); }
    const std::vector<Binding>& bindings() const { return bindings_; }
    // The node declares a name (a LET name or a LAMBDA parameter): it reads nothing.
    bool declares(NodeId id) const { return any() && kind_[id] == kDeclares; }
    // What node `id` (a Ref of a bare name, or a Call that is no lambda-family function)
    // refers to; a node of any other kind reads what lies outside.
    Use use(NodeId id) const;
    // Whether the node is bound and nothing else: outside the formula it reads nothing.
    bool only_bound(NodeId id) const { return !use(id).outside; }

  private:
    static constexpr std::uint8_t kOutside = 0;
    static constexpr std::uint8_t kDeclares = 1;
    static constexpr std::uint8_t kBound = 2;

    void walk(const Expr& tree);

    std::vector<Binding> bindings_;
    std::vector<std::uint8_t> kind_;     // by node, once any() holds
    std::vector<std::uint32_t> use_at_;  // by node: its entry in uses_, for kBound
    struct Entry {
        std::uint32_t first;  // in targets_
        std::uint32_t count;
        bool outside;
    };
    std::vector<Entry> uses_;
    std::vector<std::uint32_t> targets_;
};

}  // namespace belvo::calc
