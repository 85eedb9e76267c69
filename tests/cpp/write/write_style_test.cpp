// The style registry and xl/styles.xml: interning (one id per distinct record, insertion
// order, floats by their bits, built-in number formats byte for byte), the style pass over
// sheets (dates get a date format unless their format shows one), and the exact bytes of the
// part and of each element writer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "write/model/sheet_spec.hpp"
#include "write/style_engine/style_registry.hpp"
#include "write/style_engine/styles_xml.hpp"

using namespace belvo;
using namespace belvo::write;

namespace {

// Builds the color table the default part ends with. A color is addressed by its position, so the
// order counts and repeated values must stay: entries 8 to 15 are the same as 0 to 7.
std::string indexed_colors_xml() {
    const char* palette[64] = {
        "00000000", "00FFFFFF", "00FF0000", "0000FF00", "000000FF", "00FFFF00", "00FF00FF",
        "0000FFFF", "00000000", "00FFFFFF", "00FF0000", "0000FF00", "000000FF", "00FFFF00",
        "00FF00FF", "0000FFFF", "00800000", "00008000", "00000080", "00808000", "00800080",
        "00008080", "00C0C0C0", "00808080", "009999FF", "00993366", "00FFFFCC", "00CCFFFF",
        "00660066", "00FF8080", "000066CC", "00CCCCFF", "00000080", "00FF00FF", "00FFFF00",
        "0000FFFF", "00800080", "00800000", "00008080", "000000FF", "0000CCFF", "00CCFFFF",
        "00CCFFCC", "00FFFF99", "0099CCFF", "00FF99CC", "00CC99FF", "00FFCC99", "003366FF",
        "0033CCCC", "0099CC00", "00FFCC00", "00FF9900", "00FF6600", "00666699", "00969696",
        "00003366", "00339966", "00003300", "00333300", "00993300", "00993366", "00333399",
        "00333333"};
    std::string out = "<colors><indexedColors>";
    for (const char* rgb : palette)
        out += std::string("<rgbColor rgb=\"") + rgb + "\" />";
    return out + "</indexedColors></colors>";
}

StyleSpec with_num_fmt(std::string code) {
    StyleSpec s;
    s.num_fmt = std::move(code);
    return s;
}

// Every font field but b is left unset, so this record differs from the seeded font and takes an
// id of its own, 1 in a fresh registry.
StyleSpec bold() {
    StyleSpec s;
    FontSpec f;
    f.b = true;
    s.font = f;
    return s;
}

// The cellXfs entries of a part, between its start and end tags.
std::string cell_xfs_of(const std::string& xml) {
    // "<cellXfs" does not match "<cellStyleXfs", so the search lands on the right element. The 10
    // is the length of "</cellXfs>". The part must contain the element: substr throws if the start
    // was not found.
    const auto begin = xml.find("<cellXfs");
    const auto end = xml.find("</cellXfs>");
    return xml.substr(begin, end + 10 - begin);
}

// Puts the cells into a single row numbered 1. The callers set each cell's column, and reach the
// cells as sheets[0].rows[0].cells[k] with k counting from 0.
SheetSpec sheet_with_cells(std::vector<SheetCell> cells) {
    SheetSpec sheet = new_sheet_spec("S");
    RowSpec row;
    row.row = 1;
    row.cells = std::move(cells);
    sheet.rows.push_back(std::move(row));
    return sheet;
}

SheetCell date_cell(std::uint32_t col, double serial, std::optional<StyleSpec> style = {}) {
    SheetCell c;
    c.col = col;
    c.value = cell::DateSerial{serial};
    // A style travels as a pending spec and the cell's style id stays unset until the style pass
    // resolves it. Without a style the pointer stays null, which is the case of a bare date.
    if (style) c.pending_style = std::make_shared<const StyleSpec>(std::move(*style));
    return c;
}

}  // namespace

