// Signature parts: listing them from the archive and removing their content-type
// declarations byte-exactly; and the content-types reader that removal stands on.
#include "package/features/signatures.hpp"

#include <gtest/gtest.h>

#include "package/structural/content_types.hpp"
#include "package/structural/part_declarations.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

// The content types without their signature declarations, as a save drops them.
PackageResult<std::string> without_signature_declarations(std::string_view content_types) {
    // The edit is built on the read, so both stand here until the result is made. A fault in the
    // markup leaves through the check on drop, which is how the malformed cases below get their
    // error. When apply has no change to give, value_or hands back the input itself, so a caller
    // sees the same bytes and not an empty result.
    const ContentTypesRead read(content_types);
    ContentTypesEdit edit(read);
    BELVO_CHECK(edit.drop(declares_signature));
    return edit.apply().value_or(std::string(content_types));
}

// The look-alike entries each miss the folder in one way: upper case, no trailing slash, and a
// folder that lies deeper under xl/. The folder's own entry, "_xmlsignatures/", does count.
TEST(SignatureParts, ListsEntriesUnderTheSignatureFolderInOrder) {
    test::ZipBuilder b;
    b.add_stored("[Content_Types].xml", "<Types/>");
    b.add_stored("_xmlsignatures/sig1.xml", "<Signature/>");
    b.add_stored("_XMLSIGNATURES/x.xml", "x");
    b.add_stored("_xmlsignatures/", "");
    b.add_stored("_xmlsignatures", "not the folder");
    b.add_stored("xl/_xmlsignatures/sig2.xml", "nested elsewhere");
    b.add_deflated("_xmlsignatures/_rels/origin.sigs.rels", "<Relationships/>");
    auto names = list_signature_parts(b.build());
    ASSERT_TRUE(names);
    // The order is the archive's and not a sorted one: sig1.xml was added before the bare folder
    // entry and stays ahead of it, though the shorter name would sort first. The deflated entry is
    // listed like the stored ones.
    EXPECT_EQ(*names, (std::vector<std::string>{"_xmlsignatures/sig1.xml", "_xmlsignatures/",
                                                "_xmlsignatures/_rels/origin.sigs.rels"}));

    // A package without signatures is a success with an empty list, so a caller can tell
    // "unsigned" from "unreadable", which the next case gives as an error.
    auto unsigned_package = list_signature_parts(test::ZipBuilder().build());
    ASSERT_TRUE(unsigned_package);
    EXPECT_TRUE(unsigned_package->empty());

    auto not_zip = list_signature_parts("not a zip archive at all");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(display_package_error(not_zip.error()), "format error: EOCD signature not found");
}

TEST(SignatureParts, DropsSignatureDeclarationsAndKeepsEveryOtherByte) {
    // Three declarations here must go: the SIGS default, whose extension matches whatever its
    // case, and two overrides under the folder, one with a ct: prefix and a blank before its
    // close. Two near misses must stay: the part named "/_xmlsignatures" with no slash after it,
    // and the extension "sig".
    const std::string before =
        "<?xml version=\"1.0\"?>\r\n<Types xmlns=\"http://x\">\r\n"
        "  <Default Extension=\"rels\" ContentType=\"a\"/>\r\n"
        "  <Default Extension=\"SIGS\" ContentType=\"b\"/>\r\n"
        "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"c\"/>\r\n"
        "  <Override PartName=\"/_xmlsignatures/sig1.xml\" ContentType=\"d\"/>\r\n"
        "  <ct:Override PartName=\"/_xmlsignatures/_rels/origin.sigs.rels\" ContentType=\"e\" />"
        "\r\n  <Override PartName=\"/_xmlsignatures\" ContentType=\"f\"/>\r\n"
        "  <Default Extension=\"sig\" ContentType=\"g\"/>\r\n"
        "</Types>";
    // A removal runs from the '<' of a declaration to its '>' and no further. The indent and the
    // line break around it stay, which leaves lines of two blanks where the declarations stood.
    const std::string after =
        "<?xml version=\"1.0\"?>\r\n<Types xmlns=\"http://x\">\r\n"
        "  <Default Extension=\"rels\" ContentType=\"a\"/>\r\n"
        "  \r\n"
        "  <Override PartName=\"/xl/workbook.xml\" ContentType=\"c\"/>\r\n"
        "  \r\n"
        "  \r\n  <Override PartName=\"/_xmlsignatures\" ContentType=\"f\"/>\r\n"
        "  <Default Extension=\"sig\" ContentType=\"g\"/>\r\n"
        "</Types>";
    auto out = without_signature_declarations(before);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, after);

    // With nothing to drop the text comes back unchanged, and so does an empty part, which counts
    // as having no declarations and not as a fault.
    const std::string plain = "<Types><Override PartName=\"/xl/a.xml\" ContentType=\"x\"/></Types>";
    EXPECT_EQ(*without_signature_declarations(plain), plain);
    EXPECT_EQ(*without_signature_declarations(""), "");
}

