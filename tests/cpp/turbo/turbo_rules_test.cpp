// The sheet protection, auto-filter, data-validation and conditional-format readers of the
// turbo path, over literal worksheet tails, and their slots in a whole load.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/zip_builder.hpp"
#include "turbo/meta/cond_format.hpp"
#include "turbo/meta/protection_filter.hpp"
#include "turbo/meta/sheet_rules.hpp"
#include "turbo/meta/validations.hpp"
#include "turbo/mod/load.hpp"

using namespace belvo;
using namespace belvo::turbo;

namespace {

const StyleColor kRgbZero{ColorKind::kRgb, 0, 0.0f};

// --- Protection ---------------------------------------------------------------------------

TEST(TurboProtection, FlagsTakeTheirDefaultsUnlessWritten) {
    auto p = parse_sheet_protection(
        "</sheetData><sheetProtection sheet=\"1\" objects=\"true\" scenarios=\" 1 \"/>");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->sheet && p->objects && p->scenarios);
    EXPECT_TRUE(p->format_cells && p->format_columns && p->format_rows && p->insert_columns &&
                p->insert_rows && p->insert_hyperlinks && p->delete_columns && p->delete_rows &&
                p->sort && p->auto_filter && p->pivot_tables);
    EXPECT_FALSE(p->select_locked_cells || p->select_unlocked_cells);
    EXPECT_FALSE(p->password || p->algorithm_name || p->hash_value || p->salt_value ||
                 p->spin_count);

    // A present value that is not a true flag is false, never the default.
    struct Case {
        const char* attrs;
        bool format_cells;
        bool select_locked_cells;
    };
    const Case cases[] = {
        {"formatCells=\"0\"", false, false},
        {"formatCells=\"yes\"", false, false},
        {"formatCells=\"\"", false, false},
        // XML Schema's booleans have one letter case.
        {"formatCells=\"True\" selectLockedCells=\"1\"", false, true},
        {"selectLockedCells='1'", true, true},                   // single quotes
        {"sheet=\"1\"\n\tselectLockedCells=\"1\"", true, true},  // any white space separates
        {"selectLockedCells = \"1\"", true, true},               // white space around '='

    };
    for (const Case& c : cases) {
        auto q = parse_sheet_protection(std::string("<sheetProtection ") + c.attrs + "/>");
        ASSERT_TRUE(q) << c.attrs;
        EXPECT_EQ(q->format_cells, c.format_cells) << c.attrs;
        EXPECT_EQ(q->select_locked_cells, c.select_locked_cells) << c.attrs;
    }
}

TEST(TurboProtection, HashAttributesAreCopiedAsWritten) {
    auto p = parse_sheet_protection(
        "<sheetProtection algorithmName=\"SHA-512\" hashValue=\"a+b/c&amp;=\" "
        "saltValue=\"s==\" spinCount=\"100000\" password=\"CF75\" sheet=\"1\"></sheetProtection>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->algorithm_name, "SHA-512");
    EXPECT_EQ(p->hash_value, "a+b/c&=");
    EXPECT_EQ(p->salt_value, "s==");
    EXPECT_EQ(p->spin_count, 100000u);
    EXPECT_EQ(p->password, "CF75");
    for (const char* spin : {"-1", "4294967296", "1e3", ""}) {
        auto q =
            parse_sheet_protection(std::string("<sheetProtection spinCount=\"") + spin + "\"/>");
        ASSERT_TRUE(q);
        EXPECT_FALSE(q->spin_count) << spin;
    }
}

TEST(TurboProtection, OnlyTheElementItselfCounts) {
    for (const char* tail : {
             "",
             "<sheetProtectionX sheet=\"1\"/>",                 // a longer name
             "<x11:sheetProtection sheet=\"1\"/>",              // of a foreign namespace
             "<sheetProtection sheet=\"1\"",                    // no '>'
             "<a><sheetProtection sheet=\"1\"/></a>",           // no child of the worksheet
         })
        EXPECT_FALSE(parse_sheet_protection(tail)) << tail;
    // SpreadsheetML under a prefix; the first child of the name, a longer name passed over.
    for (const char* tail : {"<x:sheetProtection sheet=\"1\"/>",
                             "<sheetProtections/><sheetProtection sheet=\"1\"/>"}) {
        const auto p = parse_sheet_protection(tail);
        ASSERT_TRUE(p) << tail;
        EXPECT_TRUE(p->sheet) << tail;
    }
    auto bare = parse_sheet_protection("<sheetProtection>");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->sheet);
}

