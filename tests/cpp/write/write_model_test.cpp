// The writer's model: date serials around the 1900 system's invented leap day, the default
// workbook, and which feature bits content needs (bits only ever added).
#include <gtest/gtest.h>

#include "write/model/dates.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::write {
namespace {

// The 1900 system counts a 29 February 1900 that never was, as serial 60. Real dates therefore
// jump from 59 on 28 February to 61 on 1 March, and dates before the gap sit one lower than a
// plain count of days from 1899-12-30. The count runs on below zero for earlier years without a
// break at 1900-01-01.
TEST(WriteModelDates, SerialsOfThe1900System) {
    const struct {
        int year;
        unsigned month, day;
        double serial;
    } cases[] = {
        {1900, 1, 1, 1.0},    {1900, 2, 28, 59.0},    {1900, 3, 1, 61.0},
        {1899, 12, 31, 0.0},  {1899, 12, 30, -1.0},   {1899, 12, 29, -2.0},
        {1904, 1, 1, 1462.0}, {2024, 2, 29, 45351.0}, {1600, 3, 1, -109512.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_to_serial(c.year, c.month, c.day), c.serial)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // The time is added as a fraction of the day: noon is 0.5 and six o'clock 0.25. Both are exact
    // in binary, so plain equality is enough.
    EXPECT_EQ(datetime_to_serial(1900, 1, 1, 12, 0, 0, 0), 1.5);
    EXPECT_EQ(datetime_to_serial(1900, 3, 1, 6, 0, 0, 0), 61.25);
    // The last argument is in microseconds, so 1 second and 500000 make 1.5 seconds. That fraction
    // of a day has no exact binary form, hence the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(datetime_to_serial(2000, 1, 1, 0, 0, 1, 500000), 36526.0 + 1.5 / 86400.0);
}

TEST(WriteModelDates, DayCountsAndThe1904Refusal) {
    // Day counts from 1970-01-01 land on the same serials as calendar dates.
    EXPECT_EQ(serial_of_days(0), date_to_serial(1970, 1, 1));
    // 1970-01-01 is serial 25569, so day -25509 gives 60; being before the invented leap day it
    // loses one and becomes 59, and the half day is added after that. The next day, -25508, gives
    // 61 with nothing taken off.
    EXPECT_EQ(serial_of_days(-25509, 0.5), 59.5);  // 1900-02-28 noon
    EXPECT_EQ(serial_of_days(-25508), 61.0);       // 1900-03-01
    EXPECT_EQ(serial_of_days(-25569), -1.0);       // 1899-12-30

    // 1462 is 1904-01-01, the first date the 1904 system can hold. The serial comes back unchanged
    // in the 1900 count; this call checks the limit and does not shift the value.
    EXPECT_EQ(date_cell_serial(1462.0, true), 1462.0);
    // Without the 1904 flag there is no lower limit at 1462.
    EXPECT_EQ(date_cell_serial(0.5, false), 0.5);
    // A quarter of a day before the limit is still 1903-12-31. The message gives the date alone,
    // without the time.
    const auto refused = date_cell_serial(1461.75, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the date 1903-12-31 is before 1904-01-01 and cannot be written in a workbook "
              "with the 1904 date system");
    EXPECT_FALSE(date_cell_serial(-5.0, true));
}

// These defaults are what a workbook has before its content is filled in; the tests below start
// from the same call.
TEST(WriteModel, DefaultWorkbook) {
    const WorkbookSpec spec = default_workbook_spec();
    ASSERT_EQ(spec.sheets.size(), 1u);
    EXPECT_EQ(spec.sheets[0].name, "Sheet");
    EXPECT_EQ(spec.sheets[0].sheet_format.default_row_height, 15.0);
    EXPECT_EQ(spec.sheets[0].sheet_format.base_col_width, 8u);
    EXPECT_EQ(spec.creator, "belvo");
    // Written as a number, so a change to the values of the feature constants can show here.
    EXPECT_EQ(spec.features, 0x7u);
    EXPECT_EQ(spec.string_mode, StringMode::Inline);
    EXPECT_TRUE(spec.emit_cached_values);
    EXPECT_EQ(spec.auto_sst_ratio, 0.5);
    EXPECT_FALSE(has_optional_content(spec));
}

// Two separate answers are checked for the same content: whether it counts as optional, and which
// feature bits it needs. They do not follow each other: print titles, a header or footer and row
// breaks add a bit without being optional content.
TEST(WriteModel, FeatureBitsFollowContent) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*fill)(WorkbookSpec&);
        bool optional_content;
        WriteFeatures added;
    };
    const Case cases[] = {
        {"print titles only", [](WorkbookSpec& s) { s.sheets[0].print_titles = "$1:$1"; }, false,
         feature::kDefinedNames},
        {"header/footer only",
         [](WorkbookSpec& s) { s.sheets[0].header_footer = package::HeaderFooter{}; }, false,
         feature::kMerges},
        {"lock structure", [](WorkbookSpec& s) { s.lock_structure = true; }, true, feature::kProps},
        {"creator property", [](WorkbookSpec& s) { s.props.core.creator = "me"; }, true,
         feature::kProps},
        // Each core property is written on its own.
        {"description property", [](WorkbookSpec& s) { s.props.core.description = "d"; }, true,
         feature::kProps},
        {"subject property", [](WorkbookSpec& s) { s.props.core.subject = "s"; }, true,
         feature::kProps},
        {"last modified by", [](WorkbookSpec& s) { s.props.core.last_modified_by = "l"; }, true,
         feature::kProps},
        {"pivot", [](WorkbookSpec& s) { s.sheets[0].pivots.push_back({}); }, true,
         feature::kPivots},
        {"print area", [](WorkbookSpec& s) { s.sheets[0].print_area = "A1:B2"; }, true,
         feature::kDefinedNames},
        {"auto filter", [](WorkbookSpec& s) { s.sheets[0].auto_filter = package::AutoFilter{}; },
         true, feature::kDefinedNames | feature::kMerges},
        {"chartsheet", [](WorkbookSpec& s) { s.chartsheets.push_back({"Chart1"}); }, true,
         feature::kCharts},
        {"external link", [](WorkbookSpec& s) { s.external_links.push_back("x.xlsx"); }, true,
         feature::kProps},
        {"hyperlink on a later sheet",
         [](WorkbookSpec& s) {
             // The first sheet is left plain, so the bit is found only if the sheets after it are
             // looked at too.
             s.sheets.push_back(new_sheet_spec("Two"));
             s.sheets[1].hyperlinks.targets.push_back("https://x");
             // Target 0 is the position of the one entry pushed into targets just before.
             s.sheets[1].hyperlinks.links.push_back({.ref = {0, 0, 0, 0}, .target = 0});
         },
         true, feature::kHyperlinks},
        {"row breaks", [](WorkbookSpec& s) { s.sheets[0].row_breaks.push_back(3); }, false,
         feature::kMerges},
        {"comment and table",
         [](WorkbookSpec& s) {
             s.sheets[0].comments.authors.push_back("me");
             s.sheets[0].comments.comments.push_back({.text = "hi"});
             // The reference spans two rows and two columns, zero-based, which agrees with the two
             // columns named.
             s.sheets[0].tables.push_back(
                 {.name = "T", .ref = {0, 0, 1, 1}, .columns = {{.name = "a"}, {.name = "b"}}});
         },
         true, feature::kComments | feature::kTables},
    };
    for (const Case& c : cases) {
        // A fresh workbook for each case, because derived bits are never cleared and would carry
        // over into the next one.
        WorkbookSpec spec = default_workbook_spec();
        c.fill(spec);
        // Asked before the bits are derived, so the answer rests on the content and not on what
        // derive_write_features adds.
        EXPECT_EQ(has_optional_content(spec), c.optional_content) << c.what;
        derive_write_features(spec);
        EXPECT_EQ(spec.features, feature::kCore | c.added) << c.what;
    }
}