TEST(StylesXml, RegistryWithoutStyleInputWritesTheDefaultPart) {
    // Shows what a new registry is seeded with, and two different rules for empty lists: numFmts
    // is written with count 0, while there is no dxfs element at all.
    const std::string expected =
        std::string(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<numFmts count=\"0\"></numFmts>"
            "<fonts count=\"1\"><font><name val=\"Calibri\" /><family val=\"2\" />"
            "<color theme=\"1\" /><sz val=\"11.0\" /><scheme val=\"minor\" /></font></fonts>"
            "<fills count=\"2\"><fill><patternFill /></fill>"
            "<fill><patternFill patternType=\"gray125\" /></fill></fills>"
            "<borders count=\"1\"><border><left /><right /><top /><bottom /><diagonal />"
            "</border></borders>"
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\" /></cellStyleXfs>"
            "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
            "pivotButton=\"0\" quotePrefix=\"0\" xfId=\"0\" /></cellXfs>"
            "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\" "
            "hidden=\"0\" /></cellStyles>"
            "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
            "defaultPivotStyle=\"PivotStyleLight16\" />") +
        indexed_colors_xml() + "</styleSheet>";
    StyleRegistry r = new_style_registry();
    EXPECT_EQ(write_styles_xml(r), expected);
    // The seeds occupy the low ids, so the first record a caller adds gets font 1, fill 2, border
    // 1 or cell format 1. Other tests in this file count on these numbers.
    EXPECT_EQ(r.fonts().size(), 1u);
    EXPECT_EQ(r.fills().size(), 2u);
    EXPECT_EQ(r.borders().size(), 1u);
    EXPECT_EQ(r.cell_xfs().size(), 1u);
    EXPECT_EQ(r.named_styles().size(), 1u);
    EXPECT_TRUE(r.custom_num_fmts().empty());
    EXPECT_TRUE(r.dxfs().empty());
}

TEST(StyleRegistry, NumberFormatsMatchBuiltinsByteForByte) {
    StyleRegistry r = new_style_registry();
    struct Case {
        const char* code;
        std::uint32_t id;
    };
    // The cases run in order against one registry, so the ids depend on what came before. A code
    // that is not built in gets 164 plus its place among the new codes, and the second "0.0" finds
    // 164 again.
    const Case cases[] = {
        {"General", 0},
        {"mm-dd-yy", 14},
        {"0.0", 164},
        {"0.000", 165},
        {"0.0", 164},
        {"general", 166},  // case matters
        {"mm:ss.0", 167},  // 47 is stored without the ':'
        {"mmss.0", 47},
        {R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))", 44},
        {R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))", 41},
        {"# ?\?/??", 13},
        {"@", 49},
        {"General ", 168},  // a trailing space is another code
    };
    for (const Case& c : cases)
        EXPECT_EQ(intern_num_fmt(r, c.code), c.id) << c.code;
    // Built-in codes are not stored. The position in this list plus 164 is the id, so "General "
    // at position 4 has id 168.
    EXPECT_EQ(r.custom_num_fmts(),
              (std::vector<std::string>{"0.0", "0.000", "general", "mm:ss.0", "General "}));
    const std::string xml = write_styles_xml(r);
    EXPECT_NE(xml.find("<numFmts count=\"5\"><numFmt numFmtId=\"164\" formatCode=\"0.0\" />"
                       "<numFmt numFmtId=\"165\" formatCode=\"0.000\" />"),
              std::string::npos);
}

