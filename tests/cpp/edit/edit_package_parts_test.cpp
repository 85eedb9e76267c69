// The package-level rewrites of a save: the recalculation flag where the schema puts it; and
// which sheets' cached results a change of values makes stale.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edit/save/package_parts.hpp"
#include "edit/save/stale_results.hpp"

using namespace belvo;

TEST(FullCalcOnLoad, SetOnCalcPrOrAddedWhereTheSchemaPutsIt) {
    struct Case {
        std::string workbook;
        std::string want;  // "(unchanged)" or the new part
    };
    const std::string calc = "<calcPr fullCalcOnLoad=\"1\"/>";
    const Case cases[] = {
        {"<workbook><calcPr calcId=\"191\"/></workbook>",
         "<workbook><calcPr calcId=\"191\" fullCalcOnLoad=\"1\"/></workbook>"},
        {"<workbook><calcPr calcId=\"191\"></calcPr></workbook>",
         "<workbook><calcPr calcId=\"191\" fullCalcOnLoad=\"1\"></calcPr></workbook>"},
        {"<workbook><calcPr fullCalcOnLoad=\"0\" x='>'/></workbook>",
         "<workbook><calcPr fullCalcOnLoad=\"1\" x='>'/></workbook>"},
        // A flag that reads true however it is written is left as it is.
        {"<workbook><calcPr fullCalcOnLoad='true'/></workbook>", "(unchanged)"},
        {"<workbook><calcPr fullCalcOnLoad=\" &#49; \"/></workbook>", "(unchanged)"},
        {"<workbook><calcPr fullCalcOnLoad='TRUE'/></workbook>",
         "<workbook><calcPr fullCalcOnLoad='1'/></workbook>"},
        {"<workbook><calcPr fullCalcOnLoad=\"1\"/></workbook>", "(unchanged)"},
        {"<workbook><sheets><sheet/></sheets><definedNames><definedName>x</definedName>"
         "</definedNames><oleSize ref=\"A1\"/></workbook>",
         "<workbook><sheets><sheet/></sheets><definedNames><definedName>x</definedName>"
         "</definedNames>" +
             calc + "<oleSize ref=\"A1\"/></workbook>"},
        // After the last present of sheets, functionGroups, externalReferences, definedNames,
        // self-closing or not; never before </workbook> behind fileRecoveryPr.
        {"<workbook><sheets><sheet/></sheets><functionGroups/><externalReferences>"
         "<externalReference/></externalReferences><pivotCaches/><fileRecoveryPr/></workbook>",
         "<workbook><sheets><sheet/></sheets><functionGroups/><externalReferences>"
         "<externalReference/></externalReferences>" +
             calc + "<pivotCaches/><fileRecoveryPr/></workbook>"},
        {"<workbook><sheets/><fileRecoveryPr/></workbook>",
         "<workbook><sheets/>" + calc + "<fileRecoveryPr/></workbook>"},
        {"<x:workbook><x:sheets/></x:workbook>",
         "<x:workbook><x:sheets/><x:calcPr fullCalcOnLoad=\"1\"/></x:workbook>"},
        {"<workbook><fileRecoveryPr/></workbook>",
         "<workbook>" + calc + "<fileRecoveryPr/></workbook>"},
        // Markup inside a comment, CDATA section or instruction is no element.
        {"<workbook><!-- <calcPr fullCalcOnLoad=\"1\"/> --><sheets/></workbook>",
         "<workbook><!-- <calcPr fullCalcOnLoad=\"1\"/> --><sheets/>" + calc + "</workbook>"},
        {"<workbook><![CDATA[<calcPr/>]]><sheets/><calcPr calcId=\"2\"/></workbook>",
         "<workbook><![CDATA[<calcPr/>]]><sheets/><calcPr calcId=\"2\" fullCalcOnLoad=\"1\"/>"
         "</workbook>"},
        {"<workbook><!-- <sheets></sheets> --><?p <oleSize/> ?><fileRecoveryPr/></workbook>",
         "<workbook><!-- <sheets></sheets> --><?p <oleSize/> ?>" + calc +
             "<fileRecoveryPr/></workbook>"},
        {"<workbook><sheets/><!-- </workbook> --></workbook>",
         "<workbook><sheets/>" + calc + "<!-- </workbook> --></workbook>"},
        {"<workbook><bookViews/><!-- </workbook> --></workbook>",
         "<workbook><bookViews/><!-- </workbook> -->" + calc + "</workbook>"},
        // Where Markup Compatibility offers branches, the calcPr of the branch readers take is
        // set where it stands, never one of a branch they pass over; a new one goes after the
        // alternative holding the names readers read, where no branch hides it.
        {"<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\"><definedNames>"
         "<definedName>a</definedName></definedNames></mc:Choice><mc:Fallback><definedNames>"
         "<definedName>b</definedName></definedNames></mc:Fallback></mc:AlternateContent>"
         "<pivotCaches/></workbook>",
         "<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\"><definedNames>"
         "<definedName>a</definedName></definedNames></mc:Choice><mc:Fallback><definedNames>"
         "<definedName>b</definedName></definedNames></mc:Fallback></mc:AlternateContent>" +
             calc + "<pivotCaches/></workbook>"},
        {"<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\"><calcPr/>"
         "</mc:Choice><mc:Fallback><calcPr calcId=\"3\"/></mc:Fallback></mc:AlternateContent>"
         "</workbook>",
         "<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\"><calcPr/>"
         "</mc:Choice><mc:Fallback><calcPr calcId=\"3\" fullCalcOnLoad=\"1\"/></mc:Fallback>"
         "</mc:AlternateContent></workbook>"},
        {"<workbook><sheets/><mc:AlternateContent><mc:Choice Requires=\"zz\"><calcPr/>"
         "</mc:Choice></mc:AlternateContent><mc:AlternateContent><mc:Choice Requires=\"zz\">"
         "<pivotCaches/></mc:Choice><mc:Fallback><fileRecoveryPr/></mc:Fallback>"
         "</mc:AlternateContent></workbook>",
         "<workbook><sheets/>" + calc +
             "<mc:AlternateContent><mc:Choice Requires=\"zz\"><calcPr/></mc:Choice>"
             "</mc:AlternateContent><mc:AlternateContent><mc:Choice Requires=\"zz\">"
             "<pivotCaches/></mc:Choice><mc:Fallback><fileRecoveryPr/></mc:Fallback>"
             "</mc:AlternateContent></workbook>"},
        {"<workbook><x11:e><calcPr/></x11:e><fileRecoveryPr/></workbook>",
         "<workbook><x11:e><calcPr/></x11:e>" + calc + "<fileRecoveryPr/></workbook>"},
        {"<workbook><calcPr calcId=\"1\"", "error: unterminated <calcPr> tag in xl/workbook.xml"},
        {"<workbook><definedNames><definedName>x</definedName></workbook>",
         "error: unterminated <definedNames> element in xl/workbook.xml"},
        {"<workbook><bookViews/>", "error: xl/workbook.xml is missing </workbook>"},
    };
    for (const Case& c : cases) {
        const auto out = edit::mark_full_calc_on_load(c.workbook, "xl/workbook.xml");
        const std::string got =
            !out ? "error: " + out.error().message : out->value_or("(unchanged)");
        EXPECT_EQ(got, c.want) << c.workbook;
    }
}

