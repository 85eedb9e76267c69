// The formula parser, the A1 reference routines and the dependency texts: trees as
// S-expressions over tables of formulas, every parse message with its span, reference
// kinds, deep nesting refused cleanly and long sequences parsed in linear time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "calc/coerce.hpp"
#include "calc/deps.hpp"
#include "calc/parser.hpp"
#include "calc/refs.hpp"

using namespace belvo::calc;

namespace {

std::string area_text(const A1Area& area) {
    if (const auto* c = std::get_if<A1Cell>(&area)) return reference_a1_text(*c);
    if (const auto* r = std::get_if<A1Range>(&area))
        return reference_a1_text(r->first) + ":" + reference_a1_text(r->last);
    if (const auto* rows = std::get_if<A1Rows>(&area))
        return "rows " + std::to_string(rows->first) + "-" + std::to_string(rows->last);
    const auto& cols = std::get<A1Columns>(area);
    return "cols " + std::to_string(cols.first) + "-" + std::to_string(cols.last);
}

std::string value_text(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Text:
            return "\"" + std::string(v.as_text()) + "\"";
        case ValueTag::Error:
            return std::string(error_text(v.as_error()));
        case ValueTag::Array: {
            const ArrayValue& a = v.as_array();
            std::string out = "{";
            for (std::uint32_t r = 0; r < a.rows; ++r)
                for (std::uint32_t c = 0; c < a.cols; ++c) {
                    if (c > 0)
                        out += ',';
                    else if (r > 0)
                        out += ';';
                    out += value_text(a.values[r * a.cols + c]);
                }
            return out + "}";
        }
        default:
            return *value_to_text(v);
    }
}

std::string reference_text(const Reference& ref) {
    if (const auto* r = std::get_if<LocalAreaRef>(&ref)) return area_text(r->area);
    if (const auto* r = std::get_if<SheetAreaRef>(&ref))
        return "sheet<" + r->sheet + ">" + area_text(r->area);
    if (const auto* r = std::get_if<SheetSpanRef>(&ref))
        return "span<" + r->first + "|" + r->last + ">" + area_text(r->area);
    if (const auto* r = std::get_if<NameRef>(&ref))
        return "name<" + (r->scope ? *r->scope + "|" : std::string()) + r->name + ">";
    if (const auto* r = std::get_if<StructuredRef>(&ref)) {
        std::string out = "table<" + r->table;
        for (StructuredItem item : r->items)
            out += " #" + std::to_string(static_cast<int>(item));
        for (const ColumnSpec& c : r->columns)
            out += " [" + c.first + (c.last ? "]:[" + *c.last : "") + "]";
        return out + ">";
    }
    const auto& e = std::get<ExternalRef>(ref);
    return "ext<" + e.workbook + "|" + e.target + ">";
}

std::string sexpr(const Expr& e, NodeId id) {
    const ExprNode& n = e.node(id);
    static constexpr const char* kBinary[] = {"+", "-",  "*", "/",  "^", "&",
                                              "=", "<>", ">", ">=", "<", "<="};
    static constexpr const char* kUnary[] = {"pos", "neg", "@"};
    std::string out;
    const auto kids = e.children(n);
    const auto list = [&](std::string head, char sep) {
        std::string s = std::move(head);
        for (std::size_t i = 0; i < kids.size(); ++i)
            s += (i ? std::string(1, sep) : "") + sexpr(e, kids[i]);
        return s;
    };
    switch (n.kind) {
        case ExprKind::Literal:
            return value_text(e.literal(n));
        case ExprKind::MissingArgument:
            return "_";
        case ExprKind::Ref:
            return reference_text(e.reference(n));
        case ExprKind::Unary:
            return "(" + std::string(kUnary[n.op]) + " " + sexpr(e, kids[0]) + ")";
        case ExprKind::Percent:
            return "(% " + sexpr(e, kids[0]) + ")";
        case ExprKind::Binary:
            return "(" + std::string(kBinary[n.op]) + " " + sexpr(e, kids[0]) + " " +
                   sexpr(e, kids[1]) + ")";
        case ExprKind::Range:
            return "(: " + sexpr(e, kids[0]) + " " + sexpr(e, kids[1]) + ")";
        case ExprKind::Union:
            return list("(union ", ' ') + ")";
        case ExprKind::Call:
            if (e.is_invocation(n)) return list("invoke(", ',') + ")";
            return list(std::string(e.call_name(n)) + "(", ',') + ")";
        default:
            return "?";
    }
}

