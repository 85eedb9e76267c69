// The format's enumerations are spelled once, and what one road writes the other reads back
// as the same value: the writer's output goes through the package and turbo readers.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "package/structural/workbook.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/defined_name.hpp"
#include "package/vocab/sheet_state.hpp"
#include "package/vocab/sheet_view.hpp"
#include "turbo/meta/layout.hpp"
#include "write/sheet/worksheet.hpp"
#include "write/structural/workbook_part.hpp"

using namespace belvo;
using package::PaneName;
using package::PaneState;
using package::SheetState;

namespace {

template <class E, class ToText, class FromText>
void expect_spelled(std::initializer_list<std::pair<E, std::string_view>> table, ToText to_text,
                    FromText from_text) {
    for (const auto& [value, text] : table) {
        EXPECT_EQ(to_text(value), text);
        EXPECT_EQ(from_text(text), value) << text;
    }
}

TEST(Vocab, SpellingsBothWays) {
    expect_spelled<SheetState>({{SheetState::Visible, "visible"},
                                {SheetState::Hidden, "hidden"},
                                {SheetState::VeryHidden, "veryHidden"}},
                               package::sheet_state_text, package::sheet_state_from_text);
    expect_spelled<PaneName>({{PaneName::BottomRight, "bottomRight"},
                              {PaneName::TopRight, "topRight"},
                              {PaneName::BottomLeft, "bottomLeft"},
                              {PaneName::TopLeft, "topLeft"}},
                             package::pane_name_text, package::pane_name_from_text);
    expect_spelled<PaneState>({{PaneState::Split, "split"},
                               {PaneState::Frozen, "frozen"},
                               {PaneState::FrozenSplit, "frozenSplit"}},
                              package::pane_state_text, package::pane_state_from_text);
    // The format's enumerations are case-sensitive.
    EXPECT_FALSE(package::sheet_state_from_text("veryhidden"));
    EXPECT_FALSE(package::sheet_state_from_text(""));
    EXPECT_FALSE(package::pane_name_from_text("BottomLeft"));
    EXPECT_FALSE(package::pane_state_from_text("Frozen"));
}

// A content type is recognised by its last segments; one with fewer segments than asked for
// is taken whole.
TEST(Vocab, ContentTypeEndings) {
    namespace ct = package::content_type;
    const std::tuple<std::string_view, int, std::string_view> cases[] = {
        {ct::kWorksheet, 1, "worksheet+xml"},
        {ct::kWorkbook, 2, "sheet.main+xml"},
        {"a.b.c", 3, "a.b.c"},
        {"a.b", 3, "a.b"},
        {"plain", 2, "plain"},
        {".x", 2, ".x"},
        {"", 1, ""},
    };
    for (const auto& [type, segments, ending] : cases)
        EXPECT_EQ(ct::ending(type, segments), ending) << type << " " << segments;
}

TEST(Vocab, BinaryStateCodesAndReservedNames) {
    EXPECT_EQ(package::sheet_state_from_code(0), SheetState::Visible);
    EXPECT_EQ(package::sheet_state_from_code(1), SheetState::Hidden);
    EXPECT_EQ(package::sheet_state_from_code(2), SheetState::VeryHidden);
    EXPECT_FALSE(package::sheet_state_from_code(3));

    EXPECT_EQ(package::reserved_name_of("_xlnm.Print_Titles"), "Print_Titles");
    EXPECT_FALSE(package::reserved_name_of("_xlnm.print_titles"));
    EXPECT_FALSE(package::reserved_name_of("Print_Titles"));
    EXPECT_FALSE(package::reserved_name_of("_xlnm.Mine"));
    EXPECT_TRUE(package::is_reserved_name("_FilterDatabase"));
    // A binary NAME record stores a built-in name as one code byte.
    EXPECT_EQ(package::builtin_name_from_code(0), "Consolidate_Area");
    EXPECT_EQ(package::builtin_name_from_code(6), "Print_Area");
    EXPECT_EQ(package::builtin_name_from_code(13), "_FilterDatabase");
    EXPECT_FALSE(package::builtin_name_from_code(14));
}

TEST(Vocab, WrittenSheetStatesReadBack) {
    write::WorkbookSpec spec = write::default_workbook_spec();
    spec.sheets[0].name = "A";
    for (const char* name : {"B", "C"}) spec.sheets.push_back(write::new_sheet_spec(name));
    spec.sheets[1].visibility = SheetState::Hidden;
    spec.sheets[2].visibility = SheetState::VeryHidden;
    std::vector<write::WorksheetEntry> entries;
    for (const write::SheetSpec& s : spec.sheets) entries.push_back({s.name, s.visibility});
    const auto info =
        package::read_workbook_sheets(write::write_workbook_xml(spec, entries, {}, {}, {}));
    ASSERT_EQ(info.sheets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(info.sheets[i].state, spec.sheets[i].visibility) << i;
}

TEST(Vocab, WrittenFrozenPanesReadBack) {
    const struct {
        const char* freeze;
        PaneName active;
        CellCoord top_left;  // 0-based
    } cases[] = {
        {"B1", PaneName::TopRight, {0, 1}},
        {"A3", PaneName::BottomLeft, {2, 0}},
        {"C2", PaneName::BottomRight, {1, 2}},
    };
    for (const auto& c : cases) {
        write::SheetSpec sheet = write::new_sheet_spec("S");
        sheet.freeze_panes = c.freeze;
        write::SheetRenderOutput output;
        write::SharedStringTable strings;
        write::SheetPartCounters counters;
        std::string xml;
        write::render_worksheet(output, sheet, {}, strings, counters, write::feature::kCore, xml);
        // The worksheet's children before its cells, as the fast path hands them to the readers.
        const std::size_t content = xml.find('>', xml.find("<worksheet")) + 1;
        const std::string_view head =
            std::string_view(xml).substr(content, xml.find("<sheetData") - content);
        const turbo::SheetLayout layout = turbo::parse_sheet_layout(head);
        ASSERT_TRUE(layout.sheet_view && layout.sheet_view->pane) << c.freeze;
        const package::Pane& pane = *layout.sheet_view->pane;
        EXPECT_EQ(pane.state, PaneState::Frozen) << c.freeze;
        EXPECT_EQ(pane.active_pane, c.active) << c.freeze;
        EXPECT_EQ(turbo::frozen_top_left(*layout.sheet_view), c.top_left) << c.freeze;
    }
}

}  // namespace
