// The editor's reference shifts: formulas under row and column inserts and deletes (which
// sheet's references move, ranges as one, the grid's edges, what stays), and the range texts
// a range move carries.
#include "edit/refshift.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/internal_error.hpp"
#include "package/formula/translate.hpp"
#include "support/axis_edits.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::delete_rows;
using test::insert_cols;
using test::insert_rows;

struct Case {
    const char* formula;
    std::optional<const char*> formula_sheet;  // none: text of no sheet (a workbook name)
    const char* edited_sheet;
    AxisEdit edit;
    const char* expected;  // the formula itself when nothing may change
};

void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::optional<std::string_view> sheet;
        if (c.formula_sheet) sheet = *c.formula_sheet;
        const auto shifted = shift_formula_refs(c.formula, sheet, c.edited_sheet, c.edit);
        const std::string where =
            std::string(c.formula) + " on " + (c.formula_sheet ? *c.formula_sheet : "no sheet") +
            ", edit of " + c.edited_sheet + " at index " + std::to_string(c.edit.first) + " by " +
            std::to_string(c.edit.delta) + (c.edit.is_column ? " columns" : " rows");
        ASSERT_TRUE(shifted.has_value()) << where << ": " << shifted.error().message;
        if (std::string_view(c.expected) == c.formula) {
            // Nothing changed: none, so the caller keeps its bytes.
            EXPECT_EQ(*shifted, std::nullopt) << where << " gave " << shifted->value_or("");
        } else {
            EXPECT_EQ(shifted->value_or("(unchanged)"), c.expected) << where;
        }
    }
}

TEST(ShiftFormulaRefs, OnlyReferencesToTheEditedSheetMove) {
    expect_all({
        {"=Sheet2!A5", "Sheet1", "Sheet1", insert_rows(1), "=Sheet2!A5"},
        {"=Sheet1!A5", "Sheet2", "Sheet1", insert_rows(1), "=Sheet1!A6"},
        {"=A5+Sheet1!A5", "Sheet2", "Sheet1", insert_rows(1), "=A5+Sheet1!A6"},
        {"=A5+Sheet2!A5", "Sheet1", "Sheet1", insert_rows(1), "=A6+Sheet2!A5"},
        // Sheet names match without regard to case, in full Unicode folding.
        {"sheet1!A5", "Sheet2", "Sheet1", insert_rows(1), "sheet1!A6"},
        {"'\xC3\x84rger'!A5", "Sheet2", "\xC3\xA4rger", insert_rows(1), "'\xC3\x84rger'!A6"},
        {"Stra\u00dfe!A5", "Sheet2", "STRASSE", insert_rows(1), "Stra\u00dfe!A6"},
        {"'My Sheet'!A5*'It''s'!B5", "S", "It's", insert_rows(1), "'My Sheet'!A5*'It''s'!B6"},
        // A quoted name is never read as a reference itself.
        {"'A1'!A1", "S", "A1", insert_rows(1), "'A1'!A2"},
        // Text of no sheet (a workbook-wide name) moves only what it qualifies.
        {"Sheet1!$A$1:$A$5", std::nullopt, "Sheet1", insert_rows(3, 2), "Sheet1!$A$1:$A$7"},
        {"$A$1:$A$5", std::nullopt, "Sheet1", insert_rows(3, 2), "$A$1:$A$5"},
        // Every qualifier of a name's text, not only the first.
        {"Sheet1!$A$5,Sheet2!$A$5,Sheet1!$B$5", std::nullopt, "Sheet1", insert_rows(1),
         "Sheet1!$A$6,Sheet2!$A$5,Sheet1!$B$6"},
        // 3-D and external references stay as written.
        {"SUM(Sheet1:Sheet3!A5)", "Sheet1", "Sheet1", insert_rows(1), "SUM(Sheet1:Sheet3!A5)"},
        {"SUM('Jan:Dec'!B5)", "Jan", "Jan", insert_rows(1), "SUM('Jan:Dec'!B5)"},
        {"[1]Sheet1!A5+'[Book.xlsx]Sheet1'!A5", "Sheet1", "Sheet1", insert_rows(1),
         "[1]Sheet1!A5+'[Book.xlsx]Sheet1'!A5"},
    });
}