std::string parse(std::string_view text) {
    auto tree = parse_formula(text);
    if (!tree)
        return "error '" + tree.error().message + "' [" + std::to_string(tree.error().start) + "," +
               std::to_string(tree.error().end) + "]";
    return sexpr(*tree, tree->root());
}

}  // namespace

TEST(CalcParser, Trees) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"=1+2*3", "(+ 1 (* 2 3))"},
        {"=(1+2)*3", "(* (+ 1 2) 3)"},
        {"=-2^2", "(^ (neg 2) 2)"},
        {"=2^3^2", "(^ (^ 2 3) 2)"},
        {"=\"a\"&1+2", "(& \"a\" (+ 1 2))"},
        {"=-50%", "(neg (% 50))"},
        {"=2^50%", "(^ 2 (% 50))"},
        {"=1=2=3", "(= (= 1 2) 3)"},
        {"=--1", "(neg (neg 1))"},
        {"=+-@A1", "(pos (neg (@ A1)))"},
        {"=-A1:B2", "(neg A1:B2)"},
        {"=LAMBDA(x,x+1)(2)", "invoke(LAMBDA(name<x>,(+ name<x> 1)),2)"},
        {"=lambda(x,LAMBDA(y,x))(1)()*3",
         "(* invoke(invoke(LAMBDA(name<x>,LAMBDA(name<y>,name<x>)),1)) 3)"},
        {"=_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1),_xlpm.f(2))",
         "LET(name<f>,LAMBDA(name<x>,(+ name<x> 1)),F(2))"},
        {"=1<>2<=3>=4", "(>= (<= (<> 1 2) 3) 4)"},
        {"=SUM(A1:B2)", "SUM(A1:B2)"},
        {"=sum(a1:b2)", "SUM(A1:B2)"},
        {"=_xlfn.XLOOKUP(1,A:A,B:B)", "XLOOKUP(1,cols 0-0,cols 1-1)"},
        {"=_xlfn._xlws.SORT(A1:A3)", "SORT(A1:A3)"},
        {"=_xlfn._xlfn.X()", "_XLFN.X()"},
        {"=A1 : B2", "A1:B2"},
        {"=A1:INDEX(B:B,2)", "(: A1 INDEX(cols 1-1,2))"},
        {"=(A1,B1)", "(union A1 B1)"},
        {"=(A1,B1,C1:D2)", "(union A1 B1 C1:D2)"},
        {"={1,2;3}", "{1,2;3,#N/A}"},
        {"={-1,--2,+\"a\";TRUE,#DIV/0!,-+-3}", "{-1,2,\"a\";TRUE,#DIV/0!,3}"},
        {"=XFE1", "#REF!"},
        {"=XFE1:A1", "#REF!"},
        {"=A0", "name<A0>"},
        {"=TRUE", "TRUE"},
        {"=TRUE()", "TRUE()"},
        {"=#N/A", "#N/A"},
        {"=SUM (1)", "SUM(1)"},
        {"=F(,1)", "F(_,1)"},
        {"=F(1,)", "F(1,_)"},
        {"=F(,)", "F(_,_)"},
        {"=F()", "F()"},
        {"=Sheet1!Rate", "name<Sheet1|Rate>"},
        {"=SUM(1:3)", "SUM(rows 0-2)"},
        {"=SUM(Sheet1!A:A)", "SUM(sheet<Sheet1>cols 0-0)"},
        {"=Sheet1!A1:Sheet1!B2", "(: sheet<Sheet1>A1 sheet<Sheet1>B2)"},
        {"='My Sheet'!A1", "sheet<My Sheet>A1"},
        {"='It''s'!$B$2", "sheet<It's>$B$2"},
        {"=Sheet1:Sheet3!A1", "span<Sheet1|Sheet3>A1"},
        {"=#REF!A1", "sheet<#REF>A1"},
        {"=[Book.xlsx]Sheet1!A1", "ext<Book.xlsx|Sheet1!A1>"},
        {"=[1]!Total", "ext<1|Total>"},
        {"=Sales[Amount]", "table<Sales [Amount]>"},
        {"=Sales[[#Headers],[Region]:[Amount]]", "table<Sales #2 [Region]:[Amount]>"},
        {"=Sales[@Amount]", "table<Sales #4 [Amount]>"},
        {"=T[[#This Row],[x]]", "table<T #4 [x]>"},
        {"=B1:A2", "A1:B2"},
        {"=B$1:$A2", "$A$1:B2"},
        {"=$B$2:A1", "A1:$B$2"},
        {"=1e-400", "0"},
        {"=\"say \"\"hi\"\"\"", "\"say \"hi\"\""},
        {"  =1", "1"},
        {"1+1", "(+ 1 1)"},
    };
    for (auto [text, tree] : cases)
        EXPECT_EQ(parse(text), tree) << text;
}

