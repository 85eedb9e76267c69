// Sheet layout (head of a worksheet part) and page layout (its tail): the readers on literal
// markup, and the load's slots with their default records, custom views and sheet kinds.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/zip_builder.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"
#include "turbo/meta/layout.hpp"
#include "turbo/meta/page_layout.hpp"
#include "turbo/mod/load.hpp"

using namespace belvo;
using namespace belvo::turbo;

namespace {

using Cell = std::optional<CellCoord>;
using package::PaneName;
using package::PaneState;

// ---- sheet layout ------------------------------------------------------------------------

TEST(TurboSheetLayout, SheetProperties) {
    // In these rows std::nullopt means the reader found no value, which is distinct from a false
    // one: fitToPage="TRUE" and "yes" are present and read as false, while a pageSetUpPr with just
    // autoPageBreaks leaves fit_to_page empty. The second row's tabColor follows a self-closed
    // sheetPr, so it lies outside the body and gives no colour.
    const struct {
        const char* head;
        std::optional<std::string> code_name;
        // One string carries every kind of colour: an rgb value stands as written, while theme="4"
        // becomes "theme:4" and indexed="10" becomes "indexed:10". With both rgb and theme present
        // rgb wins, a tint is dropped, and auto="1" alone gives no colour.
        std::optional<std::string> tab_color;
        std::optional<bool> fit_to_page;
    } cases[] = {
        {"<worksheet><dimension ref=\"A1\"/>", std::nullopt, std::nullopt, std::nullopt},
        {"<sheetPr codeName=\"Sheet&amp;1\"/><tabColor rgb=\"FF000000\"/>", "Sheet&1", std::nullopt,
         std::nullopt},
        {"<sheetPr><tabColor theme=\"4\" tint=\"0.5\"/></sheetPr>", std::nullopt, "theme:4",
         std::nullopt},
        {"<sheetPr><tabColor rgb=\"FFFF0000\" theme=\"1\"/></sheetPr>", std::nullopt, "FFFF0000",
         std::nullopt},
        {"<sheetPr><tabColor indexed=\"10\"/></sheetPr>", std::nullopt, "indexed:10", std::nullopt},
        {"<sheetPr><tabColor auto=\"1\"/></sheetPr>", std::nullopt, std::nullopt, std::nullopt},
        {"<sheetPr>\n<pageSetUpPr\tfitToPage=' true'/></sheetPr>", std::nullopt, std::nullopt, true},
        {"<sheetPr><pageSetUpPr fitToPage=\"TRUE\"/></sheetPr>", std::nullopt, std::nullopt, false},
        {"<sheetPr><pageSetUpPr fitToPage=\"yes\"/></sheetPr>", std::nullopt, std::nullopt, false},
        {"<sheetPr><pageSetUpPr autoPageBreaks=\"0\"/></sheetPr>", std::nullopt, std::nullopt,
         std::nullopt},
        // A child outside the sheetPr body is not the sheet's.
        {"<sheetPr codeName=\"S\"></sheetPr><pageSetUpPr fitToPage=\"1\"/>", "S", std::nullopt,
         std::nullopt},
        // A start tag without '>' runs to the end of the head: its attributes still count.
        {"<sheetPr codeName=\"T\"", "T", std::nullopt, std::nullopt},
    };
    // The head is streamed into each failure message because the rows share these assertions and
    // could not be told apart otherwise.
    for (const auto& c : cases) {
        const SheetProperties p = parse_sheet_layout(c.head).properties;
        EXPECT_EQ(p.code_name, c.code_name) << c.head;
        EXPECT_EQ(p.tab_color, c.tab_color) << c.head;
        EXPECT_EQ(p.fit_to_page, c.fit_to_page) << c.head;
        // parse_sheet_properties is a second way in to the same element, so its tab colour has to
        // agree with the one from parse_sheet_layout for every row, malformed heads included.
        EXPECT_EQ(parse_sheet_properties(c.head).tab_color, c.tab_color) << c.head;
    }
}

TEST(TurboSheetLayout, SheetFormat) {
    // The reader reports a missing element as an empty optional. The default record is put in
    // later by the load, so a default returned here would hide that the markup was absent.
    EXPECT_FALSE(parse_sheet_layout("<sheetPr/><cols/>").sheet_format);
    const auto f = parse_sheet_layout(
                       "<sheetFormatPr baseColWidth=\"10\" defaultColWidth=\"9.5\" "
                       "defaultRowHeight=\"12.75\" customHeight=\"1\" zeroHeight=\"0\" "
                       "outlineLevelRow=\"255\" outlineLevelCol=\"256\"/>")
                       .sheet_format;
    ASSERT_TRUE(f);
    EXPECT_EQ(f->base_col_width, 10u);
    EXPECT_EQ(f->default_col_width, 9.5);
    EXPECT_EQ(f->default_row_height, 12.75);
    EXPECT_EQ(f->custom_height, true);
    EXPECT_EQ(f->zero_height, false);
    // 255 is the largest level that fits the 8-bit field. The 256 below is left out rather than
    // wrapped to 0, and a bad attribute costs just itself, since the rest of the record is kept.
    EXPECT_EQ(f->outline_level_row, 255);
    EXPECT_FALSE(f->outline_level_col);  // beyond 8 bits
}

TEST(TurboSheetLayout, ColumnDefinitions) {
    // Five col elements stand inside cols and four come out: the one with min 3 above max 2 is
    // dropped as a reversed range. The col with min 9 follows the closing tag, so it is not
    // counted either.
    const auto cols = parse_sheet_layout(
                          "<cols><col min=\"3\" max=\"2\" width=\"1\"/><col width=\"4\"/>"
                          "<col min=\"2\" max=\"5\" width=\"10.5\" style=\"3\"/><col/>"
                          "<col\nmin=\"7\" hidden=\"1\" bestFit=\"true\" outlineLevel=\"2\" "
                          "collapsed=\"1\"/></cols><col min=\"9\"/>")
                          .column_dimensions;
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].min, 1u);  // only a width: column 1
    EXPECT_EQ(cols[0].max, 1u);
    EXPECT_EQ(cols[0].width, 4.0);
    EXPECT_EQ(cols[1].min, 2u);
    EXPECT_EQ(cols[1].max, 5u);
    EXPECT_EQ(cols[1].width, 10.5);
    EXPECT_EQ(cols[1].style, 3u);
    EXPECT_FALSE(cols[1].hidden || cols[1].best_fit || cols[1].collapsed);
    // A missing outlineLevel reads as level 0, whereas a missing width or style stays empty, as
    // the checks on the later columns show.
    EXPECT_EQ(cols[1].outline_level, 0);
    EXPECT_EQ(cols[2].min, 1u);  // no attributes: column 1, nothing set
    EXPECT_EQ(cols[2].max, 1u);
    EXPECT_FALSE(cols[2].width);
    EXPECT_EQ(cols[3].min, 7u);  // a line break after the name still separates
    // With no max given the range ends at its own min, so min="7" yields the single column 7 to 7.
    // With neither given both ends fall back to 1.
    EXPECT_EQ(cols[3].max, 7u);
    EXPECT_FALSE(cols[3].width);
    EXPECT_FALSE(cols[3].style);
    EXPECT_TRUE(cols[3].hidden && cols[3].best_fit && cols[3].collapsed);
    EXPECT_EQ(cols[3].outline_level, 2);

    // Element names are compared whole, so colsX does not pass for cols although it begins with
    // the same letters and holds a well-formed col.
    EXPECT_TRUE(parse_sheet_layout("<colsX><col min=\"2\"/></colsX>").column_dimensions.empty());
    EXPECT_TRUE(parse_sheet_layout("<sheetPr/>").column_dimensions.empty());
    // The last tag without '>' runs to the end of the head.
    const auto open = parse_sheet_layout("<cols><col min=\"4\" max=\"6\"").column_dimensions;
    ASSERT_EQ(open.size(), 1u);
    // The max attribute is the last text before the cut, so getting 6 shows that attributes are
    // read right up to the end of the head.
    EXPECT_EQ(open[0].max, 6u);
}