// --- Auto-filter --------------------------------------------------------------------------

TEST(TurboAutoFilter, RangeAndAbsence) {
    auto f = parse_auto_filter("<autoFilter ref=\"A1:C10\"/>");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ref, (CellRange{0, 0, 9, 2}));
    EXPECT_TRUE(f->columns.empty());
    auto lower = parse_auto_filter("<autoFilter\nref='b2'></autoFilter>");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->ref, (CellRange{1, 1, 1, 1}));
    for (const char* tail : {"<autoFilter/>", "<autoFilterX ref=\"A1\"/>", "<autoFilter ref=\"A1\"",
                             "<sortState ref=\"A1:B2\"/>"})
        EXPECT_FALSE(parse_auto_filter(tail)) << tail;
}

TEST(TurboAutoFilter, FilterColumns) {
    auto f = parse_auto_filter(
        "<autoFilter ref=\"A1:D9\">"
        "<filterColumn colId=\"0\" hiddenButton=\"1\" showButton=\"0\">"
        "<filters blank=\"1\"><filter val=\"a\"/><filter val=\"b&amp;c\"/><filter/></filters>"
        "</filterColumn>"
        "<filterColumn colId=\"1\"><customFilters><customFilter operator=\"greaterThan\" "
        "val=\"5\"/></customFilters></filterColumn>"
        "<filterColumn colId=\"2\"/>"
        "<filterColumn\ncolId=\"3\"><filters><filter\tval=\"x\"/></filters></filterColumn>"
        "<filterColumn colId=\"-1\"><top10 val=\"10\"/></filterColumn>"
        "</autoFilter><filterColumn colId=\"9\"/>");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->columns.size(), 5u);
    const FilterColumn& a = f->columns[0];
    EXPECT_EQ(a.col_id, 0u);
    EXPECT_TRUE(a.hidden_button);
    EXPECT_FALSE(a.show_button);
    EXPECT_EQ(a.values, (std::vector<std::string>{"a", "b&c"}));
    EXPECT_EQ(a.blank, true);
    const FilterColumn& custom = f->columns[1];
    EXPECT_EQ(custom.col_id, 1u);
    EXPECT_TRUE(custom.values.empty());  // a custom criterion is not a filter value
    EXPECT_FALSE(custom.blank);
    const FilterColumn& bare = f->columns[2];
    EXPECT_EQ(bare.col_id, 2u);
    EXPECT_FALSE(bare.hidden_button);
    EXPECT_TRUE(bare.show_button);
    EXPECT_EQ(f->columns[3].col_id, 3u);
    EXPECT_EQ(f->columns[3].values, std::vector<std::string>{"x"});
    EXPECT_EQ(f->columns[3].blank, std::nullopt);
    EXPECT_EQ(f->columns[4].col_id, 0u);  // not an unsigned number
}

TEST(TurboAutoFilter, UnclosedElementsRunToTheEndOfTheirRange) {
    auto f = parse_auto_filter(
        "<autoFilter ref=\"A1:B2\"><filterColumn colId=\"1\"><filters><filter val=\"p\"/>"
        "<filter val=\"q\"/>");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->columns.size(), 1u);
    EXPECT_EQ(f->columns[0].values, (std::vector<std::string>{"p", "q"}));
}