TEST(ShiftFormulaRefs, EditedSheetExamplesOfTheEditor) {
    expect_all({
        // insert_rows(1): '$' does not stop a move.
        {"$A$1+A$2", "Sheet1", "Sheet1", insert_rows(1), "$A$2+A$3"},
        {"SUM(3:5)", "Sheet1", "Sheet1", insert_rows(1), "SUM(4:6)"},
        // insert_rows(3, 2) on the acceptance workbook.
        {"SUM(A1:A5)", "Sheet1", "Sheet1", insert_rows(3, 2), "SUM(A1:A7)"},
        {"A5*2", "Sheet1", "Sheet1", insert_rows(3, 2), "A7*2"},
        {"A2*2", "Sheet1", "Sheet1", insert_rows(3, 2), "A2*2"},
        {"Sheet1!A5", "Sheet2", "Sheet1", insert_rows(3, 2), "Sheet1!A7"},
        // Columns.
        {"=A1+B1", "Sheet1", "Sheet1", insert_cols(2), "=A1+C1"},
        {"b4+D$4", "Sheet1", "Sheet1", insert_cols(2), "C4+E$4"},
        {"b4+$C4+D$4", "Sheet1", "Sheet1", insert_cols(2), "C4+$D4+E$4"},
        {"SUM(B:D)+SUM(3:7)", "S", "S", insert_cols(2), "SUM(C:E)+SUM(3:7)"},
        {"SUM(B:D)+SUM(3:7)", "S", "S", insert_rows(5, 2), "SUM(B:D)+SUM(3:9)"},
        {"A27", "S", "S", insert_cols(1, 26), "AA27"},
        // The text around references stays byte for byte; letters are written anew only
        // where a column moves.
        {"LOG10(A10)", "S", "S", insert_rows(1), "LOG10(A11)"},
        {"\"A1\"&A1", "S", "S", insert_rows(1), "\"A1\"&A2"},
        {"IF(a1>0, \"say \"\"B2\"\"\" , Table1[[#This Row],[A1]])", "S", "S", insert_rows(1),
         "IF(a2>0, \"say \"\"B2\"\"\" , Table1[[#This Row],[A1]])"},
        {"SUM(A:A)+R1C1+RC[-1]+MyName+FY2020", "S", "S", insert_rows(1),
         "SUM(A:A)+R1C1+RC[-1]+MyName+FY2021"},
    });
}

TEST(ShiftFormulaRefs, AFormulaIsReadAsTheFormulaLexerReadsIt) {
    expect_all({
        // A name before white space and '(' is a call; '@' is an operator; every white space
        // separates; white space around ':' stays inside the range.
        {"LOG10 (A1)", "S", "S", insert_rows(1), "LOG10 (A2)"},
        {"@A1", "S", "S", insert_rows(1), "@A2"},
        {"A1\t+\rA2", "S", "S", insert_rows(1), "A2\t+\rA3"},
        {"SUM(A1 : A5)", "S", "S", delete_rows(1, 2), "SUM(A1 : A3)"},
        {"A1 A2", "S", "S", insert_rows(2), "A1 A3"},
        {"1.5E+10+E1", "S", "S", insert_rows(1), "1.5E+10+E2"},
        {"IFERROR(A1,#N/A)+Sheet1!#REF!", "S", "S", insert_rows(1),
         "IFERROR(A2,#N/A)+Sheet1!#REF!"},
        // A second corner naming its sheet again is a reference of its own.
        {"Sheet1!A1:Sheet1!B2", "S", "Sheet1", insert_rows(1), "Sheet1!A2:Sheet1!B3"},
        {"{1,2;3,4}", "S", "S", insert_rows(1), "{1,2;3,4}"},
        // An error text followed by more than a delimiter is one name, never an error and a
        // reference; a column moved behind the name #N and '/' would fuse into #N/A.
        {"#N/AB4+#REF!A1+#N/A+B4", "S", "S", insert_cols(1), "#N/AB4+#REF!A1+#N/A+C4"},
        {"#N/b4", "S", "S", insert_cols(2, 605), "#N/b4"},
        {"#N/b4", "S", "S", delete_cols(1), "#N/b4"},
        {"&1D1", "S", "S", insert_cols(3), "&1D1"},
    });
}