// The workbook has no content that needs the extra bits, so an implementation that recomputed the
// set from nothing would lose them and fail here. A caller may set bits ahead and rely on their
// staying.
TEST(WriteModel, DerivingNeverClearsABit) {
    WorkbookSpec spec = default_workbook_spec();
    spec.features = feature::kAll;
    derive_write_features(spec);
    EXPECT_EQ(spec.features, feature::kAll);
}

TEST(WriteModel, SheetConstructors) {
    std::string name = "Moved";
    EXPECT_EQ(new_sheet_spec_moved(std::move(name)).name, "Moved");
    // The constructor takes an empty name without complaint; it is SheetNames that refuses one.
    // The other defaults are filled in all the same.
    const SheetSpec empty = new_sheet_spec_from_str("");
    EXPECT_TRUE(empty.name.empty());
    EXPECT_EQ(empty.sheet_format.default_row_height, 15.0);
    EXPECT_EQ(empty.visibility, package::SheetState::Visible);
}

// The formula record is held behind a pointer; copies must still be whole values, as the
// scanner copies a master formula and rewrites the copy.
TEST(WriteModel, FormulaCellsCopyAsValues) {
    const CellInput master = cell::Formula{"=A1", ArrayFormula{"A1:B2"}, {}};
    CellInput copy = master;
    // Changes both the text and the reference nested inside kind, so a copy that shared either
    // with the master would show in the two checks that follow.
    formula_if(&copy)->text = "=B1";
    std::get<ArrayFormula>(formula_if(&copy)->kind).ref = "C1";
    EXPECT_EQ(formula_if(&master)->text, "=A1");
    EXPECT_EQ(std::get<ArrayFormula>(formula_if(&master)->kind).ref, "A1:B2");
    // Assignment onto a cell that already holds a formula must replace its contents and still keep
    // a record of its own, hence the comparison of pointers after the comparison of texts.
    copy = master;
    EXPECT_EQ(formula_if(&copy)->text, "=A1");
    EXPECT_NE(formula_if(&copy), formula_if(&master));
    // A cell of another kind yields a null pointer, so callers must test the result before using
    // it.
    const CellInput number = cell::Number{1};
    EXPECT_EQ(formula_if(&number), nullptr);
}

