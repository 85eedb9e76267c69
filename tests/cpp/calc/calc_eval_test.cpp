// The evaluator, the registry and the argument kit: tables of (formula, cells, expected)
// over the grid context, the call protocol, the depth rule (real nesting, not chain length),
// branches that are never evaluated, the grid context's areas, number collection in both
// modes and the date serials of both systems.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/eval.hpp"
#include "calc/function_catalog.hpp"
#include "calc/functions/families.hpp"
#include "calc/grid_context.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "calc/registry.hpp"

using namespace belvo::calc;

namespace {

std::string render(const EvalResult& r) {
    if (!r) return "fail " + std::string(error_text(r.error()));
    const Value& v = *r;
    switch (v.tag()) {
        case ValueTag::Number:
            return number_to_text(v.as_number());
        case ValueTag::Text:
            return "\"" + std::string(v.as_text()) + "\"";
        case ValueTag::Bool:
            return v.as_bool() ? "TRUE" : "FALSE";
        case ValueTag::Empty:
            return "empty";
        case ValueTag::Error:
            return std::string(error_text(v.as_error()));
        case ValueTag::Array:
            break;
    }
    const ArrayValue& a = v.as_array();
    std::string out = "{";
    for (std::uint32_t r = 0; r < a.rows; ++r)
        for (std::uint32_t c = 0; c < a.cols; ++c) {
            if (c > 0) out += ",";
            if (c == 0 && r > 0) out += ";";
            out += render(a.values[r * a.cols + c]);
        }
    return out + "}";
}

struct Cell {
    const char* a1;
    Value value;
};

// A1 in the same strict form the Python context accepts, for fixtures only.
std::pair<std::uint32_t, std::uint16_t> cell_position(std::string_view a1) {
    std::uint32_t col = 0;
    std::size_t i = 0;
    while (i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z')
        col = col * 26 + static_cast<std::uint32_t>(a1[i++] - 'A' + 1);
    const std::uint32_t row = static_cast<std::uint32_t>(std::stoul(std::string(a1.substr(i))));
    return {row - 1, static_cast<std::uint16_t>(col - 1)};
}

PythonGridContext grid_of(const std::vector<Cell>& cells) {
    PythonGridContext grid;
    for (const Cell& c : cells) {
        const auto [row, col] = cell_position(c.a1);
        grid.set(row, col, c.value);
    }
    return grid;
}

std::string eval(std::string_view formula, const std::vector<Cell>& cells = {},
                 std::uint32_t row = 0, std::uint32_t col = 0) {
    auto tree = parse_formula(formula);
    if (!tree) return "parse error " + tree.error().message;
    const PythonGridContext grid = grid_of(cells);
    const EvalFrame frame{grid, 0, row, col};
    return render(evaluate_formula(*tree, frame));
}

struct Case {
    const char* formula;
    const char* expected;
};

void expect_cases(std::initializer_list<Case> cases, const std::vector<Cell>& cells = {}) {
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.formula, cells), c.expected) << c.formula;
}

Value num(double x) {
    return Value::number(x);
}
Value txt(std::string_view s) {
    return Value::text(s);
}

// Letters v, e, w, at most one '*' with a letter after it: the shapes param_kind can read
// (a '*' last would repeat nothing).
bool valid_param_shape(std::string_view params) {
    const std::size_t star = params.find('*');
    if (star != std::string_view::npos &&
        (star + 1 == params.size() || params.find('*', star + 1) != std::string_view::npos))
        return false;
    for (const char c : params)
        if (c != 'v' && c != 'e' && c != 'w' && c != '*') return false;
    return true;
}

}  // namespace

TEST(CalcEval, ScalarOperatorsAndCoercions) {
    expect_cases({
        {"=TRUE+1", "2"},
        {"=TRUE=1", "FALSE"},  // different variants never equal
        {"=\"a\"<\"B\"", "TRUE"},
        {"=1&2", "\"12\""},
        {"=(0.1+0.2)&\"\"", "\"0.3\""},
        {"=TRUE&\"\"", "\"TRUE\""},
        {"=Z9&\"x\"", "\"x\""},
        {"=Z9=0", "TRUE"},
        {"=Z9=\"\"", "TRUE"},
        {"=Z9=FALSE", "TRUE"},
        {"=Z9<1", "TRUE"},
        {"=\" 3 \"*2", "6"},
        {"=\"50%\"+0", "0.5"},
        {"=50%", "0.5"},
        {"=\"5\"%", "0.05"},
        {"=TRUE%", "0.01"},
        {"=+\"3\"", "\"3\""},  // plus converts nothing
        {"=+Z9", "empty"},
        {"=+{1,\"a\"}", "{1,\"a\"}"},
        {"=-\"3\"", "-3"},  // minus does
        {"=-Z9", "0"},
        {"=2^10", "1024"},
        {"=0^0", "1"},
        {"=0^-1", "fail #NUM!"},
        {"=(-8)^(1/3)", "fail #NUM!"},
        {"=10^400", "fail #NUM!"},
        {"=1E308*10", "fail #NUM!"},
    });
}

TEST(CalcEval, ErrorsAreDataUntilAnOperatorNeedsThem) {
    expect_cases({
        {"=1/0", "fail #DIV/0!"},
        {"=1/\"x\"", "fail #VALUE!"},  // the right operand fails before the zero test
        {"=\"x\"/0", "fail #VALUE!"},  // the left operand fails first
        {"=1/-0", "fail #DIV/0!"},
        {"=#N/A", "#N/A"},  // a literal error is a value
        {"=#N/A+1", "fail #N/A"},
        {"=1+#REF!", "fail #REF!"},
        {"=#DIV/0!=#N/A", "fail #DIV/0!"},  // the left error wins
        {"=(A1,B1)", "fail #REF!"},
        {"=A1:B2:C3", "{empty,empty,empty;empty,empty,empty;empty,empty,empty}"},  // A1:C3
        {"=MyName", "fail #NAME?"},
        {"=Other!A1", "fail #REF!"},
        {"=Sheet1:Sheet2!A1", "fail #REF!"},
        {"=[Book2]Sheet1!A1", "fail #REF!"},
        {"=A1", "empty"},
        {"=sheet1!A1", "empty"},
        {"={1,2}%", "{0.01,0.02}"},
        {"={1,#N/A}%", "{0.01,#N/A}"},
    });
}