TEST(CalcParser, Errors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"=", "error 'formula has no expression' [0,1]"},
        {"", "error 'empty formula' [0,0]"},
        {"   ", "error 'empty formula' [3,3]"},
        {"==1", "error 'expected an operand' [1,2]"},
        {"=1+", "error 'expected an operand' [3,3]"},
        {"=F(1", "error 'lex error #VALUE!' [2,4]"},
        {"=A1 B1", "error 'range intersection is not supported' [3,4]"},
        {"=  A1 B1", "error 'range intersection is not supported' [5,6]"},
        {"  A1 B1", "error 'range intersection is not supported' [4,5]"},
        {"  A1 (", "error 'lex error #VALUE!' [3,4]"},
        {"=F(1 2)", "error 'range intersection is not supported' [4,5]"},
        {"=F(1;2)", "error 'expected ',' or ')'' [4,5]"},
        {"=(1;2)", "error 'expected ')'' [3,4]"},
        {"=(1,2;3)", "error 'expected ')'' [5,6]"},
        {"={}", "error 'array elements must be literals' [2,3]"},
        {"={1,}", "error 'array elements must be literals' [4,5]"},
        {"={-\"a\"}", "error 'unary minus on a non-numeric array element' [3,6]"},
        {"={A1}", "error 'array elements must be literals' [2,4]"},
        {"={1 2}", "error 'expected ',', ';' or '}'' [3,4]"},
        {"={1e999}", "error 'number in array out of range' [2,7]"},
        {"=1e999", "error 'number literal out of range' [1,6]"},
        {"=TRUE (1)", "error 'unexpected trailing token' [6,7]"},
        {"=SUM(x,1)(2)", "error 'unexpected trailing token' [9,10]"},  // only a LAMBDA is called
        {"=(LAMBDA(x,x))(2)", "error 'unexpected trailing token' [14,15]"},
        {"=LAMBDA(x,x)(2;3)", "error 'expected ',' or ')'' [14,15]"},
        {"=[Amount]", "error 'unrecognised operand' [1,9]"},
        {"=!A1", "error 'unrecognised operand' [1,4]"},
        {"=Sheet1!", "error 'unrecognised operand' [1,8]"},
        {"=1 @A1", "error 'unexpected trailing token' [3,4]"},
        {"=({)}", "error 'array elements must be literals' [3,4]"},
        {"=)", "error 'lex error #VALUE!' [1,2]"},
        {"=*1", "error 'expected an operand' [1,2]"},
        {"=T[#Nope]", "error 'unrecognised operand' [1,9]"},
        {"=#N/A1", "error 'unrecognised operand' [1,6]"},  // one name token, not a valid name
        {"=a b", "error 'range intersection is not supported' [2,3]"},
        {"=1.2.3", "error 'unexpected trailing token' [4,6]"},
    };
    for (auto [text, error] : cases)
        EXPECT_EQ(parse(text), error) << text;
}