TEST(ShiftFormulaRefs, StoredTextKeepsItsCharacterReferences) {
    const auto shifted =
        shift_stored_formula_refs("A3&amp;\"a&#13;b&#x13;&#xFFFE;\"", "S", "S", insert_rows(1));
    ASSERT_TRUE(shifted.has_value());
    EXPECT_EQ(shifted->value_or(""), "A4&amp;\"a&#13;b&#x13;&#xFFFE;\"");
    const auto kept = shift_stored_formula_refs("A3&amp;\"&#13;\"", "S", "S", insert_rows(9));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, std::nullopt);
}

TEST(ShiftFormulaRefs, ADeleteMovesARangeAsOne) {
    expect_all({
        {"SUM(A1:A5)", "Sheet1", "Sheet1", delete_rows(1, 2), "SUM(A1:A3)"},
        {"A1+A5", "S", "S", delete_rows(2, 2), "A1+A3"},
        {"$B$7", "S", "S", delete_rows(5, 2), "$B$5"},
        {"B5", "S", "S", delete_rows(5, 2), "#REF!"},
        {"Sheet1!B5+1", "S", "Sheet1", delete_rows(5, 2), "#REF!+1"},
        {"SUM(A5:C10)", "S", "S", delete_rows(5, 2), "SUM(A5:C8)"},
        {"SUM(A3:C6)", "S", "S", delete_rows(5, 2), "SUM(A3:C4)"},
        {"SUM(A5:C6)", "S", "S", delete_rows(5, 2), "SUM(#REF!)"},
        {"SUM(A3:C10)", "S", "S", delete_rows(5, 2), "SUM(A3:C8)"},
        {"SUM(C10:A3)", "S", "S", delete_rows(5, 2), "SUM(C8:A3)"},
        {"SUM(A2:A3)", "S", "S", delete_rows(5, 2), "SUM(A2:A3)"},
        {"SUM(3:7)+SUM(5:6)", "S", "S", delete_rows(5, 2), "SUM(3:5)+SUM(#REF!)"},
        {"SUM(B:D)", "S", "S", delete_cols(2), "SUM(B:C)"},
        {"SUM(B:B)+C1", "S", "S", delete_cols(2), "SUM(#REF!)+B1"},
        // (A1:B2):C3, as the parser reads it.
        {"A1:B2:C3", "S", "S", delete_rows(1), "A1:B1:C2"},
        {"$C$3:$E$9", "S", "S", delete_cols(1, 2), "$A$3:$C$9"},
    });
}

TEST(ShiftFormulaRefs, AReferencePushedPastTheGridBecomesRefError) {
    expect_all({
        {"A1048576", "S", "S", insert_rows(1), "#REF!"},
        {"A1048575", "S", "S", insert_rows(1), "A1048576"},
        {"SUM(A2:A1048576)", "S", "S", insert_rows(1), "SUM(A3:A1048576)"},
        {"SUM(1048576:1048576)+SUM(A:A)", "S", "S", insert_rows(5), "SUM(#REF!)+SUM(A:A)"},
        {"XFD1+XFC1", "S", "S", insert_cols(1), "#REF!+XFD1"},
        {"SUM(A:XFD)", "S", "S", insert_cols(3), "SUM(A:XFD)"},
        // Already past the grid: a name, not a reference.
        {"XFE1+A1048577", "S", "S", insert_rows(1), "XFE1+A1048577"},
    });
}