TEST(CalcEval, ArraysBroadcastAndIntersect) {
    expect_cases(
        {
            {"={1,2,3}+{10;20}", "{11,12,13;21,22,23}"},
            {"={1,2,3}+{10,20}", "{11,22,#N/A}"},
            {"={1,2;3,4}+{1,2,3;4,5,6;7,8,9}", "{2,4,#N/A;7,9,#N/A;#N/A,#N/A,#N/A}"},
            {"={1,#N/A}+1", "{2,#N/A}"},
            {"=#N/A+{1,2}", "fail #N/A"},
            {"={1,\"x\"}*2", "{2,#VALUE!}"},
            {"={1,2}>{2,1}", "{FALSE,TRUE}"},
            {"=-{1,\"2\",\"x\"}", "{-1,-2,#VALUE!}"},
            {"=-{TRUE,#N/A}", "{-1,#N/A}"},
            {"=@{7,8;9,10}", "7"},
            {"=@5", "5"},
            {"=A1:B1*2", "{2,0}"},
        },
        {{"A1", num(1)}});
    // A function taking one value lifts over an array wherever it stands; a 1 x 1 array is
    // its element. '@' takes an array's top-left element wherever the formula stands.
    EXPECT_EQ(eval("=ABS({10;-20;30})", {}, 2, 0), "{10;20;30}");
    EXPECT_EQ(eval("=ABS({-10})", {}, 4, 7), "10");
    EXPECT_EQ(eval("=NOT({1;0;1})", {}, 1, 0), "{FALSE;TRUE;FALSE}");
    EXPECT_EQ(eval("=ABS(@{10;20;30})", {}, 2, 0), "10");
    EXPECT_EQ(eval("=ABS(@{10;20;30})", {}, 4, 0), "10");
    // Several lifted arguments broadcast as the operators do; errors stay in their element.
    EXPECT_EQ(eval("=MOD({5;7},{2,3})"), "{1,2;1,1}");
    EXPECT_EQ(eval("=MOD({1,2,3},{2,2})"), "{1,0,#N/A}");
    EXPECT_EQ(eval("=SQRT({4,-1,\"x\"})"), "{2,#NUM!,#VALUE!}");
    EXPECT_EQ(eval("=MMULT({1E+200},{1E+200})"), "{#NUM!}");
    // A function that takes arrays whole gets them unreduced.
    EXPECT_EQ(eval("=IF(TRUE,{10;20;30})", {}, 2, 0), "{10;20;30}");
    EXPECT_EQ(eval("=@{1,2,3}", {}, 9, 2), "1");
    // A reference gives the cell in the formula's row and column where it spans several.
    EXPECT_EQ(eval("=@A1:B9", {{"B2", num(5)}}, 1, 1), "5");
    EXPECT_EQ(eval("=@A1:B9", {{"B2", num(5)}}, 1, 2), "fail #VALUE!");
    EXPECT_EQ(eval("=@A1:B9", {{"B2", num(5)}}, 9, 1), "fail #VALUE!");
}

TEST(CalcEval, CallProtocol) {
    expect_cases({
        {"=NOSUCH(1/0)", "fail #NAME?"},
        {"=SUM()", "0"},
        {"=ABS()", "fail #VALUE!"},
        {"=IF(TRUE)", "fail #VALUE!"},
        {"=IF(TRUE,1,2,3)", "fail #VALUE!"},
        {"=sum(1,2)", "3"},
        {"=_xlfn.SUM(1,2)", "3"},
        // Arguments that fail become Error values; SUM then stops at the first.
        {"=SUM(1,1/0)", "fail #DIV/0!"},
        {"=SUM({1,2},3)", "6"},
        // IF: only the chosen branch is looked at.
        {"=IF(TRUE,1,1/0)", "1"},
        {"=IF(FALSE,1/0,2)", "2"},
        {"=IF(FALSE,1)", "FALSE"},
        {"=IF(FALSE,1,)", "0"},  // an empty chosen value is 0
        {"=IF(1/0,1,2)", "fail #DIV/0!"},
        {"=IF(\"true\",1,2)", "fail #VALUE!"},  // text is never a condition
        {"=IF(\"yes\",1,2)", "fail #VALUE!"},
        {"=IF(A1,\"y\",\"n\")", "\"n\""},
        {"=IF(TRUE,1/0)", "#DIV/0!"},          // the chosen branch's failure arrives as a value
        {"=IF(TRUE,A1:B1)", "{empty,empty}"},  // a reference is not intersected
        {"=IF(A1:B1,1,2)", "{2,2}"},
        {"=SUM(IF(TRUE,{1,2},0))", "3"},
    });
}

TEST(CalcEval, OnlyTheChosenBranchIsEvaluated) {
    // An unchosen branch nested past the depth limit would fail if it were evaluated.
    std::string deep = "=IF(FALSE," + std::string(300, '-') + "1,7)";
    EXPECT_EQ(eval(deep), "7");
    deep = "=IF(TRUE," + std::string(300, '-') + "1,7)";
    EXPECT_EQ(eval(deep), "#VALUE!");  // a chosen branch's failure arrives as a value
}

