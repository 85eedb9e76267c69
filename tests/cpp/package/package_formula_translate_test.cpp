// Moving formula text by a row and a column distance: references, ranges, sheet prefixes,
// literals, and references pushed off the grid.
#include "package/formula/translate.hpp"

#include <gtest/gtest.h>

namespace belvo::package {
namespace {

struct Case {
    const char* formula;
    std::int32_t rows;
    std::int32_t cols;
    const char* expected;
};

void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(translate_formula(c.formula, c.rows, c.cols), c.expected)
            << c.formula << " moved by (" << c.rows << ", " << c.cols << ")";
    }
}

TEST(TranslateFormula, CellReferencesAndAnchors) {
    expect_all({
        {"A1+B2", 1, 1, "B2+C3"},
        {"=A1*2", 3, 0, "=A4*2"},
        {"$A$1", 7, 7, "$A$1"},
        {"A$1", 5, 2, "C$1"},
        {"$A1", 5, 2, "$A6"},
        {"a1", 0, 0, "A1"},
        {"Z1", 0, 1, "AA1"},
        {"zz1", 0, 1, "AAA1"},
        {"$B2", 0, -5, "$B2"},
        {"A$3", -10, 0, "A$3"},
        {"$a$1", 1, 1, "$a$1"},
        {"C5-B4", -2, -1, "B3-A2"},
        {"FY2020", 1, 0, "FY2021"},
        {"Name", 1, 1, "Name"},
        {"A1<>B1", 0, 1, "B1<>C1"},
        {"A1<=B1", 1, 0, "A2<=B2"},
        {"A1>=B1", 1, 0, "A2>=B2"},
        {"A1%", 1, 0, "A2%"},
        {"A1&\"x\"", 1, 0, "A2&\"x\""},
        {"-A1^2", 1, 0, "-A2^2"},
        {"A1\nB1", 1, 0, "A2\nB2"},
    });
}

TEST(TranslateFormula, RangesPrefixesAndFunctions) {
    expect_all({
        {"Sheet1!A1:B2", 1, 0, "Sheet1!A2:B3"},
        {"'My Sheet'!A1", 1, 1, "'My Sheet'!B2"},
        {"'It''s'!B2", 0, 1, "'It''s'!C2"},
        {"[1]Sheet1!A1", 1, 0, "[1]Sheet1!A2"},
        {"SUM(A1:A3)", 1, 0, "SUM(A2:A4)"},
        {"LOG10(A1)", 1, 1, "LOG10(B2)"},
        // A name before '(' is called, white space between them or not.
        {"LOG10 (A1)", 1, 1, "LOG10 (B2)"},
        {"A:A", 0, 1, "B:B"},
        {"1:1", 1, 0, "2:2"},
        {"$A:B", 0, 1, "$A:C"},
        {"$1:2", 1, 0, "$1:3"},
        {"A1:B", 1, 1, "B2:B"},
        {"A1:B2:C3", 1, 0, "A2:B3:C4"},
        {"{1,2;3,4}", 1, 1, "{1,2;3,4}"},
        {"IF(A1,B1;C1)", 1, 0, "IF(A2,B2;C2)"},
    });
}

TEST(TranslateFormula, LiteralsAndNonReferencesStay) {
    expect_all({
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"\"say \"\"B2\"\"\"&B2", 1, 0, "\"say \"\"B2\"\"\"&B3"},
        {"\"unterminated A1", 1, 0, "\"unterminated A1"},
        {"#REF!+A1", 1, 0, "#REF!+A2"},
        {"Sheet1!#REF!", 1, 0, "Sheet1!#REF!"},
        {"IFERROR(A1,#N/A)", 1, 0, "IFERROR(A2,#N/A)"},
        {"1.5E+10+A1", 1, 0, "1.5E+10+A2"},
        {"1E-3", 5, 5, "1E-3"},
        {"TRUE", 1, 1, "TRUE"},
        {"FALSE+A1", 1, 1, "FALSE+B2"},
        {"ABCD1", 1, 1, "ABCD1"},
        {"A12345678", 1, 1, "A12345678"},
        {"A01", 1, 1, "A01"},
        {"Table1[Col]", 1, 1, "Table1[Col]"},
        {"Table1[[#Headers],[A1]]", 1, 1, "Table1[[#Headers],[A1]]"},
        {"A1#", 1, 1, "A1#"},
        {"12.5", 1, 1, "12.5"},
        {"", 1, 1, ""},
    });
}

