// The names of a formula read as the evaluator's environments read them, and the cells a
// table reference names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/bindings.hpp"
#include "calc/parser.hpp"
#include "calc/tables.hpp"

namespace belvo::calc {
namespace {

// What each name of a formula refers to, in the arena's order: "=" what lies outside (a
// defined name), "b<i>" the i-th binding of a LET, "p" a lambda's parameter, a trailing "?"
// a binding or what lies outside. Declarations, and calls of what lies outside, left out.
std::vector<std::string> uses(const std::string& text) {
    const auto tree = parse_formula(text);
    EXPECT_TRUE(tree) << text;
    const FormulaBindings b(*tree);
    std::vector<std::string> out;
    for (NodeId id = 0; id < tree->size(); ++id) {
        const ExprNode& n = tree->node(id);
        const FormulaBindings::Use use = b.use(id);
        const bool name =
            n.kind == ExprKind::Ref && std::holds_alternative<NameRef>(tree->reference(n));
        const bool bound_call = n.kind == ExprKind::Call && !use.bindings.empty();
        if ((!name && !bound_call) || b.declares(id)) continue;
        std::string what;
        for (const std::uint32_t i : use.bindings)
            what += b.bindings()[i].value ? "b" + std::to_string(i) : "p";
        if (use.outside) what += what.empty() ? "=" : "?";
        out.push_back(what);
    }
    return out;
}

using Uses = std::vector<std::string>;

TEST(FormulaBindings, NamesReadTheBindingInForceWhereTheyStand) {
    // A value sees the pairs before it, the body all of them; outside the LET, the name is
    // the workbook's.
    EXPECT_EQ(uses("=LET(x,1,y,x+1,x+y)+x"), (Uses{"b0", "b0", "b1", "="}));
    EXPECT_EQ(uses("=LET(x,x,x)"), (Uses{"=", "b0"}));
    EXPECT_EQ(uses("=LET(v,k,k,10,v)"), (Uses{"=", "b0"}));
    // The newest binding wins, in one LET and across nested ones, whatever the letter case.
    EXPECT_EQ(uses("=LET(x,1,x,2,x)"), (Uses{"b1"}));
    EXPECT_EQ(uses("=LET(x,1,LET(X,x,x))"), (Uses{"b0", "b1"}));
    // A LAMBDA's parameters shadow the names around it in its body only.
    EXPECT_EQ(uses("=LET(x,1,LAMBDA(x,x)(x))"), (Uses{"p", "b0"}));
    // A lambda may run once later pairs are bound: their names may be either.
    EXPECT_EQ(uses("=LET(f,LAMBDA(n,n*k),k,10,f(2))+k"), (Uses{"p", "b1?", "b0", "="}));
    // A call of a bound name applies the binding, shadowing the function; the lambda
    // family's names are never bound.
    EXPECT_EQ(uses("=LET(sum,LAMBDA(a,a*2),sum(3))+SUM(1)"), (Uses{"p", "b0"}));
    EXPECT_EQ(uses("=LET(map,1,MAP(A1:A2,LAMBDA(a,a)))"), (Uses{"p"}));
    // A name with a sheet is never bound; a LET of the wrong shape binds nothing.
    EXPECT_EQ(uses("=LET(x,1,Sheet1!x)"), (Uses{"="}));
    EXPECT_EQ(uses("=LET(x,1)+x"), (Uses{"=", "="}));
    EXPECT_FALSE(FormulaBindings(*parse_formula("=SUM(Rng)+x")).any());
}

package::TableDef table() {
    package::TableDef t;
    t.name = "Sales";
    t.ref = CellRange{4, 4, 0, 1};  // B1:E5, its corners written crossed
    t.totals_row_count = 1;
    for (const char* name : {"Region", "Amount", "Q[1]", "Tax"})
        t.columns.push_back({name, {}, {}, {}});
    return t;
}

StructuredRef ref(const std::string& text) {
    const auto tree = parse_formula(text);
    EXPECT_TRUE(tree) << text;
    return std::get<StructuredRef>(tree->reference(tree->node(tree->root())));
}

TEST(TableReferences, PartsAndColumnsNameTheirCells) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> row;
        Expected<CellRange, ErrorKind> cells;
    };
    // Header row 1, data rows 2 to 4, totals row 5, columns B to E (0-based 0..4, 1..4).
    const Case cases[] = {
        {"=Sales[Amount]", std::nullopt, CellRange{1, 2, 3, 2}},
        {"=sales[amount]", std::nullopt, CellRange{1, 2, 3, 2}},
        {"=Sales[]", std::nullopt, CellRange{1, 1, 3, 4}},
        {"=Sales[#All]", std::nullopt, CellRange{0, 1, 4, 4}},
        {"=Sales[[#Headers],[Tax]]", std::nullopt, CellRange{0, 4, 0, 4}},
        {"=Sales[[#Totals],[Tax]]", std::nullopt, CellRange{4, 4, 4, 4}},
        {"=Sales[[#Headers],[#Data],[Tax]]", std::nullopt, CellRange{0, 4, 3, 4}},
        {"=Sales[[#Data],[#Totals],[Tax]]", std::nullopt, CellRange{1, 4, 4, 4}},
        {"=Sales[[Tax]:[Amount]]", std::nullopt, CellRange{1, 2, 3, 4}},
        {"=Sales[Q'[1']]", std::nullopt, CellRange{1, 3, 3, 3}},
        // One's own row: inside the data rows, or every data row where no row is given.
        {"=Sales[@Amount]", 2u, CellRange{2, 2, 2, 2}},
        {"=Sales[[#This Row],[Amount]]", 3u, CellRange{3, 2, 3, 2}},
        {"=Sales[@Amount]", std::nullopt, CellRange{1, 2, 3, 2}},
        {"=Sales[@Amount]", 4u, std::unexpected(ErrorKind::Value)},
        {"=Sales[@Amount]", 0u, std::unexpected(ErrorKind::Value)},
        {"=Sales[Price]", std::nullopt, std::unexpected(ErrorKind::Ref)},
        {"=Sales[[#Headers],[#Totals]]", std::nullopt, std::unexpected(ErrorKind::Ref)},
    };
    const package::TableDef t = table();
    for (const Case& c : cases)
        EXPECT_EQ(structured_cells(t, ref(c.text), c.row), c.cells) << c.text;
    // A part the table has not.
    package::TableDef plain = t;
    plain.totals_row_count = 0;
    EXPECT_EQ(structured_cells(plain, ref("=Sales[#Totals]"), std::nullopt),
              std::unexpected(ErrorKind::Ref));
    EXPECT_EQ(structured_cells(plain, ref("=Sales[Tax]"), std::nullopt), (CellRange{1, 4, 4, 4}));
}

}  // namespace
}  // namespace belvo::calc