TEST(CalcEval, DepthCountsRealNestingOnly) {
    EXPECT_EQ(eval("=" + std::string(256, '-') + "1"), "1");
    EXPECT_EQ(eval("=" + std::string(257, '-') + "1"), "fail #VALUE!");
    EXPECT_EQ(eval("=" + std::string(20, '(') + std::string(256, '-') + "1" + std::string(20, ')')),
              "1");  // parentheses add no level
    // Nested calls: each argument is one level deeper.
    std::string nested = "=";
    for (int i = 0; i < 257; ++i)
        nested += "SUM(";
    nested += "1" + std::string(257, ')');
    EXPECT_EQ(eval(nested), "fail #VALUE!");

    // Chosen branches nest through the handlers, one native level each, within the limit.
    std::string ifs = "=";
    for (int i = 0; i < 300; ++i)
        ifs += "IF(TRUE,";
    ifs += "1" + std::string(300, ')');
    EXPECT_EQ(eval(ifs), "#VALUE!");
    EXPECT_EQ(eval(ifs.substr(0, 1 + 8 * 200) + "1" + std::string(200, ')')), "1");

    // A long left-leaning chain is one level, and evaluates without native recursion.
    std::string chain = "=A1";
    for (int i = 2; i <= 300; ++i)
        chain += "+A" + std::to_string(i);
    EXPECT_EQ(eval(chain, {{"A1", num(1)}, {"A300", num(2)}}), "3");
    std::string long_chain = "=1";
    for (int i = 0; i < 200'000; ++i)
        long_chain += "+1";
    EXPECT_EQ(eval(long_chain), "200001");
}

// A leaf or binary operations nested a few deep over leaves take a short road; unary plus, which returns its
// operand as it is, puts the same operation back on the machine's. Both must agree, on values,
// failures (the left one wins) and the depth of the right operand.
TEST(CalcEval, SmallTreesEvaluateAsTheMachineDoes) {
    const std::vector<Cell> cells = {{"A1", num(4)},
                                     {"A2", txt("x")},
                                     {"A3", Value::error(ErrorKind::NA)},
                                     {"B1", num(1)},
                                     {"B2", num(2)}};
    const Case cases[] = {
        {"=A1+1", "5"},
        {"=A1^0.5", "2"},
        {"=A2*2", "fail #VALUE!"},
        {"=A3+A2", "fail #N/A"},
        {"=A2+A3", "fail #N/A"},
        {"=A1&A2", "\"4x\""},
        {"=A4=0", "TRUE"},
        {"=A1>A2", "FALSE"},
        {"=1/0", "fail #DIV/0!"},
        {"=B1:B2*A1", "{4;8}"},
        {"=Nosheet!A1+nosuchname", "fail #REF!"},
        {"=nosuchname+Nosheet!A1", "fail #NAME?"},
        {"=A4", "empty"},
        {"=A3", "#N/A"},
        {"=\"t\"", "\"t\""},
        {"=A1*2+1", "9"},
        {"=1+2*3-4/2^2", "6"},
        {"=A2*2+A3", "fail #VALUE!"},
        {"=A1+A3*A2", "fail #N/A"},
        {"=(A1+1)*(B1:B2-1)", "{0;5}"},
        {"=(A1&1)+1", "42"},
        {"=((((A1+1)+1)+1)+1)+1", "9"},  // deeper than the short road goes
    };
    for (const Case& c : cases) {
        const std::string body = std::string(c.formula).substr(1);
        EXPECT_EQ(eval(c.formula, cells), c.expected) << c.formula;
        EXPECT_EQ(eval("=+(" + body + ")", cells), c.expected) << c.formula;
    }
    const auto tree = parse_formula("=1+A1");
    ASSERT_TRUE(tree);
    const PythonGridContext grid = grid_of(cells);
    const EvalFrame frame{grid, 0, 0, 0};
    EXPECT_EQ(render(evaluate_expr(*tree, tree->root(), frame, kMaxEvalDepth - 1)), "5");
    EXPECT_EQ(render(evaluate_expr(*tree, tree->root(), frame, kMaxEvalDepth)), "fail #VALUE!");
    const auto nested = parse_formula("=1+(2+A1)");
    ASSERT_TRUE(nested);
    EXPECT_EQ(render(evaluate_expr(*nested, nested->root(), frame, kMaxEvalDepth - 2)), "7");
    EXPECT_EQ(render(evaluate_expr(*nested, nested->root(), frame, kMaxEvalDepth - 1)),
              "fail #VALUE!");
}

// The deepest nesting the limits allow, on a thread of a small native stack: the limits
// answer, the stack does not overflow.
TEST(CalcEval, LambdaNestingStaysWithinASmallNativeStack) {
    const auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"=LET(x,1," + repeat("IF(x,", 1000) + "x" + repeat(",0)", 1000) + ")", "1"},
        {"=LET(x,1," + repeat("IF(x,", 1100) + "x" + repeat(",0)", 1100) + ")", "#NUM!"},
        {"=LET(x,1," + repeat("-(", 1000) + "x" + repeat(")", 1000) + ")", "1"},
        {"=LET(x,1," + std::string(1030, '-') + "x)", "fail #NUM!"},
        {"=LET(f,LAMBDA(n,f(n+1)),f(1))", "fail #NUM!"},
        {"=LET(f,LAMBDA(n,IF(n=0,0,1+f(n-1))),f(100000))", "#NUM!"},
        {"=LET(f,LAMBDA(n,IF(n=0,0,REDUCE(0,{1},LAMBDA(a,b,1+f(n-1))))),f(60))", "60"},
        {"=" + repeat("-(", 256) + "1" + repeat(")", 256), "1"},
        {"=" + std::string(kMaxParseDepth - 1, '(') + "1" + std::string(kMaxParseDepth - 1, ')'),
         "1"},
    };
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kStack = 32u << 20;  // instrumented frames are several times larger
#else
    constexpr std::size_t kStack = 2u << 20;
#endif
    struct Job {
        const std::pair<std::string, std::string>* cases;
        std::size_t count;
        std::vector<std::string> results;
    } job{cases, std::size(cases), {}};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        for (std::size_t i = 0; i < j->count; ++i)
            j->results.push_back(eval(j->cases[i].first));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(job.results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(job.results[i], cases[i].second) << cases[i].first.substr(0, 60);
}