TEST(TurboAutoFilter, CustomViewFiltersAreNotTheSheets) {
    const std::string own = "<autoFilter ref=\"A1:B5\"/>";
    const std::string views =
        "<customSheetViews><customSheetView guid=\"{1}\"><autoFilter ref=\"C1:D9\"/>"
        "</customSheetView></customSheetViews>";
    EXPECT_FALSE(parse_auto_filter("</sheetData>" + views + "<mergeCells/>"));
    for (const std::string& tail : {own + views, views + own, "<customSheetViews/>" + own}) {
        auto f = parse_auto_filter(tail);
        ASSERT_TRUE(f) << tail;
        EXPECT_EQ(f->ref, (CellRange{0, 0, 4, 1})) << tail;
    }
    EXPECT_FALSE(parse_auto_filter("<customSheetViews><autoFilter ref=\"C1:D9\"/>"));
}

// --- Data validations ---------------------------------------------------------------------

TEST(TurboValidations, ListValidation) {
    auto v = parse_data_validations(
        "</sheetData><dataValidations count=\"1\"><dataValidation type=\"list\" "
        "allowBlank=\"1\" showInputMessage=\"1\" showErrorMessage=\"1\" sqref=\"A1:A5 C1:C5\" "
        "errorStyle=\"warning\" promptTitle=\"T &amp; U\" prompt=\"p\" errorTitle=\"et\" "
        "error=\"e\" operator=\"between\"><formula1>&quot;a,b,c&quot;</formula1>"
        "</dataValidation></dataValidations>");
    ASSERT_EQ(v.size(), 1u);
    const DataValidation& d = v[0];
    EXPECT_EQ(d.sqref, "A1:A5 C1:C5");
    EXPECT_EQ(d.type, "list");
    EXPECT_EQ(d.operator_, "between");
    EXPECT_TRUE(d.allow_blank && d.show_input_message && d.show_error_message);
    EXPECT_FALSE(d.show_drop_down);
    EXPECT_EQ(d.error_style, "warning");
    EXPECT_EQ(d.formula1, "\"a,b,c\"");
    EXPECT_FALSE(d.formula2);
    EXPECT_EQ(d.prompt_title, "T & U");
    EXPECT_EQ(d.prompt, "p");
    EXPECT_EQ(d.error_title, "et");
    EXPECT_EQ(d.error, "e");
}

// Each validation reads as its plain twin, the first: formulas are their character data,
// attribute values are decoded.
TEST(TurboValidations, ReadAsTheirPlainTwins) {
    const char* const cases[] = {
        "<dataValidation type=\"list\" sqref=\"A1 B2\" prompt=\"a&lt;b\">"
        "<formula1>\"a,b\"</formula1><formula2>C1</formula2></dataValidation>",
        "<dataValidation type=\"&#108;ist\" sqref=\"A&#49;&#32;B2\" prompt=\"a&#60;b\">"
        "<formula1><![CDATA[\"a,b\"]]></formula1><formula2>C1<!-- </formula2> --></formula2>"
        "</dataValidation>",
        "<dataValidation type=\"list\" sqref=\"A1 B2\" prompt=\"a&lt;b\"><formula1>&quot;a,b"
        "<?x?>&quot;</formula1><formula2>C&#49;</formula2></dataValidation>",
    };
    for (const std::string markup : cases) {
        const auto v = parse_data_validations("<dataValidations>" + markup + "</dataValidations>");
        ASSERT_EQ(v.size(), 1u) << markup;
        EXPECT_EQ(v[0].type, "list") << markup;
        EXPECT_EQ(v[0].sqref, "A1 B2") << markup;
        EXPECT_EQ(v[0].prompt, "a<b") << markup;
        EXPECT_EQ(v[0].formula1, "\"a,b\"") << markup;
        EXPECT_EQ(v[0].formula2, "C1") << markup;
    }
}