TEST(TurboSheetLayout, SheetViewAndPane) {
    EXPECT_FALSE(parse_sheet_layout("<sheetPr/><cols/>").sheet_view);
    const auto bare = parse_sheet_layout("<sheetViews><sheetView/></sheetViews>").sheet_view;
    ASSERT_TRUE(bare);
    // The view id is the one field here with a fallback value: a bare sheetView reads as belonging
    // to workbook view 0, while the optional fields checked next stay empty.
    EXPECT_EQ(bare->workbook_view_id, 0u);
    EXPECT_FALSE(bare->show_grid_lines || bare->zoom_scale || bare->top_left_cell || bare->pane);

    // Two views are given and the first is taken: a zoom of 150 and view id 2 are expected, not 50
    // and 1 from the second. The plus sign in "+150" is accepted as part of the number.
    const auto v = parse_sheet_layout(
                       "<sheetViews><sheetView showGridLines=\"0\" zoomScale=\"+150\" "
                       "tabSelected=\"1\" topLeftCell=\"C10\" workbookViewId=\"2\" "
                       "showFormulas=\"1\" showRowColHeaders=\"0\" showZeros=\"true\" "
                       "rightToLeft=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" "
                       "activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"x\"/>"
                       "</sheetView><sheetView zoomScale=\"50\" workbookViewId=\"1\"/>"
                       "</sheetViews>")
                       .sheet_view;
    ASSERT_TRUE(v);
    EXPECT_EQ(v->show_grid_lines, false);
    EXPECT_EQ(v->zoom_scale, 150u);
    EXPECT_EQ(v->tab_selected, true);
    // Cell coordinates are zero-based with the row first, so C10 becomes row 9, column 2.
    EXPECT_EQ(v->top_left_cell, (Cell{{9, 2}}));
    EXPECT_EQ(v->workbook_view_id, 2u);
    EXPECT_EQ(v->show_formulas, true);
    EXPECT_EQ(v->show_row_col_headers, false);
    EXPECT_EQ(v->show_zeros, true);
    EXPECT_EQ(v->right_to_left, false);
    ASSERT_TRUE(v->pane);
    EXPECT_EQ(v->pane->x_split, 1.0);
    EXPECT_EQ(v->pane->y_split, 2.0);
    EXPECT_EQ(v->pane->top_left_cell, (Cell{{2, 1}}));
    EXPECT_EQ(v->pane->active_pane, PaneName::BottomRight);
    EXPECT_EQ(v->pane->state, PaneState::Frozen);
    // The view has a top-left cell of its own, C10, as well as the pane's B3. For a frozen pane
    // the answer is the pane's cell, {2, 1}, so mixing up the two would show here.
    EXPECT_EQ(frozen_top_left(*v), (Cell{{2, 1}}));
}