// A name bound to a reference stays one wherever the name is used, also from a lambda that
// captured it and outlived the evaluation that computed the reference (run under ASan too).
TEST(CalcEval, NamesBoundToReferencesOutliveTheirEvaluation) {
    const std::vector<Cell> cells = {{"A1", num(1)}, {"A2", txt("x")}, {"A3", num(3)},
                                     {"A4", num(4)}, {"A5", num(5)}};
    expect_cases(
        {
            {"=LET(r,INDEX(A1:A3,2),ISREF(r))", "TRUE"},
            {"=LET(r,INDEX(A1:A3,2),SUM(r))", "0"},
            {"=LET(r,INDEX(A1:A5,3),SUM(r:A5))", "12"},
            {"=LET(r,INDEX(A1:A5,4),r)", "4"},
            {"=LET(r,A1:A5,ROWS(r))", "5"},
            {"=LET(r,OFFSET(A1,2,0),ROW(r)+ROW(LET(s,r,s)))", "6"},
            // Lambdas that captured the name run in applications of their own, whose
            // places end with them, again and again.
            {"=LET(r,INDEX(A1:A5,3),f,LAMBDA(y,SUM(r:A5)+y),MAP({1,2},LAMBDA(i,f(i))))",
             "{13,14}"},
            {"=LET(f,LAMBDA(n,LET(r,INDEX(A1:A5,n),IF(n=1,ROW(r),ROW(r)+f(n-1)))),f(5))", "15"},
            {"=MAP({1,2,3},LAMBDA(i,LET(r,INDEX(A1:A5,i),"
             "REDUCE(0,{1,2},LAMBDA(a,b,a+ROW(r))))))",
             "{2,4,6}"},
            {"=LET(r,OFFSET(A1,1,0),g,LAMBDA(x,LAMBDA(y,ISREF(r))),h,g(1),h(2))", "TRUE"},
        },
        cells);
}

TEST(CalcEval, GridContextAreas) {
    const PythonGridContext grid =
        grid_of({{"A1", num(1)}, {"B2", txt("x")}, {"XFD1048576", num(9)}});
    EXPECT_EQ(render(grid.range_values(0, 0, 1, 0, 1)), "{1,empty;empty,\"x\"}");
    EXPECT_EQ(render(grid.range_values(1, 0, 1, 0, 1)), "{empty,empty;empty,empty}");
    const EvalResult at_limit = grid.range_values(0, 0, 3999, 0, 999);  // exactly 4,000,000
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->as_array().values.size(), 4'000'000u);
    EXPECT_EQ(render(grid.range_values(0, 0, 4000, 0, 999)), "fail #VALUE!");
    EXPECT_EQ(render(grid.area_value(0, A1Range{{5, 0}, {4, 0}})), "fail #VALUE!");
    EXPECT_EQ(grid.sheet_index("SHEET1"), 0u);
    EXPECT_EQ(grid.sheet_index("'Sheet1'"), std::nullopt);
    EXPECT_FALSE(grid.cell_value(0, 5, 5).has_value());
    EXPECT_EQ(eval("=SUM(A:A)", {{"A1", num(1)}, {"A1048576", num(2)}, {"B1", num(5)}}), "3");
    EXPECT_EQ(eval("=SUM(1048576:1048576)", {{"XFD1048576", num(9)}}), "9");
    EXPECT_EQ(eval("=A:D"), "fail #VALUE!");
    EXPECT_EQ(eval("=SUM(XFD1048576)", {{"XFD1048576", num(9)}}), "9");
}

TEST(CalcEval, ArrayTextIsBoundedInBytes) {
    // 25,000 texts of 4,000 bytes pass the text limit long before the column's million rows.
    const std::string long_text(4000, 'x');
    EXPECT_EQ(eval("=SUM(A:A&\"" + long_text + "\")"), "fail #VALUE!");
    EXPECT_EQ(eval("=A1:A2&\"" + long_text.substr(0, 3) + "\"", {{"A1", txt("a")}}),
              "{\"axxx\";\"xxx\"}");
    // Many short texts stay within it.
    EXPECT_EQ(eval("=SUM(A:A&\"1\")"), "0");
}

// Inside a lambda-family call (here LET's), a function reads what it visits, once per call:
// every element of what an aggregation reads whole, nothing where it picks or reads a shape,
// a scan's entries up to where it stops, a bisection's probes, and each position the
// conditional walk tests in every range. The call's meter hands its count to the one open here.
TEST(CalcEval, AFunctionReadsTheElementsItVisits) {
    const std::vector<Cell> cells = {
        {"A1", num(1)}, {"A2", num(2)}, {"A3", num(3)}, {"A4", num(4)}, {"A5", num(5)}};
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"=LET(x,SEQUENCE(100),SUM(x,x,7))", 200},
        {"=LET(y,1,SUM(A1:A5,A1:A5))", 10},
        {"=LET(y,1,SUM(ABS(A1:A5)))", 5 + 5},  // a lifted call visits every element
        {"=LET(x,SEQUENCE(100),SUM(MAP(SEQUENCE(3),LAMBDA(k,SUM(x)))))", 300 + 3},
        {"=SUM(SEQUENCE(100))", 0},  // no lambda-family call
        {"=LET(x,SEQUENCE(100),INDEX(x,5)+ROWS(x)+COLUMNS(x)+ROWS(TAKE(x,3)))", 0},
        {"=LET(y,1,INDEX(A1:A5,2))", 0},
        {"=LET(x,SEQUENCE(100),XMATCH(30,x))", 30},
        {"=LET(x,SEQUENCE(100),XMATCH(0,x))", 100},
        {"=LET(x,SEQUENCE(100),XMATCH(30,x,0,-1))", 100},  // backwards, an Error anywhere fails
        {"=LET(x,SEQUENCE(100),XMATCH(30,x,0,2))", 7},
        {"=LET(x,SEQUENCE(100),XLOOKUP(30,x,x))", 30},
        {"=LET(x,SEQUENCE(100),MATCH(30,x,0)+VLOOKUP(30,x,1,FALSE))", 30 + 30},
        {"=LET(x,SEQUENCE(100),MATCH(30,x))", 100},  // the approximate scan passes every entry
        {"=LET(y,1,MATCH(3,A1:A5,0))", 3},
        {"=LET(x,SEQUENCE(100),COUNTIF(x,30))", 100},
        {"=LET(x,SEQUENCE(100),COUNTIFS(x,\">0\",x,\"<8\"))", 200},
        // A sort visits n log2 n elements beyond those it is handed.
        {"=LET(x,SEQUENCE(100),ROWS(SORT(x)))", 100 + 700},
        {"=LET(x,SEQUENCE(100),ROWS(UNIQUE(x)))", 100 + 700},
        {"=LET(x,SEQUENCE(100),MEDIAN(x))", 100 + 700},
        // A wildcard search passes over units, and reads a text that is not all ASCII as its
        // units first; an exact one counts only the bytes it compares in a long text, and
        // walks a text that is not all ASCII for its positions.
        {"=LET(t,REPT(\"x\",50),IFERROR(SEARCH(\"a\",t),0))", 50},
        {"=LET(t,REPT(\"\xC3\xA9\",50),IFERROR(SEARCH(\"a\",t),0))", 50 + 50},
        {"=LET(t,REPT(\"x\",50),IFERROR(FIND(\"a\",t),0))", 0},
        {"=LET(t,REPT(\"\xC3\xA9\",50),IFERROR(FIND(\"a\",t),0))", 50},
        // A position in a text that is not all ASCII is walked to from its start.
        {"=LET(t,REPT(\"x\",50),MID(t,10,5)&LEFT(t,3)&RIGHT(t,2)&REPLACE(t,2,3,\"a\"))", 0},
        {"=LET(t,REPT(\"\xC3\xA9\",50),MID(t,10,5))", 9 + 14},
        {"=LET(t,REPT(\"\xC3\xA9\",50),LEFT(t,3)&RIGHT(t,2))", 3 + 48},
        {"=LET(t,REPT(\"\xC3\xA9\",50),REPLACE(t,2,3,\"a\"))", 1 + 4},
    };
    for (const auto& [formula, reads] : cases) {
        const ReadMeter meter;
        const std::string result = eval(formula, cells);
        EXPECT_EQ(meter.count(), reads) << formula << " = " << result;
    }
}