TEST(TurboValidations, ElementsWithoutSqrefAreLeftOut) {
    auto v = parse_data_validations(
        "<dataValidations><dataValidation sqref=\"A1\"/><dataValidation type=\"whole\">"
        "<formula1>1</formula1></dataValidation><dataValidation sqref=\" \xC2\xA0\"/>"
        "<dataValidation sqref=\"\"/><dataValidation\nsqref=\"B2\" type=\"decimal\">"
        "<formula1/><formula2>9</formula2></dataValidation></dataValidations>");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].sqref, "A1");
    EXPECT_FALSE(v[0].type);  // no default type
    EXPECT_FALSE(v[0].error_style);
    EXPECT_FALSE(v[0].formula1);  // self-closing
    EXPECT_EQ(v[1].sqref, "B2");
    EXPECT_EQ(v[1].formula1, "");  // empty element
    EXPECT_EQ(v[1].formula2, "9");
}

TEST(TurboValidations, FlagReadings) {
    const std::pair<const char*, bool> cases[] = {
        {"allowBlank=\"TRUE\"", false},
        {"allowBlank=\" 1 \"", true},
        {"allowBlank=\"1\"", true},
        {"allowBlank='true'", true},
        {"allowBlank=\"0\"", false},
        {"allowBlank=\"false\"", false},
        {"allowBlank=\"\"", false},
        {"", false},
    };
    for (const auto& [attrs, expected] : cases) {
        auto v =
            parse_data_validations(std::string("<dataValidations><dataValidation sqref=\"A1\" ") +
                                   attrs + "/></dataValidations>");
        ASSERT_EQ(v.size(), 1u) << attrs;
        EXPECT_EQ(v[0].allow_blank, expected) << attrs;
    }
}

TEST(TurboValidations, ContainerShapes) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"<dataValidations/>", 0},
        {"<dataValidations count=\"0\"></dataValidations>", 0},
        {"<dataValidationsX><dataValidation sqref=\"A1\"/></dataValidationsX>", 0},
        {"<x:dataValidations><x:dataValidation sqref=\"A1\"/></x:dataValidations>", 1},
        {"<x11:dataValidations><dataValidation sqref=\"A1\"/></x11:dataValidations>", 0},
        {"<dataValidations><x11:dataValidation sqref=\"A1\"/><dataValidation sqref=\"B1\">"
         "</dataValidation ></dataValidations\n><dataValidation sqref=\"C1\"/>",
         1},
        // only the first container is read
        {"<dataValidations><dataValidation sqref=\"A1\"/></dataValidations>"
         "<dataValidations><dataValidation sqref=\"B1\"/></dataValidations>",
         1},
        // unclosed container: read to the end of the input
        {"<dataValidations\n><dataValidation sqref=\"A1\"/><dataValidation sqref=\"B1\"/>", 2},
    };
    for (const auto& [tail, count] : cases)
        EXPECT_EQ(parse_data_validations(tail).size(), count) << tail;
}

TEST(TurboValidations, UnclosedElementIsTheLast) {
    auto v = parse_data_validations(
        "<dataValidations><dataValidation sqref=\"A1\"><formula1>1</formula1>"
        "<dataValidation sqref=\"B1\"/></dataValidations><dataValidation sqref=\"C1\"/>");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].sqref, "A1");
    EXPECT_EQ(v[0].formula1, "1");
}

// --- Conditional formats ------------------------------------------------------------------

TEST(TurboCondFormat, CellIsRule) {
    auto rules = parse_conditional_formatting(
        "</sheetData><conditionalFormatting sqref=\"A1:A10 C1:C10\"><cfRule type=\"cellIs\" "
        "dxfId=\"0\" priority=\"1\" operator=\"greaterThan\"><formula>5</formula></cfRule>"
        "</conditionalFormatting>");
    ASSERT_EQ(rules.size(), 1u);
    const CfRule& r = rules[0];
    EXPECT_EQ(r.sqref, "A1:A10 C1:C10");
    EXPECT_EQ(r.type, "cellIs");
    EXPECT_EQ(r.priority, 1);
    EXPECT_EQ(r.dxf_id, 0u);
    EXPECT_EQ(r.operator_, "greaterThan");
    EXPECT_EQ(r.formulas, std::vector<std::string>{"5"});
    EXPECT_FALSE(r.stop_if_true || r.text || r.rank || r.percent || r.bottom || r.above_average ||
                 r.equal_average || r.std_dev || r.time_period || r.color_scale || r.data_bar ||
                 r.icon_set);
}

