// The one reading of references in formula text: A1 sides, what the walk offers a mapping
// and a reader (qualifiers, areas, what is never a reference), how it writes a mapping's
// numbers, stored (XML-escaped) text rewritten in its stored bytes, and the text it refuses or
// reads leniently.
#include "package/formula/ref_walk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "package/formula/lexical.hpp"

namespace belvo::package {
namespace {

TEST(ReadA1Side, ShapesFlagsAndTheGrid) {
    struct Case {
        const char* text;
        A1Shape shape;
        bool in_grid;
        std::uint32_t col, row;
        bool col_abs, row_abs;
    };
    const Case cases[] = {
        {"A1", A1Shape::Cell, true, 1, 1, false, false},
        {"$a$1", A1Shape::Cell, true, 1, 1, true, true},
        {"aB12", A1Shape::Cell, true, 28, 12, false, false},
        {"XFD1048576", A1Shape::Cell, true, 16384, 1048576, false, false},
        {"XFE1", A1Shape::Cell, false, 0, 0, false, false},
        {"A1048577", A1Shape::Cell, false, 0, 0, false, false},
        {"A12345678901234567", A1Shape::Cell, false, 0, 0, false, false},
        {"5", A1Shape::Row, true, 0, 5, false, false},
        {"$5", A1Shape::Row, true, 0, 5, false, true},
        {"1048577", A1Shape::Row, false, 0, 0, false, false},
        {"C", A1Shape::Column, true, 3, 0, false, false},
        {"$xfd", A1Shape::Column, true, 16384, 0, true, false},
        {"ZZZ", A1Shape::Column, false, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        const A1Side s = read_a1_side(c.text);
        EXPECT_EQ(s.shape, c.shape) << c.text;
        EXPECT_EQ(s.in_grid, c.in_grid) << c.text;
        EXPECT_EQ(s.col, c.col) << c.text;
        EXPECT_EQ(s.row, c.row) << c.text;
        EXPECT_EQ(s.col_absolute, c.col_abs) << c.text;
        EXPECT_EQ(s.row_absolute, c.row_abs) << c.text;
    }
    for (const char* text : {"", "$", "ABCD1", "A0", "A01", "A$", "$$5", "5$", "1A", "A1 ",
                             "A99999999999999999999", "A-1", "A1:B2", "R1C1"}) {
        EXPECT_EQ(read_a1_side(text).shape, A1Shape::Invalid) << text;
    }
    const A1Side s = read_a1_side("$B$12");
    EXPECT_EQ(std::string("$B$12").substr(s.letters_at, s.letters_end - s.letters_at), "B");
    EXPECT_EQ(std::string("$B$12").substr(s.digits_at, s.digits_end - s.digits_at), "12");
}

std::string side_text(std::string_view f, const RefSide& s) {
    const std::size_t end = std::max(s.side.letters_end, s.side.digits_end);
    return std::string(f.substr(s.at, end));
}

// An area as "kind qualifier!first:last".
std::string area_text(std::string_view formula, const RefArea& area) {
    static constexpr const char* kinds[] = {"", "sheet ", "span ", "external "};
    std::string text = kinds[static_cast<int>(area.qualifier.kind)];
    if (area.qualifier.kind != SheetKind::None) text += std::string(area.qualifier.written) + "!";
    text += side_text(formula, area.first);
    if (area.is_range()) text += ":" + side_text(formula, area.last);
    return text;
}

// The areas the reader is shown, which must be those a mapping that keeps each is offered,
// that rewrite leaving the text as it was.
std::vector<std::string> areas_of(std::string_view formula) {
    std::vector<std::string> read;
    EXPECT_TRUE(for_each_area(formula, [&](const RefArea& area) {
                    read.push_back(area_text(formula, area));
                }).has_value())
        << formula;
    std::vector<std::string> offered;
    std::string out = "untouched";
    const auto changed = rewrite_formula_refs(
        formula,
        [&](const RefArea& area) {
            offered.push_back(area_text(formula, area));
            return AreaEdit{};
        },
        out);
    EXPECT_TRUE(changed.has_value()) << formula;
    if (changed) {
        EXPECT_FALSE(*changed) << formula;
    }
    EXPECT_EQ(out, "untouched") << formula;
    EXPECT_EQ(read, offered) << formula;
    return read;
}

using Areas = std::vector<std::string>;

TEST(FormulaRefWalk, ReadsQualifiersAndAreas) {
    const std::pair<const char*, Areas> cases[] = {
        {"=SUM(A1:b2)+C3*$D$4", {"A1:b2", "C3", "$D$4"}},
        {"Sheet1!A1+'My Sheet'!A1:B2", {"sheet Sheet1!A1", "sheet 'My Sheet'!A1:B2"}},
        {"'It''s'!B2", {"sheet 'It''s'!B2"}},
        {"SUM(Sheet1:Sheet3!A1)+'Jan:Dec'!B5", {"span Sheet1:Sheet3!A1", "span 'Jan:Dec'!B5"}},
        {"[1]Sheet1!A1+'[Book.xlsx]Sheet1'!A1",
         {"external [1]Sheet1!A1", "external '[Book.xlsx]Sheet1'!A1"}},
        {"A:C+3:$5+A1:C+5:A1", {"A:C", "3:$5", "A1", "A1"}},
        {"Sheet1!A1:Sheet2!B2", {"sheet Sheet1!A1", "sheet Sheet2!B2"}},
        {"\"A1\"&Table1[A1]&Table1[[#Headers],[A1]:[B1]]&R1C1&RC[-1]&MyName", {}},
        {"#REF!+Sheet1!#REF!+IFERROR(A1,#N/A)", {"A1"}},
        {"XFE1+A1048577+ABCD1+A01+A1#", {}},
        {"TRUE+FALSE+1.5E+5+E5+.5+inf", {"E5"}},
        {"LOG10(A1)+A1(B1){1,2}", {"A1", "B1"}},
        // Rewritten to start with A, a reference right after #N/ would read as #N/A.
        {"#N/b4+#N/ c5", {"c5"}},
        {"FY2020", {"FY2020"}},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(areas_of(formula), expected) << formula;
}

TEST(FormulaRefWalk, SeparatesAndCallsAsTheLexerDoes) {
    const std::pair<const char*, Areas> cases[] = {
        {"LOG10 (A1)", {"A1"}},
        {"@A1", {"A1"}},
        {"A1\t+\rB1\f", {"A1", "B1"}},
        {"SUM(A1 : B2)", {"A1:B2"}},
        {"A1 B1", {"A1", "B1"}},
        // The parser joins the first two of a chain, whatever their shape, then the next two.
        {"A1:B2:C3+1:2:3+A1:1:2", {"A1:B2", "C3", "1:2", "A1", "1:2"}},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(areas_of(formula), expected) << formula;
}

TEST(FormulaRefWalk, ReadsErrorLiteralsAsTheTokensDo) {
    // An error text is a literal only where a delimiter follows it; otherwise the run to the
    // next delimiter is one name, and no reference hides in it.
    const std::pair<const char*, Areas> cases[] = {
        {"#N/AB4", {}},
        // A sheet named #REF, as the parser reads it.
        {"#REF!A1+#n/a1", {"sheet #REF!A1"}},
        {"#N/A/B4+#DIV/0!*C5", {"B4", "C5"}},
        {"#n/a+B4", {"B4"}},
        // After the name #N and '/', a column rewritten to start with A would fuse with them.
        {"#N/b4+#n/c5:d6+c7", {"c7"}},
        // So would one written against a number (1D1 as 1E1).
        {"1D1+1.d2*(3)C4", {"C4"}},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(areas_of(formula), expected) << formula;
}

// Moves every row to 7 and every column to B; the area at row 13 becomes #REF!.
AreaEdit to_b7(const RefArea& area) {
    AreaEdit e;
    if (area.first.side.row == 13) {
        e.action = AreaEdit::Action::RefError;
        return e;
    }
    e.action = AreaEdit::Action::Write;
    e.first = {2, 7};
    e.last = {2, 7};
    return e;
}

TEST(FormulaRefWalk, WritesOnlyTheNumbersAndTurnsAnAreaWithARefErrorWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"SUM($a$1:c3)", "SUM($B$7:B7)"},
        {"'My Sheet'!a1&\"A1\"", "'My Sheet'!B7&\"A1\""},
        {"A:C+3:5", "B:B+7:7"},
        // The parser reads A1:B2 and then A13, each an area of its own.
        {"A1:B2:A13+C1", "B7:B7:#REF!+B7"},
        {"Sheet1!A1:Sheet2!A13", "Sheet1!B7:#REF!"},
        {"x!A13:B1+C1", "#REF!+B7"},
    };
    for (const auto& [formula, expected] : cases) {
        std::string out = "> ";
        const auto changed = rewrite_formula_refs(formula, to_b7, out);
        ASSERT_TRUE(changed.has_value());
        EXPECT_TRUE(*changed) << formula;
        EXPECT_EQ(out, std::string("> ") + expected) << formula;
    }
}

TEST(FormulaRefWalk, RefusesWhatTheLexerRefusesAndReadsItLeniently) {
    struct Case {
        const char* formula;
        const char* message;
        const char* lenient;  // what the lenient walk makes of it with every area at B7
    };
    const Case cases[] = {
        {"SUM(\"x", "unterminated string literal at byte 4", nullptr},
        {"A1&\"x", "unterminated string literal at byte 3", "B7&\"x"},
        {"'My Sheet!A1", "unterminated quoted sheet name at byte 0", nullptr},
        {"Table1[[Col]+A1", "unterminated '[' at byte 6", nullptr},
        {"A1)+(B1", "unmatched ')' at byte 2", "B7)+(B7"},
        {"SUM((A1)", "unclosed '(' at byte 8", "SUM((B7)"},
        {"{1,2", "unclosed '{' at byte 4", nullptr},
        {"{1,2)}+c3", "unmatched ')' at byte 4", "{1,2)}+B7"},
    };
    for (const auto& c : cases) {
        std::string out;
        const auto lexed = rewrite_formula_refs(c.formula, to_b7, out);
        ASSERT_FALSE(lexed.has_value()) << c.formula;
        EXPECT_EQ(lexed.error().kind, PackageError::Kind::Format);
        EXPECT_EQ(lexed.error().message, c.message) << c.formula;
        // The reader refuses it alike, before it is shown any area.
        bool shown = false;
        const auto read = for_each_area(c.formula, [&](const RefArea&) { shown = true; });
        ASSERT_FALSE(read.has_value()) << c.formula;
        EXPECT_EQ(read.error().message, c.message) << c.formula;
        EXPECT_FALSE(shown) << c.formula;
        std::string moved;
        std::size_t offered = 0;
        const auto count_and_move = [&](const RefArea& area) {
            ++offered;
            return to_b7(area);
        };
        EXPECT_EQ(rewrite_any_formula_refs(c.formula, count_and_move, moved),
                  c.lenient != nullptr)
            << c.formula;
        if (c.lenient != nullptr) {
            EXPECT_EQ(moved, c.lenient) << c.formula;
        }
        // Read leniently, it shows a reader the areas the lenient rewrite is offered.
        std::size_t shown_leniently = 0;
        EXPECT_TRUE(for_each_area(
                        c.formula, [&](const RefArea&) { ++shown_leniently; },
                        FormulaTokenPolicy::Lenient)
                        .has_value())
            << c.formula;
        EXPECT_EQ(shown_leniently, offered) << c.formula;
    }
}

TEST(FormulaRefWalk, StoredTextKeepsEveryByteOutsideTheReferences) {
    // Character references, a raw CR LF and a lone CR (read as LF, which separates), and
    // references the decoder drops stay as stored.
    const std::pair<const char*, const char*> cases[] = {
        {"A3&amp;\"a&#13;b\"", "B7&amp;\"a&#13;b\""},
        {"A3&amp;\"&#x13;&#xFFFE;&#0;\"&amp;C4", "B7&amp;\"&#x13;&#xFFFE;&#0;\"&amp;B7"},
        {"A3\r\n+&#x41;1\r+C1", "B7\r\n+B7\r+B7"},
        {"&apos;My Sheet&apos;!A3&lt;&gt;&quot;x&quot;",
         "&apos;My Sheet&apos;!B7&lt;&gt;&quot;x&quot;"},
        {"A3&unknown;+&#x3A;C1", "B7&unknown;+&#x3A;B7"},
        {"A13&amp;&#xFFFE;", "#REF!&amp;&#xFFFE;"},
        // A surrogate's reference decodes to nothing, and stays on its side of the reference.
        {"&#xD800;A13+A13&#xD800;+C1", "&#xD800;#REF!+#REF!&#xD800;+B7"},
        {"A3&#xD800;:C4", "B7&#xD800;:B7"},
        {"SUM(A1&amp;", "SUM(B7&amp;"},
    };
    for (const auto& [stored, expected] : cases) {
        std::string leniently = "> ";
        EXPECT_TRUE(rewrite_any_stored_formula_refs(stored, to_b7, leniently)) << stored;
        EXPECT_EQ(leniently, std::string("> ") + expected) << stored;
        if (std::string_view(stored).starts_with("SUM(")) continue;
        std::string out = "> ";
        const auto changed = rewrite_stored_formula_refs(stored, to_b7, out);
        ASSERT_TRUE(changed.has_value()) << stored;
        EXPECT_TRUE(*changed) << stored;
        EXPECT_EQ(out, std::string("> ") + expected) << stored;
    }
    // Offsets in a refusal count in the decoded text.
    std::string out;
    const auto refused = rewrite_stored_formula_refs("&amp;&amp;SUM(A1", to_b7, out);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "unclosed '(' at byte 8");
}

// An element's content as written: its markup read as character data reads it and kept where
// it stands, or right after a rewritten reference it stood inside.
TEST(FormulaRefWalk, ContentAsWrittenKeepsItsMarkupWhereItStands) {
    const std::pair<const char*, const char*> cases[] = {
        {"A3<x11:e>zz</x11:e>*2", "B7<x11:e>zz</x11:e>*2"},
        {"A<x11:e/>3+C1", "B<x11:e/>7+B7"},
        {"A3<!--c-->+<![CDATA[C1]]>&amp;\"x\"", "B7<!--c-->+<![CDATA[B7]]>&amp;\"x\""},
        {"<![CDATA[A3<C1&]]>\"a\"", "<![CDATA[B7<B7&]]>\"a\""},
        {"A3+<x11:e a=\"A1\">C1</x11:e>C1", "B7+<x11:e a=\"A1\">C1</x11:e>B7"},
    };
    for (const auto& [stored, expected] : cases) {
        std::string out;
        const auto changed = rewrite_stored_formula_refs(stored, to_b7, out);
        ASSERT_TRUE(changed.has_value()) << stored;
        EXPECT_TRUE(*changed) << stored;
        EXPECT_EQ(out, expected) << stored;
    }
    // Markup inside what a rewrite replaces follows it: {stored, rewritten by to_b7, its first
    // three read bytes replaced by Z9}.
    const std::array<std::array<const char*, 3>, 5> split = {{
        {"A1<x11:e/>4+C1", "B7<x11:e/>+B7", "Z9<x11:e/>+C1"},
        {"A<x11:e/>B3", "B<x11:e/>7", "Z9<x11:e/>"},
        {"A1<x11:e/>3+C1", "#REF!<x11:e/>+B7", "Z9<x11:e/>+C1"},
        {"A<!--c-->1<x11:e/>3", "#REF!<!--c--><x11:e/>", "Z9<!--c--><x11:e/>"},
        {"<![CDATA[A]]>14", "<![CDATA[B]]>7", "<![CDATA[Z9]]>"},
    }};
    for (const auto& [stored, rewritten, replaced] : split) {
        std::string out;
        const auto changed = rewrite_stored_formula_refs(stored, to_b7, out);
        ASSERT_TRUE(changed.has_value()) << stored;
        EXPECT_EQ(out, rewritten) << stored;
        const auto edited = edit_stored_formula(stored, [](std::string_view) {
            return PackageResult<std::vector<ByteEdit>>(std::vector<ByteEdit>{{0, 3, "Z9"}});
        });
        ASSERT_TRUE(edited.has_value()) << stored;
        EXPECT_EQ(*edited, replaced) << stored;
    }
    // An edit that markup does not split keeps it where it stands.
    const auto edited = edit_stored_formula("A1<x11:e/>+B2", [](std::string_view text) {
        EXPECT_EQ(text, "A1+B2");
        return PackageResult<std::vector<ByteEdit>>(std::vector<ByteEdit>{{3, 2, "#REF!"}});
    });
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(*edited, "A1<x11:e/>+#REF!");
}

// Formulas of a megabyte whose pieces, qualifiers or nesting would cost quadratic time if a
// piece were searched from the token's start: a linear walk reads each in milliseconds.
TEST(FormulaRefWalk, WorkStaysLinearInTheText) {
    constexpr std::size_t kN = 1 << 19;
    std::string chain = "A1";
    std::string bangs;
    std::string parens;
    for (std::size_t k = 0; k < kN / 4; ++k) {
        chain += ":B2";
        bangs += "x!";
        parens += "(";
    }
    bangs += "A1";
    parens += "A1" + std::string(kN / 4, ')');
    for (const std::string* formula : {&chain, &bangs, &parens}) {
        EXPECT_TRUE(for_each_area(*formula, [](const RefArea&) {}).has_value());
        std::string moved;
        EXPECT_TRUE(rewrite_formula_refs(*formula, to_b7, moved).has_value());
        // Cut short, the text is read leniently as far as it goes.
        const std::string cut = formula->substr(0, formula->size() - 1) + "\"";
        rewrite_any_formula_refs(cut, to_b7, moved);
    }
}

}  // namespace
}  // namespace belvo::package
