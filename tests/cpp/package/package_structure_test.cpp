// The structural part readers of a worksheet: merges, hyperlinks, legacy comments, persons,
// threaded comments and pivot parts. Each reader scans bytes and never fails, so the cases
// are about what malformed or unusual markup gives, and about indices that must not shift.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/structural/comments.hpp"
#include "package/structural/pivots.hpp"
#include "package/structural/sheet_links.hpp"

using namespace belvo;
using namespace belvo::package;

namespace {

RelationshipMap rels_with(std::string_view id, std::string_view target) {
    RelationshipMap rels;
    rels.insert_or_assign(std::string(id),
                          Relationship{std::string(target), RelationshipKind::Hyperlink, true});
    return rels;
}

TEST(PackageMerges, RangesInDocumentOrder) {
    struct Case {
        const char* xml;
        std::vector<CellRange> want;
    };
    const Case cases[] = {
        {"<mergeCells count=\"2\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"C3\"/></mergeCells>",
         {{0, 0, 1, 1}, {2, 2, 2, 2}}},
        // No ref, an element of a foreign namespace and the container add nothing; a prefix
        // of SpreadsheetML names a merge as none does.
        {"<mergeCells><mergeCell/><mergeCell foo=\"A1\"/><x11:mergeCell ref=\"A1:A2\"/>"
         "<mergeCell ref=\"B1:C1\"/></mergeCells>",
         {{0, 1, 0, 2}}},
        {"<x:mergeCells><x:mergeCell ref=\"A1:A2\"/></x:mergeCells>", {{0, 0, 1, 0}}},
        // Another namespace the readers know, with SpreadsheetML's names, holds no merge.
        {"<mergeCells><mergeCell ref=\"E1:F2\"/></mergeCells><x14:mergeCells><x14:mergeCell "
         "ref=\"H1:H2\"/></x14:mergeCells>",
         {{0, 4, 1, 5}}},
        // XML white space after the name separates like a blank.
        {"<mergeCell\nref=\"D4:E5\"/><mergeCell\tref='F6'/>", {{3, 3, 4, 4}, {5, 5, 5, 5}}},
        // The last start tag cut off by the end of the input still counts.
        {"<mergeCell ref=\"A1:B1\"/><mergeCell ref=\"C1:D2\"", {{0, 0, 0, 1}, {0, 2, 1, 3}}},
        {"", {}},
        // Of the branches an alternative offers, the one readers take; nothing inside a
        // foreign element.
        {"<mergeCells><mc:AlternateContent><mc:Choice Requires=\"zz\"><mergeCell ref=\"A1:A9\"/>"
         "</mc:Choice><mc:Fallback><mergeCell ref=\"A1:A3\"/></mc:Fallback></mc:AlternateContent>"
         "<x11:e><mergeCell ref=\"E1:E2\"/></x11:e><mergeCell ref=\"B1:C1\"/></mergeCells>",
         {{0, 0, 2, 0}, {0, 1, 0, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_merge_cells(c.xml), c.want) << c.xml;
}

TEST(PackageHyperlinks, TargetsFromRelationshipsAndDecodedTexts) {
    RelationshipMap rels = rels_with("rId1", "https://example.com/a?b=1&c=2");
    rels.insert_or_assign("rId2", {"#Other!A1", RelationshipKind::Hyperlink, false});
    const auto read = read_hyperlinks(
        "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" display=\"Tom &amp; Jerry\"/>"
        "<hyperlink ref=\"B2:C3\" r:id=\"rId9\" tooltip=\"t\"/>"
        "<hyperlink location=\"Sheet2!A1\"/>"
        "<hyperlink ref=\"D4\" location=\"'My Sheet'!B2\"/>"
        "<hyperlink ref=\"E5\" r:id=\"rId2\"/><hyperlink ref=\"F6\" r:id=\"rId1\"/></hyperlinks>",
        rels);
    // Each relationship's target is kept once, however many hyperlinks name it.
    EXPECT_EQ(read.targets,
              (std::vector<std::string>{"https://example.com/a?b=1&c=2", "#Other!A1"}));
    const auto& links = read.links;
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0],
              (HyperlinkEntry{{0, 0, 0, 0}, 0u, std::nullopt, "Tom & Jerry", std::nullopt}));
    // An r:id the map does not hold still gives the hyperlink, without a target.
    EXPECT_EQ(links[1],
              (HyperlinkEntry{{1, 1, 2, 2}, std::nullopt, std::nullopt, std::nullopt, "t"}));
    EXPECT_EQ(links[2].location, "'My Sheet'!B2");
    EXPECT_FALSE(links[2].target);
    EXPECT_EQ(links[3].target, 1u);
    EXPECT_EQ(links[4].target, 0u);
    // An empty map gives hyperlinks without targets.
    const auto bare = read_hyperlinks("<hyperlink ref=\"A1\" r:id=\"rId1\"/>", {});
    EXPECT_FALSE(bare.links.at(0).target);
    EXPECT_TRUE(bare.targets.empty());
}

TEST(PackageLegacyComments, AuthorsKeepTheirIndex) {
    const auto read = read_legacy_comments(
        "<comments><authors><author>Ann</author><author/><author></author>"
        "<author>B &amp; C</author></authors><commentList>"
        "<comment ref=\"B3\" authorId=\"3\"><text><t>x</t></text></comment>"
        "<comment ref=\"C4:D9\"><text><t>y</t></text></comment>"
        "<comment ref=\"A2\" authorId=\"9\"><text><t>z</t></text></comment>"
        "<comment ref=\"A3\" authorId=\"-1\"/></commentList></comments>");
    // An empty author, self-closing or not, keeps its place.
    EXPECT_EQ(read.authors, (std::vector<std::string>{"Ann", "", "", "B & C"}));
    ASSERT_EQ(read.comments.size(), 4u);
    EXPECT_EQ(read.comments[0], (LegacyComment{"x", 2, 1, 3}));
    EXPECT_EQ(read.comments[1], (LegacyComment{"y", 3, 2, 0}));  // first corner, no authorId
    EXPECT_EQ(read.comments[2].author_id, 9u);                   // past the list, left so
    EXPECT_EQ(read.comments[3], (LegacyComment{"", 2, 0, 0}));
    EXPECT_FALSE(read.legacy_is_mirror);
}

TEST(PackageLegacyComments, TextOfRuns) {
    struct Case {
        const char* body;
        const char* want;
    };
    const Case cases[] = {
        {"<text><r><rPr><b/></rPr><t>Note:</t></r><r><t xml:space=\"preserve\"> line</t></r>"
         "</text>",
         "Note: line"},
        {"<text><t>a &lt; b</t></text>", "a < b"},
        // Phonetic runs are not part of the text.
        {"<text><r><t>漢字</t></r><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh><r><t>!</t></r></text>",
         "漢字!"},
        {"<text><t/><t>after empty</t></text>", "after empty"},
        {"<text><t>cut off", "cut off"},
        {"", ""},
        // End tags with white space; a run of a foreign namespace, and what it holds, is none.
        {"<text><r><t>No</t ></r\n><r><t>te</t\t></r></text >", "Note"},
        {"<text><t>a</t><x11:t>ghost</x11:t><x11:r><t>ghost</t></x11:r><t>b</t></text>", "ab"},
    };
    for (const Case& c : cases) {
        const auto read = read_legacy_comments(std::string("<commentList><comment ref=\"A1\">") +
                                               c.body + "</comment></commentList>");
        ASSERT_EQ(read.comments.size(), 1u) << c.body;
        EXPECT_EQ(read.comments[0].text, c.want) << c.body;
    }
}

// Authors, runs and a threaded comment's text hold character data as XML reads it: comments
// and instructions left out (close tags inside them too), CDATA taken as it stands,
// references decoded. Each case reads as its plain twin, the first.
TEST(PackageComments, TextReadsAsItsPlainTwin) {
    const char* const cases[] = {
        "a&lt;b cd",
        "<![CDATA[a<b]]> c<!--x-->d",
        "a<!-- </t></author></comment></text> -->&#60;b c<?pi </t>?>d",
        "<![CDATA[a]]><![CDATA[<b c]]>d",
    };
    for (const std::string text : cases) {
        const auto legacy =
            read_legacy_comments("<comments><authors><author>" + text +
                                 "</author><author>B</author></authors>"
                                 "<commentList><!-- <comment ref=\"Z9\"/> --><comment "
                                 "ref=\"&#66;3\" authorId=\" &#49;\">"
                                 "<text><r><t>" +
                                 text +
                                 "</t></r><r><t>!</t></r></text></comment></commentList>"
                                 "</comments>");
        EXPECT_EQ(legacy.authors, (std::vector<std::string>{"a<b cd", "B"})) << text;
        ASSERT_EQ(legacy.comments.size(), 1u) << text;
        EXPECT_EQ(legacy.comments[0], (LegacyComment{"a<b cd!", 2, 1, 1})) << text;
        const auto threaded = read_threaded_comment_part(
            "<ThreadedComments><threadedComment ref=\"&#66;3\" id=\"{A}\"><text>" + text +
            "</text></threadedComment></ThreadedComments>");
        ASSERT_EQ(threaded.size(), 1u) << text;
        EXPECT_EQ(threaded[0].text, "a<b cd") << text;
        EXPECT_EQ(threaded[0].ref, "B3") << text;
        std::string scratch;
        EXPECT_EQ(collect_text_runs("<a:r><a:t>" + text + "</a:t></a:r>", scratch), "a<b cd")
            << text;
    }
}

// A comment or an author ends where XML ends it: `</comment\n>` never runs a comment into the
// next, nor `</author >` an author into the next; a foreign comment or author is none.
TEST(PackageLegacyComments, EndTagsAndForeignElementsReadAsXmlReadsThem) {
    const auto read = read_legacy_comments(
        "<comments><authors><author>Ann</author ><x11:author>ghost</x11:author><author>Bob"
        "</author\n></authors ><commentList><comment ref=\"A1\" authorId=\"1\"><text><t>one</t>"
        "</text></comment\n><x11:comment ref=\"Z9\"><text><t>ghost</t></text></x11:comment>"
        "<comment ref=\"B2\"><text><t>two</t></text></comment ></commentList></comments>");
    EXPECT_EQ(read.authors, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(read.comments, (std::vector<LegacyComment>{{"one", 0, 0, 1}, {"two", 1, 1, 0}}));
    const auto threaded = read_threaded_comment_part(
        "<ThreadedComments><threadedComment ref=\"A1\" id=\"{A}\"><text>one</text>"
        "</threadedComment\n><x11:threadedComment ref=\"Z9\" id=\"{Z}\"/><threadedComment "
        "ref=\"B2\" id=\"{B}\"><x11:text>ghost</x11:text><text>two</text></threadedComment >"
        "</ThreadedComments>");
    ASSERT_EQ(threaded.size(), 2u);
    EXPECT_EQ(threaded[0].text, "one");
    EXPECT_EQ(threaded[1].id, "{B}");
    EXPECT_EQ(threaded[1].text, "two");
}

TEST(PackageLegacyComments, MalformedLayouts) {
    // No <commentList>: comments are still found from the start of the part.
    auto read = read_legacy_comments("<comment ref=\"C1\"><text><t>a</t></text></comment>");
    ASSERT_EQ(read.comments.size(), 1u);
    EXPECT_EQ(read.comments[0], (LegacyComment{"a", 0, 2, 0}));
    // A comment without ref is at A1; a self-closing one does not take the next one's text.
    read = read_legacy_comments(
        "<commentList><comment authorId=\"1\"/><comment ref=\"B1\"><text><t>b</t></text>"
        "</comment></commentList>");
    ASSERT_EQ(read.comments.size(), 2u);
    EXPECT_EQ(read.comments[0], (LegacyComment{"", 0, 0, 1}));
    EXPECT_EQ(read.comments[1], (LegacyComment{"b", 0, 1, 0}));
    // An unclosed author list runs to the end; an unclosed comment is the last one.
    read = read_legacy_comments(
        "<authors><author>A</author><author>B<commentList><comment ref=\"A1\"><t>x</t>");
    EXPECT_EQ(read.authors.size(), 2u);
    ASSERT_EQ(read.comments.size(), 1u);
    EXPECT_EQ(read.comments[0].text, "x");
    EXPECT_TRUE(read_legacy_comments("<authors/><comment ref=\"A1\">").authors.empty());
}

TEST(PackagePersons, AttributesAndDefaults) {
    const auto persons = read_persons(
        "<personList xmlns=\"x\"><person displayName=\"Ann &amp; Co\" id=\"{1}\" "
        "userId=\"ann@x\" providerId=\"AD\"/><x:person id=\"{2}\"/><person displayName=\"C\"");
    ASSERT_EQ(persons.size(), 3u);
    EXPECT_EQ(persons[0], (PersonEntry{"{1}", "Ann & Co", "ann@x", "AD"}));
    EXPECT_EQ(persons[1], (PersonEntry{"{2}", "", std::nullopt, std::nullopt}));
    EXPECT_EQ(persons[2].display_name, "C");
    EXPECT_TRUE(read_persons("<personList/>").empty());
}

TEST(PackageThreadedComments, AttributesAndText) {
    const auto entries = read_threaded_comment_part(
        "<ThreadedComments><threadedComment ref=\"C2\" dT=\"2024-01-02T03:04:05.00\" "
        "personId=\"{1}\" id=\"{A}\" done=\"1\"><text>Tom &amp; Jerry</text></threadedComment>"
        "<threadedComment ref=\"D5:E6\" id=\"{B}\" parentId=\"{A}\" done=\"True\">"
        "<a:r><a:t>Sales</a:t></a:r><t>2024</t><t/></threadedComment>"
        "<threadedComment id=\"{C}\"/></ThreadedComments>");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].ref, "C2");
    EXPECT_EQ(entries[0].cell.row, 1u);
    EXPECT_EQ(entries[0].cell.col, 2u);
    EXPECT_EQ(entries[0].id, "{A}");
    EXPECT_EQ(entries[0].person_id, "{1}");
    EXPECT_TRUE(entries[0].done);
    EXPECT_EQ(entries[0].text, "Tom & Jerry");
    EXPECT_EQ(entries[0].datetime, "2024-01-02T03:04:05.00");
    EXPECT_FALSE(entries[0].parent_id);
    // Without a text child the t runs are joined; done True (capital T) is not done.
    EXPECT_EQ(entries[1].text, "Sales2024");
    EXPECT_EQ(entries[1].parent_id, "{A}");
    EXPECT_FALSE(entries[1].done);
    EXPECT_EQ(entries[1].cell.row, 4u);
    EXPECT_EQ(entries[1].cell.col, 3u);
    // Self-closing: empty text; no ref: A1.
    EXPECT_EQ(entries[2].ref, "A1");
    EXPECT_EQ(entries[2].cell.row, 0u);
    EXPECT_EQ(entries[2].text, "");
    EXPECT_FALSE(entries[2].datetime);
}

TEST(PackageThreadedComments, UnclosedCommentEndsAtTheNext) {
    const auto entries = read_threaded_comment_part(
        "<threadedComment id=\"1\"><t>one</t><threadedComment id=\"2\"><text>two</text>"
        "</threadedComment><threadedComment id=\"3\"><t>three</t>");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "one");
    EXPECT_EQ(entries[1].text, "two");
    EXPECT_EQ(entries[2].text, "three");
}