// Texts are held in place up to 15 bytes and on the heap beyond, with the length spread over
// seven bytes: the edges of both forms and lengths past one and two bytes must read back,
// and copies and moves must own their bytes.
TEST(WriteModel, CellStringsKeepEveryLength) {
    // 15 and 16 lie on either side of the switch to the heap, 255 and 256 on either side of a
    // one-byte length, and 70000 is above 65535 and so needs a third length byte.
    for (const std::size_t n : {0, 1, 14, 15, 16, 255, 256, 70000}) {
        SCOPED_TRACE(n);
        std::string text(n, 'x');
        // Varied letters, since a text of equal characters would hide bytes read from the wrong
        // place.
        for (std::size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        const CellString s(text);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.view(), text);
        CellString copy = s;
        EXPECT_EQ(copy, text);
        // A heap text that was copied by pointer alone would be freed twice, so past 15 bytes the
        // two addresses must differ.
        EXPECT_TRUE(n <= 15 || copy.data() != s.data());
        CellString moved = std::move(copy);
        EXPECT_EQ(moved, text);
        // The source of a move is read on purpose: CellString promises that it is left empty,
        // where std::string promises only a valid value.
        EXPECT_TRUE(copy.empty());
        moved = moved;  // self-assignment keeps the text
        EXPECT_EQ(moved, text);
        // Goes from a text of any tested length to a short one and back, so assignment crosses
        // between the two forms in both directions, up to 70000 bytes.
        moved = CellString("short");
        EXPECT_EQ(moved, "short");
        moved = s;
        EXPECT_EQ(moved.view(), s.view());
    }
    // Forty characters are past the in-place limit, so this repeats the ownership check for a heap
    // text held inside a cell's variant.
    const CellInput a = cell::Text{std::string(40, 'q')};
    CellInput b = a;
    std::get<cell::Text>(b).text = "other";
    EXPECT_EQ(std::get<cell::Text>(a).text, std::string(40, 'q'));
}

TEST(WriteModel, RichRunsAndPendingStylesCopyDeep) {
    const cell::RichText rich{{{"a", std::nullopt}, {"b", RunFont{.b = true}}}};
    cell::RichText copy = rich;
    ASSERT_EQ(copy.runs.size(), 2u);
    EXPECT_EQ(copy.runs[1].text, "b");
    // Different addresses show that the copy has its own runs and not a view of the first one's.
    EXPECT_NE(&copy.runs[0], &rich.runs[0]);
    EXPECT_TRUE(cell::RichText{}.runs.empty());

    SheetCell cell;
    EXPECT_FALSE(cell.pending_style);
    cell.pending_style = std::make_shared<const StyleSpec>();
    const SheetCell other = cell;
    ASSERT_TRUE(other.pending_style);
    // Compares the addresses of the styles, not their contents. Sharing does no harm because the
    // style is const: neither cell can alter it through its pointer.
    EXPECT_EQ(&*other.pending_style, &*cell.pending_style);  // one style, shared
    // Clearing one cell's style drops only its own hold, and the other cell keeps the style alive.
    cell.pending_style.reset();
    EXPECT_FALSE(cell.pending_style);
    EXPECT_TRUE(other.pending_style);
}

}  // namespace
}  // namespace belvo::write