TEST(StyleRegistry, EqualStylesShareOneCellFormat) {
    StyleRegistry r = new_style_registry();
    const std::uint32_t two_places = intern_cell_xf(r, with_num_fmt("0.00"));
    // Id 0 is the seeded format, so the first style that resolves to something else gets 1.
    EXPECT_EQ(two_places, 1u);
    EXPECT_EQ(intern_cell_xf(r, with_num_fmt("0.00")), 1u);  // through the memo
    StyleSpec with_default_protection = with_num_fmt("0.00");
    // Locked and not hidden is the default protection, so naming it explicitly resolves to the
    // same record as leaving it out.
    with_default_protection.protection = ProtectionSpec{true, false};
    EXPECT_EQ(intern_cell_xf(r, with_default_protection), 1u);  // same ids, another memo entry
    EXPECT_EQ(intern_cell_xf(r, bold()), 2u);
    EXPECT_EQ(r.cell_xfs().size(), 3u);

    // Styles that resolve to the all-zero format write no s attribute.
    StyleSpec normal;
    normal.named_style = "Normal";
    StyleSpec unknown_named;
    // A name that is not registered does not fail; it resolves as if the style had named Normal.
    unknown_named.named_style = "No such style";
    StyleSpec empty_alignment;
    empty_alignment.alignment = AlignmentSpec{};
    StyleSpec default_protection;
    default_protection.protection = ProtectionSpec{true, false};
    // Five ways to say nothing: the default by name, an unknown name, an alignment with no fields,
    // the default protection and the General format. Each must find format 0 and leave the list at
    // three entries.
    for (const StyleSpec& s :
         {normal, unknown_named, empty_alignment, default_protection, with_num_fmt("General")}) {
        EXPECT_EQ(intern_cell_xf(r, s), 0u);
    }
    EXPECT_EQ(r.cell_xfs().size(), 3u);
}

TEST(StyleRegistry, RecordsCompareFieldByFieldWithFloatsByBits) {
    StyleRegistry r = new_style_registry();
    // The default font as it writes, but without b and i: absent is not false.
    FontSpec like_default;
    like_default.name = "Calibri";
    like_default.sz = 11.0;
    like_default.color = ThemeColor{1, 0.0};
    like_default.family = 2;
    like_default.scheme = "minor";
    EXPECT_EQ(intern_font(r, like_default), 1u);
    // Setting b and i to false makes the record equal to the seeded font. The XML does not show
    // the difference, because a false b is not written.
    like_default.b = false;
    like_default.i = false;
    EXPECT_EQ(intern_font(r, like_default), 0u);

    FontSpec zero;
    zero.sz = 0.0;
    FontSpec negative_zero;
    // 0.0 == -0.0 holds for doubles, and a NaN is unequal even to itself. Comparing bits instead
    // gives the two zeros separate ids, 2 and 3, and lets a repeated NaN find id 4 rather than add
    // an entry each time.
    negative_zero.sz = -0.0;
    FontSpec nan;
    nan.sz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(intern_font(r, zero), 2u);
    EXPECT_EQ(intern_font(r, negative_zero), 3u);
    EXPECT_EQ(intern_font(r, nan), 4u);
    EXPECT_EQ(intern_font(r, nan), 4u);  // a NaN finds its own bits

    // The two seeded fills are 0 and 1, and "gray125" is the second. The pattern name is compared
    // with its case, so "Gray125" becomes a new fill. Linear and path gradients are distinct
    // records even when neither has stops.
    EXPECT_EQ(intern_fill(r, PatternFill{"gray125", std::nullopt, std::nullopt}), 1u);
    EXPECT_EQ(intern_fill(r, PatternFill{"Gray125", std::nullopt, std::nullopt}), 2u);
    EXPECT_EQ(intern_fill(r, GradientFill{LinearGradient{90.0}, {}}), 3u);
    EXPECT_EQ(intern_fill(r, GradientFill{LinearGradient{90.0}, {}}), 3u);
    EXPECT_EQ(intern_fill(r, GradientFill{PathGradient{}, {}}), 4u);

    // An input border with all five sides empty is not the seeded border 0.
    BorderSpec five_sides;
    // A side that is present but empty is not the same as an absent side, so the sides are set
    // explicitly here.
    five_sides.left = five_sides.right = five_sides.top = five_sides.bottom = five_sides.diagonal =
        BorderSideSpec{};
    five_sides.outline = true;
    EXPECT_EQ(intern_border(r, five_sides), 1u);

    // The arguments are locked and hidden. Locked and not hidden is the seeded entry 0; anything
    // else adds a record.
    EXPECT_EQ(intern_protection(r, true, false), 0u);
    EXPECT_EQ(intern_protection(r, false, false), 1u);

    DxfSpec dxf;
    dxf.font = FontSpec{};
    dxf.font->b = true;
    // Differential formats have no seed, so the first one gets id 0. Changing only the number
    // format id is enough to make another record.
    EXPECT_EQ(intern_dxf(r, dxf), 0u);
    EXPECT_EQ(intern_dxf(r, dxf), 0u);
    dxf.num_fmt_id = 164;
    EXPECT_EQ(intern_dxf(r, dxf), 1u);
}