// A range reaching the grid's edge keeps it: one over every row (column) is a whole column
// (row), which row (column) edits leave alone; an insert pushing only the end past the edge
// leaves the end there. Only a cell, or a range whose start leaves the grid, is #REF!.
TEST(ShiftFormulaRefs, ARangeReachingTheGridsEdgeKeepsIt) {
    expect_all({
        {"SUM(A1:A1048576)", "S", "S", insert_rows(1), "SUM(A1:A1048576)"},
        {"SUM(A1:A1048576)", "S", "S", insert_rows(3, 2), "SUM(A1:A1048576)"},
        {"SUM(A1:A1048576)", "S", "S", delete_rows(3, 2), "SUM(A1:A1048576)"},
        {"SUM($B$1048576:$B$1)", "S", "S", delete_rows(1), "SUM($B$1048576:$B$1)"},
        {"SUM(A1:A1048576)", "S", "S", insert_cols(1), "SUM(B1:B1048576)"},
        {"SUM(A1:A1048576)", "S", "S", delete_cols(1), "SUM(#REF!)"},
        {"SUM(A2:XFD2)", "S", "S", insert_cols(1), "SUM(A2:XFD2)"},
        {"SUM(A2:XFD2)", "S", "S", delete_cols(4, 3), "SUM(A2:XFD2)"},
        {"SUM(A2:XFD2)", "S", "S", insert_rows(1), "SUM(A3:XFD3)"},
        {"Sheet1!A1:C1048576", "S", "Sheet1", delete_rows(7), "Sheet1!A1:C1048576"},
        {"SUM(1:1048576)", "S", "S", insert_rows(2), "SUM(1:1048576)"},
        // The end stays on the edge; the start moves.
        {"SUM(A5:A1048576)", "S", "S", insert_rows(2, 3), "SUM(A8:A1048576)"},
        {"SUM(C1:XFD1)", "S", "S", insert_cols(1, 2), "SUM(E1:XFD1)"},
        {"SUM(A5:A1048570)", "S", "S", insert_rows(2, 10), "SUM(A15:A1048576)"},
        {"SUM(A1048576:A5)", "S", "S", insert_rows(2, 3), "SUM(A1048576:A8)"},
        {"SUM(5:1048576)", "S", "S", insert_rows(1), "SUM(6:1048576)"},
        // An insert after the start changes nothing: the end is already on the edge.
        {"SUM(A5:A1048576)+SUM(C1:XFD1)", "S", "S", insert_rows(9, 4),
         "SUM(A5:A1048576)+SUM(C1:XFD1)"},
        {"SUM(C1:XFD1)", "S", "S", insert_cols(5), "SUM(C1:XFD1)"},
        // A delete moves the end as it moves any other.
        {"SUM(A5:A1048576)", "S", "S", delete_rows(1, 2), "SUM(A3:A1048574)"},
        // The start leaving the grid, or a single cell: #REF!.
        {"SUM(A1048570:A1048576)", "S", "S", insert_rows(1, 7), "SUM(#REF!)"},
        {"SUM(A1048576:A1048576)", "S", "S", insert_rows(1), "SUM(#REF!)"},
        {"XFD5+SUM(XFD1:XFD9)", "S", "S", insert_cols(2), "#REF!+SUM(#REF!)"},
        // Another sheet's edit leaves them.
        {"Other!A5:A1048576", "S", "Sheet1", insert_rows(1), "Other!A5:A1048576"},
    });
}

