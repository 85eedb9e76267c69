// How a normal formula is written: which formulas the application would read otherwise than
// the engine computes them, and how recalculation writes a spilled result back (the range it
// spilled over, the values a loaded workbook had spilled before).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/strcat.hpp"

#include "calc/recalc/recalculate.hpp"
#include "calc/recalc/written_form.hpp"
#include "calc/reach.hpp"

namespace belvo::calc {
namespace {

TEST(DynamicArrayForm, FormulasWhoseLegacyReadingCouldDiffer) {
    struct Case {
        const char* text;
        bool dynamic;
    };
    const Case cases[] = {
        // Plain: one value where one is taken, ranges given whole.
        {"=A1+1", false},
        {"=SUM(A1:A9)", false},
        {"=VLOOKUP(A1,B:C,2,FALSE)", false},
        {"=INDEX(A:A,MATCH(B1,C:C,0))", false},
        {"=IF(A1>0,SUM(B:B),0)", false},
        {"=Sheet2!A1*2", false},
        {"=COUNTIF(A1:A9,\">2\")", false},
        {"=MATCH(B1,A1:A9,0)", false},
        {"=RANK(A1,A1:A9)", false},
        {"not a formula (", false},
        // The arguments of SUMPRODUCT are arrays in the legacy reading too.
        {"=SUMPRODUCT((A1:A10>2)*(B1:B10))", false},
        {"=SUMPRODUCT(-A1:A3%)", false},
        // What a function picks from several cells is one where the text proves it: an index
        // written as a number or a position MATCH gives, a one-row or one-column area, a
        // return area of one column, a text naming one cell.
        {"=INDEX(A1:A5,MATCH(3,A1:A5,0))*2", false},
        {"=INDEX(A1:E1,2)*2", false},
        {"=INDEX(A1:B5,2,2)*2", false},
        {"=INDEX(A1:B5,XMATCH(3,A1:A5),1)*2", false},
        {"=SUM(XLOOKUP(3,A1:A5,B1:B5)*2)", false},
        {"=SUM(XLOOKUP(3,A1:E1,A2:E2)*2)", false},
        {"=SUM(INDIRECT(\"B2\")*2)", false},
        {"=OFFSET(A1,D1,0)*2", false},
        // LET's names are what they are bound to.
        {"=LET(x,A1,SUM(x*2))", false},
        {"=LET(x,1,x+1)", false},
        // May give an array.
        {"=A1:A3", true},
        {"=SORT(A1:A3)", true},
        {"=_xlfn._xlws.FILTER(A1:A9,B1:B9>2)", true},
        {"=SEQUENCE(3)", true},
        {"=UNIQUE(A:A)", true},
        {"={1,2,3}", true},
        {"=IF(A1>0,B1:B3,0)", true},
        {"=ROW(A1:A3)", true},
        {"=INDEX(A1:C3,0,2)", true},
        {"=OFFSET(A1,0,0,3,1)", true},
        // Several cells or an array where one value is taken.
        {"=ABS(A1:A3)", true},
        {"=SUM(A1:A3*B1:B3)", true},
        {"=SUMPRODUCT(A1:A3*2)+B1:B3", true},
        {"=SUMPRODUCT(ABS(A1:A3))", true},
        {"=LEN({\"a\",\"bb\"})", true},
        {"=-A1:A3", true},
        // An index that may be 0 (a cell, a sum) gives the whole row or column, and so does
        // one left out of an area of several rows and columns; a return area of several
        // columns gives a row; INDIRECT may name several cells.
        {"=SUM(INDEX(A1:A5,D1)*2)", true},
        {"=COUNT(1/INDEX(A1:A5,D1))", true},
        {"=SUM(INDEX(A1:A5,D1+1)*2)", true},
        {"=SUM(INDEX(A1:B5,2)*2)", true},
        {"=SUM(INDEX(A1:B5,2,D1)*2)", true},
        {"=SUM(XLOOKUP(3,A1:A5,A1:B5)*2)", true},
        {"=SUM(XLOOKUP(3,A1:A5,B1:B5,C1:C2)*2)", true},
        {"=SUM(INDIRECT(E1)*2)", true},
        {"=SUM(INDIRECT(\"A1:A2\")*2)", true},
        {"=LET(x,A1:A5,SUM(x*2))", true},
        {"=LET(x,A1:A5,x)", true},
        {"=LAMBDA(x,x*2)(A1)", true},
        // Parameters whose handler lifts them itself take one value too.
        {"=COUNTIF(A1:A9,A1:A9)", true},
        {"=SUMIFS(C1:C9,A1:A9,B1:B2)", true},
        {"=MATCH(B1:B3,A1:A9,0)", true},
        {"=MATCH(B1,A1:A9,{0,1})", true},
        {"=VLOOKUP(A1,B:C,{2,3},FALSE)", true},
        {"=XMATCH(A1,B1:B9,C1:C2)", true},
        {"=RANK(A1:A3,A1:A9)", true},
        {"=PERCENTRANK(A1:A9,A1,B1:B2)", true},
        {"=PROB(A1:A3,B1:B3,C1:C2)", true},
        // `@` is written as the application writes it, inside a dynamic-array formula.
        {"=@A1:A3*10", true},
        {"=@ROW(A1:A3)", true},
        {"=SUMPRODUCT(@A1:A3)", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(needs_dynamic_array_form(std::string_view(c.text)), c.dynamic) << c.text;
}

package::WorkbookDefinedName defined(std::string name, std::string value,
                                     std::optional<std::uint32_t> scope = std::nullopt) {
    package::WorkbookDefinedName d;
    d.name = std::move(name);
    d.value = std::move(value);
    d.scope = scope;
    return d;
}

WorkbookNames book_of(std::vector<package::WorkbookDefinedName> names) {
    package::WorkbookPartInfo book;
    book.sheets = {{"Sheet1", {}, {}}, {"Sheet2", {}, {}}};
    book.defined_names = std::move(names);
    return WorkbookNames(std::move(book));
}

TEST(DynamicArrayForm, ANameIsAsWideAsItsDefinition) {
    const WorkbookNames names = book_of({
        defined("Rng", "Sheet1!$A$1:$A$5"),
        defined("Two", "Sheet1!$A$2"),
        defined("Moved", "OFFSET(Sheet1!$A$1,0,0,5,1)"),
        defined("Moved1", "=OFFSET(Sheet1!$A$1,1,0)"),
        defined("Twice", "Sheet1!$A$1:$A$5*2"),
        defined("Consts", "{1,2,3}"),
        defined("Total", "SUM(Sheet1!$A$1:$A$5*2)"),
        defined("Alias", "Rng"),
        defined("AliasOfAlias", "alias"),
        defined("Loop1", "Loop2+1"),
        defined("Loop2", "Loop1"),
        defined("Local", "Sheet1!$C$1:$C$3", 0),
        // On Sheet2, its own Rng of one cell hides the workbook's.
        defined("Rng", "Sheet2!$B$1", 1),
        // A workbook-level name reading a name only sheets define reads each sheet's.
        defined("Everywhere", "Local"),
        defined("ärger", "Sheet1!$A$1:$B$1"),
        defined("Broken", "SUM(("),
    });
    const NameShapes shapes(names);
    struct Case {
        const char* text;
        std::uint32_t sheet;
        bool dynamic;
    };
    const Case cases[] = {
        {"=SUM(Rng*Rng)", 0, true},
        {"=SUM(Rng*2)", 0, true},
        {"=MAX(Rng+1)", 0, true},
        {"=SUM(Two*Rng)", 0, true},
        {"=COUNT(Rng/Rng)", 0, true},
        {"=AVERAGE(IF(Rng>2,Rng))", 0, true},
        {"=Rng", 0, true},
        {"=SUMPRODUCT(Rng*Rng)", 0, false},
        {"=SUM(Two*2)", 0, false},
        {"=SUM(Rng)", 0, false},
        {"=INDEX(Rng,2)*2", 0, false},
        {"=SUM(rng*RNG)", 0, true},
        // A LET name shadows the defined name inside the LET, and only there.
        {"=LET(Rng,A1,SUM(Rng*2))", 0, false},
        {"=LET(Two,Rng,SUM(Two*2))", 0, true},
        {"=LET(Rng,A1,Rng)+SUM(Rng*2)", 0, true},
        // Names defined by a formula.
        {"=SUM(Moved*2)", 0, true},
        {"=Moved1*2", 0, false},
        {"=Twice", 0, true},
        {"=SUM(Consts+1)", 0, true},
        {"=SUM(Consts)", 0, false},
        // A name whose own formula lifts over several cells: read the legacy way where a
        // plain formula reads it.
        {"=SUM(Twice)", 0, true},
        {"=Total*2", 0, true},
        // Names of names, and a cycle of them.
        {"=SUM(Alias*2)", 0, true},
        {"=SUM(AliasOfAlias*2)", 1, true},
        {"=Loop2*2", 0, true},
        // Scopes.
        {"=SUM(Rng*2)", 1, false},
        {"=SUM(Sheet1!Local*2)", 1, true},
        {"=SUM(Local*2)", 0, true},
        {"=SUM(Local*2)", 1, false},
        {"=SUM(Everywhere*2)", 1, true},
        {"=SUM(ÄRGER*2)", 0, true},
        // A name nothing defines, or whose formula does not parse, is one value.
        {"=SUM(Nowhere*2)", 0, false},
        {"=SUM(Broken*2)", 0, false},
    };
    for (const Case& c : cases) {
        const SheetNames in_scope{&shapes, c.sheet};
        EXPECT_EQ(needs_dynamic_array_form(std::string_view(c.text), in_scope), c.dynamic)
            << c.text << " on sheet " << c.sheet;
    }
    // Without the workbook's names a name is one value.
    EXPECT_FALSE(needs_dynamic_array_form(std::string_view("=SUM(Rng*Rng)")));
}

TEST(DynamicArrayForm, ALongChainOfNamesCountsAsSeveral) {
    // Each name reads the next, the last one cell: within the bound the chain is one cell,
    // beyond it several, the form that holds either way.
    auto chain = [](std::size_t length) {
        std::vector<package::WorkbookDefinedName> names;
        for (std::size_t i = 0; i + 1 < length; ++i)
            names.push_back(defined(cat("Chain_", i), cat("Chain_", i + 1)));
        names.push_back(defined(cat("Chain_", length - 1), "Sheet1!$A$1"));
        return book_of(std::move(names));
    };
    for (const auto& [length, dynamic] : {std::pair{kMaxReachDepth, false},
                                          std::pair{kMaxReachDepth + 10, true}}) {
        const WorkbookNames names = chain(length);
        const NameShapes shapes(names);
        EXPECT_EQ(needs_dynamic_array_form(std::string_view("=Chain_0*2"), {&shapes, 0}), dynamic)
            << length;
    }
}

using write::SheetCell;

void put(write::SheetSpec& s, std::uint32_t row, std::uint32_t col, write::CellInput value) {
    auto r = std::ranges::find(s.rows, row, &write::RowSpec::row);
    if (r == s.rows.end()) {
        write::RowSpec fresh;
        fresh.row = row;
        s.rows.push_back(std::move(fresh));
        r = s.rows.end() - 1;
    }
    SheetCell cell;
    cell.value = std::move(value);
    cell.col = col;
    r->cells.push_back(std::move(cell));
}

write::CellInput formula(std::string text, std::string spill = {}) {
    return write::cell::BoxedFormula(
        write::cell::Formula{std::move(text), write::NormalFormula{std::move(spill)}, {}});
}

const write::CellInput* at(const write::SheetSpec& s, std::uint32_t row, std::uint32_t col) {
    for (const auto& r : s.rows)
        if (r.row == row)
            for (const auto& c : r.cells)
                if (c.col == col) return &c.value;
    return nullptr;
}

std::string spill_at(const write::SheetSpec& s, std::uint32_t row, std::uint32_t col) {
    return std::get<write::NormalFormula>(write::formula_if(at(s, row, col))->kind).spill;
}

double number_at(const write::SheetSpec& s, std::uint32_t row, std::uint32_t col) {
    return std::get<write::cell::Number>(*at(s, row, col)).value;
}

TEST(DynamicArrayForm, RecalculationWritesTheRangeASpillTook) {
    write::WorkbookSpec spec;
    spec.sheets.push_back(write::new_sheet_spec("S"));
    write::SheetSpec& s = spec.sheets[0];
    put(s, 1, 1, write::cell::Number{1});
    put(s, 2, 1, write::cell::Number{-2});
    put(s, 2, 4, formula("ABS(A1:A3)"));
    put(s, 3, 1, write::cell::Number{-3});
    put(s, 1, 6, formula("A1*2"));
    // Blocked by B2: #SPILL!, written over its own cell.
    put(s, 1, 2, formula("SEQUENCE(2)"));
    put(s, 2, 2, write::cell::Number{7});
    std::ranges::sort(s.rows, {}, &write::RowSpec::row);
    for (auto& r : s.rows)
        std::ranges::sort(r.cells, {}, &SheetCell::col);
    recalculate_workbook(spec, RecalcOptions{});
    EXPECT_EQ(spill_at(s, 2, 4), "D2:D4");
    EXPECT_EQ(number_at(s, 3, 4), 2);
    EXPECT_EQ(number_at(s, 4, 4), 3);
    EXPECT_EQ(spill_at(s, 1, 6), "");
    EXPECT_EQ(spill_at(s, 1, 2), "B1");
}

TEST(DynamicArrayForm, AStyledEmptyCellInTheSpillShowsItsValue) {
    write::WorkbookSpec spec;
    spec.sheets.push_back(write::new_sheet_spec("S"));
    write::SheetSpec& s = spec.sheets[0];
    put(s, 1, 1, formula("SEQUENCE(2)"));
    put(s, 2, 1, write::cell::Empty{});
    s.rows[1].cells[0].style = 3;
    recalculate_workbook(spec, RecalcOptions{});
    EXPECT_EQ(spill_at(s, 1, 1), "A1:A2");
    EXPECT_EQ(number_at(s, 2, 1), 2);
    EXPECT_EQ(s.rows[1].cells[0].style, 3u);
}

TEST(DynamicArrayForm, ValuesSpilledBeforeGiveWayToTheNewSpill) {
    // As a loaded workbook holds them: D2 spilled 3 values over D2:D4 before A3 changed.
    write::WorkbookSpec spec;
    spec.sheets.push_back(write::new_sheet_spec("S"));
    write::SheetSpec& s = spec.sheets[0];
    put(s, 1, 1, write::cell::Number{1});
    put(s, 2, 1, write::cell::Number{5});
    put(s, 2, 4, formula("SEQUENCE(A2)", "D2:D4"));
    put(s, 3, 4, write::cell::Number{2});
    put(s, 4, 4, write::cell::Number{3});
    put(s, 2, 5, formula("SUM(D2:D9)"));
    // An uncomputable formula keeps what it had spilled.
    put(s, 6, 1, formula("NOSUCHFUNCTION(1)", "A6:A7"));
    put(s, 7, 1, write::cell::Number{42});
    recalculate_workbook(spec, RecalcOptions{});
    EXPECT_EQ(spill_at(s, 2, 4), "D2:D6");
    for (std::uint32_t r = 3; r <= 6; ++r)
        EXPECT_EQ(number_at(s, r, 4), r - 1) << r;
    EXPECT_EQ(write::formula_if(at(s, 2, 5))->cached.number, 15);
    EXPECT_EQ(spill_at(s, 6, 1), "A6:A7");
    EXPECT_EQ(number_at(s, 7, 1), 42);
}

TEST(DynamicArrayForm, TheWriterMarksEachFormulaWithTheNamesOfItsSheet) {
    write::WorkbookSpec spec;
    spec.sheets.push_back(write::new_sheet_spec("Sheet1"));
    spec.sheets.push_back(write::new_sheet_spec("Sheet2"));
    spec.defined_names = {defined("Rng", "Sheet1!$A$1:$A$5"), defined("Rng", "Sheet2!$A$1", 1)};
    put(spec.sheets[0], 8, 7, formula("=SUM(Rng*Rng)"));
    put(spec.sheets[0], 9, 7, formula("=SUM(Rng)"));
    put(spec.sheets[0], 10, 7, formula("=SEQUENCE(3)", "G10:G12"));
    put(spec.sheets[1], 8, 7, formula("=SUM(Rng*Rng)"));
    choose_written_forms(spec);
    EXPECT_EQ(spill_at(spec.sheets[0], 8, 7), "G8");
    EXPECT_EQ(spill_at(spec.sheets[0], 9, 7), "");
    EXPECT_EQ(spill_at(spec.sheets[0], 10, 7), "G10:G12");
    EXPECT_EQ(spill_at(spec.sheets[1], 8, 7), "");
}

}  // namespace
}  // namespace belvo::calc
