// Relationship parts: classification by type suffix, external targets, decoding, document
// order, markup that holds no relationship, and the resolution of targets to package paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/structural/relationships.hpp"

using namespace belvo::package;

namespace {

// Checks how a relationships part becomes a map from Id to target, kind and external flag, and how
// a target then becomes a package path. The helpers build the part's text, and read_relationships
// gives a map that is searched by Id and walked in document order, with targets kept unresolved.
// Resolution is a separate step that joins a target to its source's folder. Where that reading may
// have to give way to one from the root, a HoldsPart callback says which parts exist, so the tests
// need no real package.
constexpr std::string_view kTransitional =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The same relationship types exist under this second base, so comparing whole type strings
// against one base would miss them.
constexpr std::string_view kStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Values go in unescaped, so a caller has to write references such as &amp; itself, and `extra`
// must begin with its own blank to stand apart from Target.
std::string rel(std::string_view id, std::string_view type, std::string_view target,
                std::string_view extra = "") {
    return std::string("<Relationship Id=\"") + std::string(id) + "\" Type=\"" + std::string(type) +
           "\" Target=\"" + std::string(target) + "\"" + std::string(extra) + "/>";
}

// The body is inserted as it is, which lets tests put comments, cut-off tags and other damage
// inside an otherwise normal root.
std::string part(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           body + "</Relationships>";
}

}  // namespace

TEST(Relationships, ReadsWorksheetRelationship) {
    RelationshipMap map = read_relationships(
        part(rel("rId1", std::string(kTransitional) + "/worksheet", "worksheets/sheet1.xml")));
    // Stops the test here when the count is wrong, as the lines after it rely on the entry being
    // there.
    ASSERT_EQ(map.size(), 1u);
    const Relationship* r = map.find("rId1");
    ASSERT_NE(r, nullptr);
    // One comparison covers target, kind and external flag. The target is still relative: reading
    // does not join it to a folder.
    EXPECT_EQ(*r, (Relationship{"worksheets/sheet1.xml", RelationshipKind::Worksheet, false}));
}

// The type's ending decides, slash included and case kept. Thus "/chart" is enough by itself,
// "worksheet" without a slash is Other, and so is "/Worksheet". The slash also keeps "/vmlDrawing"
// from passing as a drawing.
TEST(Relationships, ClassifiesTypeBySuffix) {
    const std::pair<std::string, RelationshipKind> cases[] = {
        {std::string(kTransitional) + "/worksheet", RelationshipKind::Worksheet},
        {std::string(kStrict) + "/worksheet", RelationshipKind::Worksheet},
        {std::string(kTransitional) + "/hyperlink", RelationshipKind::Hyperlink},
        {std::string(kTransitional) + "/table", RelationshipKind::Table},
        {std::string(kTransitional) + "/comments", RelationshipKind::Comments},
        {std::string(kTransitional) + "/chartsheet", RelationshipKind::Chartsheet},
        {std::string(kTransitional) + "/drawing", RelationshipKind::Drawing},
        {"/chart", RelationshipKind::Chart},
        {std::string(kTransitional) + "/image", RelationshipKind::Image},
        {std::string(kTransitional) + "/pivotTable", RelationshipKind::PivotTable},
        {std::string(kTransitional) + "/pivotCacheDefinition",
         RelationshipKind::PivotCacheDefinition},
        {"http://schemas.microsoft.com/office/2006/relationships/vbaProject",
         RelationshipKind::VbaProject},
        {"http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
         RelationshipKind::ThreadedComment},
        {"http://schemas.microsoft.com/office/2017/10/relationships/person",
         RelationshipKind::Person},
        {std::string(kTransitional) + "/vmlDrawing", RelationshipKind::Other},
        {std::string(kTransitional) + "/pivotCacheRecords", RelationshipKind::Other},
        {std::string(kTransitional) + "/styles", RelationshipKind::Other},
        {std::string(kTransitional) + "/sharedStrings", RelationshipKind::Other},
        {std::string(kTransitional) + "/Worksheet", RelationshipKind::Other},
        {"worksheet", RelationshipKind::Other},
        {"", RelationshipKind::Other},
    };
    // Every type is classified directly and again through a part that is read, so the two routes
    // have to agree. An empty Type still gives an entry, of kind Other.
    for (const auto& [type, kind] : cases) {
        EXPECT_EQ(classify_relationship_type(type), kind) << type;
        RelationshipMap map = read_relationships(part(rel("r", type, "t")));
        ASSERT_NE(map.find("r"), nullptr);
        EXPECT_EQ(map.find("r")->kind, kind) << type;
    }
    // A missing Type does not discard the relationship, and the element is found without a root
    // round it.
    RelationshipMap untyped = read_relationships("<Relationship Id=\"r\" Target=\"t\"/>");
    EXPECT_EQ(untyped.find("r")->kind, RelationshipKind::Other);
    // The text is not simply the enumerator's name: this one is shortened to PivotCacheDef.
    EXPECT_EQ(relationship_kind_text(RelationshipKind::PivotCacheDefinition), "PivotCacheDef");
    EXPECT_EQ(relationship_kind_text(RelationshipKind::Other), "Other");
    EXPECT_EQ(relationship_kind_text(RelationshipKind::ThreadedComment), "ThreadedComment");
}