TEST(TranslateFormula, OperandsAreThoseTheParserReads) {
    expect_all({
        // '@' and white space other than a blank separate as they do for the parser.
        {"@A1", 1, 1, "@B2"},
        {"A1\t", 1, 1, "B2\t"},
        {"A1\r", 1, 1, "B2\r"},
        {"SUM(A1 : B2)", -1, 0, "SUM(#REF!)"},
        {"1 : 2+A1:C", 1, 0, "2 : 3+A2:C"},
        // Text the parser refuses is read as far as the token stream goes.
        {"SUM(A1,\"x", 1, 0, "SUM(A2,\"x"},
        {"A1)+(B1", 1, 0, "A2)+(B2"},
        {"'My Sheet!A1+B1", 1, 0, "'My Sheet!A1+B1"},
    });
}

TEST(TranslateFormula, ReferencesMovedOffTheGridBecomeRefErrors) {
    expect_all({
        {"A1", -1, 0, "#REF!"},
        {"A1", 0, -1, "#REF!"},
        {"Sheet1!A1:B2", -1, 0, "#REF!"},
        {"SUM(A1:B2)+C3", -1, 0, "SUM(#REF!)+C2"},
        {"XFD1", 0, 1, "#REF!"},
        {"A1048576", 1, 0, "#REF!"},
        {"A1048575", 1, 0, "A1048576"},
        {"A9", -8, 0, "A1"},
        {"B2", INT32_MAX, 0, "#REF!"},
        {"B2", INT32_MIN, INT32_MIN, "#REF!"},
        {"XFC1", 0, 1, "XFD1"},
        {"A:A", 0, -1, "#REF!"},
        {"XFD:XFD", 0, 1, "#REF!"},
        {"1048576:1048576", 1, 0, "#REF!"},
        // Beyond the grid already: a name, not a reference.
        {"XFE1", 0, -1, "XFE1"},
        {"A1048577", -1, 0, "A1048577"},
        {"A99999999999", 1, 0, "A99999999999"},
    });
}

TEST(TranslateFormula, EveryCornerMovesWhateverQualifiesIt) {
    expect_all({
        // A later corner naming its sheet again once kept the first corner where it was.
        {"Sheet1!A1:Sheet1!B2", 1, 0, "Sheet1!A2:Sheet1!B3"},
        {"SUM(Sheet1!A1:Sheet2!B2)", 0, 1, "SUM(Sheet1!B1:Sheet2!C2)"},
        {"Sheet1:Sheet3!A1+'Jan:Dec'!B5", 1, 1, "Sheet1:Sheet3!B2+'Jan:Dec'!C6"},
        {"'[Book.xlsx]Sheet1'!A1", 1, 0, "'[Book.xlsx]Sheet1'!A2"},
        {"$$5:$$6", 1, 0, "$$5:$$6"},
    });
}

TEST(TranslateFormula, DistancesOfSixtyFourBitsMoveRelativePartsOffTheGrid) {
    EXPECT_EQ(translate_formula("A1+$A$1", INT64_MAX, 0), "#REF!+$A$1");
    EXPECT_EQ(translate_formula("A$1:$B2", INT64_MIN, INT64_MIN), "#REF!");
    EXPECT_EQ(translate_formula("$A$1+A:A", INT64_MIN, 0), "$A$1+A:A");
    EXPECT_EQ(translate_formula("B2", std::int64_t{1} << 40, 0), "#REF!");
}

TEST(TranslateFormula, IntoAppendsToWhatTheBufferHolds) {
    std::string out = "prefix:";
    translate_formula_into(out, "A1", 1, 0);
    translate_formula_into(out, "+B1", 0, 1);
    EXPECT_EQ(out, "prefix:A2+C1");
}

TEST(TranslateFormula, InvalidUtf8IsReplacedInTheResult) {
    EXPECT_EQ(translate_formula("\"\xFF\"&A1", 1, 0), "\"\xEF\xBF\xBD\"&A2");
    EXPECT_EQ(translate_stored_formula("\"\xFF\"&amp;A1", 1, 0), "\"\xEF\xBF\xBD\"&amp;A2");
    EXPECT_EQ(translate_stored_formula("\"\xC3\"", 1, 0), "\"\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace belvo::package