TEST(StyleRegistry, NamedStylesAreBasesOfCellFormats) {
    StyleRegistry r = new_style_registry();
    StyleSpec heading = bold();
    heading.num_fmt = "0.0";
    // Registering a taken name returns the existing id and discards the new spec. Normal keeps its
    // all-zero format even though the heading style was passed for it.
    EXPECT_EQ(register_named_style(r, "Normal", heading, 0u), 0u);  // the seeded one stays
    EXPECT_EQ(r.named_styles()[0].xf, CellXf{});
    EXPECT_EQ(register_named_style(r, "Heading", heading, std::nullopt), 1u);
    // Neither the empty spec nor the 5 replaces anything: Heading is written below without a
    // builtinId, as first registered.
    EXPECT_EQ(register_named_style(r, "Heading", StyleSpec{}, 5u), 1u);  // the first one holds
    EXPECT_EQ(register_named_style(r, "Plain", StyleSpec{}, std::nullopt), 2u);
    // Each named style without a border shares one empty border; border 0 is the seeded one.
    EXPECT_EQ(r.borders().size(), 2u);
    // Read in order as font, fill, border, number format, and as the last value the index of the
    // named style. Heading thus has font 1, fill 0, border 1 and format 164, and refers to itself
    // as 1.
    EXPECT_EQ(r.named_styles()[1].xf, (CellXf{1, 0, 1, 164, 0, 0, 0, 0, 1}));
    EXPECT_EQ(r.named_styles()[2].xf, (CellXf{0, 0, 1, 0, 0, 0, 0, 0, 2}));

    StyleSpec on_heading;
    on_heading.named_style = "Heading";
    StyleSpec red_on_heading = on_heading;
    // Only the font is given here. The cell format takes font 2 for it, and keeps border 1 and
    // number format 164 from Heading.
    red_on_heading.font = FontSpec{};
    red_on_heading.font->color = RgbColor{0xFFFF0000};
    EXPECT_EQ(intern_cell_xf(r, on_heading), 1u);
    EXPECT_EQ(intern_cell_xf(r, red_on_heading), 2u);
    EXPECT_EQ(r.cell_xfs()[2], (CellXf{2, 0, 1, 164, 0, 0, 0, 0, 1}));

    const std::string xml = write_styles_xml(r);
    // The two borders differ in the XML as well: the seeded one lists five empty sides, the one
    // shared by the named styles has none.
    EXPECT_NE(xml.find("<borders count=\"2\"><border><left /><right /><top /><bottom />"
                       "<diagonal /></border><border /></borders>"),
              std::string::npos);
    EXPECT_NE(xml.find("<cellStyles count=\"3\"><cellStyle name=\"Normal\" xfId=\"0\" "
                       "builtinId=\"0\" hidden=\"0\" /><cellStyle name=\"Heading\" xfId=\"1\" "
                       "hidden=\"0\" /><cellStyle name=\"Plain\" xfId=\"2\" hidden=\"0\" />"),
              std::string::npos);
    // Apply flags say where a cell format differs from its named style.
    EXPECT_EQ(cell_xfs_of(xml),
              "<cellXfs count=\"3\">"
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" pivotButton=\"0\" "
              "quotePrefix=\"0\" xfId=\"0\" />"
              "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"1\" pivotButton=\"0\" "
              "quotePrefix=\"0\" xfId=\"1\" />"
              "<xf numFmtId=\"164\" fontId=\"2\" fillId=\"0\" borderId=\"1\" applyFont=\"1\" "
              "pivotButton=\"0\" quotePrefix=\"0\" xfId=\"1\" /></cellXfs>");
}