// Beside the elements and texts it makes, a lift weighs each position it computes and each
// call of a function it makes, a number shown as text weighs a made text, and one shown
// through a format code a further weight: whichever function, operator or choice does it.
TEST(CalcEval, ALiftWeighsWhatItsPositionsMake) {
    const std::uint64_t operator_position = 1 + kLiftedPositionWeight;
    const std::uint64_t call_position = operator_position + kLiftedCallWeight;
    std::uint64_t digits = 0;  // the numbers 1 to 10 as text
    for (int i = 1; i <= 10; ++i)
        digits += kTextBlockWeight + (i < 10 ? 1 : 2);
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"=ROWS(SEQUENCE(10))", 10},
        {"=ROWS(SEQUENCE(10)+1)", 10 + 10 * operator_position},
        {"=ROWS(IF(SEQUENCE(10),1))", 10 + 10 * operator_position},
        {"=ROWS(IFERROR(SEQUENCE(10),1))", 10 + 10 * operator_position},
        {"=ROWS(ABS(SEQUENCE(10)))", 10 + 10 * call_position},
        {"=ROWS(LEN(SEQUENCE(10)))", 10 + 10 * call_position + digits},
        {"=LEN(12345)", kTextBlockWeight + 5},
        {"=LEN(TEXTJOIN(\",\",TRUE,SEQUENCE(10)))", 10 + digits + kTextBlockWeight + 20},
        {"=LEN(TEXT(1.5,\"0.00\"))", kFormatCodeWeight + kTextBlockWeight + 4},
    };
    for (const auto& [formula, made] : cases) {
        const auto tree = parse_formula(formula);
        ASSERT_TRUE(tree) << formula;
        const PythonGridContext grid = grid_of({});
        const EvalFrame frame{grid, 0, 0, 0};
        const MadeMeter meter;
        const EvalResult result = evaluate_formula(*tree, frame);
        EXPECT_TRUE(result && result->is_number()) << formula;
        EXPECT_EQ(meter.count(), made) << formula;
    }
}

TEST(CalcRegistry, LookupAndCatalogue) {
    const FunctionRegistry& registry = function_registry();
    const FunctionSpec* sum = lookup_function(registry, "SUM");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(lookup_function(registry, "sum"), sum);
    EXPECT_EQ(lookup_function(registry, "Sum"), sum);
    EXPECT_EQ(lookup_function(registry, "\xC5\xBFum"), nullptr);  // long s is not folded
    EXPECT_EQ(lookup_function(registry, std::string(200, 'a')), nullptr);

    // The catalogue's names are the rows' names: every catalogue row is registered, under the
    // catalogue's own spelling, once, and every row is listed but the three below.
    const auto listed_rows = list_functions();
    EXPECT_EQ(listed_rows.size(), 488u);
    std::set<std::string_view> seen;
    for (const CatalogEntry& row : listed_rows) {
        const FunctionSpec* spec = lookup_function(registry, row.name);
        ASSERT_NE(spec, nullptr) << row.name;
        EXPECT_EQ(spec->name, row.name);
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    }
    EXPECT_EQ(listed_rows.front().name, "ABS");
    EXPECT_EQ(listed_rows.front().category, "Math & Trig");
    EXPECT_EQ(listed_rows.back().name, "ENCODEURL");
    EXPECT_EQ(listed_rows.back().category, "Web");

    // The registry holds the 491 names: the listed ones and three the catalogue leaves out,
    // inserted family by family in the fixed build order, no name twice.
    EXPECT_EQ(registry.size(), 491u);
    std::vector<std::string_view> unlisted;
    std::vector<std::size_t> family_sizes;
    std::set<std::string_view> registered;
    for (const FamilyRows rows : kFunctionFamilies) {
        family_sizes.push_back(rows().size());
        for (const FunctionSpec& spec : rows()) {
            EXPECT_TRUE(registered.insert(spec.name).second) << spec.name;
            if (!seen.contains(spec.name)) unlisted.push_back(spec.name);
        }
    }
    EXPECT_EQ(unlisted, (std::vector<std::string_view>{"ISO.CEILING", "INFO", "ISOMITTED"}));
    // Math, statistical (distributions, then the rest), logical, text (then its format
    // rows), date and time, information, lookup, financial, engineering, dynamic arrays,
    // lambdas, database, web.
    EXPECT_EQ(family_sizes,
              (std::vector<std::size_t>{91, 51, 83, 11, 38, 5, 25, 24, 15, 54, 54, 18, 9, 12, 1}));
}