TEST(TurboSheetLayout, PaneStatesAndPlaces) {
    // The helper dereferences sheet_view unchecked, which holds because the wrapper is a complete
    // sheetViews with one sheetView. Keep it that way if the wrapper changes, as an empty optional
    // here would be undefined behaviour, not a failed check.
    const auto pane_of = [](const std::string& view_body) {
        return parse_sheet_layout("<sheetViews><sheetView workbookViewId=\"0\">" + view_body +
                                  "</sheetView></sheetViews>")
            .sheet_view->pane;
    };
    // State and pane names match by exact case. "Frozen" is not "frozen" and falls back to Split,
    // and "BottomLeft" falls back to BottomRight, the same values a missing attribute gets. The
    // prefixed x:state is a different attribute, so that row reads as Split too.
    const struct {
        const char* body;
        PaneState state;
        PaneName active;
        // This is the expected result of frozen_top_left, which needs both a frozen or frozenSplit
        // state and a top-left cell. The first row has both, and D1 becomes {0, 3}. A split pane
        // at B1 gives nothing, even though its cell is known.
        Cell frozen_at;
    } cases[] = {
        {"<pane topLeftCell=\"D1\" state=\"frozenSplit\" activePane=\"topRight\"/>",
         PaneState::FrozenSplit, PaneName::TopRight, Cell{{0, 3}}},
        {"<pane xSplit=\"1\" topLeftCell=\"B1\" state=\"split\" activePane=\"topLeft\"/>",
         PaneState::Split, PaneName::TopLeft, std::nullopt},
        {"<pane topLeftCell=\"B2\" state=\"Frozen\" activePane=\"bottomLeft\"/>", PaneState::Split,
         PaneName::BottomLeft, std::nullopt},
        {"<pane ySplit=\"3\" state=\"frozen\" activePane=\"BottomLeft\"/>", PaneState::Frozen,
         PaneName::BottomRight, std::nullopt},  // frozen, but no top-left cell
        {"<pane x:state=\"frozen\" topLeftCell=\"A2\"/>", PaneState::Split, PaneName::BottomRight,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pane = pane_of(c.body);
        ASSERT_TRUE(pane) << c.body;
        EXPECT_EQ(pane->state, c.state) << c.body;
        EXPECT_EQ(pane->active_pane, c.active) << c.body;
        package::SheetView view;
        // Just the pane is set on an otherwise default view, so the result can come from nowhere
        // but the pane.
        view.pane = pane;
        EXPECT_EQ(frozen_top_left(view), c.frozen_at) << c.body;
    }
    // A selection names a pane in an attribute, but that does not make it a pane element.
    EXPECT_FALSE(pane_of("<selection pane=\"bottomRight\"/>"));
    // A pane tag without '>' runs to the end of the range that holds it, as every tag does.
    const auto open = parse_sheet_layout(
                          "<sheetViews><sheetView topLeftCell=\"A1\"><pane state=\"frozen\"")
                          .sheet_view->pane;
    ASSERT_TRUE(open);
    EXPECT_EQ(open->state, PaneState::Frozen);
    // The enclosing view does have topLeftCell="A1". The pane must not borrow it, so its own cell
    // stays empty.
    EXPECT_FALSE(open->top_left_cell);
    // A view outside <sheetViews> is none of the sheet's.
    EXPECT_FALSE(parse_sheet_layout("<sheetView><pane state=\"frozen\"/></sheetView>").sheet_view);
    // Only the first view's body is searched.
    EXPECT_FALSE(parse_sheet_layout("<sheetViews><sheetView workbookViewId=\"0\"/><sheetView "
                                    "workbookViewId=\"1\"><pane state=\"frozen\"/></sheetView>")
                     .sheet_view->pane);
}

// ---- page layout -------------------------------------------------------------------------

TEST(TurboPageLayout, PageSetup) {
    // The reader steps over the preceding pageMargins sibling to reach its element. The attributes
    // given fill three fields, and the check below makes sure that the others stay unset.
    const auto p = parse_page_setup(
        "<pageMargins left=\"1\"/><pageSetup orientation=\"landscape\" paperSize=\"9\" "
        "fitToWidth=\"1\" r:id=\"rId1\"/>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->orientation, "landscape");
    EXPECT_EQ(p->paper_size, 9u);
    EXPECT_EQ(p->fit_to_width, 1u);
    // fit_to_page belongs to this record but is not read from this element. It stays empty here,
    // and the load fills it from the sheet properties in the head.
    EXPECT_FALSE(p->scale || p->fit_to_height || p->fit_to_page || p->first_page_number ||
                 p->page_order || p->black_and_white || p->draft);

    // This tag mixes a tab after the name, a single-quoted value and an escaped ampersand. None of
    // these may upset the attributes next to them.
    const auto q = parse_page_setup(
        "<pageSetup\tscale=\"75.5\" fitToHeight=\"0\" firstPageNumber=\"3\" "
        "pageOrder='overThenDown' blackAndWhite=\"1\" draft=\"false\" orientation=\"a&amp;b\">"
        "</pageSetup>");
    ASSERT_TRUE(q);
    // The scale is a whole number, so "75.5" is discarded rather than rounded or cut to 75, and
    // the other attributes are still read.
    EXPECT_FALSE(q->scale);
    // A written 0 is a value of its own and must not be confused with an absent attribute, which
    // the first record leaves empty.
    EXPECT_EQ(q->fit_to_height, 0u);
    EXPECT_EQ(q->first_page_number, 3u);
    EXPECT_EQ(q->page_order, "overThenDown");
    EXPECT_EQ(q->black_and_white, true);
    EXPECT_EQ(q->draft, false);
    // Text attributes are unescaped but not checked against a list of known words, so an
    // orientation that means nothing is passed on as it stands.
    EXPECT_EQ(q->orientation, "a&b");

    // Four ways to have no page setup: a foreign prefix, a start tag without its '>', another
    // element altogether, and a pageSetup nested one level down. The second differs from the head
    // readers, which do accept a tag cut off by the end of their range.
    for (const char* absent : {"<x11:pageSetup paperSize=\"9\"/>", "<pageSetup paperSize=\"9\"",
                               "<pageMargins/>", "<a><pageSetup paperSize=\"9\"/></a>"})
        EXPECT_FALSE(parse_page_setup(absent)) << absent;
    // A longer name is another element; SpreadsheetML under a prefix is the format's.
    for (const char* tail : {"<pageSetupX a=\"1\"/><pageSetup paperSize=\"9\"/>",
                             "<x:pageSetup paperSize=\"9\"/>"})
        EXPECT_EQ(parse_page_setup(tail)->paper_size, 9u) << tail;
}

TEST(TurboPageLayout, MarginsTakeTheirDefaultsOneByOne) {
    EXPECT_FALSE(parse_page_margins("<pageSetup/>"));
    // Fields left out of a wanted record keep the defaults of PageMargins, so {} means defaults
    // throughout. In the third row top="" and bottom="abc" are not numbers and left is missing, so
    // those three default while right, header and footer take their parsed values.
    const struct {
        const char* tail;
        PageMargins want;
    } cases[] = {
        {"<pageMargins/>", {}},
        {"<pageMargins left=\"0.25\"/>", {.left = 0.25}},
        {"<pageMargins top=\"\" bottom=\"abc\" right=\"7e-1\" header=\"0.3\" footer=\"+0.2\">",
         {.right = 0.7, .header = 0.3, .footer = 0.2}},
        {"<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/>",
         {0.7, 0.7, 0.75, 0.75, 0.3, 0.3}},
    };
    for (const auto& c : cases) {
        const auto m = parse_page_margins(c.tail);
        ASSERT_TRUE(m) << c.tail;
        // The margins are compared exactly, without a tolerance, so parsing "7e-1" has to give the
        // very same double as the literal 0.7.
        EXPECT_EQ(m->left, c.want.left) << c.tail;
        EXPECT_EQ(m->right, c.want.right) << c.tail;
        EXPECT_EQ(m->top, c.want.top) << c.tail;
        EXPECT_EQ(m->bottom, c.want.bottom) << c.tail;
        EXPECT_EQ(m->header, c.want.header) << c.tail;
        EXPECT_EQ(m->footer, c.want.footer) << c.tail;
    }
}

TEST(TurboPageLayout, PrintOptions) {
    EXPECT_FALSE(parse_print_options("<printOptionsX gridLines=\"1\"/>"));
    // The reference &#49; stands for the character 1, so gridLines is true only if references are
    // resolved before the boolean is read. An unknown word such as "yes" counts as false, not as
    // absent.
    const auto o = parse_print_options(
        "<printOptions horizontalCentered=\"1\" verticalCentered=\"0\" gridLines=\"&#49;\" "
        "headings=\"yes\"/>");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->horizontal_centered, true);
    EXPECT_EQ(o->vertical_centered, false);
    EXPECT_EQ(o->grid_lines, true);
    EXPECT_EQ(o->headings, false);
    // gridLinesSet is not in the markup, and having gridLines must not set it.
    EXPECT_FALSE(o->grid_lines_set);
}

TEST(TurboPageLayout, HeaderFooter) {
    // A self-closed element has no body to search, yet its attributes still make a record.
    const auto closed = parse_header_footer("<headerFooter differentFirst=\"1\"/>");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->different_first, true);
    EXPECT_FALSE(closed->different_odd_even || closed->odd_header || closed->first_footer);

    // The body ends at the first headerFooter end tag, even though firstHeader is still open
    // there. This cuts off firstHeader's text and leaves firstFooter outside.
    const auto h = parse_header_footer(
        "<headerFooter differentOddEven=\"0\" scaleWithDoc=\"1\" alignWithMargins=\"true\">"
        "<oddHeader>&amp;C&amp;P</oddHeader><oddFooter>&amp;LPage &amp;N</oddFooter>"
        "<evenHeader/><firstHeader>open</headerFooter><firstFooter>late</firstFooter>");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->different_odd_even, false);
    EXPECT_FALSE(h->different_first);
    EXPECT_EQ(h->scale_with_doc, true);
    EXPECT_EQ(h->align_with_margins, true);
    // Entities are resolved once, which turns &amp;C into the code &C. The codes themselves are
    // kept as text and not interpreted.
    EXPECT_EQ(h->odd_header, "&C&P");
    EXPECT_EQ(h->odd_footer, "&LPage &N");
    // A self-closed evenHeader is present with empty text, unlike the missing evenFooter checked
    // next, which has no value at all.
    EXPECT_EQ(h->even_header, "");
    EXPECT_FALSE(h->even_footer);
    EXPECT_FALSE(h->first_header);  // its close tag lies beyond the body
    EXPECT_FALSE(h->first_footer);  // after </headerFooter>
    // Texts read as their plain twins.
    for (const char* odd : {"<![CDATA[&C&P]]>", "&amp;C<!-- x -->&#38;P", "&amp;C<?x?>&amp;P"}) {
        // Each spelling must come out as &C&P: CDATA is taken literally, a comment or processing
        // instruction in the middle is skipped without splitting the text, and &#38; is another
        // way to write the ampersand.
        const auto twin = parse_header_footer(std::string("<headerFooter><oddHeader>") + odd +
                                              "</oddHeader></headerFooter>");
        ASSERT_TRUE(twin) << odd;
        EXPECT_EQ(twin->odd_header, "&C&P") << odd;
    }
}

