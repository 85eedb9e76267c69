// The worksheet text: one cell element per value kind, the row writer's decisions, and the
// worksheet's head (dimension, panes, sheet properties) and grid forms, checked as the
// exact text a spreadsheet application reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "write/sheet/cell_xml.hpp"
#include "write/sheet/sheet_data.hpp"
#include "write/sheet/worksheet.hpp"

namespace belvo::write {
namespace {

// Checks the worksheet writer from the inside out: single cells, then rows, columns and whole
// sheets, mostly against exact text. Small builders make cells, rows and formulas, and wrappers
// run a writer on fresh output and return the string. Shared strings live in a table that the
// caller passes in, so tests that follow numbering or use counts across calls keep their own. Rows
// given out of order or twice are normalized before they are rendered. The last test compares a
// large rendered sheet with the same rows written one at a time.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes the value at row 1, column 1, which is why each expected text says A1. The style is the
// attribute's text, not a number, and with none given no s attribute appears.
std::string cell_xml(const CellInput& value, std::optional<std::string_view> style = {},
                     bool date1904 = false) {
    std::string out;
    write_cell_xml(out, 1, 1, value, style, date1904);
    return out;
}

// The cache comes before the kind here, the reverse of the order in cell::Formula, because more
// cases need a cache than a special kind. Keep the two orders apart when adding arguments.
cell::Formula formula(std::string text, FormulaCache cache = {}, FormulaKind kind = {}) {
    return cell::Formula{std::move(text), std::move(kind), std::move(cache)};
}

// The kind tells the writer which field of the cache holds the value, so it has to be set together
// with the number.
FormulaCache cached_number(double v) {
    return {.kind = FormulaCache::Number, .number = v};
}
FormulaCache cached_text(std::string t) {
    return {.kind = FormulaCache::Text, .text = std::move(t)};
}

TEST(WriteCellXml, EveryValueKind) {
    struct Case {
        const char* what;
        CellInput value;
        std::string expected;
    };
    // Numbers and dates carry no t attribute, and other values name their type. NaN has no text
    // form in a cell and leaves it empty, while either infinity becomes a #NUM! error. Text asks
    // for xml:space="preserve" just when whitespace stands at an end, since XML readers may
    // otherwise trim it.
    const std::vector<Case> cases = {
        {"number keeps a fraction", cell::Number{1.0}, "<c r=\"A1\"><v>1.0</v></c>"},
        {"NaN is an empty cell", cell::Number{kNaN}, "<c r=\"A1\"/>"},
        {"infinity is #NUM!", cell::Number{kInf}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
        {"minus infinity is #NUM!", cell::Number{-kInf}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
        {"date is a plain number", cell::DateSerial{45000.25}, "<c r=\"A1\"><v>45000.25</v></c>"},
        {"infinite date is #NUM!", cell::DateSerial{kInf}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>"},
        {"bool", cell::Bool{1}, "<c r=\"A1\" t=\"b\"><v>1</v></c>"},
        {"error", cell::Error{CellErrorKind::NA}, "<c r=\"A1\" t=\"e\"><v>#N/A</v></c>"},
        {"text", cell::Text{"a<b&c"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t>a&lt;b&amp;c</t></is></c>"},
        {"leading space preserved", cell::Text{" x"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x</t></is></c>"},
        {"trailing line feed preserved", cell::Text{"x\n"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x\n</t></is></c>"},
        {"inner space not preserved", cell::Text{"a b"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t>a b</t></is></c>"},
        {"empty text", cell::Text{""}, "<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>"},
        {"control character escaped", cell::Text{"a\x01z"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t>a_x0001_z</t></is></c>"},
        {"non-ASCII unchanged", cell::Text{"\xc3\xa9\xe6\x97\xa5"},
         "<c r=\"A1\" t=\"inlineStr\"><is><t>\xc3\xa9\xe6\x97\xa5</t></is></c>"},
        {"empty", cell::Empty{}, "<c r=\"A1\"/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell_xml(c.value), c.expected) << c.what;
}

TEST(WriteCellXml, FormulasAndTheirCachedValues) {
    struct Case {
        const char* what;
        cell::Formula value;
        std::string expected;
    };
    DataTableFormula table{.ref = "B2:C3", .r1 = "A1"};
    // The dt2D attribute must land between ref and r1 in the expected text, whatever order the
    // fields are set in.
    table.dt2d = 1;
    // The cell's t attribute describes the cached result, not the formula: "str" for text, "b" for
    // a bool, "e" for an error, none for a number. A leading equals sign is dropped, and a formula
    // given without one is accepted as it is. A data table writes just its attributes, so the text
    // "=TABLE()" does not appear.
    const std::vector<Case> cases = {
        {"number cache", formula("=SUM(A1:A3)", cached_number(6)),
         "<c r=\"A1\"><f>SUM(A1:A3)</f><v>6.0</v></c>"},
        {"no cache", formula("=SUM(A1:A3)"), "<c r=\"A1\"><f>SUM(A1:A3)</f></c>"},
        {"escaped text", formula("A1<B1&C1"), "<c r=\"A1\"><f>A1&lt;B1&amp;C1</f></c>"},
        {"text cache", formula("=\"a\"", cached_text("a b")),
         "<c r=\"A1\" t=\"str\"><f>\"a\"</f><v>a b</v></c>"},
        {"bool cache", formula("=TRUE()", {.kind = FormulaCache::Bool, .flag = 1}),
         "<c r=\"A1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"},
        {"error cache",
         formula("=1/0", {.kind = FormulaCache::Error, .error = CellErrorKind::Div0}),
         "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"},
        {"NaN cache is no cache", formula("=X", cached_number(kNaN)), "<c r=\"A1\"><f>X</f></c>"},
        {"infinite cache is #NUM!", formula("=X", cached_number(kInf)),
         "<c r=\"A1\" t=\"e\"><f>X</f><v>#NUM!</v></c>"},
        {"array", formula("=A1:A2*2", {}, ArrayFormula{"B1:B2"}),
         "<c r=\"A1\"><f t=\"array\" ref=\"B1:B2\">A1:A2*2</f></c>"},
        {"data table attribute order", formula("=TABLE()", {}, table),
         "<c r=\"A1\"><f t=\"dataTable\" ref=\"B2:C3\" dt2D=\"1\" r1=\"A1\"/></c>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell_xml(c.value), c.expected) << c.what;
}

TEST(WriteCellXml, StyleTextDateSystemAndLengthCut) {
    EXPECT_EQ(cell_xml(cell::Empty{}, "7"), "<c r=\"A1\" s=\"7\"/>");
    // The 1904 date system starts 1462 days after the 1900 one, so serial 1462.5 becomes 0.5.
    EXPECT_EQ(cell_xml(cell::DateSerial{1462.5}, {}, true), "<c r=\"A1\"><v>0.5</v></c>");
    EXPECT_EQ(cell_xml(cell::Number{1462.5}, {}, true), "<c r=\"A1\"><v>1462.5</v></c>")
        << "only dates move to the 1904 system";
    // These two kinds hold an amount of time with no starting day, so shifting them by the 1462
    // days would change their value.
    for (const auto kind : {cell::SerialKind::TimeOfDay, cell::SerialKind::Duration})
        EXPECT_EQ(cell_xml(cell::DateSerial{1462.5, kind}, {}, true),
                  "<c r=\"A1\"><v>1462.5</v></c>")
            << "times of day and durations are no dates";

    const std::string long_text(40000, 'x');
    const std::string out = cell_xml(cell::Text{long_text});
    // Cell text is cut to 32767 characters, the most a spreadsheet cell holds. The closing tag
    // right after the run shows that nothing follows the cut.
    EXPECT_NE(out.find("<t>" + std::string(32767, 'x') + "</t>"), std::string::npos);
    // A cut never splits a character: 32,767 two-byte characters remain whole.
    std::string wide;
    for (int i = 0; i < 32800; ++i)
        wide += "\xc3\xa9";
    const std::string wide_out = cell_xml(cell::Text{wide});
    // The limit counts characters and not bytes: 32800 characters of two bytes each shrink to
    // 32767, which leaves 65534 bytes between the tags.
    EXPECT_EQ(wide_out.size(),
              std::string("<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>").size() + 2 * 32767);
}

TEST(WriteCellXml, RichTextRuns) {
    RunFont bold;
    bold.b = true;
    bold.sz = 11;
    RunFont named;
    named.r_font = "A&B";
    // An italic flag set to false writes no element at all, just like one left unset, so the
    // expected run shows the font name and underline alone.
    named.i = false;
    named.u = "double";
    // A run without a font gets no rPr element. Whitespace is judged for each run by itself, so
    // the space ending "plain " needs preserving even though more text follows it.
    const cell::RichText rich{{{"plain ", std::nullopt}, {"bold", bold}, {"x", named}}};
    EXPECT_EQ(cell_xml(rich),
              "<c r=\"A1\" t=\"inlineStr\"><is>"
              "<r><t xml:space=\"preserve\">plain </t></r>"
              "<r><rPr><b val=\"1\" /><sz val=\"11.0\" /></rPr><t>bold</t></r>"
              "<r><rPr><rFont val=\"A&amp;B\" /><u val=\"double\" /></rPr><t>x</t></r>"
              "</is></c>");
}

// Columns count from 1, so at(1, ...) lands in column A. Leaving out the style differs from
// passing 0 in the model, though neither writes an s attribute on a cell.
SheetCell at(std::uint32_t col, CellInput value, std::optional<std::uint32_t> style = {}) {
    SheetCell c;
    c.col = col;
    c.value = std::move(value);
    c.style = style;
    return c;
}

RowSpec row_of(std::uint32_t number, std::vector<SheetCell> cells) {
    RowSpec r;
    r.row = number;
    r.cells = std::move(cells);
    return r;
}

// The string table is new for each call and thrown away afterwards. Tests that look at indices or
// counts must call write_row_xml with a table of their own.
std::string row_xml(const RowSpec& row, RowWriteOptions options = {}) {
    SharedStringTable table;
    std::string out;
    write_row_xml(out, row, options, table);
    return out;
}

TEST(WriteRowXml, RowAttributesAndSkippedCells) {
    RowSpec height_only;
    height_only.row = 3;
    height_only.height = 20;
    height_only.custom_height = 1;
    EXPECT_EQ(row_xml(height_only), "<row r=\"3\" ht=\"20.0\" customHeight=\"1\"></row>");

    RowSpec styled = row_of(2, {});
    styled.style = 5;
    styled.hidden = 1;
    // A row style needs customFormat="1" beside it, otherwise readers ignore the s attribute.
    EXPECT_EQ(row_xml(styled), "<row r=\"2\" hidden=\"1\" s=\"5\" customFormat=\"1\"></row>");
    // Zero values drop their attributes, yet the row element remains because the fields are still
    // set. A row with neither cells nor settings, as tested next, writes nothing.
    styled.style = 0;
    styled.hidden = 0;
    EXPECT_EQ(row_xml(styled), "<row r=\"2\"></row>");

    EXPECT_EQ(row_xml(row_of(1, {})), "") << "a row with nothing writes nothing";
    // Unstyled empty and NaN cells are skipped, but having had cells is enough for the row to keep
    // its element.
    EXPECT_EQ(row_xml(row_of(1, {at(1, cell::Empty{}), at(2, cell::Number{kNaN})})),
              "<row r=\"1\"></row>");
    // A style keeps an empty or NaN cell in the output, since its formatting would be lost
    // otherwise. Style 0 is the default and is left off the number in C1.
    EXPECT_EQ(row_xml(row_of(1, {at(1, cell::Empty{}, 3), at(2, cell::Number{kNaN}, 4),
                                 at(3, cell::Number{2}, 0)})),
              "<row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"B1\" s=\"4\"/>"
              "<c r=\"C1\"><v>2.0</v></c></row>");
}

TEST(WriteRowXml, SharedStringsInternedOrLookedUp) {
    const std::string long_text(40000, 'y');
    // The second text is cut to 32767 characters before it is looked up, which makes it equal to
    // the fourth. Four cells therefore use two strings, with indices 0, 1, 0, 1.
    const RowSpec row =
        row_of(1, {at(1, cell::Text{"same"}), at(2, cell::Text{long_text}),
                   at(3, cell::Text{"same"}), at(4, cell::Text{std::string(32767, 'y')})});
    SharedStringTable table;
    std::string out;
    write_row_xml(out, row, {.shared_strings = true}, table);
    EXPECT_EQ(out,
              "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
              "<c r=\"C1\" t=\"s\"><v>0</v></c><c r=\"D1\" t=\"s\"><v>1</v></c></row>");
    ASSERT_EQ(table.strings.size(), 2u);
    EXPECT_EQ(table.strings[1].size(), 32767u);
    // The count covers uses and not distinct strings, so it is 4 while the table holds 2.
    EXPECT_EQ(table.count, 4u);

    out.clear();
    // The table already holds both strings from the first pass, so each lookup succeeds. With
    // lookup_only, a string the table lacks is an InternalError and is not added.
    write_row_xml(out, row, {.shared_strings = true, .lookup_only = true}, table);
    EXPECT_EQ(table.count, 4u) << "a lookup does not count as a use";
    SharedStringTable empty;
    EXPECT_THROW(write_row_xml(out, row, {.shared_strings = true, .lookup_only = true}, empty),
                 InternalError);
}

TEST(WriteRowXml, CachedValuesSuppressedAndCut) {
    const RowSpec row = row_of(1, {at(1, formula("=X", cached_text(std::string(40000, 'z'))))});
    // Suppressing cached values drops the v element but leaves t="str", so the cell still tells
    // which type its result has.
    EXPECT_EQ(row_xml(row, {.emit_cached_values = false}),
              "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>X</f></c></row>");
    EXPECT_NE(row_xml(row).find("<v>" + std::string(32767, 'z') + "</v>"), std::string::npos);
    // The search for one character more than the limit proves the cached text was cut, which
    // finding 32767 of them alone would not.
    EXPECT_EQ(row_xml(row).find(std::string(32768, 'z')), std::string::npos);
}

TEST(WriteColsXml, AttributesInOrder) {
    package::ColumnDimension plain{.min = 1, .max = 2};
    // The customWidth flag has meaning only beside a width, so the writer drops it here and keeps
    // it for the next column, which has one.
    plain.custom_width = 1;  // no width: neither attribute
    package::ColumnDimension full{.min = 3, .max = 3, .width = 12.5, .style = 4};
    full.hidden = 1;
    full.best_fit = 1;
    full.custom_width = 1;
    full.outline_level = 2;
    std::string out;
    write_cols_xml(out, std::vector<package::ColumnDimension>{plain, full});
    EXPECT_EQ(out,
              "<cols><col min=\"1\" max=\"2\"/><col min=\"3\" max=\"3\" width=\"12.5\" "
              "customWidth=\"1\" hidden=\"1\" style=\"4\" bestFit=\"1\" outlineLevel=\"2\"/>"
              "</cols>");
    out.clear();
    write_cols_xml(out, {});
    EXPECT_EQ(out, "");
}

std::string render(const SheetSpec& sheet) {
    SheetRenderOutput output;
    SharedStringTable table;
    SheetPartCounters counters;
    // The buffer starts with leftover text to prove that rendering replaces its content instead of
    // appending. The whole-text test would fail if "stale" survived.
    std::string buffer = "stale";
    render_worksheet(output, sheet, {}, table, counters, feature::kCore, buffer);
    // These sheets hold nothing that needs a separate part or a link to one, so each call also
    // checks that no such output appears.
    EXPECT_FALSE(output.relationships);
    EXPECT_TRUE(output.parts.empty());
    return buffer;
}

// Returns the text from the first marker through the end of the second, both included. If either
// is absent the result is "<missing>", which makes the comparison fail with a readable value
// instead of throwing from substr.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
    const auto a = text.find(from);
    const auto b = text.find(to, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return "<missing>";
    return text.substr(a, b + to.size() - a);
}

TEST(RenderWorksheet, WholeTextOfASmallSheet) {
    SheetSpec sheet = new_sheet_spec("S");
    sheet.rows.push_back(row_of(2, {at(2, cell::Number{1})}));
    sheet.col_dims.push_back({.min = 2, .max = 2, .width = 9});
    EXPECT_EQ(render(sheet),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/><pageSetUpPr/>"
              "</sheetPr><dimension ref=\"B2:B2\"/><sheetViews><sheetView workbookViewId=\"0\">"
              "<selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
              "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15.0\"/>"
              "<cols><col min=\"2\" max=\"2\" width=\"9.0\"/></cols>"
              "<sheetData><row r=\"2\"><c r=\"B2\"><v>1.0</v></c></row></sheetData>"
              "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" "
              "footer=\"0.5\"/></worksheet>");
}

TEST(RenderWorksheet, Dimension) {
    SheetSpec empty = new_sheet_spec("S");
    // With no rows the dimension falls back to plain A1, unlike a sheet with one used cell, which
    // writes a range such as B2:B2.
    EXPECT_NE(render(empty).find("<dimension ref=\"A1\"/>"), std::string::npos);
    EXPECT_NE(render(empty).find("<sheetData></sheetData>"), std::string::npos);

    SheetSpec heights = new_sheet_spec("S");
    for (std::uint32_t r = 1; r <= 3; ++r) {
        RowSpec row;
        row.row = r;
        row.height = 30;
        heights.rows.push_back(row);
    }
    // Rows without cells still count towards the dimension and are taken as reaching column A.
    EXPECT_NE(render(heights).find("<dimension ref=\"A1:A3\"/>"), std::string::npos);

    SheetSpec far = new_sheet_spec("S");
    far.rows.push_back(row_of(1, {at(3, cell::Number{1})}));
    far.rows.push_back(row_of(1048576, {at(16384, cell::Number{2})}));
    // Rows and columns are bounded separately: the first column comes from C1 and the last from
    // XFD1048576, the final cell a sheet can have.
    EXPECT_NE(render(far).find("<dimension ref=\"C1:XFD1048576\"/>"), std::string::npos);

    // A dimension given by the caller is written as it stands, even though the cells reach far
    // beyond Z9.
    far.dimension_ref = "A1:Z9";
    EXPECT_NE(render(far).find("<dimension ref=\"A1:Z9\"/>"), std::string::npos);
}

TEST(RenderWorksheet, FrozenPanes) {
    struct Case {
        const char* freeze;
        std::string views;
    };
    const std::string plain =
        "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" "
        "sqref=\"A1\"/></sheetView></sheetViews>";
    // The named cell is the first one that scrolls, so the splits count the columns to its left
    // and the rows above it: C3 gives 2 and 2, and a split of zero is left out. The selection on
    // A1 goes to the active pane. A1 leaves nothing to freeze, and text that is not a plain cell
    // reference, such as "1A" or "$B$2", is ignored without an error.
    const std::vector<Case> cases = {
        {"B1",
         "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" topLeftCell=\"B1\" "
         "activePane=\"topRight\" state=\"frozen\"/><selection pane=\"topRight\" "
         "activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"},
        {"A2",
         "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
         "activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" "
         "activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"},
        {"c3",
         "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2\" ySplit=\"2\" "
         "topLeftCell=\"c3\" activePane=\"bottomRight\" state=\"frozen\"/><selection "
         "pane=\"topRight\"/><selection pane=\"bottomLeft\"/><selection pane=\"bottomRight\" "
         "activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"},
        {"A1", plain},
        {"1A", plain},
        {"$B$2", plain},
    };
    for (const Case& c : cases) {
        SheetSpec sheet = new_sheet_spec("S");
        sheet.freeze_panes = c.freeze;
        EXPECT_EQ(between(render(sheet), "<sheetViews>", "</sheetViews>"), c.views) << c.freeze;
    }
}

TEST(RenderWorksheet, SheetPropertiesAndRoot) {
    SheetSpec sheet = new_sheet_spec("S");
    sheet.code_name = "Code&1";
    // Six digits are a colour without alpha, and the writer puts 00 in front to fill the eight
    // digits of the rgb attribute. Eight digits, tested below, pass unchanged.
    sheet.tab_color = "FF0000";
    sheet.page_setup = package::PageSetup{.fit_to_page = true};
    EXPECT_EQ(between(render(sheet), "<sheetPr", "</sheetPr>"),
              "<sheetPr codeName=\"Code&amp;1\"><tabColor rgb=\"00FF0000\"/><outlinePr "
              "summaryBelow=\"1\" summaryRight=\"1\"/><pageSetUpPr fitToPage=\"1\"/></sheetPr>");
    sheet.tab_color = "80FF0000";
    EXPECT_NE(render(sheet).find("<tabColor rgb=\"80FF0000\"/>"), std::string::npos);

    std::string root;
    // The flag adds the r prefix to the root element, which r:id attributes need. The small sheet
    // above has no relationships, and its root goes without it.
    write_worksheet_root(root, true);
    EXPECT_NE(root.find(" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships\">"),
              std::string::npos);
}

TEST(RenderWorksheet, RelationshipsPart) {
    const std::vector<SheetRelationship> rels = {
        {"http://t/hyperlink", "http://x/?a=1&b=\"2\"", "External"},
        {"http://t/drawing", "/xl/drawings/drawing1.xml", std::nullopt}};
    // Ids follow the position in the list, starting at rId1, so reordering the list would change
    // what an r:id points to. TargetMode is written when set and left out otherwise.
    EXPECT_EQ(write_sheet_relationships_xml(rels),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"http://t/hyperlink\" "
              "Target=\"http://x/?a=1&amp;b=&quot;2&quot;\" TargetMode=\"External\"/>"
              "<Relationship Id=\"rId2\" Type=\"http://t/drawing\" "
              "Target=\"/xl/drawings/drawing1.xml\"/></Relationships>");
}

TEST(NormalizeSheetRows, DuplicatesMergeLaterWinningPerColumn) {
    SheetSpec sheet = new_sheet_spec("S");
    sheet.rows.push_back(row_of(5, {at(1, cell::Number{1}), at(2, cell::Number{2})}));
    sheet.rows.push_back(row_of(2, {at(1, cell::Number{3})}));
    // This second row 5 lists column 3 before column 2. Merging must keep A5 from the first row,
    // replace B5 with "b", add C5 and sort the cells by column, while the height comes from the
    // later row.
    RowSpec later = row_of(5, {at(3, cell::Number{30}), at(2, cell::Text{"b"})});
    later.height = 40;
    later.custom_height = 1;
    sheet.rows.push_back(later);
    sheet.rows.push_back(row_of(2, {at(2, cell::Number{4}), at(1, cell::Number{5})}));
    // Confirms that the input really breaks the rule, with rows 5, 2, 5, 2, so that the check
    // after the call shows the work of normalize_sheet_rows.
    ASSERT_FALSE(sheet_rows_normalized(sheet));
    normalize_sheet_rows(sheet);
    ASSERT_TRUE(sheet_rows_normalized(sheet));
    EXPECT_EQ(between(render(sheet), "<sheetData>", "</sheetData>"),
              "<sheetData><row r=\"2\"><c r=\"A2\"><v>5.0</v></c><c r=\"B2\"><v>4.0</v></c></row>"
              "<row r=\"5\" ht=\"40.0\" customHeight=\"1\"><c r=\"A5\"><v>1.0</v></c>"
              "<c r=\"B5\" t=\"inlineStr\"><is><t>b</t></is></c><c r=\"C5\"><v>30.0</v></c>"
              "</row></sheetData>");
}

// Sheets large enough to be rendered in blocks on the pool: the text must be exactly what
// one sequential pass writes, and shared strings numbered in the order that pass meets them.
TEST(RenderWorksheet, LargeSheetsReadAsOneSequentialPass) {
    SheetSpec sheet = new_sheet_spec("S");
    for (std::uint32_t r = 1; r <= 30000; ++r) {
        std::vector<SheetCell> cells;
        cells.push_back(at(2, cell::Number{r * 0.25}));
        // The 4285 text cells share 997 distinct strings, so the same text turns up in far-apart
        // rows and must get the same index wherever it is met.
        if (r % 7 == 0) cells.push_back(at(3, cell::Text{"t" + std::to_string(r % 997)}));
        if (r % 11 == 0) cells.push_back(at(4, formula("=B1", cached_number(r))));
        cells.push_back(at(5, cell::Bool{1}));
        // Even row numbers leave gaps between rows, and each tall row below fits into one: r =
        // 4000 fills row 8000, and its tall row takes 8001, which keeps the rows ascending.
        sheet.rows.push_back(row_of(2 * r, std::move(cells)));
        if (r % 4000 == 0) {
            RowSpec tall;  // a row of no cells still writes its element
            tall.row = 2 * r + 1;
            tall.height = 30;
            sheet.rows.push_back(tall);
        }
    }
    for (const bool shared : {false, true}) {
        const RowWriteOptions options{.shared_strings = shared};
        SharedStringTable sequential_table;
        std::string sequential = "<sheetData>";
        // One table serves all rows here, so its numbering is the order of first use from top to
        // bottom, which the rendered sheet has to match.
        for (const RowSpec& row : sheet.rows)
            write_row_xml(sequential, row, options, sequential_table);
        sequential += "</sheetData>";

        SheetRenderOutput output;
        SharedStringTable table;
        SheetPartCounters counters;
        std::string buffer;
        render_worksheet(output, sheet, options, table, counters, feature::kCore, buffer);
        EXPECT_EQ(between(buffer, "<sheetData>", "</sheetData>"), sequential) << shared;
        EXPECT_EQ(table.strings, sequential_table.strings) << shared;
        // The cells span B to E, and column A comes from the tall rows without cells. The last row
        // is 2 * 30000 = 60000.
        EXPECT_NE(buffer.find("<dimension ref=\"A2:E60000\"/>"), std::string::npos);
    }

}

}  // namespace
}  // namespace belvo::write