TEST(PackageThreadedComments, AuthorsByFirstMatchingPerson) {
    auto entries = read_threaded_comment_part(
        "<threadedComment personId=\"p2\"/><threadedComment personId=\"nobody\"/>"
        "<threadedComment/>");
    const std::vector<PersonEntry> persons = {
        {"p1", "One", {}, {}}, {"p2", "Two", {}, {}}, {"p2", "Second Two", {}, {}}};
    resolve_thread_authors(entries, persons);
    EXPECT_EQ(entries[0].person, 1u);
    EXPECT_FALSE(entries[1].person);
    EXPECT_FALSE(entries[2].person);
    resolve_thread_authors(entries, {});
    EXPECT_EQ(entries[0].person, 1u);
}

TEST(PackageTextRuns, AnyPrefixNoPhonetics) {
    std::string scratch;
    struct Case {
        const char* span;
        const char* want;
    };
    const Case cases[] = {
        {"<a:r><a:rPr b=\"1\"/><a:t>Sales</a:t></a:r><t>2024</t>", "Sales2024"},
        {"<t/><text>no</text><tx>no</tx><t>yes</t>", "yes"},
        {"<t>a</t><rPh><t>phonetic</t></rPh><t>b</t>", "ab"},
        // A run inside a comment is none, and one left open holds the rest, as a shared
        // string's and a legacy comment's run do.
        {"<t>&#65;&amp;</t><!-- <t>c</t> --><t>x", "A&x"},
        {"<", ""},
        // End tags with white space before '>'; nested and foreign elements of the names.
        {"<t>wor</t ><t>ld</t\n>", "world"},
        {"<rPh><rPh/><t>p</t></rPh ><t>a</t>", "a"},
        {"<x11:r><t>no</t></x11:r><x11:t>no</x11:t><t>yes</t>", "yes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect_text_runs(c.span, scratch), c.want) << c.span;
}

TEST(PackagePivotCache, SourceAndFields) {
    auto info = read_pivot_cache_definition(
        "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\">"
        "<worksheetSource ref=\"A1:C10\" sheet=\"Data &amp; More\"/></cacheSource>"
        "<cacheFields count=\"3\"><cacheField name=\"Region\"/><cacheField numFmtId=\"0\"/>"
        "<cacheField name=\"Amount\"><sharedItems/></cacheField></cacheFields>"
        "</pivotCacheDefinition>",
        "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(info.cache_part, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(info.type, "worksheet");
    EXPECT_EQ(info.sheet, "Data & More");
    EXPECT_EQ(info.ref, "A1:C10");
    EXPECT_FALSE(info.name);
    // A field without a name keeps its position, so later indices still match.
    EXPECT_EQ(info.cache_field_names, (std::vector<std::string>{"Region", "", "Amount"}));

    struct Case {
        const char* xml;
        const char* type;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"<cacheSource type=\"external\"/><worksheetSource name=\"Tbl\"/>", "external", {}},
        {"<cacheSource type=\"scenario\"></cacheSource><worksheetSource name=\"Tbl\"/>",
         "scenario",
         {}},
        {"<cacheSource><worksheetSource name=\"Tbl\"/></cacheSource>", "worksheet", "Tbl"},
        {"<x:cacheSource><x:worksheetSource name=\"Tbl\"/>", "worksheet", "Tbl"},
        {"<pivotCacheDefinition/>", "worksheet", {}},
    };
    for (const Case& c : cases) {
        info = read_pivot_cache_definition(c.xml, "p");
        EXPECT_EQ(info.type, c.type) << c.xml;
        EXPECT_EQ(info.name, c.name) << c.xml;
    }
}

TEST(PackagePivotCache, TheWorksheetSourceSaysWhereItLiesAndWhetherItIsAnotherWorkbooks) {
    const std::string part =
        "<pivotCacheDefinition><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:C9\" "
        "sheet=\"Data\" r:id=\"rId2\"/></cacheSource></pivotCacheDefinition>";
    const CacheSource source = read_cache_source(part);
    EXPECT_EQ(source.type, "worksheet");
    ASSERT_TRUE(source.worksheet);
    EXPECT_EQ(part.substr(source.worksheet->at, 16), "<worksheetSource");
    EXPECT_TRUE(source.worksheet->external);
    EXPECT_EQ(source.worksheet->sheet, "Data");
    EXPECT_EQ(source.worksheet->ref, "A1:C9");
    const CacheSource local =
        read_cache_source("<cacheSource><worksheetSource name=\"Src\"/></cacheSource>");
    ASSERT_TRUE(local.worksheet);
    EXPECT_FALSE(local.worksheet->external);
    EXPECT_EQ(local.worksheet->name, "Src");
    EXPECT_FALSE(read_cache_source("<cacheSource type=\"external\"/>").worksheet);
}

TEST(PackagePivotTable, FieldsThroughTheCache) {
    auto cache = std::make_shared<PivotCacheInfo>();
    cache->cache_field_names = {"Region", "Product", "Amount"};
    const auto table = read_pivot_table_definition(
        "<pivotTableDefinition name=\"Pivot &amp; 1\" cacheId=\"+7\" dataCaption=\"V\">"
        "<location ref=\"A3:C20\" firstHeaderRow=\"1\"/><pivotFields count=\"3\">"
        "<pivotField axis=\"axisRow\"/></pivotFields>"
        "<rowFields count=\"3\"><field x=\"0\"/><field x=\"-2\"/><field x=\"7\"/>"
        "<field x=\"a\"/><field/></rowFields>"
        "<dataFields><dataField name=\"Sum of Amount\" fld=\"2\"/><dataField fld=\"1\"/>"
        "<dataField fld=\"9\"/><dataField/></dataFields></pivotTableDefinition>",
        3, cache);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name, "Pivot & 1");
    EXPECT_EQ(table->cache_id, 7u);
    EXPECT_EQ(table->location_ref, "A3:C20");
    EXPECT_EQ(table->sheet, 3u);
    EXPECT_EQ(table->row_fields, (std::vector<std::uint64_t>{0, 7}));
    EXPECT_TRUE(table->col_fields.empty());
    std::vector<std::string> names;
    for (std::uint64_t x : table->row_fields)
        names.push_back(field_name(*table->cache, x));
    EXPECT_EQ(names, (std::vector<std::string>{"Region", "field7"}));
    names.clear();
    for (const auto& f : table->data_fields)
        names.push_back(data_field_name(*table->cache, f) + "/" + std::to_string(f.fld));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Sum of Amount/2", "Product/1", "field9/9", "Region/0"}));

    const auto bare = read_pivot_table_definition("<pivotTableDefinition>", 0, nullptr);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->cache_id, 0u);
    EXPECT_EQ(bare->location_ref, "");
    EXPECT_TRUE(bare->cache && bare->cache->cache_field_names.empty());
    EXPECT_FALSE(read_pivot_table_definition("<pivotCacheDefinition/>", 0, cache));
    EXPECT_FALSE(read_pivot_table_definition("<pivotTableDefinition name=\"x\"", 0, cache));
}