// The print settings a custom view holds lie inside <customSheetViews>, not among the
// worksheet's children, wherever the views stand and whether or not they close.
TEST(TurboPageLayout, CustomViewsSettingsAreNotTheSheets) {
    // The view's values differ from the sheet's own, 9 against 1 for the left margin and 5 against
    // 9 for the paper size, so a value taken from the wrong place shows up at once.
    const std::string views =
        "<customSheetViews><customSheetView guid=\"{1}\"><pageMargins left=\"9\"/>"
        "<pageSetup paperSize=\"5\"/><headerFooter><oddHeader>view</oddHeader></headerFooter>"
        "</customSheetView></customSheetViews>";
    const std::string own = "<pageMargins left=\"1\"/><pageSetup paperSize=\"9\"/>";
    // The first tail opens with an end tag whose start lies before the range, and the readers have
    // to pass over it. The two orders also rule out an answer that depends on which pageMargins
    // comes first.
    for (const std::string& tail : {"</sheetData>" + views + own, own + views}) {
        EXPECT_EQ(parse_page_margins(tail)->left, 1.0) << tail;
        EXPECT_EQ(parse_page_setup(tail)->paper_size, 9u) << tail;
        // The sheet itself has no headerFooter here, so any result would have come from the view.
        EXPECT_FALSE(parse_header_footer(tail)) << tail;
    }
    // Without an end tag customSheetViews reaches to the end of the range, so the pageSetup after
    // it still counts as its content.
    EXPECT_FALSE(parse_page_setup("<a/><customSheetViews><pageSetup paperSize=\"9\"/>"));
}