TEST(CalcParser, SpansOfNodes) {
    auto tree = parse_formula("  =SUM(A1, 2)+1");
    ASSERT_TRUE(tree);
    const ExprNode& root = tree->node(tree->root());
    EXPECT_EQ(root.start, 3u);
    EXPECT_EQ(root.end, 15u);
    const ExprNode& call = tree->node(tree->children(root)[0]);
    EXPECT_EQ(tree->call_name(call), "SUM");
    EXPECT_EQ(call.start, 3u);
    EXPECT_EQ(call.end, 13u);
    const ExprNode& two = tree->node(tree->children(call)[1]);
    EXPECT_EQ(two.start, 11u);
    EXPECT_EQ(two.end, 12u);
}

TEST(CalcParser, DeepNestingIsAnErrorAndLongSequencesAreLinear) {
    const std::size_t n = 100000;
    const std::string parens = "=" + std::string(n, '(') + "1" + std::string(n, ')');
    const std::string minus = "=" + std::string(n, '-') + "1";
    const std::string calls = [&] {
        std::string s = "=";
        for (std::size_t i = 0; i < n; ++i)
            s += "F(";
        return s + std::string(n, ')');
    }();
    const std::string braces = "={" + std::string(n + 1, '-') + "1}";
    for (const std::string* text : {&parens, &minus, &calls}) {
        auto tree = parse_formula(*text);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().message, "formula is nested too deeply");
        EXPECT_LT(tree.error().start, text->size());
    }
    EXPECT_EQ(parse(braces), "{-1}");  // signs inside an array constant are counted, not nested

    const std::string at_limit =
        "=" + std::string(kMaxParseDepth - 1, '(') + "1" + std::string(kMaxParseDepth - 1, ')');
    EXPECT_EQ(parse(at_limit), "1");

    // A million-term sum and a 100,000-argument call: no depth. A parser quadratic in the
    // terms would run for hours on the sum, past the test runner's limit, so finishing is the
    // check; no clock is read.
    std::string sum = "=A1";
    for (std::size_t i = 1; i < 10 * n; ++i)
        sum += "+A" + std::to_string(i % 1000 + 1);
    EXPECT_TRUE(parse_formula(sum));
    std::string args = "=SUM(1";
    for (std::size_t i = 1; i < n; ++i)
        args += ",1";
    auto call = parse_formula(args + ")");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->children(call->node(call->root())).size(), n);
}

TEST(CalcParser, ACopySharesNothingMutable) {
    auto tree = parse_formula("=CONCAT(\"abc\",{1,2})");
    ASSERT_TRUE(tree);
    Expr copy = *tree;
    tree = std::unexpected(ParseError{});
    EXPECT_EQ(sexpr(copy, copy.root()), "CONCAT(\"abc\",{1,2})");
}

TEST(CalcParser, ValidNames) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Rate", true},
        {"_x", true},
        {"\\x", true},
        {"x.y?z1", true},
        {"\xC3\xA9t\xC3\xA9", true},  // été
        {"x\xD9\xA3", true},          // x followed by an Arabic-Indic digit (category N)
        {"\xCD\x85", true},           // U+0345: Alphabetic through Other_Alphabetic, not a letter
        {"1x", false},
        {".x", false},
        {"", false},
        {"a b", false},
        {"a-b", false},
        {"\xD9\xA3x", false},
        {"\xFF", false},
    };
    for (auto [text, valid] : cases)
        EXPECT_EQ(is_valid_name(text), valid) << text;
}

