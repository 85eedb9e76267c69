// Pivot tables: the rules on their input, and the cache, records and table parts written
// from a sheet's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "write/model/pivot_rules.hpp"
#include "write/model/workbook_spec.hpp"
#include "write/sheet/pivot_xml.hpp"

namespace belvo::write {
namespace {

// The match is on exact bytes, so the order of attributes and the spacing in the written XML are
// part of what the tests fix.
bool has(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

// Row r (1-based) holds `values` from column A; nullopt leaves a cell out.
using Cell = std::variant<std::monostate, double, std::string, cell::DateSerial>;
// A blank is skipped but still uses up its column, and a row is added even if it has no cells. For
// example {blank, 2.0} becomes a row whose one cell is in column 2.
SheetSpec sheet_of(const std::vector<std::vector<Cell>>& rows) {
    SheetSpec sheet = new_sheet_spec("Data");
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        RowSpec row;
        row.row = r + 1;
        for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
            const Cell& v = rows[r][c];
            if (std::holds_alternative<std::monostate>(v)) continue;
            SheetCell cell;
            // Rows and columns of a sheet's cells count from 1, unlike the zero-based CellCoord
            // that references parse to.
            cell.col = c + 1;
            if (const auto* d = std::get_if<double>(&v))
                cell.value = cell::Number{*d};
            else if (const auto* s = std::get_if<std::string>(&v))
                cell.value = cell::Text{*s};
            else
                cell.value = std::get<cell::DateSerial>(v);
            row.cells.push_back(std::move(cell));
        }
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

// The members are given by position, so the order here must follow that of PivotSpec. Column
// fields are left empty; tests that need them assign cols afterwards.
PivotSpec pivot(std::string range, std::vector<PivotFieldRef> rows,
                std::vector<PivotDataFieldSpec> data, std::string target = "E1") {
    return {"", std::move(range), std::move(rows), {}, std::move(data), std::move(target)};
}

struct Texts {
    std::string table, definition, records;
};
// Gives the three XML texts the tests search, which stand at places 0, 2 and 4 of the written
// parts. A change in the order of the parts has to be followed here.
Texts written(const SheetSpec& sheet, const PivotSpec& spec) {
    auto parts = write_pivot_parts(sheet, spec, 0, 0);
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void. The
    // early return below then keeps a failed result from being read.
    EXPECT_TRUE(parts.has_value());
    if (!parts) return {};
    return {parts->parts[0].data, parts->parts[2].data, parts->parts[4].data};
}

// Case, spaces and hyphens are dropped before the name is looked up, but an underscore is not, so
// "count_nums" is unknown while "count-nums" is found. Average has two further names, "avg" and
// "mean".
TEST(PivotRules, AggregationNamesIgnoreCaseSpacesAndHyphensOnly) {
    const std::pair<std::string_view, std::optional<PivotAggregation>> cases[] = {
        {"countNums", PivotAggregation::CountNums}, {"Count Nums", PivotAggregation::CountNums},
        {"count-nums", PivotAggregation::CountNums}, {"StdDevP", PivotAggregation::StdDevp},
        {"std dev", PivotAggregation::StdDev},      {"AVG", PivotAggregation::Average},
        {"mean", PivotAggregation::Average},        {"count_nums", std::nullopt},
        {"median", std::nullopt},                   {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_pivot_aggregation(text), expected) << text;
}

// The result is zero-based with the row first. Leading zeros and one plus sign before the row are
// accepted: "AA010" is row 9, column 26.
TEST(PivotRules, CellReferencesAreLettersThenAnUnsignedRowInsideTheGrid) {
    using P = CellCoord;
    EXPECT_EQ(parse_pivot_cell_ref("A1").value(), (P{0, 0}));
    EXPECT_EQ(parse_pivot_cell_ref("b3").value(), (P{2, 1}));
    EXPECT_EQ(parse_pivot_cell_ref("AA010").value(), (P{9, 26}));
    EXPECT_EQ(parse_pivot_cell_ref("A+7").value(), (P{6, 0}));
    EXPECT_EQ(parse_pivot_cell_ref("xfd1048576").value(), (P{1048575, 16383}));
    // Absolute marks and sheet names are refused here, although check_cell_input takes "$B$2".
    for (std::string_view bad : {"$A$1", "Sheet1!A1", "1A", "A", "A+", "A-1"})
        EXPECT_EQ(parse_pivot_cell_ref(bad).error().message,
                  std::string("\"") + std::string(bad) + "\" is not an A1 cell reference")
            << bad;
    // Row 0 is well formed but too low, so it gets a message of its own.
    EXPECT_EQ(parse_pivot_cell_ref("A0").error().message, "\"A0\" row must be >= 1");
    // Read with a bound, however many letters or digits: no column or row wraps around.
    for (std::string_view beyond : {"XFE1", "A1048577", "ZZZ3", "A4294967296", "ZZZZZ3",
                                    "AAAAAAAAAAAAAAAAAAAAAAAAA1", "A99999999999999999999999999"})
        EXPECT_EQ(parse_pivot_cell_ref(beyond).error().message,
                  std::string("\"") + std::string(beyond) +
                      "\" is beyond the grid's last cell XFD1048576")
            << beyond;
}

// The sheet has a header row and nothing more, which is enough for checking fields. Its headers
// cover a repeated name, a blank and two numbers.
TEST(PivotRules, ValidationNamesTheFirstFault) {
    const SheetSpec sheet = sheet_of({{"Region", "Region", std::monostate{}, 2024.0, 2.5}});
    const PivotDataFieldSpec sales{PivotFieldName{"Sales"}};
    // Field names are matched with case, so "region" does not find "Region". Indices are
    // zero-based, so 3 is the first one outside a source of three columns. Messages about fields
    // and targets begin with the role at fault, which tells apart the same mistake made in
    // different places.
    const std::pair<PivotSpec, std::string> cases[] = {
        {pivot("C5:A1", {}, {}), "source range C5:A1 is inverted"},
        {pivot("A1:C", {}, {}), "\"C\" is not an A1 cell reference"},
        {pivot("$A$1:$C$10", {}, {}), "\"$A$1\" is not an A1 cell reference"},
        {pivot("A1:C3", {PivotFieldName{"region"}}, {}),
         "row field: field \"region\" not found in source header"},
        {pivot("A1:C3", {PivotFieldIndex{3}}, {}),
         "row field: field index 3 out of range (source has 3 columns)"},
        {pivot("A1:C3", {}, {sales}), "data field: field \"Sales\" not found in source header"},
        {pivot("A1:C3", {}, {}, "A0"), "target_cell: \"A0\" row must be >= 1"},
        {pivot("A1:ZZZZZ3", {}, {}),
         "source_range \"A1:ZZZZZ3\": \"ZZZZZ3\" is beyond the grid's last cell XFD1048576"},
        {pivot("A1:B1048577", {}, {}),
         "source_range \"A1:B1048577\": \"B1048577\" is beyond the grid's last cell "
         "XFD1048576"},
        {pivot("A1:C3", {}, {}, "XFE1"),
         "target_cell: \"XFE1\" is beyond the grid's last cell XFD1048576"},
    };
    for (const auto& [spec, message] : cases)
        EXPECT_EQ(validate_pivot_spec(spec, sheet).error().message, message) << spec.source_range;
    PivotSpec cols = pivot("A1:E3", {}, {});
    // A blank header is addressed by its one-based position, Column3, and a number by its shortest
    // text: 2024.0 is "2024" with no decimals.
    cols.cols = {PivotFieldName{"Column3"}, PivotFieldName{"2024"}, PivotFieldName{"2.5"}};
    EXPECT_TRUE(validate_pivot_spec(cols, sheet).has_value());
    // A single cell without a colon is a valid range of one row and one column.
    EXPECT_TRUE(validate_pivot_spec(pivot("A1", {}, {}), sheet).has_value());
}

TEST(PivotRules, TheTableMustEndInsideTheGrid) {
    // Two distinct regions: a header row, two item rows and the grand total.
    const SheetSpec sheet =
        sheet_of({{"Region", "Sales"}, {"E", 1.0}, {"W", 2.0}, {"E", 3.0}, {"W", 4.0}});
    // One label column and one data column make the table two wide, and four rows tall with its
    // header, two items and total.
    auto at = [](std::string target) {
        return pivot("A1:B5", {PivotFieldIndex{0}}, {{PivotFieldIndex{1}}}, std::move(target));
    };
    // Four records would need five rows; counted, the two items need four.
    EXPECT_TRUE(validate_pivot_spec(at("A1048573"), sheet).has_value());
    // From XFC the two columns end exactly on XFD, the last one.
    EXPECT_TRUE(validate_pivot_spec(at("XFC1"), sheet).has_value());
    // Each target is one row or one column past the last that fits. 1048574 + 3 gives row 1048577,
    // and starting at XFD puts the second column in XFE. The message names that end cell.
    const std::pair<std::string, std::string> refused[] = {
        {"A1048574", "B1048577"},
        {"XFD1", "XFE4"},
    };
    for (const auto& [target, end] : refused) {
        EXPECT_EQ(validate_pivot_spec(at(target), sheet).error().message,
                  "target_cell: the pivot table at \"" + target + "\" would end at " + end +
                      ", beyond the grid's last cell XFD1048576");
        // A model that skipped the rules still gets no table past the grid.
        EXPECT_FALSE(write_pivot_parts(sheet, at(target), 0, 0).has_value()) << target;
    }
    EXPECT_TRUE(write_pivot_parts(sheet, at("A1048573"), 0, 0).has_value());
}

// Names are settled from left to right. The blank takes its position, Column2, and the second
// Region becomes Region2. The header that was really Region2 then finds its name used and becomes
// Region22, and the last Region skips the used 2 and takes 3.
TEST(PivotRules, CacheFieldNamesAreUniqueAndNonEmpty) {
    const std::vector<std::string> headers{"Region", "", "Region", "Region2", "Region"};
    EXPECT_EQ(pivot_cache_field_names(headers),
              (std::vector<std::string>{"Region", "Column2", "Region2", "Region22", "Region3"}));
}

TEST(PivotParts, BlanksAreMissingItemsSoRecordsStayPositional) {
    const SheetSpec sheet = sheet_of(
        {{"Region", "Sales"}, {"East", 1.0}, {std::monostate{}, 2.0}, {"West", std::monostate{}}});
    // Region is on the row axis, so its values become shared items and the records hold positions
    // among them. Sales is a data field only, so its numbers are written into the records
    // directly.
    const Texts t = written(sheet, pivot("A1:B4", {PivotFieldIndex{0}}, {{PivotFieldIndex{1}}}));
    // The blank takes position 1 between East and West. Leaving it out would move West to 1 and
    // make the records point at the wrong item.
    EXPECT_TRUE(has(t.definition, "containsBlank=\"1\" containsNumber=\"0\" count=\"3\">"
                                  "<s v=\"East\"/><m/><s v=\"West\"/></sharedItems>"));
    // The blank on the axis is a reference to item 1, while the blank in the data column is a
    // plain missing value, since that field has no shared items to point at.
    EXPECT_TRUE(has(t.records, "<r><x v=\"0\"/><n v=\"1\"/></r><r><x v=\"1\"/><n v=\"2\"/></r>"
                               "<r><x v=\"2\"/><m/></r>"));
    // Every axis item refers to a shared item; none is negative.
    EXPECT_TRUE(has(t.table, "<items count=\"4\"><item x=\"0\"/><item x=\"1\"/><item x=\"2\"/>"
                             "<item t=\"default\"/></items>"));
    EXPECT_FALSE(has(t.table, "-2"));
}

TEST(PivotParts, NumericAxisFieldsCarryTheirItems) {
    const SheetSpec sheet =
        sheet_of({{"Year", "Sales"}, {2024.0, 1.5}, {2025.0, 2.0}, {2024.0, 3.0}});
    const Texts t = written(sheet, pivot("A1:B4", {PivotFieldIndex{0}}, {{PivotFieldIndex{1}}}));
    // The repeated 2024 is stored once, so the count is two for three records.
    EXPECT_TRUE(has(t.definition, "minValue=\"2024\" maxValue=\"2025\" count=\"2\">"
                                  "<n v=\"2024\"/><n v=\"2025\"/></sharedItems>"));
    // The data field is not on an axis: its numbers stay in the records.
    EXPECT_TRUE(has(t.definition, "containsInteger=\"0\" minValue=\"1.5\" maxValue=\"3\"/>"));
    // The first two records refer to 2024 and 2025 by position, and keep their sales figures
    // inline.
    EXPECT_TRUE(has(t.records, "<r><x v=\"0\"/><n v=\"1.5\"/></r><r><x v=\"1\"/><n v=\"2\"/></r>"));
    // Two items and the grand total make three. A position of 0 is written without its v
    // attribute, as in the first entry.
    EXPECT_TRUE(has(t.table, "<rowItems count=\"3\"><i><x/></i><i><x v=\"1\"/></i>"
                             "<i t=\"grand\"><x/></i></rowItems>"));
}

TEST(PivotParts, DatesAreIsoDateTimesWithTheirRange) {
    const SheetSpec sheet = sheet_of({{"Day"},
                                      {cell::DateSerial{45357.25}},
                                      {cell::DateSerial{45292.0}},
                                      {cell::DateSerial{45357.25}}});
    const Texts t = written(sheet, pivot("A1:A4", {PivotFieldIndex{0}}, {}));
    // 45292 is 2024-01-01, and 65 days later is 6 March because 2024 is a leap year; the quarter
    // day is six o'clock. Items stay in the order they first appear, so the later date comes
    // first, while minDate and maxDate are found by comparing.
    EXPECT_TRUE(has(t.definition, "containsDate=\"1\" minDate=\"2024-01-01T00:00:00\" "
                                  "maxDate=\"2024-03-06T06:00:00\" count=\"2\">"
                                  "<d v=\"2024-03-06T06:00:00\"/><d v=\"2024-01-01T00:00:00\"/>"));
    // Dates are stored as numbers in the cells, but their range must appear in the date attributes
    // and not in the numeric ones.
    EXPECT_FALSE(has(t.definition, "minValue"));
}

TEST(PivotParts, TwoDataFieldsTakeAColumnFieldOfTheirOwn) {
    const SheetSpec sheet = sheet_of({{"Region", "Sales", "Cost"}, {"East", 1.0, 2.0}});
    // Only Cost names an aggregation; Sales keeps the default, so the two differ in their function
    // as well as their column.
    const PivotSpec two =
        pivot("A1:C2", {PivotFieldIndex{0}},
              {{PivotFieldIndex{1}}, {PivotFieldIndex{2}, PivotAggregation::Max}});
    const Texts t = written(sheet, two);
    // Field -2 is the file format's marker for the data fields themselves, placed on the column
    // axis so that each gets a column. The i attribute tells which data field an entry belongs to,
    // and 0 is left out.
    EXPECT_TRUE(has(t.table,
                    "<colFields count=\"1\"><field x=\"-2\"/></colFields><colItems count=\"2\">"
                    "<i><x/></i><i i=\"1\"><x v=\"1\"/></i></colItems>"));
    EXPECT_TRUE(has(t.table, "<dataField name=\"Max of Cost\" fld=\"2\" baseField=\"0\" "
                             "baseItem=\"0\" subtotal=\"max\"/>"));
    // Three columns, E to G: one for the row labels and one for each data field.
    EXPECT_TRUE(has(t.table, "<location ref=\"E1:G4\" firstHeaderRow=\"1\" firstDataRow=\"3\""));
    // One data field needs no data entry on the column axis.
    const Texts one = written(sheet, pivot("A1:C2", {PivotFieldIndex{0}}, {{PivotFieldIndex{1}}}));
    EXPECT_FALSE(has(one.table, "colFields"));
}

TEST(PivotParts, RepeatedAndEmptyHeadersGetCacheNamesButResolveAsWritten) {
    const SheetSpec sheet = sheet_of({{"Region", "Region", ""}, {"a", "b", "c"}});
    // The name is looked up among the headers as written, where the first Region wins, so the row
    // field is 0. The renaming serves the cache alone and does not change what a name finds.
    const Texts t = written(sheet, pivot("A1:C2", {PivotFieldName{"Region"}}, {}));
    EXPECT_TRUE(has(t.definition, "<cacheField name=\"Region\" numFmtId=\"0\">"));
    EXPECT_TRUE(has(t.definition, "<cacheField name=\"Region2\" numFmtId=\"0\">"));
    EXPECT_TRUE(has(t.definition, "<cacheField name=\"Column3\" numFmtId=\"0\">"));
    EXPECT_TRUE(has(t.table, "<rowFields count=\"1\"><field x=\"0\"/></rowFields>"));
}

TEST(PivotParts, TuplesKeepFirstAppearanceOrderAndOneRowSourcesAreEmpty) {
    // The letters are out of alphabetical order on purpose: b must stay item 0 because it comes
    // first, and the repeated pair (b, x) must not add a second entry to either axis.
    const SheetSpec sheet = sheet_of({{"R", "C"}, {"b", "x"}, {"a", "y"}, {"b", "x"}});
    PivotSpec spec = pivot("A1:B4", {PivotFieldIndex{0}}, {});
    spec.cols = {PivotFieldIndex{1}};
    const Texts t = written(sheet, spec);
    EXPECT_TRUE(has(t.table, "<rowItems count=\"3\"><i><x/></i><i><x v=\"1\"/></i>"));
    // Two distinct columns and the grand total make three entries, the same as on the row axis.
    EXPECT_TRUE(has(t.table, "<colItems count=\"3\"><i><x/></i><i><x v=\"1\"/></i>"
                             "<i t=\"grand\"><x/></i></colItems>"));
    // A range of one row is all header, so there are no records and the shared items are empty
    // with each of their type flags off.
    const Texts empty = written(sheet, pivot("A1:B1", {}, {}));
    EXPECT_TRUE(has(empty.records, "count=\"0\"></pivotCacheRecords>"));
    EXPECT_TRUE(has(empty.definition, "<sharedItems containsSemiMixedTypes=\"0\" "
                                      "containsString=\"0\" containsBlank=\"0\" "
                                      "containsNumber=\"0\"></sharedItems>"));
}

TEST(PivotParts, ASourcePastItsCellsIsBuiltFromTheCells) {
    const SheetSpec sheet = sheet_of({{"Region", "Sales"}, {"E", 1.0}, {"W", 2.0}});
    // The whole grid: two fields and two records; the cache's source is the range given.
    const Texts whole =
        written(sheet, pivot("A1:XFD1048576", {PivotFieldIndex{0}}, {{PivotFieldIndex{1}}}));
    EXPECT_TRUE(has(whole.definition, "recordCount=\"2\""));
    EXPECT_TRUE(has(whole.definition, "<worksheetSource sheet=\"Data\" ref=\"A1:XFD1048576\"/>"));
    EXPECT_TRUE(has(whole.definition, "<cacheFields count=\"2\">"));
    EXPECT_TRUE(has(whole.records,
                    "count=\"2\"><r><x v=\"0\"/><n v=\"1\"/></r>"
                    "<r><x v=\"1\"/><n v=\"2\"/></r></pivotCacheRecords>"));
    // A header, two items and the total, by two columns. The size of the table follows the items
    // found and not the size of the source range.
    EXPECT_TRUE(has(whole.table, "<location ref=\"E1:F4\""));
    // A rectangle the cells fill keeps its text as given.
    EXPECT_TRUE(has(written(sheet, pivot("a1:b3", {}, {})).definition, "ref=\"a1:b3\""));
    // Columns a field names stay, past the cells too, and keep their generated names.
    PivotSpec named = pivot("A1:Z3", {PivotFieldName{"Column5"}}, {{PivotFieldIndex{3}}});
    const Texts kept = written(sheet, named);
    EXPECT_TRUE(has(kept.definition, "ref=\"A1:Z3\""));
    EXPECT_TRUE(has(kept.definition, "<cacheField name=\"Column5\" numFmtId=\"0\">"));
    EXPECT_TRUE(has(kept.table, "<rowFields count=\"1\"><field x=\"4\"/></rowFields>"));
    EXPECT_TRUE(validate_pivot_spec(named, sheet).has_value());
    // Out of range is counted against the rectangle given.
    EXPECT_EQ(validate_pivot_spec(pivot("A1:Z3", {PivotFieldIndex{26}}, {}), sheet).error().message,
              "row field: field index 26 out of range (source has 26 columns)");
    // Generated names stop at the end of the range too: Column26 would be its last.
    EXPECT_EQ(validate_pivot_spec(pivot("A1:Z3", {PivotFieldName{"Column27"}}, {}), sheet)
                  .error()
                  .message,
              "row field: field \"Column27\" not found in source header");
}

// The writer does not rely on validation having run: it makes its own check of the range and the
// fields and returns an error, with no parts. pivot_is_writable must agree with it, both on what
// is skipped and on what is kept.
TEST(PivotParts, APivotThatNoLongerFitsItsSheetIsSkipped) {
    const SheetSpec sheet = sheet_of({{"Region", "Sales"}, {"East", 1.0}});
    EXPECT_FALSE(write_pivot_parts(sheet, pivot("B2:A1", {}, {}), 0, 0).has_value());
    EXPECT_FALSE(
        write_pivot_parts(sheet, pivot("A1:B2", {PivotFieldName{"Gone"}}, {}), 0, 0).has_value());
    EXPECT_FALSE(pivot_is_writable(sheet, pivot("A1:B2", {PivotFieldName{"Gone"}}, {})));
    // A target that does not read places the table at A1.
    const auto placed = write_pivot_parts(sheet, pivot("A1:B2", {}, {}, "$Z$9"), 4, 6);
    ASSERT_TRUE(placed.has_value());
    EXPECT_TRUE(has(placed->parts[0].data, "<location ref=\"A1:A3\""));
    // The two last arguments are used differently: 4 is the cache id as given, while 6 is a
    // zero-based index that becomes 7 in the table's name and in the part names.
    EXPECT_TRUE(has(placed->parts[0].data, "name=\"PivotTable7\" cacheId=\"4\""));
    EXPECT_EQ(placed->parts[4].name, "xl/pivotCache/pivotCacheRecords7.xml");
    EXPECT_TRUE(pivot_is_writable(sheet, pivot("A1:B2", {}, {}, "$Z$9")));
}

}  // namespace
}  // namespace belvo::write