// TargetMode has to be exactly "External". Lower-case "external", "Internal" and a missing
// attribute all leave the relationship internal, so its target is taken as a part of the package.
TEST(Relationships, ExternalOnlyForExactTargetMode) {
    std::string type = std::string(kTransitional) + "/hyperlink";
    RelationshipMap map = read_relationships(
        part(rel("a", type, "https://x.test/?a=1&amp;b=2", " TargetMode=\"External\"") +
             rel("b", type, "c.xlsx", " TargetMode=\"external\"") +
             rel("c", type, "d.xlsx", " TargetMode=\"Internal\"") + rel("d", type, "e.xlsx")));
    EXPECT_TRUE(map.find("a")->external);
    EXPECT_EQ(map.find("a")->target, "https://x.test/?a=1&b=2");  // Target is decoded
    EXPECT_FALSE(map.find("b")->external);
    EXPECT_FALSE(map.find("c")->external);
    EXPECT_FALSE(map.find("d")->external);
}

TEST(Relationships, KeepsDocumentOrderAndLaterDuplicate) {
    std::string body;
    // These ids are sorted neither as text nor by number, so a map that ordered its keys would
    // fail the check below.
    for (std::string_view id : {"rId9", "rId2", "rId10", "rId1"}) {
        body += rel(id, "/worksheet", std::string(id) + ".xml");
    }
    // Repeats an Id already read. The later target and kind replace the earlier ones, but the
    // entry keeps its first position, so rId2 stays second and the list still has four ids.
    body += rel("rId2", "/chart", "second.xml");
    RelationshipMap map = read_relationships(part(body));
    std::vector<std::string> ids;
    for (const auto& [id, r] : map)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"rId9", "rId2", "rId10", "rId1"}));
    EXPECT_EQ(*map.find("rId2"), (Relationship{"second.xml", RelationshipKind::Chart, false}));
}

TEST(Relationships, ToleratesOddAndDamagedMarkup) {
    // White space other than a blank, single quotes, a prefix on the element, and entries
    // missing Id or Target.
    std::string_view text =
        "<pr:Relationships><pr:Relationship\nId='rId1'\tType=\"/image\"\r\nTarget='../media/a.png'/"
        ">"
        "<Relationship Type=\"/image\" Target=\"no-id.png\"/>"
        "<Relationship Id=\"rId3\" Type=\"/image\"/>"
        "<Relationship Id=\"rId&amp;4\" Target=\"x\"";
    RelationshipMap map = read_relationships(text);
    // Of the four elements two are kept: one lacks an Id and rId3 lacks a Target, and both
    // attributes are needed. The last tag never reaches its '>' but has both values complete, so
    // it counts.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find("rId1")->target, "../media/a.png");
    EXPECT_EQ(map.find("rId1")->kind, RelationshipKind::Image);
    EXPECT_NE(map.find("rId&4"), nullptr);  // tag cut off by the end of the part
    // Text without relationships gives an empty map, not an error, so a caller cannot tell an
    // empty part from a damaged one by this result.
    EXPECT_TRUE(read_relationships("").empty());
    EXPECT_TRUE(read_relationships("not xml at all <<<>>>").empty());
}