TEST(StyleRegistry, AlignmentProtectionAndFlagsReachTheCellFormat) {
    StyleRegistry r = new_style_registry();
    StyleSpec s;
    s.alignment = AlignmentSpec{};
    s.alignment->horizontal = "center";
    s.alignment->wrap_text = true;
    // Not locked but hidden, the reverse of the default in both fields, so each attribute of the
    // protection element is seen to change.
    s.protection = ProtectionSpec{false, true};
    s.quote_prefix = true;
    EXPECT_EQ(intern_cell_xf(r, s), 1u);
    StyleSpec named;
    named.alignment = s.alignment;
    named.protection = ProtectionSpec{true, true};
    // Registered after the cell format was interned, so the two must not affect each other: the
    // cell format still refers to Normal with xfId 0.
    register_named_style(r, "Centered", named, std::nullopt);
    const std::string xml = write_styles_xml(r);
    EXPECT_NE(xml.find("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                       "applyAlignment=\"1\" applyProtection=\"1\" pivotButton=\"0\" "
                       "quotePrefix=\"1\" xfId=\"0\"><alignment horizontal=\"center\" "
                       "wrapText=\"1\" /><protection locked=\"0\" hidden=\"1\" /></xf>"),
              std::string::npos);
    // A named style's entry carries the same child elements but no pivotButton, quotePrefix or
    // xfId. Its border is 1, the empty border given to a named style without one, where the cell
    // format above has 0.
    EXPECT_NE(xml.find("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" "
                       "applyAlignment=\"1\" applyProtection=\"1\"><alignment "
                       "horizontal=\"center\" wrapText=\"1\" /><protection locked=\"1\" "
                       "hidden=\"1\" /></xf></cellStyleXfs>"),
              std::string::npos);
}

TEST(StyleRegistry, DatesGetADateFormatUnlessTheirFormatShowsOne) {
    StyleRegistry r = new_style_registry();
    StyleSpec normal;
    normal.named_style = "Normal";
    StyleSpec general_bold = bold();
    // General shows no date, so this style must end up the same as plain bold, with the date
    // format added.
    general_bold.num_fmt = "General";
    std::vector<SheetSpec> sheets;
    // The serials cover the choice of format. A whole number such as 45000.0 gets 14, the date; a
    // fraction, as in 45000.5 or 0.25, gets 22, date with time; a NaN gets 14.
    sheets.push_back(sheet_with_cells({
        date_cell(1, 45000.0),
        date_cell(2, 45000.5),
        date_cell(3, 0.25),
        date_cell(4, std::numeric_limits<double>::quiet_NaN()),
        date_cell(5, 45000.0, normal),
        date_cell(6, 45000.0, bold()),
        date_cell(7, 45000.5, bold()),
        date_cell(8, 45000.0, with_num_fmt("yyyy")),
        date_cell(9, 45000.0, general_bold),
    }));
    // The pass changes the sheets in place: it turns each pending style into an id in the
    // registry. The checks below therefore read the cells from the sheets, not from the input.
    intern_sheet_cell_styles(r, sheets);
    // Also checks that the pending style is gone. An unset id or one past the list would throw
    // here instead of reading a wrong record.
    auto xf_of = [&](std::size_t k) {
        const SheetCell& c = sheets[0].rows[0].cells[k];
        EXPECT_FALSE(c.pending_style);
        return r.cell_xfs().at(c.style.value());
    };
    for (std::size_t k : {0u, 3u, 4u})
        EXPECT_EQ(xf_of(k).num_fmt_id, 14u) << k;
    for (std::size_t k : {1u, 2u})
        EXPECT_EQ(xf_of(k).num_fmt_id, 22u) << k;
    // A date styled Normal and one without a style resolve to the same record, so they share one
    // id.
    EXPECT_EQ(sheets[0].rows[0].cells[0].style, sheets[0].rows[0].cells[4].style);
    // A bold date keeps its font and is shown as a date, not as a bare serial.
    EXPECT_EQ(xf_of(5), (CellXf{1, 0, 0, 14, 0, 0, 0, 0, 0}));
    EXPECT_EQ(xf_of(6), (CellXf{1, 0, 0, 22, 0, 0, 0, 0, 0}));
    // "yyyy" already shows a date and is kept. It is not built in, so it takes the first custom
    // id.
    EXPECT_EQ(xf_of(7).num_fmt_id, 164u);
    EXPECT_EQ(xf_of(8), xf_of(5));  // General resolves to General: the date format is added

    // Format 14 differs from the 0 of Normal, so the entry must carry applyNumberFormat.
    EXPECT_NE(
        cell_xfs_of(write_styles_xml(r))
            .find("<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                  "applyNumberFormat=\"1\" pivotButton=\"0\" quotePrefix=\"0\" xfId=\"0\" />"),
        std::string::npos);
}

