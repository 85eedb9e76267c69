// Relationship and content-type changes by byte edits: relationships and declarations
// dropped, markup appended to the root, a relationship added under a fresh id, an override
// declared or dropped, and the content type a part has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/structural/content_types.hpp"
#include "package/structural/part_declarations.hpp"

using namespace belvo;

// Runs the relationship and content-type edits on small literal parts and compares the result byte
// for byte, so markup and white space outside an edit must come through unchanged. Relationship
// functions take the part's text and return new text. Content types take two stages: a
// ContentTypesRead is made from the bytes, then a ContentTypesEdit on that reading collects drops
// and declarations until apply() gives the new text, or nullopt when nothing changed. Drops return
// a result within a result: the outer one fails on damaged markup, the inner one says whether
// something matched.
TEST(PartDeclarations, DropsWholeElementsAndAppendsToTheRoot) {
    const std::string rels =
        "<Relationships>\n <Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"a\"/>\n"
        " <Relationship Id=\"rId2\" Type=\"x/calcChain\" Target=\"calcChain.xml\">"
        "</Relationship>\n"
        " <pr:Relationship Id=\"rId3\" Type=\"x/calcChain\" Target=\"b\"/></Relationships>";
    // Compares the whole type, so rId2, written with a close tag, and the prefixed, self-closing
    // rId3 both match, while rId1 does not.
    const auto chain = [](const package::RelationshipTag& rel) {
        return rel.type == "x/calcChain";
    };
    const auto kept = package::drop_relationships(rels, "r.rels", chain);
    ASSERT_TRUE(kept && *kept);
    // Dropping an element leaves the white space round it: the blank before rId2, the newline
    // after it and the blank before rId3 remain, which gives " \n " ahead of the root's close tag.
    EXPECT_EQ(**kept,
              "<Relationships>\n <Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"a\"/>\n"
              " \n </Relationships>");
    const auto none = package::drop_relationships(
        rels, "r.rels", [](const package::RelationshipTag&) { return false; });
    ASSERT_TRUE(none);
    // Success with an empty inner value means no relationship matched, so a caller can keep the
    // original bytes instead of writing an identical copy.
    EXPECT_FALSE(*none);
    // This tag ends before its '>' and has no Type for the predicate to match, so the error comes
    // from the damage alone. The second argument serves as the part's name in the message.
    const auto cut = package::drop_relationships("<Relationships><Relationship Id=\"a\"", "r.rels",
                                                 chain);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "unterminated <Relationship> element in r.rels");

    // Declarations: one left open goes through its close tag; one cut off, or left open
    // without its close tag, leaves what follows it unknown.
    const auto all = [](const package::ContentTypeDeclaration&) { return true; };
    const package::ContentTypesRead open("<Types> <Override PartName=\"/a\"></Override> </Types>");
    package::ContentTypesEdit closed(open);
    EXPECT_TRUE(*closed.drop(all));
    // The element goes from its start tag through its close tag; the blank on either side of it
    // stays, hence two blanks.
    EXPECT_EQ(closed.apply(), "<Types>  </Types>");
    // The two messages tell the cases apart: in the first the tag itself never reaches '>', in the
    // second the tag is whole but the root's close tag arrives where the element's own was due.
    const std::pair<std::string_view, std::string_view> faults[] = {
        {"<Types><Override PartName=\"/a\"", "unterminated declaration tag in [Content_Types].xml"},
        {"<Types><Default Extension=\"a\"></Types>",
         "unterminated declaration element in [Content_Types].xml"},
    };
    for (const auto& [types, message] : faults) {
        const package::ContentTypesRead read(types);
        package::ContentTypesEdit edit(read);
        const auto dropped = edit.drop(all);
        ASSERT_FALSE(dropped) << types;
        EXPECT_EQ(dropped.error().message, message);
    }

    // The added markup takes on the root's prefix, so <Override/> is written as <ct:Override/>.
    // Without the prefix it would fall outside the namespace that the root's other children are
    // in.
    EXPECT_EQ(package::append_to_root("<ct:Types><ct:Default/></ct:Types>", "Types", "<Override/>"),
              "<ct:Types><ct:Default/><ct:Override/></ct:Types>");
    // A self-closing root has no close tag to insert before, so the answer is nullopt and the root
    // is not opened up.
    EXPECT_EQ(package::append_to_root("<Types/>", "Types", "<Override/>"), std::nullopt);
    // The root's close tag as XML writes it; a root of the name nested in it, or of a foreign
    // namespace, is none.
    EXPECT_EQ(package::append_to_root("<Types><Default/></Types\n>", "Types", "<Override/>"),
              "<Types><Default/><Override/></Types\n>");
    EXPECT_EQ(package::append_to_root("<Types><x11:Types/><Types></Types></Types >", "Types",
                                      "<Override/>"),
              "<Types><x11:Types/><Types></Types><Override/></Types >");
    EXPECT_EQ(package::append_to_root("<Types><Default/>", "Types", "<Override/>"), std::nullopt);
}

