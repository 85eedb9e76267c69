// Which part is a styles part: only the one the workbook's styles relationship names, unless
// another reader's role rules it out, whatever the part is declared or otherwise named; and the
// names a new styles part may take.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "package/structural/calc_chain.hpp"
#include "package/structural/part_roles.hpp"
#include "package/structural/styles_parts.hpp"

using namespace belvo::package;

namespace {

using Rels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Builds the text of a relationships part from pairs of type and target. The type is just the last
// segment, appended to the shared officeDocument base, so "styles" becomes the full styles
// relationship type. Targets go in verbatim and unescaped, so they must already be fit for an
// attribute value, and they are relative to the part that owns the relationships: "look.xml" from
// the workbook and "../look.xml" from xl/tabs/one.xml both mean xl/look.xml.
std::string rels(Rels items) {
    std::string out = "<Relationships>";
    int n = 0;
    // The counter is raised before use, so ids run rId1, rId2 and so on in list order and stay
    // distinct within one part.
    for (const auto& [type, target] : items)
        out += "<Relationship Id=\"rId" + std::to_string(++n) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               std::string(type) + "\" Target=\"" + std::string(target) + "\"/>";
    return out + "</Relationships>";
}

// Builds a content types part. Callers give part names without the leading slash, which is added
// here as PartName requires it. A .xml part without an override falls back to the default, plain
// application/xml, so types({}) declares no part as styles.
std::string types(std::initializer_list<std::pair<std::string_view, std::string_view>> overrides) {
    std::string out = "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const auto& [part, type] : overrides)
        out += "<Override PartName=\"/" + std::string(part) + "\" ContentType=\"" +
               std::string(type) + "\"/>";
    return out + "</Types>";
}

// Ends in a dot so that a suffix such as "styles+xml" completes the content type.
constexpr std::string_view kSpreadsheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.";
const std::string kStylesType = std::string(kSpreadsheet) + "styles+xml";
const std::string kStringsType = std::string(kSpreadsheet) + "sharedStrings+xml";
const std::string kCustomType =
    "application/vnd.openxmlformats-officedocument.customXmlProperties+xml";

// The roles of a package whose workbook relates `workbook` and whose one sheet, xl/tabs/one.xml,
// relates `sheet`; it holds every part but xl/missing.xml.
PartRoles roles_of(const std::string& workbook, const std::string& sheet) {
    // Answers by name alone, so the cases can name parts such as xl/look.xml without building a
    // package.
    const HoldsPart holds = [](std::string_view name) { return name != "xl/missing.xml"; };
    PartRoles roles({workbook_parts("xl/workbook.xml", workbook, holds),
                     [](std::string_view name) { return name == "xl/tabs/one.xml"; }, holds});
    // Each relationships part is read under its own path, which places its owner:
    // xl/tabs/_rels/one.xml.rels belongs to xl/tabs/one.xml. An empty text, as many cases pass for
    // the sheet, adds no relationships.
    roles.read_relationships_part("xl/_rels/workbook.xml.rels", relationship_tags(workbook));
    roles.read_relationships_part("xl/tabs/_rels/one.xml.rels", relationship_tags(sheet));
    return roles;
}

}  // namespace