// A field's extension list holds the 2009 extension's element of the same local name
// (`x14:cacheField`, `x14:dataField`), as writers write them: no field of the list.
TEST(PackagePivotTable, ExtensionElementsInsideAFieldAreNoFields) {
    const std::string ext_open =
        "<extLst><ext uri=\"{E}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/"
        "2009/9/main\">";
    const auto cache = read_pivot_cache_definition(
        "<pivotCacheDefinition><cacheFields count=\"2\"><cacheField name=\"A\">" + ext_open +
            "<x14:cacheField ignore=\"1\"/></ext></extLst></cacheField><cacheField name=\"B\"/>"
            "</cacheFields></pivotCacheDefinition>",
        "p");
    EXPECT_EQ(cache.cache_field_names, (std::vector<std::string>{"A", "B"}));
    const auto table = read_pivot_table_definition(
        "<pivotTableDefinition><dataFields count=\"2\"><dataField name=\"S\" fld=\"1\">" +
            ext_open +
            "<x14:dataField pivotShowAs=\"percentOfParentRow\"/></ext></extLst></dataField>"
            "<dataField fld=\"0\"/></dataFields></pivotTableDefinition>",
        0, nullptr);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->data_fields.size(), 2u);
    EXPECT_EQ(table->data_fields[0].name, "S");
    EXPECT_EQ(table->data_fields[1].fld, 0u);
    EXPECT_FALSE(table->data_fields[1].name);
}