TEST(StyleRegistry, TimesAndDurationsGetTheirBuiltInFormats) {
    StyleRegistry r = new_style_registry();
    // The serial is 1.25 for each cell, so only the kind can make the difference. By its fraction
    // alone, a plain date with this value would get format 22.
    auto cell_of = [](std::uint32_t col, cell::SerialKind kind, std::optional<StyleSpec> style) {
        SheetCell c = date_cell(col, 1.25, std::move(style));
        std::get<cell::DateSerial>(c.value).kind = kind;
        return c;
    };
    std::vector<SheetSpec> sheets;
    sheets.push_back(sheet_with_cells({
        cell_of(1, cell::SerialKind::TimeOfDay, {}),
        cell_of(2, cell::SerialKind::Duration, {}),
        cell_of(3, cell::SerialKind::TimeOfDay, bold()),
        cell_of(4, cell::SerialKind::Duration, with_num_fmt("0.00")),
    }));
    intern_sheet_cell_styles(r, sheets);
    auto num_fmt_of = [&](std::size_t k) {
        return r.cell_xfs().at(sheets[0].rows[0].cells[k].style.value()).num_fmt_id;
    };
    EXPECT_EQ(num_fmt_of(0), 21u);  // h:mm:ss
    EXPECT_EQ(num_fmt_of(1), 46u);  // [h]:mm:ss
    EXPECT_EQ(num_fmt_of(2), 21u);
    // A format of the cell's own is kept even though "0.00" shows no time; the kind's format only
    // steps in where there is none.
    EXPECT_EQ(num_fmt_of(3), 2u);  // its own "0.00"
    EXPECT_TRUE(r.custom_num_fmts().empty());
}

TEST(StyleRegistry, StylePassResolvesRowsColumnsAndCells) {
    StyleRegistry r = new_style_registry();
    SheetCell styled;
    styled.col = 1;
    styled.value = cell::Number{1.0};
    styled.pending_style = std::make_shared<const StyleSpec>(bold());
    SheetCell zero_style;
    zero_style.col = 2;
    zero_style.value = cell::Number{2.0};
    // An explicit 0 counts as no style of its own, so the cell is open to the style of its column.
    zero_style.style = 0;
    SheetCell normal_style;
    normal_style.col = 3;
    normal_style.value = cell::Number{3.0};
    // Resolves to format 0, and column 3 lies outside the dimension set up below, so this cell
    // must end with no style at all.
    normal_style.pending_style = std::make_shared<const StyleSpec>(with_num_fmt("General"));
    std::vector<SheetSpec> sheets;
    sheets.push_back(sheet_with_cells({styled, zero_style, normal_style}));
    SheetSpec& sheet = sheets[0];
    // Row 1 gets two styles and the later one wins, but "0.0" is still interned on the way and
    // takes id 164. That is why the column's "0.000" has 165 below.
    sheet.row_styles.push_back({1, with_num_fmt("0.0")});
    // The sheet has no row 4 yet. The pass must create one without cells to hold the style.
    sheet.row_styles.push_back({4, bold()});
    sheet.row_styles.push_back({1, with_num_fmt("General")});  // a later style replaces
    package::ColumnDimension dims;
    dims.min = 1;
    dims.max = 2;
    sheet.col_dims.push_back(dims);
    // The first value is an index into col_dims, not a column number: 0 means the dimension that
    // covers columns 1 and 2.
    sheet.col_dim_styles.push_back({0, with_num_fmt("0.000")});
    // No dimension has index 1, so the entry is passed over and its code does not reach the
    // registry.
    sheet.col_dim_styles.push_back({1, with_num_fmt("0.0000")});  // beyond the columns
    intern_sheet_cell_styles(r, sheets);

    // The pass empties both lists once their styles are ids on the rows and columns.
    EXPECT_TRUE(sheet.row_styles.empty());
    EXPECT_TRUE(sheet.col_dim_styles.empty());
    ASSERT_EQ(sheet.rows.size(), 2u);
    // The General that replaced "0.0" resolves to format 0, which is stored as no style rather
    // than as id 0.
    EXPECT_EQ(sheet.rows[0].style, std::nullopt);
    EXPECT_EQ(sheet.rows[1].row, 4u);
    EXPECT_TRUE(sheet.rows[1].cells.empty());
    const std::uint32_t bold_id = sheet.rows[1].style.value();
    // The cell in column 1 has its own style and keeps it over the column's. Equal specs share an
    // id, so it matches row 4.
    EXPECT_EQ(sheet.rows[0].cells[0].style, bold_id);
    // A cell without a style of its own takes its column's (its row's style is General).
    EXPECT_EQ(sheet.rows[0].cells[1].style, sheet.col_dims[0].style);
    EXPECT_EQ(sheet.rows[0].cells[2].style, std::nullopt);
    EXPECT_EQ(r.cell_xfs()[sheet.col_dims[0].style.value()].num_fmt_id, 165u);
    // "0.0000" was never interned: 164 "0.0", 165 "0.000".
    EXPECT_EQ(r.custom_num_fmts().size(), 2u);
}

