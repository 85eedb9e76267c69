// The fields of a pivot cache under a column edit inside its source: the cache definition's
// fields and groups, a pivot table's field indices (pivot, row, column, page and data fields,
// filters, the pivot areas of formats) and the records follow the columns.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit/fixup/pivot_fields.hpp"
#include "support/axis_edits.hpp"

namespace belvo::edit {
namespace {

using test::delete_cols;
using test::insert_cols;

using Landed = std::vector<std::optional<std::uint32_t>>;

std::string field(std::string_view name, std::string_view attrs = "",
                  std::string_view inner = "<sharedItems/>") {
    return "<cacheField name=\"" + std::string(name) + "\" numFmtId=\"0\"" + std::string(attrs) +
           ">" + std::string(inner) + "</cacheField>";
}

std::string cache(const std::vector<std::string>& fields, std::string_view more = "") {
    std::string out =
        "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\"><worksheetSource "
        "ref=\"B1:D9\" sheet=\"Data\"/></cacheSource><cacheFields count=\"" +
        std::to_string(fields.size()) + "\">";
    for (const std::string& f : fields)
        out += f;
    return out + "</cacheFields>" + std::string(more) + "</pivotCacheDefinition>";
}

const std::string kNew =
    "numFmtId=\"0\"><sharedItems containsString=\"0\" containsBlank=\"1\"/></cacheField>";

std::optional<std::string> no_header(std::uint32_t) {
    return std::nullopt;
}

// The source B1:D9 (Region, Item, Sales) and a group of Item.
TEST(PivotCacheFields, FollowTheColumnsOfTheSource) {
    const std::string group =
        field("Item2", " databaseField=\"0\"", "<fieldGroup base=\"1\"><rangePr/></fieldGroup>");
    const std::string before = cache({field("Region", "", "<sharedItems/><fieldGroup par=\"3\"/>"),
                                      field("Item"), field("Sales"), group});
    struct Case {
        const char* name;
        AxisEdit edit;
        std::string want;
        Landed fields;
        std::vector<std::uint32_t> added;
        Landed columns;
    };
    const std::vector<Case> cases{
        {"one inserted",
         insert_cols(3),
         cache({field("Region", "", "<sharedItems/><fieldGroup par=\"4\"/>"),
                "<cacheField name=\"Column2\" " + kNew, field("Item"), field("Sales"),
                field("Item2", " databaseField=\"0\"",
                      "<fieldGroup base=\"2\"><rangePr/></fieldGroup>")}),
         {0, 2, 3, 4},
         {1},
         {0, 2, 3}},
        {"two inserted",
         insert_cols(4, 2),
         cache({field("Region", "", "<sharedItems/><fieldGroup par=\"5\"/>"), field("Item"),
                "<cacheField name=\"Column3\" " + kNew, "<cacheField name=\"Column4\" " + kNew,
                field("Sales"), group}),
         {0, 1, 4, 5},
         {2, 3},
         {0, 1, 4}},
        // The group goes with the field it groups, and leaves Region without a parent.
        {"its grouped field deleted",
         delete_cols(3),
         cache({field("Region", "", "<sharedItems/><fieldGroup/>"), field("Sales")}),
         {0, std::nullopt, 1, std::nullopt},
         {},
         {0, std::nullopt, 1}},
        {"two deleted",
         delete_cols(1, 2),
         cache({field("Item"), field("Sales"),
                field("Item2", " databaseField=\"0\"",
                      "<fieldGroup base=\"0\"><rangePr/>"
                      "</fieldGroup>")}),
         {std::nullopt, 0, 1, 2},
         {},
         {std::nullopt, 0, 1}},
    };
    for (const Case& c : cases) {
        const auto out = fix_up_cache_fields(before, 1, 3, c.edit, no_header);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->part, c.want) << c.name;
        EXPECT_EQ(out->fields.landed, c.fields) << c.name;
        EXPECT_EQ(out->fields.added, c.added) << c.name;
        EXPECT_EQ(out->columns.landed, c.columns) << c.name;
        EXPECT_EQ(out->columns.added, c.added) << c.name;
    }
    // Nothing inserted or deleted inside the source's columns moves a field.
    for (const AxisEdit& edit : {insert_cols(2), insert_cols(5), insert_cols(1, 3), delete_cols(1),
                                 delete_cols(5, 2), delete_cols(2, 3)})
        EXPECT_FALSE(fix_up_cache_fields(before, 1, 3, edit, no_header));
    // A cache whose fields do not match its source's columns is left alone.
    EXPECT_FALSE(fix_up_cache_fields(before, 1, 4, insert_cols(3), no_header));
}

TEST(PivotCacheFields, NameANewFieldByItsHeaderUniquely) {
    const std::string before = cache({field("Region"), field("Item"), field("Column2")});
    const auto header = [](std::uint32_t col) -> std::optional<std::string> {
        if (col == 2) return "item";
        if (col == 3) return "A&B";
        return std::nullopt;
    };
    const auto out = fix_up_cache_fields(before, 1, 3, insert_cols(3, 3), header);
    ASSERT_TRUE(out);
    // Names are told apart without regard to case; a blank header is named by its position.
    EXPECT_NE(out->part.find("<cacheField name=\"item2\" "), std::string::npos) << out->part;
    EXPECT_NE(out->part.find("<cacheField name=\"A&amp;B\" "), std::string::npos) << out->part;
    EXPECT_NE(out->part.find("<cacheField name=\"Column4\" "), std::string::npos) << out->part;
}

// Region, Item, Qty, Sales: rows by Region, columns by Item and the values, Qty and Sales
// summed, a page field, a filter and a format naming Item.
std::string table(std::string_view attrs = "") {
    return "<x:pivotTableDefinition name=\"P\" dataPosition=\"1\"" + std::string(attrs) +
           "><x:location ref=\"A5:F9\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\" "
           "rowPageCount=\"1\" colPageCount=\"1\"/><x:pivotFields count=\"4\">"
           "<x:pivotField axis=\"axisRow\" showAll=\"0\"><x:items count=\"1\"><x:item "
           "t=\"default\"/></x:items></x:pivotField><x:pivotField axis=\"axisCol\" "
           "showAll=\"0\"/><x:pivotField axis=\"axisPage\" dataField=\"1\" showAll=\"0\"/>"
           "<x:pivotField dataField=\"1\" showAll=\"0\"/></x:pivotFields>"
           "<x:rowFields count=\"1\"><x:field x=\"0\"/></x:rowFields><x:rowItems count=\"1\">"
           "<x:i/></x:rowItems><x:colFields count=\"2\"><x:field x=\"1\"/><x:field x=\"-2\"/>"
           "</x:colFields><x:colItems count=\"1\"><x:i/></x:colItems><x:pageFields count=\"1\">"
           "<x:pageField fld=\"2\" hier=\"-1\"/></x:pageFields><x:dataFields count=\"2\">"
           "<x:dataField name=\"Sum of Qty\" fld=\"2\" baseField=\"1\" baseItem=\"0\"/>"
           "<x:dataField name=\"Sum of Sales\" fld=\"3\" baseField=\"0\" baseItem=\"0\"/>"
           "</x:dataFields><x:formats count=\"1\"><x:format dxfId=\"0\"><x:pivotArea "
           "type=\"data\"><x:references count=\"2\"><x:reference field=\"4294967294\"><x:x "
           "v=\"1\"/></x:reference><x:reference field=\"1\"><x:x v=\"0\"/></x:reference>"
           "</x:references></x:pivotArea></x:format></x:formats><x:filters count=\"1\">"
           "<x:filter fld=\"1\" type=\"count\" iMeasureFld=\"1\"><x:autoFilter ref=\"A1\">"
           "<x:filterColumn colId=\"0\"><x:filters><x:filter val=\"1\"/></x:filters>"
           "</x:filterColumn></x:autoFilter></x:filter></x:filters></x:pivotTableDefinition>";
}

FieldMap map(Landed landed, std::vector<std::uint32_t> added, std::uint32_t size) {
    return FieldMap{std::move(landed), std::move(added), size};
}

constexpr std::string_view kTablePart = "xl/pivotTables/pivotTable1.xml";

// The table with its fields moved as `fields` says, under a column edit of sheet Data; a
// refusal fails the test.
std::optional<std::string> fixed(std::string_view table, const FieldMap& fields) {
    auto out = fix_up_pivot_table_fields(table, kTablePart, fields, delete_cols(2), "Data");
    EXPECT_TRUE(out) << out.error().message;
    return out ? std::move(*out) : std::nullopt;
}

TEST(PivotTableFields, FollowTheCacheFields) {
    // A field inserted before Qty: a pivot field laid out as the table lays out new ones,
    // every index past it one more.
    const auto inserted = fixed(table(), map({0, 1, 3, 4}, {2}, 5));
    ASSERT_TRUE(inserted);
    const std::string& in = *inserted;
    EXPECT_NE(in.find("showAll=\"0\"/><x:pivotField outline=\"0\" showAll=\"0\"/><x:pivotField "
                      "axis=\"axisPage\""),
              std::string::npos)
        << in;
    EXPECT_NE(in.find("<x:pivotFields count=\"5\">"), std::string::npos);
    EXPECT_NE(in.find("<x:pageField fld=\"3\" "), std::string::npos);
    EXPECT_NE(in.find("fld=\"3\" baseField=\"1\""), std::string::npos);
    EXPECT_NE(in.find("fld=\"4\" baseField=\"0\""), std::string::npos);
    // Row, column and filter fields before it, the values and the data field numbers keep.
    EXPECT_NE(in.find("<x:field x=\"1\"/><x:field x=\"-2\"/>"), std::string::npos);
    EXPECT_NE(in.find("<x:filter fld=\"1\" type=\"count\" iMeasureFld=\"1\">"), std::string::npos);
    EXPECT_NE(in.find("field=\"4294967294\"><x:x v=\"1\"/>"), std::string::npos);
    // A table laying out new fields compact-less and in outline says so.
    const auto outlined =
        fixed(table(" compact=\"false\" outline=\"1\""), map({0, 1, 3, 4}, {2}, 5));
    ASSERT_TRUE(outlined);
    EXPECT_NE(outlined->find("<x:pivotField compact=\"0\" showAll=\"0\"/>"), std::string::npos);

    // Qty deleted: its page field, its data field and with it the values among the column
    // fields go; the laid-out columns go (a refresh lays them out again), the report's body
    // starts where its page fields did, the filter counts data fields anew.
    const auto qty_gone = fixed(table(), map({0, 1, std::nullopt, 2}, {}, 3));
    ASSERT_TRUE(qty_gone);
    EXPECT_EQ(*qty_gone,
              "<x:pivotTableDefinition name=\"P\"><x:location ref=\"A3:F9\" firstHeaderRow=\"3\" "
              "firstDataRow=\"4\" firstDataCol=\"1\"/><x:pivotFields count=\"3\"><x:pivotField "
              "axis=\"axisRow\" showAll=\"0\"><x:items count=\"1\"><x:item t=\"default\"/>"
              "</x:items></x:pivotField><x:pivotField axis=\"axisCol\" showAll=\"0\"/>"
              "<x:pivotField dataField=\"1\" showAll=\"0\"/></x:pivotFields><x:rowFields "
              "count=\"1\"><x:field x=\"0\"/></x:rowFields><x:rowItems count=\"1\"><x:i/>"
              "</x:rowItems><x:colFields count=\"1\"><x:field x=\"1\"/></x:colFields>"
              "<x:dataFields count=\"1\"><x:dataField name=\"Sum of Sales\" fld=\"2\" "
              "baseField=\"0\" baseItem=\"0\"/></x:dataFields><x:formats count=\"1\"><x:format "
              "dxfId=\"0\"><x:pivotArea type=\"data\"><x:references count=\"2\"><x:reference "
              "field=\"4294967294\"><x:x v=\"0\"/></x:reference><x:reference field=\"1\"><x:x "
              "v=\"0\"/></x:reference></x:references></x:pivotArea></x:format></x:formats>"
              "<x:filters count=\"1\"><x:filter fld=\"1\" type=\"count\" iMeasureFld=\"0\">"
              "<x:autoFilter ref=\"A1\"><x:filterColumn colId=\"0\"><x:filters><x:filter "
              "val=\"1\"/></x:filters></x:filterColumn></x:autoFilter></x:filter></x:filters>"
              "</x:pivotTableDefinition>");
    // Its location spelt with a reference rises as its plain twin does.
    std::string spelt = table();
    spelt.replace(spelt.find("ref=\"A5:F9\""), 6, "ref=\"&#65;");
    const auto spelt_gone = fixed(spelt, map({0, 1, std::nullopt, 2}, {}, 3));
    ASSERT_TRUE(spelt_gone);
    EXPECT_EQ(*spelt_gone, *qty_gone);

    // Item deleted: its column field, the filter and the format naming it go, and with them
    // their lists; a data field naming it as a base its way of showing ignores names the first.
    const auto item_gone = fixed(table(), map({0, std::nullopt, 1, 2}, {}, 3));
    ASSERT_TRUE(item_gone);
    const std::string& out = *item_gone;
    EXPECT_NE(out.find("<x:colFields count=\"1\"><x:field x=\"-2\"/></x:colFields>"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("colItems"), std::string::npos);
    EXPECT_EQ(out.find("formats"), std::string::npos);
    EXPECT_EQ(out.find("<x:filters"), std::string::npos);
    EXPECT_NE(out.find("fld=\"1\" baseField=\"0\""), std::string::npos);
    EXPECT_NE(out.find("dataPosition=\"1\""), std::string::npos);

    // Every row field deleted: the list and its items go.
    const auto rows_gone = fixed(table(), map({std::nullopt, 0, 1, 2}, {}, 3));
    ASSERT_TRUE(rows_gone);
    EXPECT_EQ(rows_gone->find("rowFields"), std::string::npos);
    EXPECT_EQ(rows_gone->find("rowItems"), std::string::npos);

    // Pivot fields that do not match the cache's fields are left alone.
    EXPECT_FALSE(fixed(table(), map({0, 1, 2}, {1}, 4)));
    EXPECT_FALSE(fixed(table(), map({0, 1, 2, 3}, {}, 4)));
}

// A data field shown against a field that goes would show no value: no other field stands in
// for its base, and the edit is refused by the data field's name. A way of showing that takes
// no base field, or a data field that goes itself, leaves the edit be.
TEST(PivotTableFields, ADataFieldShownAgainstAFieldThatGoesRefusesTheEdit) {
    const FieldMap item_gone = map({0, std::nullopt, 1, 2}, {}, 3);
    const FieldMap qty_gone = map({0, 1, std::nullopt, 2}, {}, 3);
    const auto shown = [](std::string_view as, std::string_view name = "name=\"Sum of Qty\" ") {
        std::string out = table();
        const std::string plain = "<x:dataField name=\"Sum of Qty\" fld=\"2\" baseField=\"1\"";
        out.replace(out.find(plain), plain.size(),
                    "<x:dataField " + std::string(name) + "fld=\"2\" " + std::string(as) +
                        " baseField=\"1\"");
        return out;
    };
    for (const char* as : {"difference", "percent", "percentDiff", "runTotal"}) {
        const std::string attr = "showDataAs=\"" + std::string(as) + "\"";
        auto out = fix_up_pivot_table_fields(shown(attr), kTablePart, item_gone, delete_cols(2),
                                             "Data");
        ASSERT_FALSE(out) << as;
        EXPECT_EQ(out.error().message,
                  "cannot delete 1 column(s) starting at column 2 in sheet 'Data': refused "
                  "because it would corrupt pivot part 'xl/pivotTables/pivotTable1.xml' "
                  "\xE2\x80\x94 its data field 'Sum of Qty' is shown against a field whose "
                  "column the edit deletes")
            << as;
        // The data field going with its own field takes its way of showing with it.
        EXPECT_TRUE(fixed(shown(attr), qty_gone)) << as;
    }
    auto unnamed = fix_up_pivot_table_fields(shown("showDataAs=\"percent\"", ""), kTablePart,
                                             item_gone, delete_cols(2), "Data");
    ASSERT_FALSE(unnamed);
    EXPECT_NE(unnamed.error().message.find("its data field 1 is shown"), std::string::npos);
    for (const char* as : {"normal", "percentOfRow", "percentOfCol", "percentOfTotal", "index"}) {
        const auto out = fixed(shown("showDataAs=\"" + std::string(as) + "\""), item_gone);
        ASSERT_TRUE(out) << as;
        EXPECT_NE(out->find("fld=\"1\" showDataAs=\"" + std::string(as) + "\" baseField=\"0\""),
                  std::string::npos)
            << *out;
    }
}

// The ways of showing of the 2010 extension, which stand in the data field's extension list in
// place of its `showDataAs`: those that read the base field (a percentage of the parent's total
// or of a running total, a rank) refuse the edit as the base field's going, as a `showDataAs`
// reading it does; the parent row's or column's percentage reads none, and the data field names
// the first field, its extension kept. Either place reading the base refuses.
TEST(PivotTableFields, ADataFieldShownAgainstAFieldThatGoesThroughItsExtensionRefusesTheEdit) {
    const FieldMap item_gone = map({0, std::nullopt, 1, 2}, {}, 3);
    const auto extension = [](std::string_view way, std::string_view uri =
                                                        "{E15A36E0-9728-4e99-A89B-3F7291B0FE68}") {
        return "<x:extLst><x:ext uri=\"" + std::string(uri) +
               "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
               "<x14:dataField pivotShowAs=\"" +
               std::string(way) + "\"/></x:ext></x:extLst>";
    };
    // Sum of Qty shown against Item as `as` says, with `inner` as its content.
    const auto shown = [](std::string_view as, std::string_view inner) {
        std::string out = table();
        const std::string plain =
            "<x:dataField name=\"Sum of Qty\" fld=\"2\" baseField=\"1\" baseItem=\"0\"/>";
        out.replace(out.find(plain), plain.size(),
                    "<x:dataField name=\"Sum of Qty\" fld=\"2\" " + std::string(as) +
                        "baseField=\"1\" baseItem=\"0\">" + std::string(inner) +
                        "</x:dataField>");
        return out;
    };
    const auto refused = [&](const std::string& part) {
        auto out = fix_up_pivot_table_fields(part, kTablePart, item_gone, delete_cols(2), "Data");
        return !out && out.error().message ==
                           "cannot delete 1 column(s) starting at column 2 in sheet 'Data': "
                           "refused because it would corrupt pivot part "
                           "'xl/pivotTables/pivotTable1.xml' \xE2\x80\x94 its data field 'Sum "
                           "of Qty' is shown against a field whose column the edit deletes";
    };
    for (const char* way :
         {"percentOfParent", "percentOfRunningTotal", "rankAscending", "rankDescending"}) {
        EXPECT_TRUE(refused(shown("", extension(way)))) << way;
        // The extension named in capitals, and a way of showing the main attribute gives that
        // reads no base beside it.
        EXPECT_TRUE(refused(shown("", extension(way, "{e15a36e0-9728-4E99-a89b-3f7291b0fe68}"))))
            << way;
        EXPECT_TRUE(refused(shown("showDataAs=\"percentOfTotal\" ", extension(way)))) << way;
        // Written with a character reference, as XML reads it.
        std::string spelt = extension(way);
        spelt.replace(spelt.find("pivotShowAs=\"") + 13, 1, "&#" + std::to_string(way[0]) + ";");
        EXPECT_TRUE(refused(shown("", spelt))) << spelt;
        // Left alone when its data field goes with its own field.
        EXPECT_TRUE(fixed(shown("", extension(way)), map({0, 1, std::nullopt, 2}, {}, 3))) << way;
        // An extension of another kind says nothing of how the field is shown.
        const std::string other = extension(way, "{01252117-D84E-4E92-8308-4BE1C098FCBB}");
        EXPECT_TRUE(fixed(shown("", other), item_gone)) << way;
    }
    for (const char* way : {"percentOfParentRow", "percentOfParentCol"}) {
        const auto out = fixed(shown("", extension(way)), item_gone);
        ASSERT_TRUE(out) << way;
        EXPECT_NE(out->find("fld=\"1\" baseField=\"0\" baseItem=\"0\">" + extension(way)),
                  std::string::npos)
            << *out;
        // The main attribute reading the base refuses, whatever the extension says.
        EXPECT_TRUE(refused(shown("showDataAs=\"runTotal\" ", extension(way)))) << way;
    }
}

TEST(PivotCacheRecords, HoldOneEntryPerSourceColumn) {
    const std::string records =
        "<x:pivotCacheRecords count=\"2\"><x:r><x:x v=\"0\"/><x:n v=\"2\"><x:x v=\"1\"/></x:n>"
        "<x:s v=\"a\"/></x:r><x:r><x:x v=\"1\"/><x:m/><x:s v=\"b\"/></x:r>"
        "<x:r><x:x v=\"1\"/></x:r></x:pivotCacheRecords>";
    const auto inserted = fix_up_cache_records(records, map({0, 2, 3}, {1}, 4));
    ASSERT_TRUE(inserted);
    // A record of another number of entries is left as it was.
    EXPECT_EQ(*inserted,
              "<x:pivotCacheRecords count=\"2\"><x:r><x:x v=\"0\"/><x:m/><x:n v=\"2\"><x:x "
              "v=\"1\"/></x:n><x:s v=\"a\"/></x:r><x:r><x:x v=\"1\"/><x:m/><x:m/><x:s v=\"b\"/>"
              "</x:r><x:r><x:x v=\"1\"/></x:r></x:pivotCacheRecords>");
    const auto deleted = fix_up_cache_records(records, map({0, std::nullopt, 1}, {}, 2));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted,
              "<x:pivotCacheRecords count=\"2\"><x:r><x:x v=\"0\"/><x:s v=\"a\"/></x:r><x:r><x:x "
              "v=\"1\"/><x:s v=\"b\"/></x:r><x:r><x:x v=\"1\"/></x:r></x:pivotCacheRecords>");
    EXPECT_FALSE(fix_up_cache_records(records, map({0, 1, 2}, {}, 3)));
}

// A record's entries are those a reader reads: an element of a foreign namespace beside them is
// none, and of an alternative the branch readers take stands in its place; an entry of a
// branch passed over goes where the entry in its place goes, a blank goes where every reader
// meets it.
TEST(PivotCacheRecords, AreTheEntriesReadersRead) {
    const std::string mc =
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
        "markup-compatibility/2006\">";
    const std::string records =
        "<pivotCacheRecords><r><x v=\"1\"/><f:n xmlns:f=\"urn:f\" v=\"9\"/><n v=\"2\"/>"
        "<s v=\"b\"/></r><r><x v=\"0\"/>" + mc +
        "<mc:Choice Requires=\"zz\"><n v=\"8\"/></mc:Choice><mc:Fallback><n v=\"1\"/>"
        "</mc:Fallback></mc:AlternateContent><s v=\"a\"/></r></pivotCacheRecords>";
    EXPECT_EQ(fix_up_cache_records(records, map({0, std::nullopt, 1}, {}, 2)).value_or(""),
              "<pivotCacheRecords><r><x v=\"1\"/><f:n xmlns:f=\"urn:f\" v=\"9\"/><s v=\"b\"/>"
              "</r><r><x v=\"0\"/>" + mc +
                  "<mc:Choice Requires=\"zz\"></mc:Choice><mc:Fallback></mc:Fallback>"
                  "</mc:AlternateContent><s v=\"a\"/></r></pivotCacheRecords>");
    EXPECT_EQ(fix_up_cache_records(records, map({0, 2, 3}, {1}, 4)).value_or(""),
              "<pivotCacheRecords><r><x v=\"1\"/><f:n xmlns:f=\"urn:f\" v=\"9\"/><m/>"
              "<n v=\"2\"/><s v=\"b\"/></r><r><x v=\"0\"/><m/>" + mc +
                  "<mc:Choice Requires=\"zz\"><n v=\"8\"/></mc:Choice><mc:Fallback><n v=\"1\"/>"
                  "</mc:Fallback></mc:AlternateContent><s v=\"a\"/></r></pivotCacheRecords>");
}

}  // namespace
}  // namespace belvo::edit
