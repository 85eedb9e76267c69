// The turbo styles reader and number formats: the default table of an empty or damaged
// part, colours, fonts, fills, borders, cell formats, cell styles, differential formats,
// the built-in codes, the is-date rule and the resolution of one cell format.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "turbo/styles/number_formats.hpp"
#include "turbo/styles/style_table.hpp"

using namespace belvo::turbo;

namespace {

// The table of a styles part, indexed as the opener indexes it.
StyleTable parse_styles_xml(std::string_view part) {
    // The qualified name reaches the library's two-argument reader; the bare name would find this
    // one-argument helper first. The index is built from the same bytes that are read.
    return belvo::turbo::parse_styles_xml(part, belvo::package::index_styles(part));
}

// The root declares a default namespace, so the unprefixed sections that a test passes in belong
// to the same namespace as the root. The twin test below also relies on the root tag being written
// exactly like this.
std::string sheet(const std::string& body) {
    return "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://x\">" + body + "</styleSheet>";
}

// The size checks are ASSERTs because the lines after them index entry 0. A failed ASSERT returns
// from this helper alone, so the caller's loop still goes on to its next part.
void expect_default_table(const StyleTable& t) {
    EXPECT_TRUE(t.num_fmts.empty());
    ASSERT_EQ(t.fonts.size(), 1u);
    EXPECT_EQ(t.fonts[0].name, "Calibri");
    EXPECT_EQ(t.fonts[0].size, 11.0f);
    EXPECT_FALSE(t.fonts[0].bold);
    EXPECT_FALSE(t.fonts[0].underline);
    // The default font has a real colour, kRgb with value 0, whereas the colour of an unset border
    // side further down is kNone. The two kinds of default must not be merged.
    EXPECT_EQ(t.fonts[0].color, (StyleColor{ColorKind::kRgb, 0, 0.0f}));
    ASSERT_EQ(t.fills.size(), 1u);
    EXPECT_EQ(t.fills[0].pattern, "none");
    ASSERT_EQ(t.borders.size(), 1u);
    EXPECT_FALSE(t.borders[0].left.style);
    EXPECT_EQ(t.borders[0].left.color.kind, ColorKind::kNone);
    EXPECT_TRUE(t.borders[0].outline);
    ASSERT_EQ(t.cell_xfs.size(), 1u);
    EXPECT_EQ(t.cell_xfs[0].font_id, 0);
    EXPECT_TRUE(t.cell_xfs[0].protection.locked);
    EXPECT_FALSE(t.cell_xfs[0].protection.hidden);
    ASSERT_EQ(t.cell_styles.size(), 1u);
    EXPECT_EQ(t.cell_styles[0].name, "Normal");
    EXPECT_EQ(t.cell_styles[0].xf_id, 0);
    EXPECT_EQ(t.cell_styles[0].builtin_id, std::optional<std::uint16_t>(0));
    EXPECT_TRUE(t.dxfs.empty());
    // Both vectors run parallel to cell_xfs, one entry for each cell format, so the single default
    // format needs exactly one code and one flag.
    EXPECT_EQ(t.xf_number_formats, std::vector<std::string>{"General"});
    EXPECT_EQ(t.xf_is_date, std::vector<bool>{false});
}

TEST(TurboStyles, EmptyDamagedOrForeignPartsGiveTheDefaultTable) {
    // The damaged parts carry values that would show if they leaked through: a bold font, font id
    // 3 and date format 14 would each break one of the default checks.
    for (const std::string& part : std::vector<std::string>{
             std::string(),
             sheet("<fonts count=\"0\"/><fills/><borders count=\"0\"></borders><cellXfs/>"),
             // Sections without their close tags read as empty.
             sheet("<fonts><font><b/></font><cellXfs><xf fontId=\"3\"/>"),
             // Elements of a foreign namespace are none of the format's.
             "<styleSheet xmlns:x11=\"urn:x11\"><x11:fonts><font><b/></font></x11:fonts>"
             "<x11:cellXfs><xf numFmtId=\"14\"/></x11:cellXfs></styleSheet>",
             "not xml at all <<<>>> \"'",
         }) {
        SCOPED_TRACE(part);
        expect_default_table(parse_styles_xml(part));
    }
}

// The same infoset written otherwise reads alike: SpreadsheetML under a prefix, end tags with
// white space, foreign elements beside the format's.
TEST(TurboStyles, PartsReadAsTheirPlainTwins) {
    // The baseline has at least one entry in each section that the summary prints. The cell format
    // points at font 1 and fill 1, so that an extra entry counted in front would be visible as a
    // longer list.
    const std::string plain = sheet(
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/></numFmts>"
        "<fonts><font><sz val=\"9\"/></font><font><b/><i/><name val=\"Arial\"/></font></fonts>"
        "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/></patternFill></fill></fills>"
        "<borders><border><left style=\"thin\"/></border></borders>"
        "<cellXfs><xf fontId=\"1\" fillId=\"1\" numFmtId=\"164\"/></cellXfs>"
        "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "<dxfs><dxf><font><b/></font></dxf><dxf><fill><patternFill patternType=\"gray125\"/>"
        "</fill></dxf></dxfs>");
    // Flattens a table into one string so that a twin needs a single comparison. For the plain
    // part it starts "font Calibri 9.000000;font Arial 11.000000 b i;fill none 0;": the first font
    // lacks a name and the second a size, and both show the defaults.
    const auto summary = [](const StyleTable& t) {
        std::string out;
        for (const StyleFont& f : t.fonts)
            out += "font " + f.name + " " + std::to_string(f.size) + (f.bold ? " b" : "") +
                   (f.italic ? " i" : "") + ";";
        for (const StyleFill& f : t.fills)
            out += "fill " + f.pattern + " " + std::to_string(f.fg.value) + ";";
        for (const StyleBorder& b : t.borders)
            out += "border " + b.left.style.value_or("-") + ";";
        for (const CellFormat& x : t.cell_xfs)
            out += "xf " + std::to_string(x.font_id) + std::to_string(x.fill_id) + ";";
        for (const std::string& code : t.xf_number_formats)
            out += "code " + code + ";";
        for (const CellStyle& c : t.cell_styles)
            out += "style " + c.name + ";";
        // Absent parts of a differential format print as "-", so the two formats here give "dxf
        // b-;dxf -gray125;".
        for (const DifferentialFormat& d : t.dxfs)
            out += std::string("dxf ") + (d.font && d.font->b ? "b" : "-") +
                   (d.fill ? d.fill->pattern : "-") + ";";
        return out;
    };
    const std::string want = summary(parse_styles_xml(plain));
    // These three checks prove that the baseline itself was read. Without them a reader that
    // returned the default table for every twin would pass the comparison below.
    EXPECT_NE(want.find("font Arial"), std::string::npos);
    EXPECT_NE(want.find("code 0.0%"), std::string::npos);
    EXPECT_NE(want.find("dxf -gray125"), std::string::npos);

    // Copies the text and puts the prefix behind each "<" or "</", so "<b/>" becomes "<x:b/>" and
    // "</font>" becomes "</x:font>". The XML declaration is skipped because its "<" is followed by
    // "?".
    std::string prefixed;  // every element under `x:`
    for (std::size_t i = 0; i < plain.size(); ++i) {
        prefixed.push_back(plain[i]);
        if (plain[i] != '<' || plain[i + 1] == '?') continue;
        // The slash is copied here and i moved past it, since the prefix belongs after the slash;
        // otherwise the next round would copy the slash a second time, behind the prefix.
        if (plain[i + 1] == '/') prefixed.push_back(plain[++i]);
        prefixed += "x:";
    }
    std::string spaced;  // every end tag with white space before its '>'
    for (std::size_t i = 0; i < plain.size(); ++i) {
        spaced.push_back(plain[i]);
        if (plain[i] == '<' && plain[i + 1] == '/') {
            // The count gt - i - 1 covers the slash and the name but not the ">", so "</font>" is
            // rebuilt as "</font", a newline, a tab, a space and ">".
            const std::size_t gt = plain.find('>', i);
            spaced.append(plain, i + 1, gt - i - 1).append("\n\t >");
            // Moves to the old ">", which the loop's increment then passes; without it the name
            // and bracket would be copied twice.
            i = gt;
        }
    }
    std::string foreign = plain;  // foreign elements named like the format's
    // Each foreign element is chosen to do damage if its prefix were ignored: an extra font, fill,
    // cell format or differential format would lengthen a list, and its children would set
    // properties that the plain part does not have.
    for (const auto& [at, text] : std::vector<std::pair<std::string, std::string>>{
             {"<font>", "<x11:font><b/></x11:font>"},
             {"<fill>", "<x11:fill/>"},
             {"<xf ", "<x11:xf fontId=\"0\"/>"},
             {"<dxf>", "<x11:dxf><font><i/></font></x11:dxf>"},
             {"<b/>", "<x11:i/>"}}) {
        // Searches the text as it has grown so far and takes the first match, so the order of the
        // pairs matters: "<b/>" is found inside the foreign font that the first pair inserted. A
        // search text that does not occur would make insert throw std::out_of_range.
        const std::size_t where = foreign.find(at);
        foreign.insert(where, text);
    }
    // 11 is the length of "<styleSheet", so the declarations land directly behind the root's name
    // and the x11 prefix used by the inserted elements is bound.
    foreign.insert(foreign.find("<styleSheet") + 11,
                   " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                   "xmlns:x11=\"urn:x11\" mc:Ignorable=\"x11\"");
    for (const std::string& twin : {prefixed, spaced, foreign})
        EXPECT_EQ(summary(parse_styles_xml(twin)), want) << twin;
}

// parse_style_color takes the inside of a tag, the element name followed by its attributes,
// without the angle brackets.
TEST(TurboStyles, ColourAttributes) {
    struct Case {
        const char* tag;
        StyleColor want;
    };
    // The rows pin an order of choice: rgb wins over theme, and indexed wins over theme. A tint is
    // kept for a theme colour but dropped beside rgb, and an unreadable tint counts as 0. Six
    // digits are stored without an alpha byte, 0x00FF0000, while a leading "#" or a ninth digit
    // makes the value 0 with the kind still kRgb. An auto of 0 gives the same result as no
    // attribute at all.
    const Case cases[] = {
        {"color rgb=\"FF0000\"", {ColorKind::kRgb, 0x00FF0000u, 0}},
        {"color rgb=\"FFFF0000\"", {ColorKind::kRgb, 0xFFFF0000u, 0}},
        {"color rgb=\"ff00aa11\" tint=\"0.5\"", {ColorKind::kRgb, 0xFF00AA11u, 0}},
        {"color rgb=\"#FF0000\"", {ColorKind::kRgb, 0, 0}},
        {"color rgb=\"1FFFF0000\"", {ColorKind::kRgb, 0, 0}},
        {"color theme=\"1\" tint=\"-0.25\"", {ColorKind::kTheme, 1, -0.25f}},
        {"color theme=\"4\" tint=\"x\"", {ColorKind::kTheme, 4, 0}},
        {"color rgb=\"FF000000\" theme=\"1\"", {ColorKind::kRgb, 0xFF000000u, 0}},
        {"color indexed=\"64\" theme=\"2\"", {ColorKind::kIndexed, 64, 0}},
        {"color indexed=\"-1\"", {ColorKind::kIndexed, 0, 0}},
        {"color auto=\"1\"", {ColorKind::kAuto, 1, 0}},
        {"color auto=\"0\"", {ColorKind::kRgb, 0, 0}},
        {"color", {ColorKind::kRgb, 0, 0}},
        // Any XML white space before a name and either quote.
        {"color\n\ttheme='3'\rtint='0.125'", {ColorKind::kTheme, 3, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(parse_style_color(c.tag), c.want);
    }
}

// The section holds five fonts and one element whose name merely begins with "font". The latter
// must be skipped, and the declared count of 6 must not decide the size of the list.
TEST(TurboStyles, FontsReadTheirChildElements) {
    const StyleTable t = parse_styles_xml(
        sheet("<fonts count=\"6\">"
              "<font><b/><i val=\" true\"/><u/><sz val=\"9.5\"/><name val=\"A &amp; B\"/></font>"
              "<font><b val=\"0\"/><i val=\"yes\"/><u val=\"double\"/><sz val=\"big\"/>"
              "<color theme=\"1\" tint=\"0.3\"/></font>"
              "<font/>"
              "<font\n><name\nval=\"Line\"/><b\nval='1'/></font>"
              "<fontx><b/></fontx>"
              "<font><name/><strike/><color rgb=\"FF00FF00\"/><color rgb=\"FFFF0000\"/></font>"
              "</fonts>"));
    ASSERT_EQ(t.fonts.size(), 5u);
    // The entity in the attribute is decoded, so the stored name holds a plain ampersand.
    EXPECT_EQ(t.fonts[0].name, "A & B");
    EXPECT_EQ(t.fonts[0].size, 9.5f);
    EXPECT_TRUE(t.fonts[0].bold);
    // The value is " true" with a leading blank, which still counts as true.
    EXPECT_TRUE(t.fonts[0].italic);
    // An underline element without a val attribute means "single"; a font without the element,
    // like the third one, leaves the underline unset.
    EXPECT_EQ(t.fonts[0].underline, "single");
    EXPECT_EQ(t.fonts[0].color, (StyleColor{ColorKind::kRgb, 0, 0}));

    EXPECT_FALSE(t.fonts[1].bold);
    // "yes" is not an accepted boolean and reads as false, and in the same font the size "big" is
    // no number and leaves the default of 11.
    EXPECT_FALSE(t.fonts[1].italic);
    EXPECT_EQ(t.fonts[1].underline, "double");
    EXPECT_EQ(t.fonts[1].size, 11.0f);
    EXPECT_EQ(t.fonts[1].name, "Calibri");
    // The tint is compared exactly, so the reader has to produce the same float as the literal
    // 0.3f.
    EXPECT_EQ(t.fonts[1].color, (StyleColor{ColorKind::kTheme, 1, 0.3f}));

    EXPECT_EQ(t.fonts[2].name, "Calibri");
    EXPECT_FALSE(t.fonts[2].underline);

    // A newline may end an element name just as a blank does, both in the font tag and in its
    // children.
    EXPECT_EQ(t.fonts[3].name, "Line");
    EXPECT_TRUE(t.fonts[3].bold);

    // A name element without val leaves the default name in place.
    EXPECT_EQ(t.fonts[4].name, "Calibri");
    // Of two colour children the first one counts: 0xFF00FF00 is kept and 0xFFFF0000 is ignored.
    EXPECT_EQ(t.fonts[4].color.value, 0xFF00FF00u);
}

// One part covers both sections, with entries that leave out attributes or children, because the
// defaults of a fill and of a border side differ.
TEST(TurboStyles, FillsAndBorders) {
    const StyleTable t = parse_styles_xml(sheet(
        "<fills><fill><patternFill/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor theme=\"4\" tint=\"-0.5\"/>"
        "<bgColor indexed=\"64\"/></patternFill></fill>"
        "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color rgb=\"FF0000FF\"/>"
        "</stop></gradientFill></fill>"
        "<fill/></fills>"
        "<borders><border diagonalUp=\"1\" outline=\"0\"><left style=\"\"><color rgb=\"FF0000FF\"/>"
        "</left><right style=\"thin\"/><top style=\"thick\"><color indexed=\"8\"/></top>"
        "<diagonal style=\"dashed\"/></border><border/></borders>"));
    ASSERT_EQ(t.fills.size(), 4u);
    EXPECT_EQ(t.fills[0].pattern, "none");
    // A pattern without a foreground colour reads as kRgb 0, not as kNone.
    EXPECT_EQ(t.fills[0].fg, (StyleColor{ColorKind::kRgb, 0, 0}));
    EXPECT_EQ(t.fills[1].pattern, "solid");
    EXPECT_EQ(t.fills[1].fg, (StyleColor{ColorKind::kTheme, 4, -0.5f}));
    EXPECT_EQ(t.fills[1].bg, (StyleColor{ColorKind::kIndexed, 64, 0}));
    // A gradient is recorded by the pattern name "gradient" alone. The colour of its stop,
    // 0xFF0000FF, must not end up as the foreground.
    EXPECT_EQ(t.fills[2].pattern, "gradient");
    EXPECT_EQ(t.fills[2].fg, (StyleColor{ColorKind::kRgb, 0, 0}));
    EXPECT_EQ(t.fills[3].pattern, "none");

    ASSERT_EQ(t.borders.size(), 2u);
    const StyleBorder& b = t.borders[0];
    EXPECT_TRUE(b.diagonal_up);
    EXPECT_FALSE(b.diagonal_down);
    EXPECT_FALSE(b.outline);
    // An empty style attribute counts as no style, although this side does have a colour child.
    EXPECT_FALSE(b.left.style);
    EXPECT_EQ(b.right.style, "thin");
    // A side that has a style but no colour child keeps kNone, so a missing border colour can be
    // told apart from black.
    EXPECT_EQ(b.right.color.kind, ColorKind::kNone);
    EXPECT_EQ(b.top.style, "thick");
    EXPECT_EQ(b.top.color, (StyleColor{ColorKind::kIndexed, 8, 0}));
    EXPECT_FALSE(b.bottom.style);
    EXPECT_EQ(b.diagonal.style, "dashed");
    // The outline flag is true unless the element says otherwise; the first border turned it off
    // with outline="0".
    EXPECT_TRUE(t.borders[1].outline);
}

// The part has no fonts, fills or borders, yet ids such as font 2 and border 7 must come through
// unchanged. Reading does not check an id against its list; resolve_cell_xf falls back later, as
// the last test here shows.
TEST(TurboStyles, CellFormatsTakeIdsAsWritten) {
    const StyleTable t = parse_styles_xml(sheet(
        "<cellXfs count=\"4\">"
        "<xf numFmtId=\"14\" fontId=\"2\" fillId=\"1\" borderId=\"7\" xfId=\"1\" applyFont=\"0\">"
        "<alignment horizontal=\"\" vertical=\"top\" textRotation=\"255\" relativeIndent=\"-1\" "
        "wrapText=\"1\" shrinkToFit=\"false\" indent=\"3\" readingOrder=\"2\"/>"
        "<protection locked=\"0\" hidden=\"true\"/></xf>"
        "<xf fontId=\"70000\" fillId=\"-1\" borderId=\"+3\" numFmtId=\"\"/>"
        "<xf\nfontId='5'\tfillId=\"1 \" indent=\"300\"><alignment indent=\"300\" "
        "textRotation=\"-5\"/></xf>"
        "<xf/></cellXfs>"));
    ASSERT_EQ(t.cell_xfs.size(), 4u);
    const CellFormat& a = t.cell_xfs[0];
    EXPECT_EQ(a.num_fmt_id, 14);
    EXPECT_EQ(a.font_id, 2);
    EXPECT_EQ(a.fill_id, 1);
    EXPECT_EQ(a.border_id, 7);
    EXPECT_EQ(a.xf_id, 1);
    // An empty alignment value is kept as an empty string, unlike the empty border style above,
    // which reads as unset.
    EXPECT_EQ(a.alignment.horizontal, "");
    EXPECT_EQ(a.alignment.vertical, "top");
    EXPECT_EQ(a.alignment.text_rotation, 255);
    EXPECT_EQ(a.alignment.relative_indent, -1);
    EXPECT_EQ(a.alignment.wrap_text, true);
    EXPECT_EQ(a.alignment.shrink_to_fit, false);
    // The alignment element does not mention this attribute, in contrast to shrinkToFit, which is
    // written out as false.
    EXPECT_FALSE(a.alignment.justify_last_line);
    EXPECT_EQ(a.alignment.indent, 3);
    EXPECT_EQ(a.alignment.reading_order, 2);
    EXPECT_FALSE(a.protection.locked);
    EXPECT_TRUE(a.protection.hidden);

    const CellFormat& b = t.cell_xfs[1];
    // Ids that cannot be held become 0 and do not wrap: 70000 modulo 65536 would be 4464, and the
    // -1 of the fill is not turned into a large number. A leading plus is accepted, so "+3" gives
    // border 3.
    EXPECT_EQ(b.font_id, 0);
    EXPECT_EQ(b.fill_id, 0);
    EXPECT_EQ(b.border_id, 3);
    EXPECT_EQ(b.num_fmt_id, 0);
    EXPECT_TRUE(b.protection.locked);

    const CellFormat& c = t.cell_xfs[2];
    EXPECT_EQ(c.font_id, 5);
    EXPECT_EQ(c.fill_id, 1);  // white space around a number is no part of it
    // An indent of 300 is out of range and reads as 0, as does the negative rotation. The indent
    // written on the xf element itself has no effect either.
    EXPECT_EQ(c.alignment.indent, 0);
    EXPECT_EQ(c.alignment.text_rotation, 0);

    // One code for each cell format, in order: id 14 gives its built-in code, while an empty id
    // and two missing ones mean id 0, "General".
    EXPECT_EQ(t.xf_number_formats,
              (std::vector<std::string>{"mm-dd-yy", "General", "General", "General"}));
    EXPECT_EQ(t.xf_is_date, (std::vector<bool>{true, false, false, false}));
}

TEST(TurboStyles, CellStylesKeepTheFirstPerXfAndAlwaysHaveXfZero) {
    const StyleTable t = parse_styles_xml(sheet(
        "<cellStyles><cellStyle name=\"Good\" xfId=\"1\" builtinId=\"26\"/>"
        "<cellStyle name=\"Bad\" xfId=\"1\" builtinId=\"27\"/>"
        "<cellStyle name=\"H &lt;1&gt;\" xfId=\"2\" builtinId=\"x\" hidden=\"1\"/></cellStyles>"));
    // Three styles were written and three come out, but not the same three: "Bad" is dropped
    // because "Good" already holds xfId 1, and a "Normal" for xfId 0 is put in front because the
    // part has none.
    ASSERT_EQ(t.cell_styles.size(), 3u);
    EXPECT_EQ(t.cell_styles[0].name, "Normal");
    EXPECT_EQ(t.cell_styles[1].name, "Good");
    EXPECT_EQ(t.cell_styles[1].builtin_id, std::optional<std::uint16_t>(26));
    EXPECT_EQ(t.cell_styles[2].name, "H <1>");
    // An unreadable builtinId leaves the field unset. It must not become 0, which is the id that
    // the default "Normal" style carries.
    EXPECT_FALSE(t.cell_styles[2].builtin_id);
    EXPECT_TRUE(t.cell_styles[2].hidden);

    const StyleTable u = parse_styles_xml(
        sheet("<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
              "<cellStyle name=\"Heading\" xfId=\"0\"/><cellStyle xfId=\"3\"/></cellStyles>"));
    // Here xfId 0 is present, so nothing is added, and "Heading" is dropped as the second style
    // for xfId 0.
    ASSERT_EQ(u.cell_styles.size(), 2u);
    EXPECT_EQ(u.cell_styles[0].name, "Normal");
    // A style without a name is still kept, under an empty name, because its xfId 3 is not taken
    // yet.
    EXPECT_EQ(u.cell_styles[1].name, "");
    EXPECT_EQ(u.cell_styles[1].xf_id, 3);
}

TEST(TurboStyles, CustomNumberFormats) {
    const StyleTable t = parse_styles_xml(
        sheet("<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
              "<numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;#,##0\"/>"
              "<numFmt numFmtId=\"abc\" formatCode=\"yyyy\"/><numFmt numFmtId=\"165\"/>"
              "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/><numFmt numFmtId=\"166\" "
              "formatCode=\"yyyy-mm-dd\"/></numFmts>"
              "<cellXfs><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"166\"/>"
              "<xf numFmtId=\"165\"/><xf numFmtId=\"30\"/><xf numFmtId=\"22\"/></cellXfs>"));
    // Six elements leave three entries: the two for 164 share one, and 14 and 166 add one each.
    // The unreadable id "abc" and 165, which has no code, are left out.
    EXPECT_EQ(t.num_fmts.size(), 3u);
    // For id 164 the later code wins, and a custom code for 14 replaces the built-in one. Id 165
    // falls back to "General", and 22 comes from the built-in table.
    EXPECT_EQ(t.xf_number_formats, (std::vector<std::string>{"\"$\"#,##0", "0.00", "yyyy-mm-dd",
                                                             "General", "General", "m/d/yy h:mm"}));
    // 30 is an East Asian date, whose code follows the locale.
    EXPECT_EQ(t.xf_is_date, (std::vector<bool>{false, false, true, false, true, true}));
}

TEST(TurboStyles, DifferentialFormats) {
    const StyleTable t = parse_styles_xml(sheet(
        "<dxfs count=\"4\">"
        "<dxf><font><b/><i val=\"0\"/><u val=\"double\"/><sz val=\"12\"/><color rgb=\"FF9C0006\"/>"
        "<strike/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill>"
        "<numFmt numFmtId=\"170\" formatCode=\"0.0%\"/></dxf>"
        "<dxf><font/><fill><gradientFill/></fill><border><left style=\"thin\"/></border>"
        "<alignment horizontal=\"left\"/><protection hidden=\"1\"/><numFmt numFmtId=\"3\"/></dxf>"
        "<dxf/>"
        "</dxfs>"));
    // The declared count is 4 but three elements are present, and the elements decide.
    ASSERT_EQ(t.dxfs.size(), 3u);
    const DifferentialFormat& a = t.dxfs[0];
    ASSERT_TRUE(a.font);
    EXPECT_EQ(a.font->b, true);
    EXPECT_EQ(a.font->i, false);
    EXPECT_EQ(a.font->u, "double");
    EXPECT_EQ(a.font->sz, 12.0f);
    // An attribute that a differential font does not mention stays unset instead of taking the
    // default "Calibri", so it can be told apart from one that was set.
    EXPECT_FALSE(a.font->name);
    EXPECT_EQ(a.font->color, (StyleColor{ColorKind::kRgb, 0xFF9C0006u, 0}));
    ASSERT_TRUE(a.fill);
    // The fill names no pattern type, which reads as "none", yet its background colour is kept.
    EXPECT_EQ(a.fill->pattern, "none");
    EXPECT_EQ(a.fill->bg.value, 0xFFFFC7CEu);
    EXPECT_EQ(a.num_fmt, "0.0%");
    EXPECT_FALSE(a.border);
    EXPECT_FALSE(a.alignment);
    EXPECT_FALSE(a.protection);

    const DifferentialFormat& b = t.dxfs[1];
    // An empty font element still yields a font, one with nothing set in it; the empty third
    // format below has no font at all.
    ASSERT_TRUE(b.font);
    EXPECT_FALSE(b.font->b);
    EXPECT_FALSE(b.font->u);
    EXPECT_FALSE(b.font->color);
    ASSERT_TRUE(b.fill);
    EXPECT_EQ(b.fill->pattern, "none");
    ASSERT_TRUE(b.border);
    EXPECT_EQ(b.border->left.style, "thin");
    EXPECT_EQ(b.alignment->horizontal, "left");
    // Locked is true by default even when the protection element is there and sets only hidden.
    EXPECT_TRUE(b.protection->locked);
    EXPECT_TRUE(b.protection->hidden);
    // A numFmt without a formatCode gives no format, even though its id 3 is given.
    EXPECT_FALSE(b.num_fmt);

    EXPECT_FALSE(t.dxfs[2].font || t.dxfs[2].fill || t.dxfs[2].border || t.dxfs[2].num_fmt ||
                 t.dxfs[2].alignment || t.dxfs[2].protection);
}

TEST(TurboStyles, AChildWithoutItsCloseTagHidesLaterSiblings) {
    const StyleTable t =
        parse_styles_xml(sheet("<fonts><font><b/><font><i/></font></fonts>"
                               "<fills><fill><patternFill patternType=\"solid\"></fill>"
                               "<fill><patternFill patternType=\"gray125\"/></fill></fills>"));
    // The first font holds the nested one, whose close tag it does not take for its own, and
    // so runs to the end of the section: the nested font's italic is not the first's.
    ASSERT_EQ(t.fonts.size(), 1u);
    EXPECT_TRUE(t.fonts[0].bold);
    EXPECT_FALSE(t.fonts[0].italic);
    // The unclosed patternFill does not swallow the second fill: the first fill still ends at its
    // own close tag, and the damage stays inside it.
    ASSERT_EQ(t.fills.size(), 2u);
    EXPECT_EQ(t.fills[0].pattern, "solid");
    EXPECT_EQ(t.fills[1].pattern, "gray125");
}

TEST(TurboNumberFormats, BuiltInCodes) {
    struct Case {
        std::uint16_t id;
        std::optional<std::string_view> code;
    };
    const Case cases[] = {
        {0, "General"},
        {5, "\"$\"#,##0_);(\"$\"#,##0)"},
        {13, "# ?\?/?\?"},
        {14, "mm-dd-yy"},
        {22, "m/d/yy h:mm"},
        {23, std::nullopt},
        {36, std::nullopt},
        {37, "#,##0_);(#,##0)"},
        {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {44, "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {49, "@"},
        {50, std::nullopt},
        {65535, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(builtin_number_format(c.id), c.code);
    }
    // The is-date column of the built-in table is what the rule gives.
    for (std::uint16_t id = 0; id < 50; ++id) {
        auto code = builtin_number_format(id);
        // Ids in the gap have no code to judge, so the rule is checked just for those that have
        // one.
        if (!code) continue;
        const bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
        EXPECT_EQ(format_code_is_date(*code), date) << id;
    }
}

TEST(TurboNumberFormats, IsDateLabelsDatesAndElapsedTimes) {
    // The cases of the rule live with the shared tokenizer; this is the fast path's choice.
    EXPECT_TRUE(format_code_is_date("[HH]"));
    // Elapsed hours are recognised in one or two letters of either case, but not in three.
    EXPECT_FALSE(format_code_is_date("[hhh]"));
    // The date code stands in the second section, after the semicolon, and does not make the whole
    // format a date.
    EXPECT_FALSE(format_code_is_date("0;yyyy"));
    // Asked by id, 30 is a date although cell formats that use it show the code "General".
    EXPECT_TRUE(builtin_format_is_date(30));
    EXPECT_FALSE(builtin_format_is_date(49));
}

TEST(TurboNumberFormats, ResolveFallsBackToEntryZero) {
    const StyleTable t = parse_styles_xml(
        sheet("<fonts><font><name val=\"F0\"/></font><font><name val=\"F1\"/></font>"
              "<font><name val=\"F2\"/></font></fonts>"
              "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
              "patternType=\"solid\"/></fill></fills>"
              "<borders><border/><border><left style=\"thin\"/></border></borders>"
              "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\"/><cellStyle name=\"Accent\" "
              "xfId=\"1\"/></cellStyles>"
              "<cellXfs><xf numFmtId=\"10\" fontId=\"2\" fillId=\"1\" borderId=\"1\"/>"
              "<xf numFmtId=\"14\" fontId=\"9\" fillId=\"9\" borderId=\"9\" xfId=\"1\">"
              "<protection locked=\"0\"/></xf><xf xfId=\"5\"/></cellXfs>"));

    // Every id of this format lies inside its list, so nothing falls back: font 2, fill 1 and
    // border 1 are taken as they are.
    const ResolvedXf a = resolve_cell_xf(t, 0);
    EXPECT_EQ(a.number_format, "0.00%");
    EXPECT_FALSE(a.is_date);
    EXPECT_EQ(a.font.name, "F2");
    EXPECT_EQ(a.fill.pattern, "solid");
    EXPECT_EQ(a.border.left.style, "thin");
    EXPECT_EQ(a.name, "Normal");

    const ResolvedXf b = resolve_cell_xf(t, 1);
    EXPECT_EQ(b.number_format, "mm-dd-yy");
    EXPECT_TRUE(b.is_date);
    // Id 9 lies past all three lists, so each lookup takes entry 0. The id itself is reported
    // unchanged, which is why border_id is still 9 while the border is the plain one.
    EXPECT_EQ(b.font.name, "F0");
    EXPECT_EQ(b.fill.pattern, "none");
    EXPECT_FALSE(b.border.left.style);
    EXPECT_EQ(b.border_id, 9);
    EXPECT_FALSE(b.locked);
    EXPECT_EQ(b.name, "Accent");

    // No cell style has xfId 5, and the name stays unset instead of falling back to "Normal".
    EXPECT_FALSE(resolve_cell_xf(t, 2).name);

    // An index past the list: cell format 0's fields with "General" and not a date.
    for (std::uint32_t index : {3u, 0xFFFFFFFFu}) {
        const ResolvedXf out = resolve_cell_xf(t, index);
        // Cell format 0 itself has the code "0.00%", so this shows that the number format is not
        // borrowed from it along with the font and the border.
        EXPECT_EQ(out.number_format, "General");
        EXPECT_FALSE(out.is_date);
        EXPECT_EQ(out.font.name, "F2");
        EXPECT_EQ(out.border_id, 1);
        EXPECT_EQ(out.name, "Normal");
    }
}

}  // namespace