TEST(StylesXml, ElementWritersWriteTheirRecordExactly) {
    // The writers append to the string they are given, so each call here starts with a fresh one.
    // The blocks below reuse one string and must clear it before each write.
    auto color = [](ColorSpec c) {
        std::string out;
        write_color_xml(c, "color", out);
        return out;
    };
    // A tint of zero is left out, since it changes nothing. RGB values are written as eight
    // upper-case hex digits with leading zeros, so 0x0000FF00 gives 0000FF00.
    EXPECT_EQ(color(ThemeColor{4, 0.0}), "<color theme=\"4\" />");
    EXPECT_EQ(color(ThemeColor{4, -0.25}), "<color theme=\"4\" tint=\"-0.25\" />");
    EXPECT_EQ(color(RgbColor{0xFF000000}), "<color rgb=\"FF000000\" />");
    EXPECT_EQ(color(RgbColor{0x0000FF00}), "<color rgb=\"0000FF00\" />");
    EXPECT_EQ(color(IndexedColor{64}), "<color indexed=\"64\" />");
    EXPECT_EQ(color(AutoColor{}), "<color auto=\"1\" />");

    FontSpec font;
    font.name = "A&B \"Sans\"";
    // False is not treated alike across the flags: a false b writes nothing, whereas a false
    // strike is written as val="0". Outline and extend are bare elements without a space before
    // the slash.
    font.b = false;
    font.i = true;
    font.strike = false;
    font.outline = true;
    font.extend = true;
    font.sz = 10.5;
    font.u = "double";
    font.vert_align = "superscript";
    font.charset = -1;
    std::string out;
    write_font_xml(font, out);
    EXPECT_EQ(out,
              "<font><name val=\"A&amp;B &quot;Sans&quot;\" /><charset val=\"-1\" />"
              "<i val=\"1\" /><strike val=\"0\" /><outline/><extend/><sz val=\"10.5\" />"
              "<u val=\"double\" /><vertAlign val=\"superscript\" /></font>");

    out.clear();
    write_fill_xml(PatternFill{"solid", RgbColor{0xFFFFFF00}, IndexedColor{64}}, out);
    EXPECT_EQ(out,
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\" />"
              "<bgColor indexed=\"64\" /></patternFill></fill>");
    out.clear();
    // Whole numbers lose their decimals here, so 90.0 is written as 90, unlike the font size of
    // the default part, which reads 11.0.
    write_fill_xml(GradientFill{LinearGradient{90.0},
                                {{ThemeColor{0, 0.0}, 0.0}, {RgbColor{0xFF0000FF}, 0.5}}},
                   out);
    EXPECT_EQ(out,
              "<fill><gradientFill type=\"linear\" degree=\"90\"><stop position=\"0\">"
              "<color theme=\"0\" /></stop><stop position=\"0.5\"><color rgb=\"FF0000FF\" />"
              "</stop></gradientFill></fill>");
    out.clear();
    // An angle of zero is omitted. The element still has separate start and end tags although
    // there are no stops.
    write_fill_xml(GradientFill{LinearGradient{0.0}, {}}, out);
    EXPECT_EQ(out, "<fill><gradientFill type=\"linear\"></gradientFill></fill>");
    out.clear();
    // The values are left, right, top and bottom. The right one is zero and so is missing from the
    // output.
    write_fill_xml(GradientFill{PathGradient{0.5, 0.0, 0.25, 1.0}, {}}, out);
    EXPECT_EQ(out,
              "<fill><gradientFill type=\"path\" left=\"0.5\" top=\"0.25\" bottom=\"1\">"
              "</gradientFill></fill>");

    BorderSpec border;
    // True is the default for outline and is not written; only false appears, as outline="0" in
    // the second case. Absent sides write nothing, in contrast to the empty sides of the seeded
    // border.
    border.outline = true;
    border.bottom = BorderSideSpec{"thin", std::nullopt};
    out.clear();
    write_border_xml(border, out);
    EXPECT_EQ(out, "<border><bottom style=\"thin\" /></border>");
    border.outline = false;
    border.diagonal_up = true;
    border.left = BorderSideSpec{std::nullopt, AutoColor{}};
    out.clear();
    write_border_xml(border, out);
    EXPECT_EQ(out,
              "<border diagonalUp=\"1\" outline=\"0\"><left><color auto=\"1\" /></left>"
              "<bottom style=\"thin\" /></border>");

    AlignmentSpec alignment;
    alignment.vertical = "top";
    // The angle is written as given, sign included. The false shrink_to_fit and the unset
    // horizontal leave no attribute.
    alignment.text_rotation = -45;
    alignment.shrink_to_fit = false;
    alignment.indent = 2;
    alignment.justify_last_line = true;
    alignment.reading_order = 1;
    out.clear();
    write_alignment_xml(alignment, out);
    EXPECT_EQ(out,
              "<alignment vertical=\"top\" textRotation=\"-45\" indent=\"2\" "
              "justifyLastLine=\"1\" readingOrder=\"1\" />");
}