TEST(StaleResults, FormulasReadSheetsNamesTablesAndIndirect) {
    struct Case {
        std::string formula;
        std::vector<std::string> sheets;
        std::vector<std::string> tables;
        bool indirect;
    };
    const Case cases[] = {
        {"=Sheet1!A5*2", {"sheet1"}, {}, false},
        {"'My ''Data'''!A1:B2+SUM(Other!C:C)", {"my 'data'", "other"}, {}, false},
        {"SUM(Jan:Mar!B5)", {"mar"}, {}, false},
        {"[1]Sheet1!A1+'[Book.xlsx]Sheet2'!A1", {}, {}, false},
        {"SUM(Sales[Amount])+[@Qty]", {}, {"sales"}, false},
        {"INDIRECT(\"Sheet1!A1\")", {}, {}, true},
        {"_xlfn.indirect(A1)", {}, {}, true},
        {"\"Sheet1!A1\"&A1", {}, {}, false},
        {"'Sheet1!A1", {}, {}, true},  // does not lex: may read anything
    };
    for (const Case& c : cases) {
        edit::FormulaReads r;
        r.add_formula(c.formula);
        EXPECT_EQ(std::vector<std::string>(r.sheets.begin(), r.sheets.end()), c.sheets) << c.formula;
        EXPECT_EQ(std::vector<std::string>(r.tables.begin(), r.tables.end()), c.tables) << c.formula;
        EXPECT_EQ(r.indirect, c.indirect) << c.formula;
    }
    edit::FormulaReads span;
    span.add_formula("SUM(Jan:Mar!B5)");
    ASSERT_EQ(span.sheet_spans.size(), 1u);
    EXPECT_EQ(span.sheet_spans[0], (std::pair<std::string, std::string>{"jan", "mar"}));
}