TEST(CalcRefs, ParseA1Area) {
    const auto area = [](std::string_view text) -> std::string {
        const A1AreaParse parsed = parse_a1_area(text);
        if (std::holds_alternative<A1OutOfRange>(parsed)) return "out of range";
        if (std::holds_alternative<A1NotA1>(parsed)) return "not A1";
        return area_text(std::get<A1Area>(parsed));
    };
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A1", "A1"},
        {"a1", "A1"},
        {"$A$1", "$A$1"},
        {"A$1", "A$1"},
        {"$A1", "$A1"},
        {"XFD1048576", "XFD1048576"},
        {"XFE1", "out of range"},
        {"A1048577", "out of range"},
        {"ABCD1", "not A1"},
        {"A0", "not A1"},
        {"A01", "not A1"},
        {"A", "not A1"},
        {"5", "not A1"},
        {"$", "not A1"},
        {"1A", "not A1"},
        {"", "not A1"},
        {"A1:B2", "A1:B2"},
        {"B2:A1", "A1:B2"},
        {" A1 : B2 ", "A1:B2"},
        {"A:C", "cols 0-2"},
        {"C:A", "cols 0-2"},
        {"$A:$C", "cols 0-2"},
        {"1:3", "rows 0-2"},
        {"3:$1", "rows 0-2"},
        {"A1:C", "not A1"},
        {"A:C1", "not A1"},
        {"1:A", "not A1"},
        {"A1:XFE1", "out of range"},
        {"XFE1:A1", "out of range"},
        {"A1:B2:C3", "not A1"},
        {"A$:B", "not A1"},
        {"A1:1048577", "out of range"},
        {"B1:A2", "A1:B2"},
        {"A99999999999999999999", "not A1"},  // the row overflows 64 bits
        {"A12345678901234567", "out of range"},
        {"\xC2\xA0"
         "A1\xE2\x80\xA8",
         "A1"},  // Unicode white space trims
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(area(text), expected) << text;

    // B1:A2 takes each corner's flags for the side it lands on.
    const auto flags = std::get<A1Range>(std::get<A1Area>(parse_a1_area("B$1:$A2")));
    EXPECT_EQ(reference_a1_text(flags.first), "$A$1");
    EXPECT_EQ(reference_a1_text(flags.last), "B2");
}

TEST(CalcRefs, TextOfCellsAndSheetNames) {
    EXPECT_EQ(reference_a1_text({0, 0, false, false}), "A1");
    EXPECT_EQ(reference_a1_text({9, 2, true, true}), "$C$10");
    EXPECT_EQ(reference_a1_text({4, 27, true, false}), "$AB5");
    EXPECT_EQ(reference_a1_text({1048575, 16383, true, true}), "$XFD$1048576");
    EXPECT_EQ(escape_sheet_name("It's"), "It''s");
    EXPECT_EQ(escape_sheet_name("''"), "''''");
    EXPECT_EQ(escape_sheet_name(""), "");
}

TEST(CalcDeps, ReferenceTextsSortedAndUnique) {
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"=B2+A10+A2+B2", {"A10", "A2", "B2"}},
        {"=SUM('My Sheet'!A1:A1)", {"My Sheet!A1"}},
        {"=1+2", {}},
        {"=SUM($A$1:$B$3, 1:3, C:E, Rate, Sheet1!Rate)",
         {"1:3", "A1:B3", "C:E", "Rate", "Sheet1!Rate"}},
        {"=Sheet1:Sheet3!A1+[Book2]Sheet1!A1+Sales[Amount]",
         {"#Sales", "Sheet1:Sheet3!A1", "[Book2]Sheet1!A1"}},
        {"=IF(A1, -B1%, (C1, D1:D2)) & A1:INDEX(E:E, 2)", {"A1", "B1", "C1", "D1:D2", "E:E"}},
        {"=UNKNOWN(Other!Z9)", {"Other!Z9"}},
    };
    for (const auto& [formula, refs] : cases)
        EXPECT_EQ(formula_dependencies(formula), refs) << formula;
    EXPECT_EQ(formula_dependencies("=1+").error(), (ParseError{"expected an operand", 3, 3}));
}