// Numbers are tried from rId1 upwards and the first gap is used: with rId1 and rId3 taken, the new
// id is rId2. The element still goes last in the root, whatever its number.
TEST(PartDeclarations, AddsARelationshipUnderTheFirstFreeId) {
    const auto added = package::add_relationship(
        "<Relationships><Relationship Id=\"rId1\" Target=\"a\"/>"
        "<Relationship Id=\"rId3\" Target=\"b\"/></Relationships>",
        "t/styles", "styles.xml");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, "rId2");
    EXPECT_EQ(added->part,
              "<Relationships><Relationship Id=\"rId1\" Target=\"a\"/>"
              "<Relationship Id=\"rId3\" Target=\"b\"/>"
              "<Relationship Id=\"rId2\" Type=\"t/styles\" Target=\"styles.xml\"/>"
              "</Relationships>");
    // An empty root starts at rId1, and the new element copies the root's prefix.
    const auto prefixed =
        package::add_relationship("<r:Relationships></r:Relationships>", "t", "x");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->part,
              "<r:Relationships><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"x\"/>"
              "</r:Relationships>");
    EXPECT_FALSE(package::add_relationship("<Relationships/>", "t", "x"));
    // An Id is taken whether or not its relationship has a target, and wherever it is spelled.
    const auto taken = package::add_relationship(
        "<Relationships><Relationship Id=\"rId1\" Type=\"t/theme\"/>"
        "<!-- <Relationship Id=\"rId2\" Target=\"c\"/> --></Relationships>",
        "t/styles", "styles.xml");
    ASSERT_TRUE(taken);
    // The rId1 entry lacks a target and rId2 stands in a comment, so a reader of usable
    // relationships would list neither; the id search counts both and moves on to rId3.
    EXPECT_EQ(taken->id, "rId3");
}