TEST(TurboCondFormat, BlocksAndRulesKeepDocumentOrder) {
    auto rules = parse_conditional_formatting(
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"a\" priority=\"2\"/>"
        "<cfRule type=\"b\" priority=\"1\"></cfRule></conditionalFormatting>"
        "<conditionalFormatting sqref=\"B1\"/>"
        "<conditionalFormatting sqref=\"C1\"></conditionalFormatting>"
        "<conditionalFormatting\r\nsqref=\"D1\"><cfRule\ntype=\"c\" priority=\"3\"/>"
        "<cfRule type=\"d\" priority=\"4\" aboveAverage=\"0\" equalAverage=\"1\" stdDev=\"-2\" "
        "rank=\"+10\" percent=\"1\" bottom=\"yes\" text=\"x&lt;y\" timePeriod=\"today\"/>"
        "</conditionalFormatting>"
        "<extLst><ext><x14:conditionalFormatting><x14:cfRule type=\"e\"/>"
        "</x14:conditionalFormatting></ext></extLst>");
    ASSERT_EQ(rules.size(), 4u);
    const std::pair<const char*, const char*> order[] = {
        {"A1", "a"}, {"A1", "b"}, {"D1", "c"}, {"D1", "d"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rules[i].sqref, order[i].first);
        EXPECT_EQ(rules[i].type, order[i].second);
    }
    EXPECT_EQ(rules[0].priority, 2);
    EXPECT_EQ(rules[1].priority, 1);
    const CfRule& d = rules[3];
    EXPECT_EQ(d.above_average, false);
    EXPECT_EQ(d.equal_average, true);
    EXPECT_EQ(d.std_dev, -2);
    EXPECT_EQ(d.rank, 10);
    EXPECT_EQ(d.percent, true);
    EXPECT_EQ(d.bottom, false);
    EXPECT_EQ(d.text, "x<y");
    EXPECT_EQ(d.time_period, "today");
}

// The extension's lists share local names with SpreadsheetML's: where one of their elements
// stands among the main list's (in the branch readers take of an alternative, or written there),
// it is none of the main list's.
TEST(TurboCondFormat, ExtensionElementsAreNotTheMainListsOwn) {
    const std::string x14 =
        " xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";
    const std::string mc =
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    const std::string branches = "<mc:AlternateContent" + mc + x14 +
                                 "><mc:Choice Requires=\"x14\"><x14:cfRule type=\"e\"/>"
                                 "</mc:Choice><mc:Fallback><cfRule type=\"f\"/></mc:Fallback>"
                                 "</mc:AlternateContent>";
    const std::string cases[] = {
        "<conditionalFormatting sqref=\"A1\"><x14:cfRule" + x14 +
            " type=\"e\"/><cfRule type=\"a\"/></conditionalFormatting>",
        "<conditionalFormatting sqref=\"A1\">" + branches +
            "<cfRule type=\"a\"/></conditionalFormatting>",
        "<x14:conditionalFormatting" + x14 +
            " sqref=\"B1\"><cfRule type=\"e\"/></x14:conditionalFormatting>"
            "<conditionalFormatting sqref=\"A1\"><cfRule type=\"a\"/></conditionalFormatting>",
    };
    for (const std::string& tail : cases) {
        const auto rules = parse_conditional_formatting(tail);
        ASSERT_EQ(rules.size(), 1u) << tail;
        EXPECT_EQ(rules[0].sqref, "A1") << tail;
        EXPECT_EQ(rules[0].type, "a") << tail;
    }
    const auto validations = parse_data_validations(
        "<dataValidations><x14:dataValidation" + x14 +
        " sqref=\"B1\" type=\"list\"/><dataValidation sqref=\"A1\" type=\"whole\"/>"
        "</dataValidations>");
    ASSERT_EQ(validations.size(), 1u);
    EXPECT_EQ(validations[0].type, "whole");
}