TEST(CalcRegistry, ParameterShapes) {
    // Every row's shape is well formed and names no parameter the row cannot take.
    for (const FamilyRows rows : kFunctionFamilies)
        for (const FunctionSpec& spec : rows()) {
            EXPECT_TRUE(valid_param_shape(spec.params)) << spec.name;
            const std::size_t fixed = spec.params.find('*');
            if (spec.max != kAnyCount && fixed == std::string_view::npos) {
                EXPECT_LE(spec.params.size(), spec.max) << spec.name;
            }
        }
    for (const std::string_view bad : {"x", "v*", "v**w", "*", "v*w*e"})
        EXPECT_FALSE(valid_param_shape(bad)) << bad;
    // Repeats after '*', the last letter past the end, defaults from the flag.
    const auto kinds = [](FunctionSpec spec, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += "vew"[static_cast<int>(spec.param_kind(i))];
        return out;
    };
    EXPECT_EQ(kinds({.params = "w*wv"}, 6), "wwvwvw");
    EXPECT_EQ(kinds({.params = "*wv"}, 4), "wvwv");
    EXPECT_EQ(kinds({.params = "ve"}, 4), "veee");
    EXPECT_EQ(kinds({.flags = kTakesArrays}, 2), "ww");
    EXPECT_EQ(kinds({}, 2), "vv");
}

TEST(CalcRegistry, FactsOfTheRowsHoldTogether) {
    // A function that draws random numbers draws afresh for each element of a lifted call; one
    // that computes its reference gives it (a place handler) and is opaque to the graph.
    for (const FamilyRows rows : kFunctionFamilies)
        for (const FunctionSpec& spec : rows()) {
            EXPECT_TRUE(!spec.draws_random() || spec.is_volatile()) << spec.name;
            if (spec.computes_reference()) {
                EXPECT_TRUE(spec.opaque()) << spec.name;
                EXPECT_NE(spec.places, nullptr) << spec.name;
            }
        }
    // The question the editor asks by name.
    EXPECT_TRUE(reads_by_text("indirect"));
    EXPECT_FALSE(reads_by_text("OFFSET"));
    EXPECT_FALSE(reads_by_text("TO_DATE"));
    EXPECT_FALSE(reads_by_text(""));
}

TEST(CalcRegistry, ConcurrentFirstUseEvaluates) {
    // Whichever thread builds the registry, every thread sees it whole.
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (eval("=SUM(IF(TRUE,2),3)") == "5") ++right;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), 8);
}

