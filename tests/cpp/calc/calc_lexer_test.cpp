// The formula lexer: token kinds and spans, white space as intersection, error literals
// against names, quoted and bracketed name parts, and every lexer failure with its span.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "calc/lexer.hpp"
#include "calc/parser.hpp"

using namespace belvo::calc;

namespace {

constexpr const char* kKindNames[] = {
    "Number", "String", "Boolean", "Error",  "Name",   "At",    "Plus", "Minus", "Star",
    "Slash",  "Caret",  "Amp",     "Pct",    "Eq",     "Ne",    "Gt",   "Ge",    "Lt",
    "Le",     "LParen", "RParen",  "LBrace", "RBrace", "Comma", "Semi", "Colon", "Ws",
};

// "Kind[start,end]" per token, blank-separated; payloads shown for booleans and errors.
std::string render(std::string_view text) {
    auto tokens = lex_formula(text);
    if (!tokens)
        return "fail[" + std::to_string(tokens.error().start) + "," +
               std::to_string(tokens.error().end) + "]";
    std::string out;
    for (const Token& t : *tokens) {
        if (!out.empty()) out += ' ';
        out += kKindNames[static_cast<int>(t.kind)];
        if (t.kind == TokenKind::Boolean || t.kind == TokenKind::Error)
            out += ":" + std::to_string(t.payload);
        out += "[" + std::to_string(t.start) + "," + std::to_string(t.end) + "]";
    }
    return out;
}

}  // namespace

TEST(CalcLexer, TokensAndSpans) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"=", ""},
        {"==1", "Eq[1,2] Number[2,3]"},
        {"=1 ", "Number[1,2]"},
        {"= 1", "Number[2,3]"},
        {"A1 B1", "Name[0,2] Ws[2,3] Name[3,5]"},
        {"A1\tB1", "Name[0,2] Ws[2,3] Name[3,5]"},
        {"A1\vB1", "Name[0,5]"},
        {"(A1) B1", "LParen[0,1] Name[1,3] RParen[3,4] Ws[4,5] Name[5,7]"},
        {"\"1 2\"", "String[0,5]"},
        {"A1 'S'!B1", "Name[0,2] Ws[2,3] Name[3,9]"},
        {"A1 + B1", "Name[0,2] Plus[3,4] Name[5,7]"},
        {"A1 (B1)", "Name[0,2] LParen[3,4] Name[4,6] RParen[6,7]"},
        {"A1 _x", "Name[0,2] Name[3,5]"},
        {"SUM( A1 )", "Name[0,3] LParen[3,4] Name[5,7] RParen[8,9]"},
        {"TRUE", "Boolean:1[0,4]"},
        {"false", "Boolean:0[0,5]"},
        {"TRUE()", "Name[0,4] LParen[4,5] RParen[5,6]"},
        {"TRUE1", "Name[0,5]"},
        {"#n/a", "Error:6[0,4]"},
        {"#N/A1", "Name[0,5]"},
        {"(#N/A)", "LParen[0,1] Error:6[1,5] RParen[5,6]"},
        {"#FOO", "Name[0,4]"},
        {"#REF!A1", "Name[0,7]"},
        {"#getting_data", "Error:11[0,13]"},
        {"1.5.3", "Number[0,3] Number[3,5]"},
        {"1e", "Number[0,1] Name[1,2]"},
        {"1e+", "Number[0,1] Name[1,2] Plus[2,3]"},
        {"2.5e-3+1E5", "Number[0,6] Plus[6,7] Number[7,10]"},
        {".x", "Name[0,2]"},
        {"1.", "Number[0,2]"},
        {"'It''s'!A1", "Name[0,10]"},
        {"'My Sheet'!A1", "Name[0,13]"},
        {"T[[#All],[x]]", "Name[0,13]"},
        {"Table1[[#This Row],[Amount]]", "Name[0,28]"},
        {"<>", "Ne[0,2]"},
        {"<=>=", "Le[0,2] Ge[2,4]"},
        {"< =", "Lt[0,1] Eq[2,3]"},
        {"<", "Lt[0,1]"},
        {"a&b%^c", "Name[0,1] Amp[1,2] Name[2,3] Pct[3,4] Caret[4,5] Name[5,6]"},
        {"{1,2;3}",
         "LBrace[0,1] Number[1,2] Comma[2,3] Number[3,4] Semi[4,5] Number[5,6] "
         "RBrace[6,7]"},
        {"({)}", "LParen[0,1] LBrace[1,2] RParen[2,3] RBrace[3,4]"},
        {"@A1:B2", "At[0,1] Name[1,3] Colon[3,4] Name[4,6]"},
    };
    for (auto [text, tokens] : cases)
        EXPECT_EQ(render(text), tokens) << text;
}

TEST(CalcLexer, Failures) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\"abc", "fail[0,4]"}, {"'abc", "fail[0,4]"}, {"'ab''", "fail[0,5]"},
        {"T[x", "fail[1,3]"},   {"(1))", "fail[3,4]"}, {"((1)", "fail[1,4]"},
        {"{1", "fail[0,2]"},    {"}", "fail[0,1]"},    {"(1", "fail[0,2]"},
    };
    for (auto [text, failure] : cases)
        EXPECT_EQ(render(text), failure) << text;
}

TEST(CalcLexer, LexerAndParserFailuresAreOneErrorTellingWhichRefused) {
    const ParseError lexed{"lex error #VALUE!", 0, 2, ParseError::Kind::Lex};
    EXPECT_EQ(lex_formula("(1").error(), lexed);
    EXPECT_EQ(parse_formula("(1").error(), lexed);
    EXPECT_EQ(parse_formula("1+").error(),
              (ParseError{"expected an operand", 2, 2, ParseError::Kind::Syntax}));
}

TEST(CalcLexer, UnquoteStringLiteral) {
    const std::string_view text = "\"a\"\"b\"";
    EXPECT_EQ(render(text), "String[0,6]");
    EXPECT_EQ(unquote_string_literal(text, 0, 6), "a\"b");
    EXPECT_EQ(unquote_string_literal("\"\"", 0, 2), "");
    EXPECT_EQ(unquote_string_literal("\"\"\"\"\"\"", 0, 6), "\"\"");
}

TEST(CalcLexer, NumberLiteralLengthStopsAtTheLimit) {
    EXPECT_EQ(number_literal_len("12345", 0, 3), 3u);
    EXPECT_EQ(number_literal_len("1e5", 0, 2), 1u);
    EXPECT_EQ(number_literal_len("x.5e+7y", 1, 7), 5u);
}