TEST(ShiftFormulaRefs, ExtremeAmountsStayInsideTheArithmetic) {
    // The edits count from 0: {false, 4, …} is at row 5.
    expect_all({
        {"A1+A5", "S", "S", {false, 4, INT64_MAX}, "A1+#REF!"},
        {"A1+A5", "S", "S", {false, 1, INT64_MIN}, "A1+#REF!"},
        {"SUM(A1:A9)", "S", "S", {false, 1, INT64_MIN}, "SUM(A1:A1)"},
        {"SUM(A1:A9)", "S", "S", {false, 4294967294u, INT64_MIN}, "SUM(A1:A9)"},
        {"XFD1", "S", "S", {true, 16383, -1}, "#REF!"},
    });
}

TEST(ShiftFormulaRefs, TextTheLexerRefusesIsAnError) {
    const char* cases[] = {
        "\"unterminated A1", "'My Sheet!A1", "Table1[Col", "SUM(A1", "A1)+1", "{1,2",
    };
    for (const char* formula : cases) {
        const auto shifted = shift_formula_refs(formula, "S", "S", insert_rows(1));
        ASSERT_FALSE(shifted.has_value()) << formula;
        EXPECT_EQ(shifted.error().kind, package::PackageError::Kind::Format) << formula;
        EXPECT_NE(shifted.error().message.find(" at byte "), std::string::npos)
            << shifted.error().message;
    }
    // Refused whether or not a reference would move.
    EXPECT_FALSE(shift_formula_refs("\"x", "Other", "S", insert_rows(1)).has_value());
}

// A shared group the edit does not move as one is un-shared: each member takes the master's
// text moved to its place, and then shifts alone.
TEST(ShiftFormulaRefs, UnsharedMembersShiftAlone) {
    struct Member {
        const char* master;
        std::int64_t offset;  // rows from the master
        AxisEdit edit;
        const char* expected;
    };
    const Member cases[] = {
        // Master B2 =A3 over B2:B5, insert_rows(3): B3 (now B4) reads =A5.
        {"A3", 0, insert_rows(3), "A4"},
        {"A3", 1, insert_rows(3), "A5"},
        {"A3", 3, insert_rows(3), "A7"},
        // Master B5 A5*2 over B5:B9, delete_rows(5, 2): B7..B9 become B5..B7.
        {"A5*2", 2, delete_rows(5, 2), "A5*2"},
        {"A5*2", 4, delete_rows(5, 2), "A7*2"},
    };
    for (const auto& c : cases) {
        const std::string member = package::translate_formula(c.master, c.offset, 0);
        const auto shifted = shift_formula_refs(member, "S", "S", c.edit);
        ASSERT_TRUE(shifted.has_value());
        EXPECT_EQ(shifted->value_or(member), c.expected) << c.master << " + " << c.offset;
    }
}

// A moved cell's formula with `translate` is the formula moved by the move's distances, and so
// is a moved shared group's ref.
TEST(RangeMoveText, MovedFormulasAndSharedRefsTranslate) {
    const std::tuple<const char*, std::int64_t, std::int64_t, const char*> cases[] = {
        {"=A1*2", 10, 1, "=B11*2"},
        {"SUM(A1:A2)", 2, 1, "SUM(B3:B4)"},
        {"A2*2", 1, 0, "A3*2"},
        {"B2:B9", 1, 0, "B3:B10"},
        {"$A$1+A1", 1048575, 16383, "$A$1+XFD1048576"},
    };
    for (const auto& [formula, rows, cols, expected] : cases)
        EXPECT_EQ(package::translate_formula(formula, rows, cols), expected) << formula;
}