// The children walk: one level at a time, by local name, as a namespace-aware parser reads.
TEST(TurboMeta, ChildrenAreReadOneLevelAtATime) {
    // The numbers mark what should be yielded. The inner a, the content of the foreign x11:c, the
    // comment and the x11 Choice are passed over. The b inside Fallback is yielded as if it stood
    // directly among the siblings, and the unmatched end tag closes the input.
    const std::string_view in =
        "<a n=\"1\"><a n=\"inner\"/><b/></a  ><b n=\"2\">"
        "<x11:b n=\"foreign\"/></b\n><x11:c><b n=\"held by a foreign element\"/></x11:c>"
        "<!-- <b n=\"comment\"/> --><x:b n=\"3\"/>"
        "<mc:AlternateContent><mc:Choice Requires=\"x11\"><b n=\"choice\"/></mc:Choice>"
        "<mc:Fallback><b n=\"4\"/></mc:Fallback></mc:AlternateContent><b n=\"5\"/></close>";
    std::vector<std::string> names;
    Children children(in);
    while (const auto child = children.next()) {
        // An element is resolved against the text handed to start_tag, so that must be the same
        // range the walk ran over. The "-" keeps a child without n visible in the result instead
        // of losing it.
        const auto n = package::attr_text(child->element.start_tag(in), "n");
        names.push_back(std::string(child->local) + "=" + n.value_or("-"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a=1", "b=2", "b=3", "b=4", "b=5"}));

    const auto a = first_child(in, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content(in), "<a n=\"inner\"/><b/>");  // nesting counted, the end tag spaced
    // Kept once walked: the same children, looked up by name.
    const ChildList list(in);
    std::vector<std::string> kept;
    list.each("b", [&](const package::Element& e) {
        kept.push_back(package::attr_text(e.start_tag(list.in()), "n").value_or("-"));
    });
    // The list agrees with the walk above: the prefixed b (3) and the one from Fallback (4) are
    // both found under the plain local name.
    EXPECT_EQ(kept, (std::vector<std::string>{"2", "3", "4", "5"}));
    EXPECT_EQ(list.first_content("a"), a->content(in));
    // Asking for a name that is not there gives empty text, so callers can search the result
    // without a check of their own.
    EXPECT_EQ(list.first_content("zz"), "");
    // A start tag is returned without its closing '>', the form in which the attribute readers are
    // given their tags in the tests below.
    EXPECT_EQ(list.first_start_tag("b"), "<b n=\"2\"");
    EXPECT_FALSE(ChildList("<b n=\"1\"").first_start_tag("b"));  // its '>' cut off
    // An element left open runs to the range's end; a tag cut off by a '<' is none.
    const std::string_view open = "<b n=\"1\"><c/><b n=\"2\" <b n=\"3\"/>";
    // The first b has no end tag, so it is reported with closed false and its content is
    // everything after its start tag, broken markup included.
    const auto b = first_child(open, "b");
    ASSERT_TRUE(b && !b->closed);
    EXPECT_EQ(b->content(open), "<c/><b n=\"2\" <b n=\"3\"/>");
    std::vector<std::string> inside;
    for_each_child(b->content(open), "b", [&](const package::Element& e) {
        // The elements were found in the content of b, not in the whole text, so the same content
        // has to be passed to start_tag. Passing the outer text would resolve them at the wrong
        // place.
        inside.push_back(package::attr_text(e.start_tag(b->content(open)), "n").value_or("-"));
    });
    EXPECT_EQ(inside, std::vector<std::string>{"3"});

    // The declaration, the comment and the root's start tag are removed, but the root's end tag
    // stays at the end. Whatever walks the result must therefore cope with a trailing end tag.
    EXPECT_EQ(
        root_children("<?xml version=\"1.0\"?><!--c--><x:worksheet a=\"1\"><b/></x:worksheet>"),
        "<b/></x:worksheet>");
    EXPECT_EQ(root_children("<worksheet/>"), "");
}

TEST(TurboMeta, ListValuesSplitAtXmlWhiteSpace) {
    // Runs of white space become one space and the ends are trimmed. White space written as
    // character references separates items too, so references are resolved before the split. The
    // last A0 escape is followed by a separate literal because B2 are hex digits and would
    // otherwise be read as part of the escape.
    const struct {
        const char* tag;
        // Empty text and no value differ: an attribute of nothing but white space gives "", while
        // a missing sqref gives std::nullopt.
        std::optional<std::string> want;
    } cases[] = {
        {"<a sqref=\"A1 B2\"", "A1 B2"},
        {"<a sqref=\"  A1:A4 \t\n C1:C4\r\n\"", "A1:A4 C1:C4"},
        {"<a sqref=\"A1&#9;B2&#10;&#13;C3&#32;\"", "A1 B2 C3"},
        {"<a sqref=\" \t \"", ""},
        {"<a sqref=\"A1\xC2\xA0" "B2\"", "A1\xC2\xA0" "B2"},  // no XML white space
        {"<a ref=\"A1\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list_attr(c.tag, "sqref"), c.want) << c.tag;
}

TEST(TurboMeta, NumberAttributes) {
    // The whole value has to be a number: "1,5" gives nothing rather than 1, and "0x10" nothing
    // rather than 0. At least one digit is needed beside the point and after the exponent sign, so
    // "5." and ".5" pass while "." and "1e" do not.
    const struct {
        const char* raw;
        std::optional<double> value;
    } cases[] = {
        {"5.", 5.0},
        {".5", 0.5},
        {"+1E3", 1000.0},
        {"-0.25", -0.25},
        {"1e-2", 0.01},
        {" 1", 1.0},  // white space around a value is no part of it
        {"1 ", 1.0},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"0x10", std::nullopt},
        {"+-1", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package::attr_double(std::string("<a v=\"") + c.raw + "\"", "v"), c.value) << c.raw;
    // Infinity is accepted in the spelling XML Schema uses, INF. The longer word, which the C
    // library's parser would take, is refused.
    EXPECT_EQ(package::attr_double("<a v=\"-INF\"", "v"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(package::attr_double("<a v=\"-Infinity\"", "v"), std::nullopt);
    EXPECT_FALSE(package::attr_double("<a v=\"\xff\"", "v"));
    // Leading zeros are allowed in whole numbers, and the value is read into the narrow type asked
    // for.
    EXPECT_EQ(package::attr_int<std::uint8_t>("<a v=\"007\"", "v"), 7);
}

// ---- the load ----------------------------------------------------------------------------

std::string package_of(const std::string& sheet1, const std::string& extra_rel = "",
                       const std::string& extra_sheet = "") {
    // Builds the smallest package these tests need, in memory: a workbook, its relationships and
    // one worksheet part. A further sheet takes two matching pieces, an extra_sheet entry and an
    // extra_rel with the same relationship id, and its part is not added to the archive.
    test::ZipBuilder zip;
    zip.add_deflated("xl/workbook.xml",
                     "<workbook><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" +
                         extra_sheet + "</sheets></workbook>");
    zip.add_deflated(
        "xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" "
        "Type=\"http://x/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
            extra_rel + "</Relationships>");
    zip.add_deflated("xl/worksheets/sheet1.xml", sheet1);
    return zip.build();
}

const Features kMeta{Features::kSheetMeta};
const Features kPage{Features::kPageSetup};
// The features are bits joined with OR. In the tests below kSheetMeta governs the four slots read
// from the head and kPageSetup the four read from the tail.
const Features kBoth{Features::kSheetMeta | Features::kPageSetup};

// The index picks which sheet of the workbook is loaded. The result is taken from sheets[0]
// whatever the index, since the loaded sheet comes first in the returned workbook.
SheetLayoutSlots load_layout(const std::string& sheet, Features features, std::uint64_t index = 0,
                             const std::string& extra_rel = "",
                             const std::string& extra_sheet = "") {
    auto wb = load_turbo_workbook_bytes(package_of(sheet, extra_rel, extra_sheet), features, index);
    EXPECT_TRUE(wb.has_value()) << wb.error().message;
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // The check above therefore lets execution go on, and this return keeps a failed load from
    // being dereferenced.
    if (!wb) return {};
    return wb->sheets[0].layout;
}

TEST(TurboLayoutLoad, DefaultRecordsStandInForMissingMarkup) {
    // The sheetData element matters here: default records are filled in for a sheet that has cell
    // data, while one without it keeps its initial slots, as the last test shows.
    const std::string bare = "<worksheet><sheetData><row r=\"1\"/></sheetData></worksheet>";
    const SheetLayoutSlots s = load_layout(bare, kBoth);
    ASSERT_TRUE(s.sheet_properties && s.sheet_format && s.column_dimensions && s.sheet_view);
    EXPECT_FALSE(s.sheet_properties->code_name || s.sheet_properties->tab_color ||
                 s.sheet_properties->fit_to_page);
    EXPECT_EQ(s.sheet_format->base_col_width, 8u);
    EXPECT_EQ(s.sheet_format->default_row_height, 15.0);
    // Just the base column width and the row height have default values. The other fields stay
    // unset, so a reader can still tell that the sheet did not state them.
    EXPECT_FALSE(s.sheet_format->default_col_width || s.sheet_format->custom_height ||
                 s.sheet_format->zero_height || s.sheet_format->outline_level_row ||
                 s.sheet_format->outline_level_col);
    EXPECT_TRUE(s.column_dimensions->empty());
    EXPECT_EQ(s.sheet_view->workbook_view_id, 0u);
    EXPECT_FALSE(s.sheet_view->pane || s.sheet_view->zoom_scale);
    ASSERT_TRUE(s.page_setup && s.page_margins && s.print_options && s.header_footer);
    EXPECT_FALSE(s.page_setup->orientation || s.page_setup->fit_to_page);
    EXPECT_EQ(s.page_margins->left, 0.75);
    EXPECT_EQ(s.page_margins->right, 0.75);
    EXPECT_EQ(s.page_margins->top, 1.0);
    EXPECT_EQ(s.page_margins->bottom, 1.0);
    EXPECT_EQ(s.page_margins->header, 0.5);
    EXPECT_EQ(s.page_margins->footer, 0.5);
    EXPECT_FALSE(s.print_options->grid_lines || s.print_options->headings);
    EXPECT_FALSE(s.header_footer->odd_header || s.header_footer->different_first);
}

TEST(TurboLayoutLoad, EachFeatureFillsOnlyItsOwnSlots) {
    // The fit-to-page flag stands in the head and the orientation in the tail, so a complete page
    // setup has to draw on both sides of the cells.
    const std::string sheet =
        "<worksheet><sheetPr codeName=\"Code\"><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
        "<cols><col min=\"2\" max=\"2\" width=\"3\"/></cols><sheetData/>"
        "<pageSetup orientation=\"portrait\"/></worksheet>";
    // With no feature requested each slot stays empty, not even holding a default record, which
    // keeps "not asked for" apart from "asked for but absent".
    const SheetLayoutSlots none = load_layout(sheet, Features{});
    EXPECT_FALSE(none.sheet_properties || none.sheet_format || none.column_dimensions ||
                 none.sheet_view || none.page_setup || none.page_margins || none.print_options ||
                 none.header_footer);

    const SheetLayoutSlots meta = load_layout(sheet, kMeta);
    ASSERT_TRUE(meta.sheet_properties && meta.column_dimensions);
    EXPECT_EQ(meta.sheet_properties->code_name, "Code");
    EXPECT_EQ(meta.column_dimensions->size(), 1u);
    EXPECT_FALSE(meta.page_setup || meta.page_margins || meta.print_options || meta.header_footer);

    // page_setup alone still takes fit-to-page from the sheet properties.
    const SheetLayoutSlots page = load_layout(sheet, kPage);
    // The head has to be read to obtain fit-to-page, but what else it holds must not appear in
    // slots that were not requested.
    EXPECT_FALSE(page.sheet_properties || page.sheet_format || page.column_dimensions ||
                 page.sheet_view);
    ASSERT_TRUE(page.page_setup);
    EXPECT_EQ(page.page_setup->fit_to_page, true);
    EXPECT_EQ(page.page_setup->orientation, "portrait");
    EXPECT_EQ(load_layout(sheet, kBoth).page_setup->fit_to_page, true);
}

TEST(TurboLayoutLoad, EachRegionIsReadByItsOwnReaders) {
    // Markup-like text inside the cells, and layout elements on the wrong side of the cells,
    // are not the sheet's.
    const std::string sheet =
        "<worksheet><pageMargins left=\"9\"/><sheetData><row r=\"1\"><c t=\"inlineStr\"><is>"
        "<t>&lt;cols&gt;</t></is></c></row><row r=\"2\"><c t=\"inlineStr\"><is><t>"
        "<pageMargins left=\"5\"/></t></is></c></row></sheetData>"
        "<cols><col min=\"1\" width=\"9\"/></cols><sheetFormatPr baseColWidth=\"20\"/>"
        "</worksheet>";
    const SheetLayoutSlots s = load_layout(sheet, kBoth);
    // The cols element is well formed but stands after the cells, where the head reader does not
    // look. In the same way the base width stays 8 instead of 20, and the left margin is 0.75
    // instead of the 9 before the cells or the 5 inside one.
    EXPECT_TRUE(s.column_dimensions->empty());
    EXPECT_EQ(s.sheet_format->base_col_width, 8u);
    EXPECT_EQ(s.page_margins->left, 0.75);
}

TEST(TurboLayoutLoad, CustomViewsDoNotLendTheSheetTheirPrintSettings) {
    // The view sets paperSize and gridLines, which the sheet's own elements below leave out. Those
    // two fields reveal a mix of both sources, which comparing values that both sides set would
    // miss.
    const std::string views =
        "<customSheetViews><customSheetView guid=\"{A}\" scale=\"80\"><pane xSplit=\"1\" "
        "topLeftCell=\"B1\" state=\"frozen\"/><printOptions gridLines=\"1\"/><pageMargins "
        "left=\"0.1\" right=\"0.1\" top=\"0.1\" bottom=\"0.1\" header=\"0.1\" footer=\"0.1\"/>"
        "<pageSetup orientation=\"landscape\" paperSize=\"8\"/><headerFooter><oddHeader>view"
        "</oddHeader></headerFooter></customSheetView></customSheetViews>";
    const std::string with_own =
        "<worksheet><sheetData/>" + views +
        "<printOptions headings=\"1\"/><pageMargins left=\"0.4\" right=\"0.4\" top=\"0.9\" "
        "bottom=\"0.9\" header=\"0.2\" footer=\"0.2\"/><pageSetup orientation=\"portrait\"/>"
        "<headerFooter><oddHeader>own</oddHeader></headerFooter></worksheet>";
    const SheetLayoutSlots own = load_layout(with_own, kBoth);
    EXPECT_EQ(own.page_setup->orientation, "portrait");
    // The sheet's own pageSetup gives no paper size. It must stay empty instead of being completed
    // with the view's 8.
    EXPECT_FALSE(own.page_setup->paper_size);
    EXPECT_EQ(own.page_margins->left, 0.4);
    EXPECT_EQ(own.page_margins->footer, 0.2);
    EXPECT_EQ(own.print_options->headings, true);
    EXPECT_FALSE(own.print_options->grid_lines);
    EXPECT_EQ(own.header_footer->odd_header, "own");
    EXPECT_FALSE(own.sheet_view->pane);  // the view's pane is not the sheet's either

    // Without settings of its own the sheet has the defaults, not the view's.
    const SheetLayoutSlots bare =
        load_layout("<worksheet><sheetData/>" + views + "</worksheet>", kPage);
    EXPECT_FALSE(bare.page_setup->orientation || bare.page_setup->paper_size);
    EXPECT_EQ(bare.page_margins->left, 0.75);
    EXPECT_FALSE(bare.print_options->grid_lines);
    EXPECT_FALSE(bare.header_footer->odd_header);
}

TEST(TurboLayoutLoad, SheetsWithoutCellDataKeepTheirInitialSlots) {
    // The chart sheet is declared in the workbook and its relationships, but its part is not in
    // the archive. Loading index 1 must succeed all the same.
    const std::string chart_rel =
        "<Relationship Id=\"rId2\" Type=\"http://x/relationships/chartsheet\" "
        "Target=\"chartsheets/sheet1.xml\"/>";
    const std::string chart_sheet = "<sheet name=\"C\" sheetId=\"2\" r:id=\"rId2\"/>";
    // There are columns and margins here but no sheetData, so the load has no cells to divide head
    // from tail, and neither element is expected in the result.
    const std::string no_data =
        "<worksheet><cols><col min=\"1\" width=\"2\"/></cols>"
        "<pageMargins left=\"1\"/></worksheet>";
    for (std::uint64_t index : {0, 1}) {
        auto wb =
            load_turbo_workbook_bytes(package_of(no_data, chart_rel, chart_sheet), kBoth, index);
        ASSERT_TRUE(wb.has_value()) << wb.error().message;
        const TurboSheetData& s = wb->sheets[0];
        // The column and row collections start out present and empty, so callers can iterate over
        // them without first asking whether they were loaded.
        ASSERT_TRUE(s.layout.column_dimensions) << index;
        EXPECT_TRUE(s.layout.column_dimensions->empty()) << index;
        ASSERT_TRUE(s.row_dimensions) << index;
        EXPECT_TRUE(s.row_dimensions->empty()) << index;
        // Both features were requested, yet these slots get no default records. That is the
        // difference from a worksheet with an empty sheetData, and it holds for the plain sheet at
        // index 0 as well as the chart sheet at index 1.
        EXPECT_FALSE(s.layout.sheet_properties || s.layout.sheet_format || s.layout.sheet_view ||
                     s.layout.page_setup || s.layout.page_margins || s.layout.print_options ||
                     s.layout.header_footer)
            << index;
    }
}

}  // namespace