TEST(TurboCondFormat, NumberAndFlagReadings) {
    struct Case {
        const char* attrs;
        std::int32_t priority;
        std::optional<bool> stop_if_true;
        std::optional<std::uint32_t> dxf_id;
    };
    const Case cases[] = {
        {"", 0, std::nullopt, std::nullopt},
        {"priority=\"\" stopIfTrue=\"1\"", 0, true, std::nullopt},
        {"priority=\"+5\" stopIfTrue=\"TRUE\" dxfId=\"7\"", 5, false, 7u},
        {"priority=\" 5\" stopIfTrue=\"0\" dxfId=\"-1\"", 5, false, std::nullopt},
        {"priority=\"5 \" stopIfTrue=\"yes\"", 5, false, std::nullopt},
        {"priority=\"&#53;\" stopIfTrue=\" true \" dxfId=\"-0\"", 5, true, 0u},
        {"priority=\"2147483648\" stopIfTrue=\"\"", 0, false, std::nullopt},
        {"priority=\"-2147483648\"", INT32_MIN, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto rules = parse_conditional_formatting(
            std::string("<conditionalFormatting sqref=\"A1\"><cfRule type=\"t\" ") + c.attrs +
            "/></conditionalFormatting>");
        ASSERT_EQ(rules.size(), 1u) << c.attrs;
        EXPECT_EQ(rules[0].priority, c.priority) << c.attrs;
        EXPECT_EQ(rules[0].stop_if_true, c.stop_if_true) << c.attrs;
        EXPECT_EQ(rules[0].dxf_id, c.dxf_id) << c.attrs;
    }
}

TEST(TurboCondFormat, Formulas) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"<formula>1</formula><formula>$B$2*2</formula>", {"1", "$B$2*2"}},
        {"<formula/><formula></formula><formula>a&amp;b</formula>", {"", "a&b"}},
        {"<formulaX>1</formulaX><formula\n>2</formula>", {"2"}},
        {"<formula>1</formula><formula>open", {"1", "open"}},
        // Character data as XML reads it, as its plain twin: a close tag inside a comment
        // ends nothing.
        {"<formula><![CDATA[A1<2]]><!-- </formula> --></formula><formula>C&#49;<?x?></formula>",
         {"A1<2", "C1"}},
    };
    for (const auto& [body, expected] : cases) {
        auto rules = parse_conditional_formatting(
            std::string("<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\">") + body +
            "</cfRule></conditionalFormatting>");
        ASSERT_EQ(rules.size(), 1u) << body;
        EXPECT_EQ(rules[0].formulas, expected) << body;
    }
}