// Matching works on decoded values while removal works on the raw bytes.
// "/&#95;xmlsignatures/s.xml" is compared as "/_xmlsignatures/s.xml", since 95 is the underscore,
// yet the whole element with its reference is what disappears. The single-quoted case empties the
// part: an empty result of an edit is kept and is not mistaken for no edit.
TEST(SignatureParts, DeclarationsInOtherQuotingAreScannedAndCommentsAreNot) {
    // What a comment holds is no declaration: it stays as written.
    const std::string commented =
        "<Types><!-- <Override PartName=\"/_xmlsignatures/s.xml\" ContentType=\"x\"/> --></Types>";
    EXPECT_EQ(*without_signature_declarations(commented), commented);
    // Attribute values in single quotes and white space other than a blank count too.
    EXPECT_EQ(*without_signature_declarations("<Override\tPartName='/_xmlsignatures/s.xml'/>"), "");
    // A declaration names what its entities spell.
    EXPECT_EQ(*without_signature_declarations(
                  "<Types><Override PartName=\"/&#95;xmlsignatures/s.xml\" ContentType=\"x\"/>"
                  "<Default Extension=\"s&#105;gs\" ContentType=\"y\"/></Types>"),
              "<Types></Types>");
    // A '>' inside a quoted value does not end the declaration.
    EXPECT_EQ(*without_signature_declarations(
                  "<Types><Override ContentType=\"a>b\" PartName=\"/_xmlsignatures/s.xml\"/>"
                  "<Default Extension=\"xml\" ContentType='c>d'/></Types>"),
              "<Types><Default Extension=\"xml\" ContentType='c>d'/></Types>");
}

TEST(SignatureParts, MalformedDeclarationsFail) {
    // In the first case the tag is whole but no </Override> follows it; in the second the input
    // ends inside the tag. The first names a worksheet part, not a signature, and still fails, so
    // a broken declaration stops the edit even where it would not be dropped.
    const struct {
        const char* xml;
        const char* message;
    } cases[] = {
        {"<Types><Override PartName=\"/xl/a.xml\"></Types>",
         "format error: unterminated declaration element in [Content_Types].xml"},
        {"<Types><Default Extension=\"sigs\"",
         "format error: unterminated declaration tag in [Content_Types].xml"},
    };
    for (const auto& c : cases) {
        auto out = without_signature_declarations(c.xml);
        ASSERT_FALSE(out) << c.xml;
        EXPECT_EQ(display_package_error(out.error()), c.message);
    }
    EXPECT_EQ(display_package_error(missing_content_types_error()),
              "format error: signed workbook is missing [Content_Types].xml");
    // A declaration left open and closed is whole: one of a signature part goes with its close.
    EXPECT_EQ(*without_signature_declarations(
                  "<Types><Override PartName=\"/xl/a.xml\"></Override>"
                  "<Override PartName=\"/_xmlsignatures/s.xml\"></Override></Types>"),
              "<Types><Override PartName=\"/xl/a.xml\"></Override></Types>");
}

TEST(SignatureParts, DropsThePackagesRelationshipsToThem) {
    // A relationship goes for either of two reasons. rId2 goes by its type, as its target
    // "origin.sigs" lies outside the folder; rId3 and rId4 go by their target, with or without the
    // leading slash. rId5 stays because its folder lies under xl/.
    const std::string rels =
        "<Relationships>"
        "<Relationship Id=\"rId1\" Type=\"t/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships/digital-signature/origin\" Target=\"origin.sigs\"/>"
        "<Relationship Id=\"rId3\" Type=\"t/x\" Target=\"/_xmlsignatures/a.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"t/x\" Target=\"_xmlsignatures/b.xml\"/>"
        "<Relationship Id=\"rId5\" Type=\"t/x\" Target=\"xl/_xmlsignatures/c.xml\"/>"
        "</Relationships>";
    const auto dropped = drop_signature_relationships(rels);
    // The result has two layers: the outer one fails on an error, the inner one is empty when
    // nothing was dropped. Both must hold before the text is read with two dereferences.
    ASSERT_TRUE(dropped && *dropped);
    EXPECT_EQ(**dropped,
              "<Relationships>"
              "<Relationship Id=\"rId1\" Type=\"t/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "<Relationship Id=\"rId5\" Type=\"t/x\" Target=\"xl/_xmlsignatures/c.xml\"/>"
              "</Relationships>");
    // Nothing to drop gives an empty optional here and not a copy of the input, so a caller can
    // leave the part alone.
    EXPECT_EQ(*drop_signature_relationships("<Relationships/>"), std::nullopt);
    EXPECT_EQ(display_package_error(missing_root_relationships_error()),
              "format error: signed workbook is missing _rels/.rels");
}