TEST(ShiftSpan, BandArithmeticOfOneAxis) {
    using F = SpanShift::Fate;
    struct SpanCase {
        std::uint32_t first, last;
        AxisEdit edit;
        F fate;
        std::uint32_t new_first, new_last;
    };
    // Spans and edits count from 0: {false, 2, 2} inserts two rows before the third.
    const SpanCase cases[] = {
        {1, 4, {false, 2, 2}, F::Moved, 1, 6},
        {0, 1, {false, 2, 2}, F::Unchanged, 0, 1},
        {2, 2, {false, 2, 2}, F::Moved, 4, 4},
        {4, 5, {false, 4, -2}, F::Deleted, 0, 0},
        {4, 9, {false, 4, -2}, F::Moved, 4, 7},
        {2, 5, {false, 4, -2}, F::Moved, 2, 3},
        {0, 2, {false, 0, -3}, F::Deleted, 0, 0},
        {0, 0, {false, 0, 0}, F::Unchanged, 0, 0},
        {16383, 16383, {true, 0, 1}, F::PastGrid, 0, 0},
        {1048575, 1048575, {true, 0, 1}, F::PastGrid, 0, 0},  // past column XFD
        {1048575, 1048575, {false, 1048575, 1}, F::PastGrid, 0, 0},
        // A range's end is held on the edge; it is past the grid only when its start is.
        {4, 1048570, {false, 2, 10}, F::Moved, 14, 1048575},
        {4, 1048575, {false, 9, 10}, F::Unchanged, 4, 1048575},
        {1048570, 1048575, {false, 2, 10}, F::PastGrid, 0, 0},
    };
    for (const auto& c : cases) {
        const SpanShift s = shift_span(c.first, c.last, c.edit);
        EXPECT_EQ(s.fate, c.fate) << c.first << ":" << c.last << " by " << c.edit.delta;
        if (s.fate == F::Moved || s.fate == F::Unchanged) {
            EXPECT_EQ(s.first, c.new_first) << c.first << ":" << c.last;
            EXPECT_EQ(s.last, c.new_last) << c.first << ":" << c.last;
        }
    }
}

TEST(RangeMoveText, ReferencesWhollyInsideTheSourceMoveWithoutAnchors) {
    const RangeMove a1_d10{{0, 0, 9, 3}, 2, 1};  // A1:D10 by 2 rows and 1 column
    const RangeMove b2{{1, 1, 1, 1}, 1, 1};      // B2 by 1 row and 1 column
    const RangeMove a1_b2_down{{0, 0, 1, 1}, 1, 0};
    const RangeMove b2_c3_down{{1, 1, 2, 2}, 10, 0};
    struct RefCase {
        const RangeMove& move;
        const char* ref;
        std::optional<std::string> expected;
    };
    const RefCase cases[] = {
        {a1_d10, "B2:C3", "C4:D5"},
        {a1_d10, "$B$2", "C4"},
        {a1_d10, "C3:B2", "C4:D5"},
        {a1_d10, "C9:E12", std::nullopt},  // partly outside
        {b2, "$B$2", "C3"},
        {a1_b2_down, "B2", "B3"},
        {a1_b2_down, "B2:C2", std::nullopt},
        {b2_c3_down, "B2:C2", "B12:C12"},
        {b2_c3_down, "A1:C3", std::nullopt},
        // Text that is no plain range stays.
        {a1_d10, "Sheet1!A1", std::nullopt},
        {a1_d10, "A:A", std::nullopt},
        {a1_d10, "A1:B2:C3", std::nullopt},
        {a1_d10, "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_ref_if_inside(c.ref, c.move), c.expected) << c.ref;

    EXPECT_EQ(translate_sqref_if_inside("B2 D5  E6", b2), "C3 D5 E6");
    EXPECT_EQ(translate_sqref_if_inside("A1 D4", RangeMove{{0, 0, 0, 0}, 0, 1}), "B1 D4");
    EXPECT_EQ(translate_sqref_if_inside(" D5  E6 ", b2), std::nullopt);
    EXPECT_EQ(translate_sqref_if_inside("", b2), std::nullopt);

    // The caller checks the destination against the grid before anything moves.
    EXPECT_THROW((void)translate_ref_if_inside("A1", RangeMove{{0, 0, 0, 0}, -1, 0}),
                 InternalError);
}

}  // namespace
}  // namespace belvo::edit