TEST(StylesXml, DifferentialFormatsFollowTheCellStyles) {
    StyleRegistry r = new_style_registry();
    DxfSpec dxf;
    // The fields are filled in a different order from the one written, which is font, number
    // format, fill, protection. A pattern without a type gets no patternType attribute.
    dxf.fill = PatternFill{std::nullopt, std::nullopt, RgbColor{0xFFFFC7CE}};
    dxf.font = FontSpec{};
    dxf.font->color = RgbColor{0xFF9C0006};
    // Id and code are both written inside the dxf element itself, so the entry does not depend on
    // the numFmts list.
    dxf.num_fmt_id = 170;
    dxf.num_fmt = "0.0%";
    dxf.protection = ProtectionSpec{false, false};
    intern_dxf(r, dxf);
    const std::string xml = write_styles_xml(r);
    // The search string spans the neighbours on both sides to fix the place of the dxfs element,
    // between the cell styles and the table styles.
    EXPECT_NE(xml.find("</cellStyles><dxfs count=\"1\"><dxf><font><color rgb=\"FF9C0006\" />"
                       "</font><numFmt numFmtId=\"170\" formatCode=\"0.0%\" /><fill>"
                       "<patternFill><bgColor rgb=\"FFFFC7CE\" /></patternFill></fill>"
                       "<protection locked=\"0\" hidden=\"0\" /></dxf></dxfs><tableStyles"),
              std::string::npos);
}