TEST(TurboCondFormat, ColorScalesDataBarsAndIconSets) {
    auto rules = parse_conditional_formatting(
        "<conditionalFormatting sqref=\"A1:A9\">"
        "<cfRule type=\"colorScale\" priority=\"1\"><colorScale><cfvo type=\"min\"/>"
        "<cfvo type=\"percentile\" val=\"50\" gte=\"0\"/><cfvo type=\"max\"/>"
        "<color rgb=\"FFF8696B\"/><color\ntheme=\"4\" tint=\"-0.25\"/></colorScale></cfRule>"
        "<cfRule type=\"dataBar\" priority=\"2\"><dataBar showValue=\"0\"><cfvo type=\"min\"/>"
        "<cfvo type=\"max\"/><color indexed=\"10\"/></dataBar></cfRule>"
        "<cfRule type=\"dataBar\" priority=\"3\"><dataBar><cfvo type=\"num\" val=\"0\"/>"
        "</dataBar></cfRule>"
        "<cfRule type=\"dataBar\" priority=\"4\"><dataBar minLength=\"0\" maxLength=\"100\"/>"
        "</cfRule>"
        "<cfRule type=\"iconSet\" priority=\"5\"><iconSet iconSet=\"3Arrows\" showValue=\"0\" "
        "reverse=\"1\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/>"
        "</iconSet></cfRule>"
        "</conditionalFormatting>");
    ASSERT_EQ(rules.size(), 5u);

    ASSERT_TRUE(rules[0].color_scale);
    const ColorScale& scale = *rules[0].color_scale;
    ASSERT_EQ(scale.cfvo.size(), 3u);
    EXPECT_EQ(scale.cfvo[0].type, "min");
    EXPECT_FALSE(scale.cfvo[0].val);
    EXPECT_FALSE(scale.cfvo[0].gte);
    EXPECT_EQ(scale.cfvo[1].type, "percentile");
    EXPECT_EQ(scale.cfvo[1].val, "50");
    EXPECT_EQ(scale.cfvo[1].gte, false);
    EXPECT_EQ(scale.colors, (std::vector<StyleColor>{{ColorKind::kRgb, 0xFFF8696B, 0.0f},
                                                     {ColorKind::kTheme, 4, -0.25f}}));
    EXPECT_FALSE(rules[0].data_bar || rules[0].icon_set);

    ASSERT_TRUE(rules[1].data_bar);
    EXPECT_EQ(rules[1].data_bar->cfvo.size(), 2u);
    EXPECT_EQ(rules[1].data_bar->color, (StyleColor{ColorKind::kIndexed, 10, 0.0f}));
    EXPECT_EQ(rules[1].data_bar->show_value, false);
    ASSERT_TRUE(rules[2].data_bar);  // no colour element
    EXPECT_EQ(rules[2].data_bar->color, kRgbZero);
    EXPECT_EQ(rules[2].data_bar->cfvo.size(), 1u);
    EXPECT_FALSE(rules[2].data_bar->show_value);
    ASSERT_TRUE(rules[3].data_bar);  // self-closing
    EXPECT_TRUE(rules[3].data_bar->cfvo.empty());
    EXPECT_EQ(rules[3].data_bar->color, kRgbZero);

    ASSERT_TRUE(rules[4].icon_set);
    const IconSet& icons = *rules[4].icon_set;
    EXPECT_EQ(icons.icon_set, "3Arrows");
    EXPECT_EQ(icons.show_value, false);
    EXPECT_EQ(icons.reverse, true);
    EXPECT_FALSE(icons.percent);
    EXPECT_FALSE(rules[4].color_scale || rules[4].data_bar);
}

TEST(TurboCondFormat, UnclosedElements) {
    // A rule without its closing tag runs to the end of its block and is the block's last.
    auto rules = parse_conditional_formatting(
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"a\"><formula>1</formula>"
        "<cfRule type=\"b\"/></conditionalFormatting>"
        "<conditionalFormatting sqref=\"B1\"><cfRule type=\"c\"/></conditionalFormatting>"
        "<conditionalFormatting sqref=\"C1\"><cfRule type=\"d\"/><cfRule type=\"e\"/>");
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].type, "a");
    EXPECT_EQ(rules[0].formulas, std::vector<std::string>{"1"});
    EXPECT_EQ(rules[1].type, "c");
    EXPECT_EQ(rules[2].type, "d");
    EXPECT_EQ(rules[3].type, "e");
    EXPECT_EQ(rules[3].sqref, "C1");
    EXPECT_TRUE(parse_conditional_formatting("").empty());
    EXPECT_TRUE(parse_conditional_formatting("<conditionalFormatting sqref=\"A1\"").empty());
}

// --- The slots in a load ------------------------------------------------------------------