TEST(StylesParts, OnlyTheWorkbooksStylesRelationshipMakesOne) {
    // Despite its name this is the workbook's relationships: they relate the sheet and no styles
    // part, and serve the cases that have no styles relationship.
    const std::string sheet = rels({{"worksheet", "tabs/one.xml"}});
    const struct {
        const char* why;
        std::string workbook_rels, sheet_rels, content_types;
        std::string_view name;
        bool styles;
    } cases[] = {
        {"named by the styles relationship, declared as shared strings",
         rels({{"worksheet", "tabs/one.xml"}, {"styles", "look.xml"}}), "",
         types({{"xl/look.xml", kStringsType}}), "xl/look.xml", true},
        {"named by the styles relationship and by a sheet's custom XML and chain relationships",
         rels({{"worksheet", "tabs/one.xml"}, {"styles", "look.xml"}}),
         rels({{"customXml", "../look.xml"}, {"calcChain", "../look.xml"}}),
         types({{"xl/look.xml", "application/xml"}}), "xl/look.xml", true},
        {"also the shared strings the readers read",
         rels({{"worksheet", "tabs/one.xml"},
               {"styles", "look.xml"},
               {"sharedStrings", "look.xml"}}),
         "", types({}), "xl/look.xml", false},
        {"the sheet the styles relationship names", rels({{"styles", "tabs/one.xml"}}), "",
         types({}), "xl/tabs/one.xml", false},
        {"the workbook's relationships the styles relationship names",
         rels({{"styles", "_rels/workbook.xml.rels"}}), "", types({}), "xl/_rels/workbook.xml.rels",
         false},
        // Without the workbook's styles relationship no reader takes the usual name as styles.
        {"usual name, declared a custom XML part", sheet, "",
         types({{"xl/styles.xml", kCustomType}}), "xl/styles.xml", false},
        {"usual name, declared only as XML, named by custom XML", sheet,
         rels({{"customXml", "../styles.xml"}}), types({}), "xl/styles.xml", false},
        {"usual name, declared styles, named by custom XML", sheet,
         rels({{"customXml", "../styles.xml"}}), types({{"xl/styles.xml", kStylesType}}),
         "xl/styles.xml", false},
        {"usual name, declared styles", sheet, "", types({{"xl/styles.xml", kStylesType}}),
         "xl/styles.xml", false},
        {"usual name, named as styles by a sheet", sheet, rels({{"styles", "../styles.xml"}}),
         types({}), "xl/styles.xml", false},
        {"usual name, nothing else says", sheet, "", types({}), "xl/styles.xml", false},
    };
    for (const auto& c : cases) {
        const PartRoles roles = roles_of(c.workbook_rels, c.sheet_rels);
        const ContentTypesRead declared(c.content_types);
        // The parts object is given a pointer into `declared`, so `declared` is a named local that
        // outlives it.
        const StylesParts parts(roles, &declared.declared);
        EXPECT_EQ(parts.is_styles(c.name), c.styles) << c.why;
        // The chain's rule gives the same precedence: a part the readers take as styles is no
        // chain whatever names or declares it.
        if (c.styles) {
            // The second case puts this to work: the sheet names xl/look.xml through calcChain,
            // yet the workbook's styles relationship wins.
            EXPECT_FALSE(CalcChainParts(roles, &declared.declared).is_calc_chain(c.name));
        }
    }
}

TEST(StylesParts, ANewStylesPartTakesOnlyANameNothingElseTakes) {
    // The workbook already has a styles part, xl/look.xml, and that alone does not make other
    // names unavailable. The sheet's target resolves to xl/styles2.xml.
    const PartRoles roles = roles_of(rels({{"worksheet", "tabs/one.xml"}, {"styles", "look.xml"}}),
                                     rels({{"customXml", "../styles2.xml"}}));
    const std::string bytes = types({{"xl/Styles1.xml", kStylesType}});
    const ContentTypesRead declared(bytes);
    const StylesParts parts(roles, &declared.declared);
    const std::pair<std::string_view, bool> cases[] = {
        {"xl/styles.xml", true},
        {"xl/styles1.xml", false},  // an override names it, in another case
        {"xl/styles2.xml", false},  // a relationship of another type names it
        {"xl/tabs/one.xml", false},
        {"xl/styles3.xml", true},
    };
    for (const auto& [name, free] : cases)
        EXPECT_EQ(parts.free_for_styles(name), free) << name;
    // The lookup ignores case, so STYLES1 finds the override written as Styles1. The next name has
    // no override, just the XML default, so it is free yet not declared as styles.
    EXPECT_TRUE(parts.declared_styles("xl/STYLES1.xml"));
    EXPECT_FALSE(parts.declared_styles("xl/styles.xml"));
}