TEST(PackagePivotTable, FieldListRegions) {
    struct Case {
        const char* xml;
        std::vector<std::uint64_t> rows;
        std::vector<std::uint64_t> cols;
    };
    const Case cases[] = {
        {"<colFields><field x=\"1\"/></colFields><rowFields><field x=\"0\"/></rowFields>",
         {0},
         {1}},
        // A field after the close tag of its list is not in it.
        {"<rowFields><field x=\"2\"/></rowFields><field x=\"3\"/>", {2}, {}},
        // An index past every list of fields, however long, names none.
        {"<rowFields><field x=\"4294967296\"/><field x=\"18446744073709551616\"/>",
         {4294967295u, 4294967295u},
         {}},
        // Read as every index is: white space around it, references, the values field left
        // out.
        {"<rowFields><field x=\" &#50; \"/><field x=\"-2\"/><field x=\"+1\"/></rowFields>",
         {2, 1},
         {}},
        // A self-closing list is empty, not the start of a region that takes later fields.
        {"<rowFields/><colFields><field x=\"1\"/></colFields>", {}, {1}},
        // A list ends where XML ends it; a foreign list of the name is none.
        {"<x11:rowFields><field x=\"7\"/></x11:rowFields><rowFields><field x=\"2\"/>"
         "</rowFields\n><field x=\"3\"/><colFields><field x=\"1\"/></colFields >",
         {2},
         {1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_pivot_field_list(c.xml, "rowFields"), c.rows) << c.xml;
        EXPECT_EQ(read_pivot_field_list(c.xml, "colFields"), c.cols) << c.xml;
    }
}

}  // namespace
