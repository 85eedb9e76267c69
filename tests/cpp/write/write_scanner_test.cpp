// The worksheet scanner: rows and cells back into the sheet model, every cell type, formula
// kinds and cached values, shared formulas expanded from their master, and the bounds of the
// grid. Cell values are compared through a short text form so a table of cases reads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/cell_metadata.hpp"
#include "write/scanner/sheet_scanner.hpp"
#include "write/structural/cell_metadata.hpp"

using namespace belvo::write;
using belvo::cat;
using belvo::package::DynamicArrayCells;
using belvo::package::parse_shared_strings;
using belvo::package::read_dynamic_array_cells;
using belvo::package::SharedStrings;

namespace {

std::string describe(const CellInput& value) {
    struct Visitor {
        std::string operator()(const cell::Empty&) const { return "empty"; }
        std::string operator()(const cell::Number& n) const { return cat("number ", n.value); }
        std::string operator()(const cell::Bool& b) const { return cat("bool ", int{b.value}); }
        std::string operator()(const cell::Error& e) const {
            return cat("error ", cell_error_literal(e.kind));
        }
        std::string operator()(const cell::Text& t) const { return "text " + t.text; }
        std::string operator()(const cell::DateSerial&) const { return "date"; }
        std::string operator()(const cell::RichText&) const { return "rich"; }
        std::string operator()(const cell::Formula& f) const {
            std::string out = "formula " + f.text;
            switch (f.cached.kind) {
                case FormulaCache::Number:
                    return cat(out, " = number ", f.cached.number);
                case FormulaCache::Bool:
                    return cat(out, " = bool ", int{f.cached.flag});
                case FormulaCache::Error:
                    return cat(out, " = error ", cell_error_literal(f.cached.error));
                case FormulaCache::Text:
                    return cat(out, " = text ", f.cached.text);
                case FormulaCache::None:
                    return out;
            }
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

const SharedStrings& five_strings() {
    static const SharedStrings sst = parse_shared_strings(
        "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si><si><t>three</t></si>"
        "<si><t>four</t></si></sst>");
    return sst;
}

SheetSpec scan(std::string_view sheet_data, const DynamicArrayCells& dynamic = {}) {
    const std::string part = cat("<worksheet><sheetData>", sheet_data, "</sheetData></worksheet>");
    auto result = scan_sheet_cells(part, five_strings(), dynamic);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return result ? std::move(*result) : SheetSpec{};
}

// The value of the only cell of a one-cell part.
std::string only_cell(std::string_view cell_xml) {
    SheetSpec sheet = scan(cat("<row r=\"1\">", cell_xml, "</row>"));
    if (sheet.rows.size() != 1 || sheet.rows[0].cells.size() != 1) return "no single cell";
    return describe(sheet.rows[0].cells[0].value);
}

// "row:col" of every cell, rows in the order kept.
std::string positions(const SheetSpec& sheet) {
    std::string out;
    for (const RowSpec& row : sheet.rows) {
        for (const SheetCell& cell : row.cells)
            out += cat(row.row, ":", cell.col, " ");
    }
    return out;
}

}  // namespace

TEST(SheetScanner, NumbersRowsAndColumns) {
    struct Case {
        const char* sheet_data;
        const char* expected;
    };
    const Case cases[] = {
        {R"(<row r="2"><c r="B2"><v>5</v></c></row>)", "2:2 "},
        // A cell without r counts the cells read so far, not the last column.
        {R"(<row r="1"><c r="C1"><v>1</v></c><c><v>2</v></c></row>)", "1:3 1:2 "},
        // A row without r counts the rows kept so far.
        {R"(<row r="1"><c r="A1"/></row><row r="5"><c r="A5"/></row><row><c/></row>)",
         "1:1 5:1 3:1 "},
        // Self-closing rows and rows without cells are not kept.
        {R"(<row r="4" ht="20" customHeight="1"/><row r="5"><c r="A5"/></row><row r="6"></row>)",
         "5:1 "},
        {R"(<row r="x"><c r="b7"/></row>)", "0:2 "},  // unreadable r; letters in either case
        {R"(<row r="00"><c r="A1"/></row><row r="+2"><c r="A2"/></row>)", "0:1 2:1 "},
        {R"(<row r="1"><c r="7"/><c r="+"/></row>)", "1:1 1:2 "},  // no letters: counted
        {R"(<row r="1048576"><c r="XFD1048576"/></row>)", "1048576:16384 "},
        // White space of any kind, single quotes and a namespace prefix are read as well.
        {"<x:row\tr='3'><x:c\nr='D3'><x:v>1</x:v></x:c></x:row>", "3:4 "},
        // Elements whose names merely begin with row or c are not rows or cells.
        {R"(<rows r="9"/><row r="1"><col r="Z1"/><c r="A1"/></row>)", "1:1 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positions(scan(c.sheet_data)), c.expected) << c.sheet_data;
}

TEST(SheetScanner, ReadsEveryCellType) {
    struct Case {
        const char* cell;
        const char* expected;
    };
    const Case cases[] = {
        {R"(<c r="A1"><v>1e3</v></c>)", "number 1000"},
        {R"(<c r="A1"><v>-2.5</v></c>)", "number -2.5"},
        {R"(<c r="A1"><v>abc</v></c>)", "text abc"},
        {R"(<c r="A1"><v>a&amp;b</v></c>)", "text a&b"},
        // XML white space around a number or a flag is no part of it.
        {R"(<c r="A1" t="n"><v> 1</v></c>)", "number 1"},
        {"<c r=\"A1\"><v>\t2 \n</v></c>", "number 2"},
        {R"(<c r="A1" t="b"><v> 1 </v></c>)", "bool 1"},
        {R"(<c r="A1"></c>)", "empty"},
        {R"(<c r="A1"/>)", "empty"},
        {R"(<c r="A1" t="b"><v>TRUE</v></c>)", "bool 1"},
        {R"(<c r="A1" t="b"><v>1</v></c>)", "bool 1"},
        {R"(<c r="A1" t="b"><v>yes</v></c>)", "bool 0"},
        {R"(<c r="A1" t="e"><v>#N/A</v></c>)", "error #N/A"},
        {R"(<c r="A1" t="s"><v>4</v></c>)", "text four"},
        {R"(<c r="A1" t="s"><v>7</v></c>)", "empty"},  // beyond the five strings
        {R"(<c r="A1" t="s"><v>-1</v></c>)", "empty"},
        {R"(<c r="A1" t="str"><v>1.5</v></c>)", "text 1.5"},
        {R"(<c r="A1" t="str"><v>a_x000D_b</v></c>)", "text a\rb"},
        {R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve"> lead</t></is></c>)", "text  lead"},
        {R"(<c r="A1" t="inlineStr"><is><r><t>a</t></r><r><rPr/><t>b&lt;</t></r></is></c>)",
         "text ab<"},
        {R"(<c r="A1" t="inlineStr"><is><t>x</t><rPh><t>y</t></rPh></is></c>)", "text x"},
        {R"(<c r="A1" t="inlineStr"><is><t>tab_x0009_</t></is></c>)", "text tab\t"},
        {R"(<c r="A1" t="inlineStr"><v>9</v></c>)", "empty"},  // v is not read
        {"<c r=\"A1\"><v>bad\xff</v></c>", "text bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(only_cell(c.cell), c.expected) << c.cell;
}

TEST(SheetScanner, ReadsStylesOfCells) {
    SheetSpec sheet = scan(R"(<row r="1"><c r="A1" s="3"/><c r="B1" s="x"><v>1</v></c></row>)");
    ASSERT_EQ(sheet.rows.at(0).cells.size(), 2u);
    EXPECT_EQ(sheet.rows[0].cells[0].style, 3u);
    EXPECT_EQ(sheet.rows[0].cells[1].style, std::nullopt);
    EXPECT_FALSE(sheet.rows[0].cells[0].pending_style);
    EXPECT_EQ(sheet.rows[0].style, std::nullopt);
    EXPECT_TRUE(sheet.name.empty());
}

TEST(SheetScanner, ReadsFormulasTheirKindsAndCachedValues) {
    struct Case {
        const char* cell;
        const char* expected;
    };
    const Case cases[] = {
        {R"(<c r="A1"><f>SUM(B1:B3)</f><v>6</v></c>)", "formula SUM(B1:B3) = number 6"},
        {R"(<c r="A1"><f>"a"&amp;"b"</f></c>)", "formula \"a\"&\"b\""},
        {R"(<c r="A1" t="str"><f>B1</f><v>x</v></c>)", "formula B1 = text x"},
        {R"(<c r="A1" t="str"><f>B1</f><v xml:space="preserve"> x_x000D_</v></c>)",
         "formula B1 = text  x\r"},
        {R"(<c r="A1"><f>B1</f><v/></c>)", "formula B1"},
        {R"(<c r="A1" t="b"><f>B1</f><v>true</v></c>)", "formula B1 = bool 1"},
        {R"(<c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)", "formula 1/0 = error #DIV/0!"},
        {R"(<c r="A1" t="s"><f>B1</f><v>2</v></c>)", "formula B1 = text two"},
        {R"(<c r="A1" t="s"><f>B1</f><v>9</v></c>)", "formula B1"},
        {R"(<c r="A1"><f>B1</f><v>n/a</v></c>)", "formula B1 = text n/a"},
        {R"(<c r="A1"><f/><v>1</v></c>)", "formula  = number 1"},
        {R"(<c r="A1"><fx>B1</fx><v>1</v></c>)", "number 1"},  // not an f element
    };
    for (const Case& c : cases)
        EXPECT_EQ(only_cell(c.cell), c.expected) << c.cell;

    SheetSpec sheet =
        scan(R"(<row r="1"><c r="A1"><f t="array" ref="A1:A3">B1:B3*2</f></c>)"
             R"(<c r="B1"><f t="array">C1</f></c>)"
             R"(<c r="C1"><f t="dataTable" ref="C1:D2" dt2D="1" dtr="true" r1="E1" del2="1"/></c>)"
             R"(<c r="D1"><f t="normal" ref="D1:D2" ca="1">1</f></c></row>)");
    const auto& cells = sheet.rows.at(0).cells;
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(std::get<ArrayFormula>(std::get<cell::BoxedFormula>(cells[0].value)->kind).ref,
              "A1:A3");
    EXPECT_EQ(std::get<ArrayFormula>(std::get<cell::BoxedFormula>(cells[1].value)->kind).ref, "A1");
    const auto& table =
        std::get<DataTableFormula>(std::get<cell::BoxedFormula>(cells[2].value)->kind);
    EXPECT_EQ(table.ref, "C1:D2");
    EXPECT_EQ(table.r1, "E1");
    EXPECT_EQ(table.r2, std::nullopt);
    EXPECT_EQ(table.dt2d, 1);
    EXPECT_EQ(table.dtr, 1);  // a flag as XML Schema reads one: "1" or "true"
    EXPECT_EQ(table.del1, 0);
    EXPECT_EQ(table.del2, 1);
    EXPECT_TRUE(
        std::holds_alternative<NormalFormula>(std::get<cell::BoxedFormula>(cells[3].value)->kind));
}

TEST(SheetScanner, ExpandsSharedFormulasFromTheirMaster) {
    // A group's master is the first of its cells with a `ref` and text; every other cell,
    // whatever it holds, takes the master's text moved to its place.
    SheetSpec sheet = scan(
        R"(<row r="1"><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2+$A$1</f><v>2</v></c></row>)"
        R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>6</v></c>)"
        // Group 1's master stands after the cell that uses it; group 2 has none.
        R"(<c r="C3"><f t="shared" si="1"/></c><c r="D3"><f t="shared" si="2"/><v>1</v></c></row>)"
        R"(<row r="4"><c r="A4"><f t="shared" ref="A4:C4" si="1">=Sheet2!A2+"A1"</f></c></row>)"
        // A `ref` without text makes no master; a later cell with both is a member.
        R"(<row r="5"><c r="A5"><f t="shared" ref="A5:A7" si="3"/></c></row>)"
        R"(<row r="6"><c r="A6"><f t="shared" ref="A5:A7" si="3">B6</f></c></row>)"
        R"(<row r="7"><c r="A7"><f t="shared" ref="A7" si="03">Z1</f></c></row>)"
        // Text of a member's own is no formula of it, nor the text of a group without master.
        R"(<row r="8"><c r="C8"><f t="shared" si="0">Z9</f><v>5</v></c>)"
        R"(<c r="D8"><f t="shared" si="5">C1</f><v>5</v></c></row>)"
        // An index past 31 bits is a group of its own; without a master it reads index 0's,
        // as LibreOffice, which holds it as 0, reads it. Index 2^31 - 1 has none to read.
        R"(<row r="9"><c r="B9"><f t="shared" si="4294967296"/></c>)"
        R"(<c r="C9"><f t="shared" si="2147483647"/></c></row>)");
    std::vector<std::string> got;
    for (const RowSpec& row : sheet.rows) {
        for (const SheetCell& cell : row.cells)
            got.push_back(describe(cell.value));
    }
    const std::vector<std::string> expected = {
        "formula A1*2+$A$1 = number 2",
        "formula A3*2+$A$1 = number 6",
        "formula =Sheet2!C1+\"A1\"",
        "empty",
        "formula =Sheet2!A2+\"A1\"",
        "formula B5",
        "formula B6",
        "formula B7",
        "formula B8*2+$A$1 = number 5",
        "empty",
        "formula A9*2+$A$1",
        "empty",
    };
    EXPECT_EQ(got, expected);
}

TEST(SheetScanner, EachCopyOfACellWrittenTwiceIsOfItsOwnGroup) {
    // C1 is written twice with a `ref` and text: the first is the master, the second a member
    // at no distance. C2 and C3 each have a member of group 0 and one of group 1, which has no
    // master; row 2 is written again with a member of its own.
    const std::string part = cat(
        "<worksheet><sheetData>",
        R"(<row r="1"><c r="C1"><f t="shared" ref="C1:C4" si="0">B1*2</f></c>)"
        R"(<c r="C1"><f t="shared" ref="C1:C4" si="0">B1*100</f></c></row>)"
        R"(<row r="2"><c r="C2"><f t="shared" si="0"/></c>)"
        R"(<c r="C2"><f t="shared" si="1"/></c></row>)"
        R"(<row r="3"><c r="C3"><f t="shared" si="1"/></c>)"
        R"(<c r="C3"><f t="shared" si="0"/></c></row>)"
        R"(<row r="2"><c r="D2"><v>1</v></c><c r="C2"><f t="shared" si="0"/></c></row>)",
        "</sheetData></worksheet>");
    const auto described = [](const SheetSpec& sheet) {
        std::vector<std::string> out;
        for (const RowSpec& row : sheet.rows) {
            for (const SheetCell& cell : row.cells)
                out.push_back(describe(cell.value));
        }
        return out;
    };
    auto expanded = scan_sheet_cells(part, five_strings(), {});
    ASSERT_TRUE(expanded);
    EXPECT_EQ(described(*expanded),
              (std::vector<std::string>{"formula B1*2", "formula B1*2", "formula B2*2", "empty",
                                        "empty", "formula B3*2", "number 1", "formula B2*2"}));

    // Listed by group, each member is the cell that holds it, and holds a formula whose text
    // its reader makes; a copy of no formula is listed nowhere.
    SharedFormulaCells members;
    auto listed = scan_sheet_cells(part, five_strings(), {}, ScanKeep::Cells, nullptr, &members);
    ASSERT_TRUE(listed);
    EXPECT_EQ(described(*listed),
              (std::vector<std::string>{"formula B1*2", "formula ", "formula ", "empty", "empty",
                                        "formula ", "number 1", "formula "}));
    std::vector<std::string> texts;
    for (const SharedFormulaCell& c : members.cells) {
        const RowSpec& row = listed->rows[c.row_record];
        texts.push_back(cat(c.row_record, ":", c.cell, " ",
                            members.texts.member_text(c.group, row.row, row.cells[c.cell].col)
                                .value_or("none")));
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"0:1 B1*2", "1:0 B2*2", "2:1 B3*2", "3:1 B2*2"}));
}

TEST(SheetScanner, AFormulaIsOfTheKindItsGroupIsReadBy) {
    // A `t` written twice: the last one counts, for the formula's kind as for its group.
    SheetSpec sheet = scan(
        R"(<row r="1"><c r="A1"><f t="array" t="shared" ref="A1:A2" si="0">B1</f></c>)"
        R"(<c r="C1"><f t="shared" t="array" ref="C1:C2" si="1">D1</f></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c><c r="C2"><f t="shared" si="1"/></c>)"
        R"(</row>)");
    ASSERT_EQ(sheet.rows.size(), 2u);
    const auto kind = [&](std::size_t row, std::size_t cell) {
        return std::get<cell::BoxedFormula>(sheet.rows[row].cells.at(cell).value)->kind;
    };
    EXPECT_FALSE(std::holds_alternative<ArrayFormula>(kind(0, 0)));
    ASSERT_TRUE(std::holds_alternative<ArrayFormula>(kind(0, 1)));
    EXPECT_EQ(std::get<ArrayFormula>(kind(0, 1)).ref, "C1:C2");
    EXPECT_EQ(describe(sheet.rows[1].cells.at(0).value), "formula B2");
    EXPECT_EQ(describe(sheet.rows[1].cells.at(1).value), "empty");
}

TEST(SheetScanner, RefusesCellsBeyondTheGrid) {
    struct Case {
        const char* sheet_data;
        const char* message;
    };
    const Case cases[] = {
        {R"(<row r="1048577"><c r="A1"/></row>)", "row number 1048577 is beyond the last row"},
        {R"(<row r="99999999999"><c r="A1"/></row>)", "row number 99999999999 is beyond"},
        {R"(<row r="1"><c r="XFE1"/></row>)", "cell reference \"XFE1\" is beyond the last column"},
        {R"(<row r="1"><c r="AAAAAAAAAAAAAAAAAAAA1"/></row>)", "is beyond the last column"},
    };
    for (const Case& c : cases) {
        const std::string part = cat("<sheetData>", c.sheet_data, "</sheetData>");
        auto result = scan_sheet_cells(part, five_strings(), {});
        ASSERT_FALSE(result.has_value()) << c.sheet_data;
        EXPECT_EQ(result.error().kind, belvo::package::PackageError::Kind::Format);
        EXPECT_NE(result.error().message.find(c.message), std::string::npos)
            << result.error().message;
    }

    // Counted columns and rows are bounded too.
    std::string wide = "<row r=\"1\">";
    for (int i = 0; i <= 16384; ++i)
        wide += "<c/>";
    EXPECT_FALSE(scan_sheet_cells(wide + "</row>", five_strings(), {}).has_value());
}

TEST(SheetScanner, UnclosedElementsAreReadInOnePass) {
    // Without remembered close-tag searches each of these cells would search the rest of
    // the part for its end: hours instead of milliseconds.
    std::string part = "<row r=\"1\">";
    for (int i = 0; i < 200000; ++i)
        part += "<c r=\"A1\"><v>1</v>";
    part += "</row>";
    for (int i = 0; i < 200000; ++i)
        part += "<row r=\"2\"><c r=\"A2\"/>";
    auto sheet = scan_sheet_cells(part, five_strings(), {});
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->rows.size(), 1u);
    EXPECT_EQ(sheet->rows[0].cells.size(), 200000u);
    // A cell element without its close tag is its start tag alone.
    EXPECT_EQ(describe(sheet->rows[0].cells[0].value), "empty");
}

TEST(SheetScanner, MalformedInputGivesWhatItCanRead) {
    for (std::string_view part :
         {"", "<row", "<row r=\"1\"", "<row r=\"1\"><c r=\"A1\"", "<row r=\"1\"><c r=\"A1\"><v>1",
          "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"1\"", "</row></c><row/>",
          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x"}) {
        auto sheet = scan_sheet_cells(part, five_strings(), {});
        EXPECT_TRUE(sheet.has_value()) << part;
    }
    // A row without its close tag has no content; a cell without one is empty.
    auto unclosed_row =
        scan_sheet_cells("<row r=\"1\"><c r=\"A1\"><v>1</v></c>", five_strings(), {});
    ASSERT_TRUE(unclosed_row.has_value());
    EXPECT_TRUE(unclosed_row->rows.empty());
    auto unclosed_cell =
        scan_sheet_cells("<row r=\"1\"><c r=\"A1\"><v>1</v></row>", five_strings(), {});
    ASSERT_TRUE(unclosed_cell.has_value());
    ASSERT_EQ(unclosed_cell->rows.size(), 1u);
    EXPECT_EQ(describe(unclosed_cell->rows[0].cells.at(0).value), "empty");
}

TEST(SheetScanner, DynamicArrayFormulasAreNormalFormulasWithTheirSpill) {
    SheetSpec sheet =
        scan(R"(<row r="2"><c r="D2" cm="1"><f t="array" ref="D2:D4">ABS(A1:A3)</f><v>1</v></c>)"
             R"(<c r="E2" cm="1"><f t="array" ref="E2">_xlfn.SINGLE(A1:A5)*10</f><v>10</v></c>)"
             R"(<c r="F2"><f>_XLFN.SINGLE(A1:A3+B1:B3)</f></c></row>)",
             read_dynamic_array_cells(write_cell_metadata_xml()));
    const auto& cells = sheet.rows.at(0).cells;
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(describe(cells[0].value), "formula ABS(A1:A3) = number 1");
    EXPECT_EQ(std::get<NormalFormula>(formula_if(&cells[0].value)->kind).spill, "D2:D4");
    EXPECT_EQ(describe(cells[1].value), "formula @A1:A5*10 = number 10");
    EXPECT_EQ(std::get<NormalFormula>(formula_if(&cells[1].value)->kind).spill, "E2");
    EXPECT_EQ(describe(cells[2].value), "formula @(A1:A3+B1:B3)");
}

TEST(SheetScanner, OnlyACellMetadataOfTheDynamicArrayTypeMakesAFormulaNormal) {
    // cm 1 points at another type's metadata, cm 2 at the dynamic-array properties; cm 3 at
    // nothing.
    const DynamicArrayCells dynamic = read_dynamic_array_cells(
        R"(<metadata><metadataTypes count="2"><metadataType name="XLMDX"/>)"
        R"(<metadataType name="XLDAPR"/></metadataTypes>)"
        R"(<futureMetadata name="XLDAPR" count="1"><bk><extLst><ext>)"
        R"(<xda:dynamicArrayProperties fDynamic="1"/></ext></extLst></bk></futureMetadata>)"
        R"(<cellMetadata count="2"><bk><rc t="1" v="0"/></bk><bk><rc t="2" v="0"/></bk>)"
        R"(</cellMetadata></metadata>)");
    const std::string cells =
        R"(<row r="1"><c r="A1" cm="1"><f t="array" ref="A1:A2">B1:B2</f></c>)"
        R"(<c r="C1" cm="2"><f t="array" ref="C1:C2">B1:B2</f></c>)"
        R"(<c r="D1" cm="3"><f t="array" ref="D1:D2">B1:B2</f></c></row>)";
    const SheetSpec sheet = scan(cells, dynamic);
    const auto& row = sheet.rows.at(0).cells;
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(std::get<ArrayFormula>(formula_if(&row[0].value)->kind).ref, "A1:A2");
    EXPECT_EQ(std::get<NormalFormula>(formula_if(&row[1].value)->kind).spill, "C1:C2");
    EXPECT_EQ(std::get<ArrayFormula>(formula_if(&row[2].value)->kind).ref, "D1:D2");
    // Without the workbook's metadata a `cm` is no dynamic-array mark.
    const SheetSpec bare = scan(cells);
    EXPECT_TRUE(
        std::holds_alternative<ArrayFormula>(formula_if(&bare.rows.at(0).cells[1].value)->kind));
}