std::string rules_package(const std::string& sheet) {
    test::ZipBuilder zip;
    zip.add_deflated("xl/workbook.xml",
                     "<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                     "<sheet name=\"C\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
    zip.add_deflated("xl/_rels/workbook.xml.rels",
                     "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/worksheet\" "
                     "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                     "Type=\"http://x/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                     "</Relationships>");
    zip.add_deflated("xl/worksheets/sheet1.xml", sheet);
    return zip.build();
}

constexpr std::uint32_t kRuleFeatures =
    Features::kSheetMeta | Features::kValidations | Features::kCondFormat;

TEST(TurboRulesLoad, AbsentUnlessRequestedAndDefaultsWhenEmpty) {
    // A protection before <sheetData> is not the sheet's: the readers see the tail only.
    const std::string pkg = rules_package(
        "<worksheet><sheetProtection sheet=\"1\"/><sheetData><row><c><v>1</v></c></row>"
        "</sheetData></worksheet>");
    auto plain = load_turbo_workbook_bytes(pkg, Features{}, 0);
    ASSERT_TRUE(plain.has_value());
    const SheetRulesSlots& none = plain->sheets[0].rules;
    EXPECT_FALSE(none.auto_filter || none.protection || none.data_validations ||
                 none.conditional_formatting);

    auto asked = load_turbo_workbook_bytes(pkg, Features{kRuleFeatures}, 0);
    ASSERT_TRUE(asked.has_value());
    const SheetRulesSlots& empty = asked->sheets[0].rules;
    EXPECT_FALSE(empty.auto_filter);
    ASSERT_TRUE(empty.protection);
    EXPECT_FALSE(empty.protection->sheet);
    EXPECT_TRUE(empty.protection->sort);
    ASSERT_TRUE(empty.data_validations && empty.conditional_formatting);
    EXPECT_TRUE(empty.data_validations->empty() && empty.conditional_formatting->empty());

    // A chartsheet keeps the initial slots: its requested lists empty, no records.
    auto chart = load_turbo_workbook_bytes(pkg, Features{kRuleFeatures}, 1);
    ASSERT_TRUE(chart.has_value());
    const SheetRulesSlots& c = chart->sheets[0].rules;
    EXPECT_FALSE(c.protection || c.auto_filter);
    ASSERT_TRUE(c.data_validations && c.conditional_formatting);
    EXPECT_TRUE(c.data_validations->empty() && c.conditional_formatting->empty());
}

TEST(TurboRulesLoad, EachFeatureFillsItsOwnSlots) {
    const std::string pkg = rules_package(
        "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&lt;autoFilter ref=\"Z1\"/&gt;"
        "</t></is></c></row></sheetData><sheetProtection sheet=\"1\" sort=\"0\"/>"
        "<autoFilter ref=\"a1:b3\"/><conditionalFormatting sqref=\"A1\"><cfRule "
        "type=\"top10\" rank=\"3\"/></conditionalFormatting><dataValidations><dataValidation "
        "sqref=\"B1\"/></dataValidations></worksheet>");
    auto meta = load_turbo_workbook_bytes(pkg, Features{Features::kSheetMeta}, 0);
    ASSERT_TRUE(meta.has_value());
    const SheetRulesSlots& m = meta->sheets[0].rules;
    ASSERT_TRUE(m.protection && m.auto_filter);
    EXPECT_TRUE(m.protection->sheet);
    EXPECT_FALSE(m.protection->sort);
    EXPECT_EQ(m.auto_filter->ref, (CellRange{0, 0, 2, 1}));
    EXPECT_FALSE(m.data_validations || m.conditional_formatting);

    auto lists =
        load_turbo_workbook_bytes(pkg, Features{Features::kValidations | Features::kCondFormat}, 0);
    ASSERT_TRUE(lists.has_value());
    const SheetRulesSlots& l = lists->sheets[0].rules;
    EXPECT_FALSE(l.protection || l.auto_filter);
    ASSERT_TRUE(l.data_validations && l.conditional_formatting);
    ASSERT_EQ(l.data_validations->size(), 1u);
    ASSERT_EQ(l.conditional_formatting->size(), 1u);
    EXPECT_EQ((*l.conditional_formatting)[0].rank, 3);
}

}  // namespace
