// Recalculation over the writer's model: reads of the store at true positions, precedents
// through whole columns and other sheets, and ordering of long chains without native stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <string>

#include "calc/eval.hpp"
#include "calc/graph/dependency_graph.hpp"
#include "calc/parser.hpp"
#include "calc/query/provenance.hpp"
#include "calc/recalc/recalculate.hpp"
#include "calc/store/sheet_store.hpp"

namespace belvo::calc {
namespace {

using write::SheetCell;

// Cells given as (1-based row, 1-based col, input), rows created as met.
write::SheetSpec sheet(
    const std::string& name,
    std::vector<std::tuple<std::uint32_t, std::uint32_t, write::CellInput>> cells) {
    write::SheetSpec s = write::new_sheet_spec(name);
    for (auto& [r, c, input] : cells) {
        if (s.rows.empty() || s.rows.back().row != r) {
            write::RowSpec row;
            row.row = r;
            s.rows.push_back(std::move(row));
        }
        SheetCell cell;
        cell.value = std::move(input);
        cell.col = c;
        s.rows.back().cells.push_back(std::move(cell));
    }
    return s;
}

write::CellInput formula(std::string text) {
    return write::cell::BoxedFormula(write::cell::Formula{std::move(text), {}, {}});
}
write::CellInput number(double v) {
    return write::cell::Number{v};
}

write::WorkbookSpec book(std::vector<write::SheetSpec> sheets) {
    write::WorkbookSpec spec;
    spec.sheets = std::move(sheets);
    return spec;
}

const write::FormulaCache& cached(const write::WorkbookSpec& spec, std::uint32_t s,
                                  std::uint32_t row, std::uint32_t col) {
    for (const auto& r : spec.sheets[s].rows)
        if (r.row == row)
            for (const auto& c : r.cells)
                if (c.col == col) return write::formula_if(&c.value)->cached;
    throw std::runtime_error("no formula at the position asked");
}

// The keys of the formulas the formula at `key` reads, in the graph's order.
std::vector<CellKey> precedent_keys(const DependencyGraph& g, CellKey key) {
    std::vector<CellKey> out;
    for (const FormulaId p : g.precedents(*g.id_of(key)))
        out.push_back(g.nodes[p].key);
    return out;
}

TEST(CalcSheetStore, RangesReadAtTheirTruePositions) {
    const auto spec = book({sheet("S", {{2, 2, number(1)}, {3, 3, number(2)}})});
    const SheetStore store(spec);
    // A1:C3 starts before the used area: B2 stays at (1, 1) of the result.
    const auto range = store.area_value(0, A1Range{{{0, 0}}, {{2, 2}}});
    ASSERT_TRUE(range);
    const ArrayValue& a = range->as_array();
    ASSERT_EQ(a.rows, 3u);
    ASSERT_EQ(a.cols, 3u);
    EXPECT_EQ(a.values[4].as_number(), 1.0);
    EXPECT_EQ(a.values[8].as_number(), 2.0);
    EXPECT_TRUE(a.values[0].is_empty());
    // Whole columns start at row 1 and stop at the last used row.
    const auto column = store.area_value(0, A1Columns{1, 1});
    ASSERT_TRUE(column);
    EXPECT_EQ(column->as_array().rows, 3u);
    EXPECT_EQ(column->as_array().values[1].as_number(), 1.0);
    // Whole rows past the used area still read their own first row.
    const auto rows = store.area_value(0, A1Rows{9, 12});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->as_array().rows, 4u);
    EXPECT_EQ(rows->as_array().cols, 3u);
    EXPECT_FALSE(store.area_value(0, A1Range{{{0, 0}}, {{2000, 1999}}}));
    EXPECT_FALSE(store.area_value(7, A1Range{{{0, 0}}, {{1, 1}}}));
}

TEST(CalcSheetStore, SheetNamesAndDefinedNames) {
    auto spec = book({sheet("Data", {}), sheet("Other", {})});
    spec.defined_names.push_back({"Local", "=$B$2:$C$3", std::nullopt, 1});
    spec.defined_names.push_back({"Wide", "Other!$A$1", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Calc", "=OFFSET(A1,1,1)", std::nullopt, std::nullopt});
    const SheetStore store(spec);
    EXPECT_EQ(store.sheet_index("'data'"), 0u);
    EXPECT_EQ(store.sheet_index("OTHER"), 1u);
    EXPECT_FALSE(store.sheet_index("Third"));
    const auto local = store.resolve_name("local", 1, std::nullopt);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->sheet, 1u);
    EXPECT_TRUE(std::holds_alternative<A1Range>(local->area));
    EXPECT_FALSE(store.resolve_name("Local", 0, std::nullopt));  // local to the other sheet
    EXPECT_TRUE(store.resolve_name("Local", 0, "Other"));
    const auto wide = store.resolve_name("WIDE", 0, std::nullopt);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->sheet, 1u);
    EXPECT_FALSE(store.resolve_name("Calc", 0, std::nullopt));
}

TEST(CalcDependencyGraph, PrecedentsAndOpaqueFormulas) {
    const auto spec = book({
        sheet("S1", {{1, 1, formula("=1")},
                     {1, 3, formula("=A1+B1")},
                     {5, 1, formula("=2")},
                     {10, 1, formula("=SUM(A:A)")},
                     {11, 1, formula("=INDEX(A1:A5,2)")},
                     {12, 1, formula("=Nowhere!B2")},
                     {13, 1, formula("=SUM(S1:S2!A1)")},
                     {14, 1, formula("=LET(x,A5,x+1)")},
                     {15, 1, formula("=1+")}}),
        sheet("S2", {{1, 1, formula("=S1!C1")}}),
    });
    const SheetStore store(spec);
    const DependencyGraph g = build_dependency_graph(spec, store);
    auto keys_of = [&](std::uint32_t s, std::uint32_t r, std::uint16_t c) {
        return precedent_keys(g, {s, r, c});
    };
    auto opaque = [&](std::uint32_t s, std::uint32_t r) {
        return g.nodes[*g.id_of({s, r, 0})].opaque;
    };
    EXPECT_EQ(keys_of(0, 0, 2), (std::vector<CellKey>{{0, 0, 0}}));
    // The whole column holds the reading formula itself.
    EXPECT_EQ(keys_of(0, 9, 0), (std::vector<CellKey>{{0, 0, 0},
                                                      {0, 4, 0},
                                                      {0, 9, 0},
                                                      {0, 10, 0},
                                                      {0, 11, 0},
                                                      {0, 12, 0},
                                                      {0, 13, 0},
                                                      {0, 14, 0}}));
    EXPECT_FALSE(opaque(0, 10));  // INDEX reads inside the area it is given
    EXPECT_EQ(keys_of(0, 10, 0).size(), 2u);
    EXPECT_TRUE(opaque(0, 11));
    // A span of sheets is followed, but no read gives it as one value.
    EXPECT_EQ(keys_of(0, 12, 0), (std::vector<CellKey>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_TRUE(opaque(0, 12));
    EXPECT_FALSE(opaque(0, 13));  // LET's own names are no defined names
    EXPECT_EQ(keys_of(0, 13, 0), (std::vector<CellKey>{{0, 4, 0}}));
    EXPECT_TRUE(opaque(0, 14));
    EXPECT_EQ(keys_of(1, 0, 0), (std::vector<CellKey>{{0, 0, 2}}));
}

// What a call makes of its formula is its row's to say: opaque, drawing random numbers, or
// neither. A name no row defines is another program's function unless the formula binds it.
TEST(CalcDependencyGraph, CallsAskTheirRows) {
    struct Case {
        const char* text;
        bool opaque;
        bool random;
    };
    const Case cases[] = {
        {"=SUM(A1:A3)", false, false},
        {"=OFFSET(A1,1,1)", true, false},
        {"=indirect(\"A1\")", true, false},
        {"=ADDRESS(1,1)", true, false},
        {"=RANK(A1,A1:A3)", true, false},
        {"=RANK.EQ(A1,A1:A3)", false, false},
        {"=MAP(A1:A3,LAMBDA(x,x+1))", true, false},
        {"=RAND()", false, true},
        {"=1+RandBetween(1,6)", false, true},
        {"=SUM(RANDARRAY(2))", false, true},
        {"=TO_DATE(A1)", true, false},
        {"=LET(TO_DATE,LAMBDA(x,x+1),TO_DATE(A1))", false, false},
        // A lambda sees the names its LET binds after it, a name and a lambda alike.
        {"=LET(f,LAMBDA(n,n*k),k,10,f(2))", false, false},
        {"=LET(g,LAMBDA(n,h(n)),h,LAMBDA(m,m+1),g(2))", false, false},
        {"=LET(k,1,k)+k", true, false},
    };
    std::vector<std::tuple<std::uint32_t, std::uint32_t, write::CellInput>> cells;
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        cells.emplace_back(i + 1, 2, formula(cases[i].text));
    const auto spec = book({sheet("S", std::move(cells))});
    const SheetStore store(spec);
    const DependencyGraph g = build_dependency_graph(spec, store);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const FormulaNode& node = g.nodes[*g.id_of({0, i, 1})];
        EXPECT_EQ(node.opaque, cases[i].opaque) << cases[i].text;
        EXPECT_EQ(g.shapes[node.shape].draws_random, cases[i].random) << cases[i].text;
    }
}

// Where each sheet's formulas lie in one column, the cells are searched in row order alone:
// spans down the column, across it, beside it and over whole columns and other sheets.
TEST(CalcDependencyGraph, PrecedentsOfFormulasInOneColumn) {
    const auto spec = book({
        sheet("S1", {{1, 2, formula("=SUM(B2:B4)")},
                     {2, 2, formula("=B5+1")},
                     {3, 2, formula("=SUM(A1:C1)")},
                     {4, 2, formula("=SUM(A:A)+SUM(C2:D9)")},
                     {5, 2, formula("=1")},
                     {6, 2, formula("=SUM(3:5)")}}),
        sheet("S2", {{1, 4, formula("=SUM(S1!B:B)")}, {3, 4, formula("=S1!B6+D1")}}),
    });
    const SheetStore store(spec);
    const DependencyGraph g = build_dependency_graph(spec, store);
    auto keys_of = [&](std::uint32_t s, std::uint32_t r, std::uint16_t c) {
        return precedent_keys(g, {s, r, c});
    };
    using Keys = std::vector<CellKey>;
    EXPECT_EQ(keys_of(0, 0, 1), (Keys{{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}));
    EXPECT_EQ(keys_of(0, 1, 1), (Keys{{0, 4, 1}}));
    EXPECT_EQ(keys_of(0, 2, 1), (Keys{{0, 0, 1}}));
    EXPECT_EQ(keys_of(0, 3, 1), (Keys{}));
    EXPECT_EQ(keys_of(0, 5, 1), (Keys{{0, 2, 1}, {0, 3, 1}, {0, 4, 1}}));
    EXPECT_EQ(keys_of(1, 0, 3),
              (Keys{{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}));
    EXPECT_EQ(keys_of(1, 2, 3), (Keys{{0, 5, 1}, {1, 0, 3}}));

    // A sheet in several columns before one in a single column: the column order still
    // holds every sheet's cells in order.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, write::CellInput>> column;
    for (std::uint32_t r = 1; r <= 12; ++r)
        column.emplace_back(r, 1, formula("=S1!C1+" + std::to_string(r)));
    const auto mixed = book({
        sheet("S1", {{1, 3, formula("=SUM(B1:B3)")}, {2, 2, formula("=1")}}),
        sheet("S2", std::move(column)),
        sheet("S3", {{1, 1, formula("=SUM(S1!B1:C3)")}}),
    });
    const SheetStore mixed_store(mixed);
    const DependencyGraph m = build_dependency_graph(mixed, mixed_store);
    auto mixed_keys_of = [&](std::uint32_t s, std::uint32_t r, std::uint16_t c) {
        return precedent_keys(m, {s, r, c});
    };
    EXPECT_EQ(mixed_keys_of(0, 0, 2), (Keys{{0, 1, 1}}));
    EXPECT_EQ(mixed_keys_of(1, 11, 0), (Keys{{0, 0, 2}}));
    EXPECT_EQ(mixed_keys_of(2, 0, 0), (Keys{{0, 0, 2}, {0, 1, 1}}));
}

TEST(CalcRecalculate, DefinedNamesResolveThroughTheStore) {
    auto spec = book({
        sheet("One", {{1, 1, number(10)},
                      {1, 2, number(20)},
                      {2, 1, formula("=Local*2")},
                      {2, 2, formula("=Wide+1")},
                      {2, 3, formula("=SUM(Pair)")},
                      {2, 4, formula("=Two!Local")}}),
        sheet("Two", {{1, 1, number(5)}, {2, 1, formula("=Local+One!A1")}}),
    });
    spec.defined_names.push_back({"Local", "=$A$1", std::nullopt, 1});
    spec.defined_names.push_back({"LOCAL", "=$B$1", std::nullopt, 0});
    spec.defined_names.push_back({"Wide", "One!$B$1", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Pair", " = One!$A$1:$B$1 ", std::nullopt, std::nullopt});
    (void)recalculate_workbook(spec, {});
    EXPECT_EQ(cached(spec, 0, 2, 1).number, 40.0);
    EXPECT_EQ(cached(spec, 0, 2, 2).number, 21.0);
    EXPECT_EQ(cached(spec, 0, 2, 3).number, 30.0);
    EXPECT_EQ(cached(spec, 0, 2, 4).number, 5.0);
    EXPECT_EQ(cached(spec, 1, 2, 1).number, 15.0);
}

// A name defined by a formula, a name of a name and a table's column order the formula
// reading them after the formulas they reach, and are computed in it; a LET name spelled as
// a defined name reaches nothing of the name's (here: not the formula's own cell); a name
// reading itself cannot be ordered.
TEST(CalcRecalculate, NamesAndTablesReachTheirCells) {
    auto spec = book({sheet("S", {{1, 1, formula("=SUM(Dbl)")},
                                  {1, 3, formula("=1")},
                                  {1, 5, write::cell::Text{write::CellString("v")}},
                                  {2, 1, formula("=SUM(Alias)")},
                                  {2, 3, formula("=C1+1")},
                                  {2, 5, formula("=C2+1")},
                                  {3, 1, formula("=SUM(T[v])+T[@v]")},
                                  {3, 5, formula("=E2+1")},
                                  {4, 1, formula("=LET(Col,C1,Col*2)")},
                                  {5, 1, formula("=Loop*2")}})});
    package::TableDef table;
    table.name = "T";
    table.ref = CellRange{0, 4, 2, 4};
    table.columns.push_back({"v", {}, {}, {}});
    spec.sheets[0].tables.push_back(table);
    spec.defined_names.push_back({"Dbl", "S!$C$1:$C$2*2", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Rng", "S!$C$1:$C$2", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Alias", "=Rng", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Col", "S!$A$1:$A$9", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Loop", "Loop+1", std::nullopt, std::nullopt});
    {
        const SheetStore store(spec);
        const DependencyGraph g = build_dependency_graph(spec, store);
        using Keys = std::vector<CellKey>;
        EXPECT_EQ(precedent_keys(g, {0, 0, 0}), (Keys{{0, 0, 2}, {0, 1, 2}}));
        EXPECT_EQ(precedent_keys(g, {0, 1, 0}), (Keys{{0, 0, 2}, {0, 1, 2}}));
        EXPECT_EQ(precedent_keys(g, {0, 2, 0}), (Keys{{0, 1, 4}, {0, 2, 4}}));
        EXPECT_EQ(precedent_keys(g, {0, 3, 0}), (Keys{{0, 0, 2}}));
        for (std::uint32_t r = 0; r < 4; ++r)
            EXPECT_FALSE(g.nodes[*g.id_of({0, r, 0})].opaque) << r;
        EXPECT_TRUE(g.nodes[*g.id_of({0, 4, 0})].opaque);
    }
    (void)recalculate_workbook(spec, {});
    EXPECT_EQ(cached(spec, 0, 1, 1).number, 6.0);
    EXPECT_EQ(cached(spec, 0, 2, 1).number, 3.0);
    EXPECT_EQ(cached(spec, 0, 3, 1).number, 7.0 + 4.0);
    EXPECT_EQ(cached(spec, 0, 4, 1).number, 2.0);
    EXPECT_EQ(cached(spec, 0, 5, 1).kind, write::FormulaCache::None);
}

// A name's formula is computed where it is read, through as many names as an ordinary
// workbook chains; names that read each other round end in #VALUE!, at a bounded depth.
TEST(CalcSheetStore, NamesReadingEachOtherEndInAnError) {
    auto spec = book({sheet("S", {{1, 1, number(2)}})});
    constexpr int kChain = 200;
    for (int i = 0; i < kChain; ++i)
        spec.defined_names.push_back({"Chain_" + std::to_string(i),
                                      "Chain_" + std::to_string(i + 1) + "+1", std::nullopt,
                                      std::nullopt});
    spec.defined_names.push_back(
        {"Chain_" + std::to_string(kChain), "S!$A$1", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Loop1", "Loop2+1", std::nullopt, std::nullopt});
    spec.defined_names.push_back({"Loop2", "Loop1", std::nullopt, std::nullopt});
    const SheetStore store(spec);
    const EvalFrame frame{store, 0, 4, 4, 0};
    const auto value = [&](std::string_view text) {
        return evaluate_formula(*parse_formula(text), frame);
    };
    const EvalResult chain = value("=Chain_0");
    ASSERT_TRUE(chain && chain->is_number());
    EXPECT_EQ(chain->as_number(), 2.0 + kChain);
    for (const char* text : {"=Loop1*2", "=SUM(Loop2)"}) {
        const EvalResult loop = value(text);
        ASSERT_FALSE(loop && !loop->is_error()) << text;
        EXPECT_EQ(loop ? loop->as_error() : loop.error(), ErrorKind::Value) << text;
    }
}

// A name LET binds to a computed reference orders the formula after the cells that reference
// may reach; whole columns count the empty cells past the used area.
TEST(CalcRecalculate, BoundReferencesAndWholeColumns) {
    auto spec = book({sheet("S", {{1, 1, number(1)},
                                  {1, 2, formula("=LET(r,INDEX(A1:A3,3),SUM(r:A3)+ROW(r))")},
                                  {2, 1, number(2)},
                                  {2, 2, formula("=COUNTIF(A:A,\"\")")},
                                  {3, 1, formula("=A1+A2")},
                                  {3, 2, formula("=ROWS(LEN(A:A))")},
                                  {4, 2, formula("=COUNTBLANK(C:C)")}})});
    (void)recalculate_workbook(spec, {});
    EXPECT_EQ(cached(spec, 0, 1, 2).number, 6.0);
    EXPECT_EQ(cached(spec, 0, 2, 2).number, 1048576.0 - 3);
    EXPECT_EQ(cached(spec, 0, 3, 2).number, 1048576.0);
    EXPECT_EQ(cached(spec, 0, 4, 2).number, 1048576.0);
}

TEST(CalcProvenance, OrderAndWalksThroughCycles) {
    // C1 = 1 feeds B1 and D1; A1 and E1 read each other; F1 reads the cycle.
    const auto spec = book({sheet("S", {{1, 1, formula("=E1")},
                                        {1, 2, formula("=C1*2")},
                                        {1, 3, formula("=1")},
                                        {1, 4, formula("=B1+C1")},
                                        {1, 5, formula("=A1")},
                                        {1, 6, formula("=E1+D1")}})});
    const SheetStore store(spec);
    const Provenance p = build_provenance(build_dependency_graph(spec, store));
    auto key = [](std::uint16_t col) { return CellKey{0, 0, col}; };
    EXPECT_EQ(p.order, (std::vector<CellKey>{key(2), key(1), key(3), key(0), key(4), key(5)}));
    const CellKey a1[] = {key(0)};
    EXPECT_EQ(run_query(p, a1, QueryMode::PrecedentsDeep), (std::vector<CellKey>{key(0), key(4)}));
    const CellKey c1[] = {key(2)};
    EXPECT_EQ(run_query(p, c1, QueryMode::Impact), (std::vector<CellKey>{key(1), key(3), key(5)}));
    EXPECT_EQ(run_query(p, c1, QueryMode::Impact), run_query(p, c1, QueryMode::DependentsDeep));
    EXPECT_EQ(run_query(p, {}, QueryMode::Roots), (std::vector<CellKey>{key(2)}));
}

// Runs `body` on a thread with a 256 KiB stack, so that recursion over the input would fail.
template <class F>
void on_small_stack(F body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(CalcRecalculate, LongChainsOnASmallStack) {
    constexpr std::uint32_t kChain = 100'000;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, write::CellInput>> cells;
    cells.emplace_back(1, 1, number(1));
    // Listed backwards: the search starts at the top of the chain and walks all of it.
    for (std::uint32_t r = 2; r <= kChain; ++r)
        cells.emplace_back(r, 1, formula("=A" + std::to_string(r - 1) + "+1"));
    write::WorkbookSpec spec = book({sheet("S", std::move(cells))});
    RecalcSummary summary;
    on_small_stack([&] { summary = recalculate_workbook(spec, {}); });
    EXPECT_EQ(summary.stored, kChain - 1);
    EXPECT_EQ(cached(spec, 0, kChain, 1).number, double(kChain));

    // A cycle of the same length: every member stays uncomputed, and so does its reader.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, write::CellInput>> ring;
    for (std::uint32_t r = 1; r <= kChain; ++r)
        ring.emplace_back(r, 1, formula("=A" + std::to_string(r == kChain ? 1 : r + 1) + "+1"));
    ring.emplace_back(kChain, 2, formula("=A1"));
    write::WorkbookSpec cyclic = book({sheet("S", std::move(ring))});
    on_small_stack([&] { summary = recalculate_workbook(cyclic, {}); });
    EXPECT_EQ(summary.stored, 0u);
    EXPECT_EQ(summary.cycles, 1u);
    EXPECT_EQ(cached(cyclic, 0, kChain, 2).kind, write::FormulaCache::None);
}

}  // namespace
}  // namespace belvo::calc