TEST(ContentTypes, DeclarationsDecodedWithTheirSpans) {
    // Three elements count: the rels default, the prefixed override and the bare default at the
    // end. <Overrides/> does not, because the whole local name must match and not just its start.
    const std::string xml =
        "<Types xmlns=\"x\"><Default Extension=\"rels\" ContentType=\"a&amp;b\"/>\n"
        "<ct:Override ContentType='w>x' PartName=\"/xl/work&#98;ook.xml\" />"
        "<!-- <Override PartName=\"/c\"/> --><![CDATA[<Override PartName=\"/d\"/>]]>"
        "<?pi <Override PartName=\"/e\"/>?><Overrides/><Default/></Types>";
    const ContentTypes types = read_content_types(xml);
    EXPECT_EQ(types.fault, ContentTypesFault::None);
    // An assertion and not an expectation, because the lines below index the list up to its third
    // entry.
    ASSERT_EQ(types.declarations.size(), 3u);
    const auto& d = types.declarations;
    EXPECT_EQ(d[0].kind, ContentTypeKind::Default);
    EXPECT_EQ(d[0].extension, "rels");
    EXPECT_EQ(d[0].content_type, "a&b");
    EXPECT_EQ(d[0].part_name, std::nullopt);
    // The span covers the source bytes, so "&amp;" is still there although content_type was
    // decoded to "a&b". An edit can therefore cut by begin and end without writing anything anew.
    EXPECT_EQ(xml.substr(d[0].begin, d[0].end - d[0].begin),
              "<Default Extension=\"rels\" ContentType=\"a&amp;b\"/>");
    EXPECT_EQ(d[1].kind, ContentTypeKind::Override);
    EXPECT_EQ(d[1].part_name, "/xl/workbook.xml");
    EXPECT_EQ(d[1].content_type, "w>x");
    // The end offset is one past the '>', and the '>' inside 'w>x' did not end the tag early.
    EXPECT_EQ(xml.substr(d[1].end - 3, 3), " />");
    // What a comment, CDATA section or processing instruction holds is no declaration; a
    // declaration without attributes is still one.
    EXPECT_EQ(d[2].kind, ContentTypeKind::Default);
    // A missing attribute is nullopt, which keeps it apart from one that is present but empty.
    EXPECT_EQ(d[2].extension, std::nullopt);
}

TEST(ContentTypes, FaultsAreTheFirstMet) {
    // An open element is read and marked; reading goes on.
    const ContentTypes open = read_content_types(
        "<Types><Override PartName=\"/a\"></Override><Default Extension=\"b\"/></Types>");
    // The reader marks an open element even when its close tag follows. The fault alone is thus no
    // reason to refuse the part: the same shape passes through the removal in
    // MalformedDeclarationsFail.
    EXPECT_EQ(open.fault, ContentTypesFault::OpenElement);
    // Offset of the '<' of the faulty tag: "<Types>" takes bytes 0 to 6, so the override starts at
    // 7.
    EXPECT_EQ(open.fault_at, 7u);
    EXPECT_EQ(open.declarations.size(), 2u);
    // A tag that the end of the part cuts off (a quote left open counts) ends the reading.
    const ContentTypes cut =
        read_content_types("<Types><Default Extension=\"b\"/><Override PartName=\"/a/>");
    EXPECT_EQ(cut.fault, ContentTypesFault::UnterminatedTag);
    // Seven bytes of "<Types>" and 24 of the default put the cut override at 31. It is reported as
    // a fault but not listed, so one declaration remains.
    EXPECT_EQ(cut.fault_at, 31u);
    EXPECT_EQ(cut.declarations.size(), 1u);
    // One that a '<' cuts off (a quote left open up to it counts) is no declaration, and
    // reading goes on with the tag after it.
    const ContentTypes damaged = read_content_types(
        "<Types><Override PartName=\"/a/><Default Extension=\"b\"/>"
        "<Override PartName=\"/c\"<Default Extension=\"d\"/></Types>");
    // A tag cut off by a '<' sets no fault, unlike one cut off by the end of the input, so the
    // fault field does not tell a caller about this damage.
    EXPECT_EQ(damaged.fault, ContentTypesFault::None);
    ASSERT_EQ(damaged.declarations.size(), 2u);
    EXPECT_EQ(damaged.declarations[0].extension, "b");
    EXPECT_EQ(damaged.declarations[1].extension, "d");
}

}  // namespace
}  // namespace belvo::package