// Only elements are relationships: what a comment, CDATA section or processing instruction
// holds is none, white space may stand around '=', and a tag that another '<' cuts off is
// none either, so the relationships after it are read as written.
TEST(Relationships, AreTheElementsAsXmlReadsThem) {
    const std::string strings = std::string(kTransitional) + "/sharedStrings";
    struct Case {
        std::string body;
        std::vector<std::string> ids;  // with their targets, in document order
    };
    // In the CDATA and processing-instruction rows the hidden element has an Id of its own, so
    // reading it would show up as an extra entry. In the last three rows rId8 is lost to a '<'
    // that comes before its tag ends, even inside quotes. An unclosed quote therefore cannot
    // swallow rId3, which follows it.
    const Case cases[] = {
        {"<!-- " + rel("rId1", strings, "evil.xml") + " -->" + rel("rId1", strings, "s.xml"),
         {"rId1=s.xml"}},
        {"<![CDATA[" + rel("rId1", strings, "evil.xml") + "]]>" + rel("rId2", strings, "s.xml"),
         {"rId2=s.xml"}},
        {"<?pi " + rel("rId1", strings, "evil.xml") + "?>" + rel("rId2", strings, "s.xml"),
         {"rId2=s.xml"}},
        {"<Relationship Id = \"rId1\" Target\n=\t'a.xml'/>", {"rId1=a.xml"}},
        {"<Relationship Id=\"rId8\" Type=\"t/theme\" Target=\"x.xml\"" +
             rel("rId3", "t/styles", "styles.xml"),
         {"rId3=styles.xml"}},
        {"<Relationship Id=\"rId8\" Target=\"x.xml/>" + rel("rId3", "t/styles", "styles.xml"),
         {"rId3=styles.xml"}},
        {"<Relationship Id=\"rId8\" Target=\"x<.xml\"/>" + rel("rId3", "t/styles", "styles.xml"),
         {"rId3=styles.xml"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const auto& [id, r] : read_relationships(part(c.body)))
            ids.push_back(id + "=" + r.target);
        EXPECT_EQ(ids, c.ids) << c.body;
    }
}

namespace {

// A package holding exactly the parts `names`, compared as part names.
HoldsPart holding(std::vector<std::string> names) {
    // The names are moved into the lambda, so the predicate owns them and stays valid after this
    // function returns.
    return [names = std::move(names)](std::string_view name) {
        return std::ranges::any_of(names,
                                   [&](const std::string& n) { return same_part_name(n, name); });
    };
}

}  // namespace

TEST(LocatePartTarget, FromTheSourcesFolderElseFromTheRoot) {
    // Both xl/xl/both.xml and xl/both.xml are held, to show which reading wins, and one name is
    // spelled in another case than the target that looks for it.
    const HoldsPart holds = holding({"xl/worksheets/sheet1.xml", "xl/xl/both.xml", "xl/both.xml",
                                     "XL/SharedStrings.xml", "docProps/app.xml"});
    struct Case {
        std::string_view base, target, path;
        bool from_root;
    };
    // The folder's reading is tried first, and the root's is used when just that one names a part.
    // For "xl/" and "xl/worksheets/sheet1.xml", xl/xl/worksheets/sheet1.xml is not held but
    // xl/worksheets/sheet1.xml is, so from_root is true. If neither is held, the folder's path is
    // returned. The path keeps the target's spelling, not the package's.
    const Case cases[] = {
        {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", false},
        {"xl/", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", true},
        {"xl/", "xl/sharedStrings.xml", "xl/sharedStrings.xml", true},  // any case, as looked up
        {"xl/", "xl/both.xml", "xl/xl/both.xml", false},        // the folder's reading first
        {"xl/", "xl/missing.xml", "xl/xl/missing.xml", false},  // neither names a part
        {"xl/", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", false},
        {"xl/worksheets/", "../../docProps/app.xml", "docProps/app.xml", false},
        {"xl/worksheets/", "docProps/app.xml", "docProps/app.xml", true},
        {"", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", false},
    };
    for (const Case& c : cases) {
        const PartTarget located = locate_part_target(c.base, c.target, holds);
        EXPECT_EQ(located.path, c.path) << c.base << " + " << c.target;
        // from_root marks the fallback alone: it stays false for a target with a leading slash and
        // for an empty base, where the first reading already starts at the root.
        EXPECT_EQ(located.from_root, c.from_root) << c.base << " + " << c.target;
    }
}

TEST(LocatePartTarget, AnExternalRelationshipNamesNoPart) {
    const HoldsPart holds = holding({"xl/styles.xml", "xl/other.xml"});
    // The package does hold xl/styles.xml, so nullopt here comes from the external flag and not
    // from a failed lookup.
    EXPECT_EQ(related_part({"styles.xml", RelationshipKind::Other, true}, "xl/", holds),
              std::nullopt);
    EXPECT_EQ(related_part({"xl/styles.xml", RelationshipKind::Other, false}, "xl/", holds),
              "xl/styles.xml");
    // The first internal relationship of the type, located: an external one comes first.
    const std::string rels = part(
        "<Relationship Id=\"rId9\" Type=\"t/styles\" Target=\"http://x/s.xml\" "
        "TargetMode=\"External\"/>" +
        rel("rId1", "t/styles", "xl/other.xml") + rel("rId2", "t/styles", "styles.xml"));
    // The type is given by its last segment without the slash. The external rId9 is passed over,
    // and rId1 comes before rId2. Its target is not held as xl/xl/other.xml, so the root reading
    // xl/other.xml is returned.
    EXPECT_EQ(target_by_type(rels, "styles", "xl/", holds), "xl/other.xml");
    EXPECT_EQ(target_by_type(rels, "theme", "xl/", holds), std::nullopt);
}

// Works on the strings alone, without asking whether a part exists.
TEST(ResolvePartTarget, JoinsAndNormalisesSegments) {
    struct Case {
        std::string_view base, target, path;
    };
    // A base counts as a folder with or without its final slash, and empty and "." segments
    // disappear. A ".." at the root has nothing left to remove: for "xl/" and "../../../a.xml" the
    // first one takes off xl, the other two do nothing, and a.xml remains. An empty target gives
    // the folder without its slash.
    const Case cases[] = {
        {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
        {"xl/", "/xl/media/image1.png", "xl/media/image1.png"},
        {"xl/", "./styles.xml", "xl/styles.xml"},
        {"xl/", "../../../a.xml", "a.xml"},
        {"xl/", "a//b.xml", "xl/a/b.xml"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        {"xl/", "/a/../b.xml", "a/../b.xml"},  // rooted targets are taken as written
        {"xl/", "", "xl"},
        {"xl/drawings/", "../charts/./chart1.xml", "xl/charts/chart1.xml"},
        {"//xl//worksheets//", "sheet1.xml", "xl/worksheets/sheet1.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_part_target(c.base, c.target), c.path) << c.base << " + " << c.target;
    }
}

TEST(PartPaths, FolderAndRelationshipPartOfAPart) {
    struct Case {
        std::string_view part, folder, rels;
    };
    // The path is split after its last '/', and the folder keeps that slash. A part at the root
    // has an empty folder. A path ending in '/' has an empty file name, so its relationships part
    // is just .rels.
    const Case cases[] = {
        {"xl/workbook.xml", "xl/", "xl/_rels/workbook.xml.rels"},
        {"xl/drawings/drawing1.xml", "xl/drawings/", "xl/drawings/_rels/drawing1.xml.rels"},
        {"workbook.xml", "", "_rels/workbook.xml.rels"},
        {"xl/", "xl/", "xl/_rels/.rels"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_of(c.part), c.folder) << c.part;
        EXPECT_EQ(rels_path_of(c.part), c.rels) << c.part;
    }
}

TEST(PartPaths, RelationshipsPartsAndTheFolderTheyResolveFrom) {
    // The name must end in .rels and lie directly in a folder called exactly _rels, both in any
    // case; x_rels does not qualify. The result is what precedes _rels/. An empty string means the
    // package root and is a valid answer, unlike nullopt, which means that the name is no
    // relationships part.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"xl/_rels/workbook.xml.rels", "xl/"},
        {"_rels/.rels", ""},
        {"xl/worksheets/_RELS/sheet1.xml.RELS", "xl/worksheets/"},
        {"xl/_rels/.rels", "xl/"},
        {"xl/chain.rels", std::nullopt},
        {"xl/x_rels/a.xml.rels", std::nullopt},
        {"xl/_rels/a.xml", std::nullopt},
        {"_rels/", std::nullopt},
        {"rels", std::nullopt},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(relationships_folder(name), folder) << name;
}