// The search gives an id even for a part that is closed up or cut short. Skipping a number that
// merely appears in a comment costs nothing, while a repeated Id would leave two relationships
// answering to one name.
TEST(PartDeclarations, AFreshIdIsNoneThePartSpellsAnywhere) {
    struct Case {
        std::string_view rels;
        std::string_view id;
    };
    // In the CDATA row, Id='rId1' and Id = "rId2" both count despite the single quotes and the
    // blanks round '='. In the reference row, &#49; is the character 1, so rId&#49; takes rId1.
    // The last row's value has no closing quote and takes nothing.
    const Case cases[] = {
        {"<Relationships/>", "rId1"},
        {"<Relationships><!--<Relationship Id=\"rId1\"/>--></Relationships>", "rId2"},
        {"<Relationships><![CDATA[ Id='rId1' ]]><?pi Id = \"rId2\"?></Relationships>", "rId3"},
        // As XML reads the text: a reference or white space round it spells the same Id.
        {"<Relationships><Relationship Id=\"rId&#49;\"/><Relationship Id=\" rId2\t\"/>"
         "</Relationships>",
         "rId3"},
        // Neither an `id` nor an Id without a quoted value takes one.
        {"<Relationships><Relationship id=\"rId1\"/>Id rId1, Id=rId1</Relationships>", "rId1"},
        {"<Relationships><Relationship Id=\"rId1", "rId1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(package::fresh_relationship_id(c.rels), c.id) << c.rels;
}

// Replacing a target changes just the value between its quotes; attribute order and the single
// quotes round Type survive. Where there was no Target, one is inserted straight after the element
// name. Aiming an external relationship at a part also removes TargetMode, together with the blank
// before it.
TEST(PartDeclarations, AimsARelationshipAtAnotherTargetByItsId) {
    const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"a\" Type='t/styles'/>"
        "<Relationship Type=\"t/styles\" Id=\"rId2\"/></Relationships>";
    EXPECT_EQ(package::retarget_relationship(rels, "rId1", "styles1.xml"),
              "<Relationships><Relationship Id=\"rId1\" Target=\"styles1.xml\" Type='t/styles'/>"
              "<Relationship Type=\"t/styles\" Id=\"rId2\"/></Relationships>");
    // A relationship without a target is given one.
    EXPECT_EQ(package::retarget_relationship(rels, "rId2", "s.xml"),
              "<Relationships><Relationship Id=\"rId1\" Target=\"a\" Type='t/styles'/>"
              "<Relationship Target=\"s.xml\" Type=\"t/styles\" Id=\"rId2\"/></Relationships>");
    // An unknown id gives nullopt; no relationship is created for it.
    EXPECT_EQ(package::retarget_relationship(rels, "rId3", "s.xml"), std::nullopt);
    // An external relationship aimed at a part is one no more.
    EXPECT_EQ(package::retarget_relationship(
                  "<Relationships><Relationship Id=\"rId9\" Type=\"t/styles\" "
                  "Target=\"http://x/s.xml\" TargetMode=\"External\"/></Relationships>",
                  "rId9", "styles.xml"),
              "<Relationships><Relationship Id=\"rId9\" Type=\"t/styles\" "
              "Target=\"styles.xml\"/></Relationships>");
}

TEST(PartDeclarations, DeclaresAndDropsOverridesFromOneReading) {
    const std::string types =
        "<Types><Default Extension=\"XML\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"wb\"/>"
        "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"chain\"/></Types>";
    const package::ContentTypesRead read(types);
    // Builds a predicate for one part name. The kind is tested first and part_name before it is
    // dereferenced, since a Default declaration names no part. The returned lambda holds a view,
    // so the name passed in must outlive it; the calls below pass literals.
    const auto naming = [](std::string_view part) {
        return [part](const package::ContentTypeDeclaration& d) {
            return d.kind == package::ContentTypeKind::Override && d.part_name &&
                   package::same_part_name(*d.part_name, part);
        };
    };
    {
        // A part already declared in any case of its name is left as it is.
        package::ContentTypesEdit edit(read);
        // Names to declare carry no leading slash, yet they are matched against PartName values
        // that have one, and the slash is added on writing.
        const package::OverrideDeclaration workbook[] = {{"xl/workbook.xml", "other"}};
        // False means that nothing was added: the existing type "wb" is kept, not replaced by
        // "other".
        EXPECT_FALSE(edit.declare(workbook));
        EXPECT_EQ(edit.apply(), std::nullopt);
    }
    {
        // Each step reads the part as the steps before it left it; the bytes are cut and
        // added to once, at the end.
        package::ContentTypesEdit edit(read);
        EXPECT_TRUE(*edit.drop(naming("/XL/CALCCHAIN.XML")));
        // The same name in another case was dropped a step earlier, so this drop succeeds but
        // finds nothing, and overridden() agrees.
        EXPECT_FALSE(*edit.drop(naming("/xl/calcChain.xml")));
        EXPECT_FALSE(edit.overridden("xl/calcChain.xml"));
        EXPECT_TRUE(*edit.drop(naming("/xl/workbook.xml")));
        // The workbook can be declared again because its override has just been dropped, and it
        // takes the new spelling. The last two names are the same part once &amp; is decoded, so
        // the first one wins with type "x" and "y" is left out.
        const package::OverrideDeclaration parts[] = {{"xl/styles.xml", "st"},
                                                      {"xl/WORKBOOK.xml", "other"},
                                                      {"a&amp;b.xml", "x"},
                                                      {"a&b.xml", "y"}};
        // True as soon as something was added, even though one of the four entries was passed
        // over.
        EXPECT_TRUE(edit.declare(parts));
        EXPECT_TRUE(edit.overridden("XL/STYLES.XML"));
        EXPECT_EQ(edit.apply(),
                  "<Types><Default Extension=\"XML\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/xl/styles.xml\" ContentType=\"st\"/>"
                  "<Override PartName=\"/xl/WORKBOOK.xml\" ContentType=\"other\"/>"
                  "<Override PartName=\"/a&amp;b.xml\" ContentType=\"x\"/></Types>");
    }
    const std::string closed_up = "<Types/>";
    const package::ContentTypesRead none(closed_up);
    package::ContentTypesEdit edit(none);
    const package::OverrideDeclaration styles[] = {{"xl/styles.xml", "st"}};
    // False here means there was no place to add the override, not that it existed already; the
    // overridden() call after it tells the two apart.
    EXPECT_FALSE(edit.declare(styles));
    EXPECT_FALSE(edit.overridden("xl/styles.xml"));
    EXPECT_EQ(edit.apply(), std::nullopt);
}

// An override is looked up before the extension's default, names and extensions match in any case,
// and of two declarations for the same thing the first holds, so neither "later" is returned.
TEST(PartDeclarations, AContentTypeIsItsOverridesElseItsExtensionsDefault) {
    const package::ContentTypeIndex index(package::read_content_types(
        "<Types><Default Extension=\"XML\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"later\"/>"
        "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"wb\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"later\"/>"
        "<Override PartName=\"/xl/a&amp;b.bin\" ContentType=\"ab\"/></Types>"));
    EXPECT_EQ(index.content_type_of("xl/workbook.xml"), "wb");
    // The lookup takes the decoded name, while the part spells it with &amp;.
    EXPECT_EQ(index.content_type_of("xl/a&b.bin"), "ab");
    EXPECT_EQ(index.content_type_of("xl/sharedStrings.xml"), "application/xml");
    EXPECT_EQ(index.content_type_of("[Content_Types].xml"), "application/xml");
    // The extension here is rels, which has no Default in this part; the next name has no
    // extension at all, so it cannot fall back either.
    EXPECT_EQ(index.content_type_of("_rels/.rels"), std::nullopt);
    EXPECT_EQ(index.content_type_of("xl/media/image1"), std::nullopt);
    EXPECT_TRUE(index.overridden("XL/WORKBOOK.XML"));
    // This part does have a content type, but through its extension's default, which does not
    // count as an override.
    EXPECT_FALSE(index.overridden("xl/sharedStrings.xml"));
}

TEST(PartDeclarations, ReadsAndDropsRelationshipsByTheirWholeType) {
    const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"t/calcChain\" Target=\"a&amp;b.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"t/worksheet\" Target=\"w.xml\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Type=\"t/calcChain\" Target=\"c.xml\"></Relationship>"
        "</Relationships>";
    const auto tags = package::relationship_tags(rels);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].target, "a&b.xml");
    EXPECT_EQ(tags[1].type, "t/worksheet");
    EXPECT_TRUE(tags[1].external);
    EXPECT_FALSE(tags[2].external);

    const auto dropped =
        package::drop_relationships(rels, "r.rels", [](const package::RelationshipTag& rel) {
            // Predicates see decoded values: rId1's target arrives as a&b.xml and differs from
            // c.xml, so it goes, while rId3 has the same type but is spared by its target.
            return rel.type == "t/calcChain" && rel.target != "c.xml";
        });
    ASSERT_TRUE(dropped && *dropped);
    EXPECT_EQ(**dropped,
              "<Relationships>"
              "<Relationship Id=\"rId2\" Type=\"t/worksheet\" Target=\"w.xml\" "
              "TargetMode=\"External\"/>"
              "<Relationship Id=\"rId3\" Type=\"t/calcChain\" Target=\"c.xml\"></Relationship>"
              "</Relationships>");
}