TEST(StaleResults, StaleSpreadsThroughSheetsNamesAndTables) {
    // Sheet1 edited; Sheet2 reads it; Sheet3 reads Sheet2; Sheet4 reads a name over Sheet1;
    // Sheet5 reads a table of Sheet1; Sheet6 reads itself; Sheet7 spans Sheet6:Sheet6;
    // Sheet8 spans Sheet5:Sheet6.
    edit::WorkbookReads reads;
    reads.sheets = {"Sheet1", "Sheet2", "Sheet3", "Sheet4", "Sheet5", "Sheet6", "Sheet7", "Sheet8"};
    const std::vector<std::string> formulas = {
        "",           "sheet1!A1",  "Sheet2!B1*2",        "MyRange*2",
        "T[Col]",     "Sheet6!A1+1", "SUM(Sheet6:Sheet6!A1)", "SUM(Sheet5:Sheet6!A1)"};
    for (const std::string& f : formulas) {
        reads.sheet_reads.emplace_back();
        if (!f.empty()) reads.sheet_reads.back().add_formula(f);
    }
    edit::FormulaReads name;
    name.add_formula("Sheet1!$A$1:$A$5");
    reads.names.emplace_back("myrange", name);
    reads.tables.emplace_back("T", 0);
    const std::vector<bool> edited = {true, false, false, false, false, false, false, false};
    EXPECT_EQ(edit::stale_sheets(reads, edited),
              (std::vector<bool>{true, true, true, true, true, false, false, true}));
    // INDIRECT anywhere may read the edited sheet.
    reads.sheet_reads[5].add_formula("INDIRECT(A1)");
    EXPECT_EQ(edit::stale_sheets(reads, edited),
              (std::vector<bool>{true, true, true, true, true, true, true, true}));
}

TEST(StaleResults, AChainOfNamesIsFollowedInOnePass) {
    // Sheet2 reads link_0, which reads link_1, ... the last reads Sheet1; written head first,
    // so a pass in document order learns one more link each time. Sheet3 reads a circle of
    // names that no edited sheet feeds.
    constexpr std::size_t kLinks = 50'000;
    edit::WorkbookReads reads;
    reads.sheets = {"Sheet1", "Sheet2", "Sheet3"};
    reads.sheet_reads.resize(3);
    reads.sheet_reads[1].add_formula("SUM(link_0)");
    reads.sheet_reads[2].add_formula("loop_a+1");
    for (std::size_t k = 0; k < kLinks; ++k) {
        edit::FormulaReads r;
        r.add_formula(k + 1 < kLinks ? "link_" + std::to_string(k + 1) : "Sheet1!$A$1:$A$9");
        reads.names.emplace_back("LINK_" + std::to_string(k), std::move(r));
    }
    for (const auto& [name, reads_of] : {std::pair{"loop_a", "loop_b"}, {"loop_b", "loop_a"}}) {
        edit::FormulaReads r;
        r.add_formula(reads_of);
        reads.names.emplace_back(name, std::move(r));
    }
    EXPECT_EQ(edit::stale_sheets(reads, {true, false, false}),
              (std::vector<bool>{true, true, false}));
    EXPECT_EQ(edit::stale_sheets(reads, {false, false, true}),
              (std::vector<bool>{false, false, true}));
}

TEST(StaleResults, ANameIsReadUnderItsKey) {
    // Sheet2 reads the print area by its bare name, Sheet3 a name in other letter cases.
    edit::WorkbookReads reads;
    reads.sheets = {"Sheet1", "Sheet2", "Sheet3", "Sheet4"};
    reads.sheet_reads.resize(4);
    reads.sheet_reads[1].add_formula("ROWS(print_area)");
    reads.sheet_reads[2].add_formula("SUM(ärger)");
    reads.sheet_reads[3].add_formula("SUM(other)");
    for (const auto& [name, text] : {std::pair{"_xlnm.Print_Area", "Sheet1!$A$1:$B$2"},
                                     {"ÄRGER", "Sheet1!$C$1"},
                                     {"Other", "Sheet4!$A$1"}}) {
        edit::FormulaReads r;
        r.add_formula(text);
        reads.names.emplace_back(name, std::move(r));
    }
    EXPECT_EQ(edit::stale_sheets(reads, {true, false, false, false}),
              (std::vector<bool>{true, true, true, false}));
}