namespace {

Arg literal(Value v) {
    Arg a;
    a.value = std::move(v);
    return a;
}

// Arguments as the evaluator prepares them: references unevaluated into `tree`.
std::vector<Arg> args_of(const Expr& tree) {
    std::vector<Arg> out;
    for (const NodeId id : tree.children(tree.node(tree.root()))) {
        const ExprNode& n = tree.node(id);
        Arg a;
        if (n.kind == ExprKind::Ref) {
            a.kind = Arg::Kind::Ref;
            a.range = true;  // as the call step hands a reference to a parameter taken whole
            a.tree = &tree;
            a.node = id;
        } else if (n.kind == ExprKind::Literal) {
            a.value = tree.literal(n);
        } else {
            a.kind = Arg::Kind::Lazy;
            a.tree = &tree;
            a.node = id;
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::string collected(const PythonGridContext& grid, std::string_view call, bool a_mode) {
    auto tree = parse_formula(call);
    const EvalFrame frame{grid};
    const auto args = args_of(*tree);
    const auto numbers = collect_numbers(frame, args, a_mode);
    if (!numbers) return std::string(error_text(numbers.error()));
    std::string out;
    for (const double x : *numbers)
        out += number_to_text(x) + ",";
    return out;
}

}  // namespace

TEST(CalcArgs, CollectNumbers) {
    const PythonGridContext grid = grid_of({{"A1", txt("5")},
                                            {"A2", txt("x")},
                                            {"B1", Value::boolean(true)},
                                            {"B2", num(2)},
                                            {"C1", Value::error(ErrorKind::Div0)}});
    const struct {
        const char* call;
        const char* plain;
        const char* a_mode;
    } cases[] = {
        {"=F(A1)", "", "0,"},         // one cell is a reference: its text is skipped or 0
        {"=F(A1:A2)", "", "0,0,"},    // inside an area texts are skipped or 0
        {"=F(B1:B2)", "2,", "1,2,"},  // booleans too
        {"=F(TRUE)", "1,", "1,"},     // written directly they count
        {"=F(D1:D5)", "", ""},        // empty cells never count
        {"=F(D1)", "", ""},           // an empty single cell is a blank, never counted
        {"=F(B1)", "", "1,"},         // a boolean in one cell as in an area
        {"=F(\"x\")", "#VALUE!", "#VALUE!"},
        {"=F(A1:C2)", "#DIV/0!", "#DIV/0!"},
        {"=F(\"x\",C1)", "#VALUE!", "#VALUE!"},  // the first failure ends the collection
        {"=F(Other!A1)", "#REF!", "#REF!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collected(grid, c.call, false), c.plain) << c.call;
        EXPECT_EQ(collected(grid, c.call, true), c.a_mode) << c.call;
    }
}

TEST(CalcArgs, ScalarArgumentsAndMatrices) {
    const PythonGridContext grid = grid_of({{"A1", num(1)}, {"C2", txt("z")}});
    const EvalFrame frame{grid};
    EXPECT_EQ(integer_arg(frame, literal(num(-2.9))), -2);
    // Held within +-9E18, so that a count can be negated.
    EXPECT_EQ(integer_arg(frame, literal(num(1e19))), 9'000'000'000'000'000'000);
    EXPECT_EQ(integer_arg(frame, literal(num(-1e300))), -9'000'000'000'000'000'000);
    EXPECT_EQ(truncate_count(std::nan("")), 0);
    EXPECT_EQ(integer_arg(frame, literal(txt(" 7 "))), 7);
    constexpr BoolRule words{BoolRule::Text::Words};
    EXPECT_EQ(bool_arg(frame, literal(txt("False")), words), false);
    EXPECT_EQ(bool_arg(frame, literal(Value::error(ErrorKind::NA)), words),
              std::unexpected(ErrorKind::NA));
    EXPECT_EQ(text_arg(frame, literal(num(0.5))), "0.5");
    EXPECT_EQ(render(number_result(1e308 * 10)), "fail #NUM!");

    const std::vector<Arg> two{literal(num(3)), literal(Value())};
    EXPECT_FALSE(is_omitted(two, 0));
    EXPECT_TRUE(is_omitted(two, 1));
    EXPECT_TRUE(is_omitted(two, 2));
    EXPECT_EQ(optional_number_arg(frame, two, 1, 4.5, Fallback::IfOmitted), 4.5);
    EXPECT_EQ(optional_number_arg(frame, two, 0, 4.5, Fallback::IfOmitted), 3);

    auto tree = parse_formula("=F(A1:C2,7,Other!A1,1+1)");
    const auto args = args_of(*tree);
    const auto area = eval_arg_as_matrix(frame, args[0]);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->rows, 2u);
    EXPECT_EQ(area->cols, 3u);
    EXPECT_EQ(render(area->values[5]), "\"z\"");
    const auto seven = eval_arg_as_matrix(frame, args[1]);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->rows * seven->cols, 1u);
    EXPECT_EQ(eval_arg_as_matrix(frame, args[2]).error(), ErrorKind::Ref);
    EXPECT_EQ(eval_arg_as_matrix(frame, args[3]).error(), ErrorKind::Value);  // a Lazy node
    // The branch kit: a Lazy argument evaluates where evaluate_argument refuses it.
    EXPECT_EQ(render(evaluate_argument(args[3], frame)), "fail #VALUE!");
    EXPECT_EQ(render(evaluate_chosen_argument(args[3], frame)), "2");

    // A one-cell reference taken whole reads as a 1 x 1 range; the scalar readers read it as
    // its value. A blank read from a reference is no omitted argument.
    auto cell = parse_formula("=F(A1,C2)");
    const auto refs = args_of(*cell);
    EXPECT_EQ(render(evaluate_argument(refs[0], frame)), "{1}");
    EXPECT_EQ(render(evaluate_scalar_argument(refs[0], frame)), "1");
    EXPECT_EQ(number_arg(frame, refs[0]), 1);
    EXPECT_EQ(text_arg(frame, refs[1]), "z");
    Arg blank = literal(Value());
    blank.referenced = true;
    EXPECT_FALSE(is_omitted(std::vector<Arg>{blank}, 0));
}

// Which given arguments an optional argument's fallback replaces: absent ones always, one
// written as nothing unless only absence counts, a blank cell only where any empty value
// does.
TEST(CalcArgs, OptionalArgumentsByFallback) {
    const PythonGridContext grid = grid_of({{"A1", num(3)}, {"B1", txt("x")}});
    const EvalFrame frame{grid};
    Arg blank_cell = literal(Value());
    blank_cell.referenced = true;
    const std::vector<Arg> args{literal(Value()), blank_cell, literal(num(2.5)),
                                literal(txt("bad"))};
    const struct {
        std::size_t i;
        Fallback when;
        const char* number;  // optional_number_arg with fallback 7
        const char* text;    // optional_text_arg with fallback "f"
    } cases[] = {
        {0, Fallback::IfAbsent, "0", "\"\""},
        {0, Fallback::IfOmitted, "7", "\"f\""},
        {0, Fallback::IfEmpty, "7", "\"f\""},
        {1, Fallback::IfAbsent, "0", "\"\""},
        {1, Fallback::IfOmitted, "0", "\"\""},
        {1, Fallback::IfEmpty, "7", "\"f\""},
        {2, Fallback::IfEmpty, "2.5", "\"2.5\""},
        {3, Fallback::IfOmitted, "fail #VALUE!", "\"bad\""},
        {4, Fallback::IfAbsent, "7", "\"f\""},
    };
    for (const auto& c : cases) {
        const auto x = optional_number_arg(frame, args, c.i, 7, c.when);
        EXPECT_EQ(
            render(x ? EvalResult(Value::number(*x)) : EvalResult(std::unexpected(x.error()))),
            c.number)
            << c.i << " " << static_cast<int>(c.when);
        const auto t = optional_text_arg(frame, args, c.i, "f", c.when);
        ASSERT_TRUE(t);
        EXPECT_EQ(render(Value::text(*t)), c.text) << c.i << " " << static_cast<int>(c.when);
    }
    EXPECT_EQ(optional_integer_arg(frame, args, 2, 9, Fallback::IfEmpty), 2);
    EXPECT_EQ(optional_integer_arg(frame, args, 1, 9, Fallback::IfEmpty), 9);
    EXPECT_EQ(optional_bool_arg(frame, args, 0, true, BoolRule{}, Fallback::IfAbsent), false);

    // The first N numbers; one beyond the call's count reads as 0, and the first failure
    // ends the reading.
    const auto three = read_numbers<3>(frame, std::span<const Arg>(args).subspan(2, 1));
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (std::array<double, 3>{2.5, 0, 0}));
    EXPECT_EQ(read_numbers<4>(frame, args).error(), ErrorKind::Value);
    EXPECT_EQ(render(with_numbers<1>(frame, std::span<const Arg>(args).subspan(2),
                                     [](double x) { return number_result(x * 2); })),
              "5");
}

// One reading of TRUE and FALSE with the rules the families need: texts refused, the two
// words (trimmed, any case), or those and number texts; an empty value FALSE, TRUE or
// refused; an array by its first element or refused.
TEST(CalcArgs, ValuesAsBooleans) {
    using T = BoolRule::Text;
    using E = BoolRule::Empty;
    const BoolRule condition{T::Refused, E::False, true};
    const BoolRule words{T::Words, E::Refused};
    const BoolRule switches{T::WordsOrNumber, E::True};
    const auto shown = [](std::expected<bool, ErrorKind> b) {
        return b ? std::string(*b ? "T" : "F") : std::string(error_text(b.error()));
    };
    const struct {
        Value v;
        const char* condition;
        const char* words;
        const char* switches;
    } cases[] = {
        {num(0), "F", "F", "F"},
        {num(-0.5), "T", "T", "T"},
        {Value::boolean(true), "T", "T", "T"},
        {Value(), "F", "#VALUE!", "T"},
        {txt(" true "), "#VALUE!", "T", "T"},
        {txt("FALSE"), "#VALUE!", "F", "F"},
        {txt("2"), "#VALUE!", "#VALUE!", "T"},
        {txt("0"), "#VALUE!", "#VALUE!", "F"},
        {txt("yes"), "#VALUE!", "#VALUE!", "#VALUE!"},
        {Value::error(ErrorKind::Div0), "#DIV/0!", "#DIV/0!", "#DIV/0!"},
        {make_array_value(array_from_values(1, 2, {num(0), num(1)})), "F", "#VALUE!", "#VALUE!"},
        {make_array_value(array_from_values(1, 1, {txt("TRUE")})), "#VALUE!", "#VALUE!", "#VALUE!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(value_to_bool(c.v, condition)), c.condition) << render(c.v);
        EXPECT_EQ(shown(value_to_bool(c.v, words)), c.words) << render(c.v);
        EXPECT_EQ(shown(value_to_bool(c.v, switches)), c.switches) << render(c.v);
    }
}

namespace {

enum class Probe : std::uint8_t { First, Second = 7 };

EvalResult variant_echo(const EvalFrame&, std::span<const Arg> args, std::uint8_t variant) {
    return Value::number(variant * 10.0 + static_cast<double>(args.size()));
}

EvalResult plain_echo(const EvalFrame&, std::span<const Arg> args) {
    return Value::number(-static_cast<double>(args.size()));
}

}  // namespace

// Rows that share a handler hand it their own variant; a plain row calls its own handler.
TEST(CalcRegistry, RowsTellASharedHandlerTheirVariant) {
    const PythonGridContext grid = grid_of({});
    const EvalFrame frame{grid};
    const std::vector<Arg> two{literal(num(1)), literal(num(2))};
    constexpr FunctionSpec rows[] = {
        {"A", 0, 2, {&variant_echo, Probe::First}},
        {"B", 0, 2, {&variant_echo, Probe::Second}},
        {"C", 0, 2, &plain_echo},
    };
    EXPECT_EQ(render(rows[0].handler(frame, two)), "2");
    EXPECT_EQ(render(rows[1].handler(frame, two)), "72");
    EXPECT_EQ(render(rows[2].handler(frame, two)), "-2");
    // Through the registry: ROUNDUP and ROUNDDOWN are one handler with two variants.
    EXPECT_EQ(eval("=ROUNDUP(-2.41,1)&ROUNDDOWN(-2.49,1)&ROUND(2.45,1)"), "\"-2.5-2.42.5\"");
}

TEST(CalcArgs, DateSerials) {
    constexpr std::uint8_t k1900 = 0;
    constexpr std::uint8_t k1904 = 1;
    const struct {
        std::int64_t y, m, d;
        std::uint8_t flags;
        std::int64_t serial;
    } to_serial[] = {
        {1904, 1, 1, k1904, 0},     {1904, 1, 1, k1900, 1462},      {2000, 1, 1, k1900, 36526},
        {2000, 1, 1, k1904, 35064}, {9999, 12, 31, k1900, 2958465}, {1, 1, 1, k1900, -693594},
        {1900, 1, 0, k1900, 0},     {1900, 2, 29, k1900, 60},       {1900, 3, 1, k1900, 61},
        {1900, 2, 28, k1900, 59},   {1899, 12, 30, k1900, -1},      {2000, 1, 32, k1900, 36557},
    };
    for (const auto& c : to_serial)
        EXPECT_EQ(ymd_to_date_serial(c.y, c.m, c.d, c.flags), c.serial)
            << c.y << "-" << c.m << "-" << c.d << " flags " << int(c.flags);

    const struct {
        double serial;
        std::uint8_t flags;
        YearMonthDay date;
    } to_date[] = {
        {0, k1900, {1900, 1, 0}},      {0, k1904, {1904, 1, 1}},        {59, k1900, {1900, 2, 28}},
        {60, k1900, {1900, 2, 29}},    {61, k1900, {1900, 3, 1}},       {1.9, k1900, {1900, 1, 1}},
        {-1.9, k1900, {1899, 12, 30}}, {2958466, k1900, {10000, 1, 1}},
    };
    for (const auto& c : to_date)
        EXPECT_EQ(date_serial_to_ymd(c.flags, c.serial), c.date) << c.serial;
    EXPECT_EQ(date_serial_to_ymd(k1900, 10'000'001), date_serial_to_ymd(k1900, 10'000'000));
    EXPECT_EQ(date_serial_to_ymd(k1900, std::nan("")), date_serial_to_ymd(k1900, 0));

    // Every whole serial between the clamps round-trips, in both systems.
    for (const std::uint8_t flags : {k1900, k1904})
        for (std::int64_t s = -10'000'000; s <= 10'000'000; s += 997) {
            const YearMonthDay d = date_serial_to_ymd(flags, static_cast<double>(s));
            ASSERT_EQ(ymd_to_date_serial(d.year, d.month, d.day, flags), s) << s;
        }
}
