// A part's names as a namespace-aware parser reads them: which parts read as written, and the
// respelling of the others into the same infoset with their prefixes bound as writers bind them.
#include <gtest/gtest.h>

#include <string>

#include "package/decode/encoding.hpp"
#include "package/decode/namespaces.hpp"
#include "package/decode/xml.hpp"

using namespace belvo::package;

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

std::string decl(const std::string& prefix, const std::string& uri) {
    return " xmlns" + (prefix.empty() ? "" : ":" + prefix) + "=\"" + uri + "\"";
}

}  // namespace

TEST(PartNames, ReadAsWrittenWhereEveryDeclarationBindsAsWritersDo) {
    struct Case {
        std::string text;
        bool as_written;
    };
    const Case cases[] = {
        {"<worksheet" + decl("", kMain) + decl("r", kRels) + "/>", true},
        // The Open XML SDK's spelling of SpreadsheetML.
        {"<x:worksheet" + decl("x", kMain) + "/>", true},
        {"<worksheet" + decl("", kMain) + decl("x11", "urn:x11") + "/>", true},
        {"<worksheet" + decl("", kMain) + "><ext\n xmlns:x14='" +
             "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main'/></worksheet>",
         true},
        // Text that speaks of a declaration is none.
        {"<t" + decl("", kMain) + ">xmlns:x14=\"urn:x11\"</t>", true},
        {"<t>no declarations at all</t>", true},
        // SpreadsheetML under another prefix, a known prefix bound to another namespace, a
        // foreign default, an undeclared default.
        {"<ns0:worksheet" + decl("ns0", kMain) + "/>", false},
        {"<worksheet" + decl("", kMain) + decl("x14", "urn:x11") + "/>", false},
        {"<worksheet" + decl("", kMain) + decl("r", kMain) + "/>", false},
        {"<worksheet" + decl("", kMain) + "><a" + decl("", "urn:x11") + "/></worksheet>", false},
        {"<worksheet" + decl("", kMain) + "><a xmlns=''/></worksheet>", false},
        {"<worksheet xmlns:x=\"&#104;ttp://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>",
         true},
        // The default is the root's own namespace, declared again inside or not; Markup
        // Compatibility's elements are known by their prefix, so a default of theirs, or a
        // default beside a prefixed root, is respelled.
        {"<worksheet" + decl("", kMain) + "><a" + decl("", kMain) + "/></worksheet>", true},
        {"<x:sst" + decl("x", kMain) + decl("", kMc) + "><AlternateContent/></x:sst>", false},
        {"<x:sst" + decl("x", kMain) + decl("", kMain) + "/>", false},
        {"<sst" + decl("", kMain) + "><AlternateContent" + decl("", kMc) + "/></sst>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_read_as_written(c.text), c.as_written) << c.text;
}

TEST(PartNames, RespelledWithTheirPrefixesBoundAsWritersBindThem) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        // SpreadsheetML under its own prefix, relationships under another: each under the
        // prefix writers bind it to, declared on the root; quotes, text and comments stay.
        {"<?xml version=\"1.0\"?>\n<ns0:worksheet" + decl("ns0", kMain) + decl("rel", kRels) +
             "><ns0:sheetData><ns0:row r='1'><!-- c --><ns0:c><ns0:v>1</ns0:v></ns0:c>"
             "</ns0:row></ns0:sheetData><ns0:hyperlink rel:id=\"rId1\" ref=\"A1\"/>"
             "</ns0:worksheet >",
         "<?xml version=\"1.0\"?>\n<x:worksheet" + decl("x", kMain) + decl("r", kRels) +
             "><x:sheetData><x:row r='1'><!-- c --><x:c><x:v>1</x:v></x:c></x:row>"
             "</x:sheetData><x:hyperlink r:id=\"rId1\" ref=\"A1\"/></x:worksheet>"},
        // A foreign default inside the part takes a prefix of its own; a foreign namespace
        // under a known prefix another, and the lists Markup Compatibility reads follow.
        {"<worksheet" + decl("", kMain) + decl("mc", kMc) + decl("x14", "urn:x11") +
             " mc:Ignorable=\"x14 \"><x14:row/><a" + decl("", "urn:x12") +
             "><row a='1'/></a><sheetData\t/></worksheet>",
         "<worksheet" + decl("", kMain) + decl("mc", kMc) + decl("ns1", "urn:x11") +
             decl("ns2", "urn:x12") +
             " mc:Ignorable=\"ns1\"><ns1:row/><ns2:a><ns2:row a='1'/></ns2:a><sheetData/>"
             "</worksheet>"},
        // An element of no namespace inside the default one keeps its undeclaration.
        {"<worksheet" + decl("", kMain) + "><a xmlns=\"\"><b/></a><c/></worksheet>",
         "<worksheet" + decl("", kMain) + "><a xmlns=\"\"><b/></a><c/></worksheet>"},
        // A branch's requirements follow their prefixes too.
        {"<w" + decl("", kMain) + decl("m", kMc) + "><m:AlternateContent><m:Choice" +
             decl("q", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main") +
             " Requires=\"q\"/></m:AlternateContent></w>",
         "<w" + decl("", kMain) + decl("mc", kMc) +
             decl("x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main") +
             "><mc:AlternateContent><mc:Choice Requires=\"x14\"/></mc:AlternateContent></w>"},
    };
    for (const Case& c : cases) {
        const auto got = respell_names(c.in);
        ASSERT_TRUE(got) << c.in;
        EXPECT_EQ(*got, c.out) << c.in;
        // Respelled once for good, but for an undeclared default, which stays as it was.
        if (got->find("xmlns=\"\"") == std::string::npos) {
            EXPECT_TRUE(names_read_as_written(*got)) << *got;
        }
    }
}

TEST(PartNames, PartsThatAreNoNamespaceWellFormedXmlReadAsWritten) {
    for (const std::string& in : {
             "<x:a" + decl("y", kMain) + "/>",                     // a prefix declared nowhere
             "<a" + decl("y", kMain) + "><y:b></a>",               // elements that do not nest
             "<a" + decl("y", kMain) + "></a><b/>",                // a second root
             "<!DOCTYPE a><a" + decl("y", kMain) + "/>",           // a document type
             "<a" + decl("y", kMain) + "><b c=d/></a>",            // a tag XML refuses
             "<a" + decl("y", kMain) + "><b:c:d/></a>",            // a name of two prefixes
             "<a" + decl("y", kMain) + "><!-- left open </a>",     // markup left open
             "<a" + decl("y", "") + "/>",                          // a prefix undeclared
         })
        EXPECT_EQ(respell_names(in), std::nullopt) << in;
}

// The text every road reads is respelled where it needs to be, and a foreign element there is
// none the readers look for.
TEST(PartNames, ThePartsTextIsRespelled) {
    const std::string part = "<ws" + decl("", kMain) + decl("p", kMain) +
                             decl("x11", "urn:x11") + "><x11:c r=\"A1\"/><p:c r=\"B1\"/></ws>";
    const PartText text = part_text(part);
    EXPECT_TRUE(text.owns_text());
    EXPECT_EQ(find_start_tag(text.view(), 0, "c"),
              text.view().find("<c r=\"B1\""));
    const std::string plain = "<ws" + decl("", kMain) + "><c/></ws>";
    EXPECT_FALSE(part_text(plain).owns_text());
}

// A part large enough to be searched in pieces finds a declaration wherever it stands, a piece's
// edge included.
TEST(PartNames, ALargePartIsSearchedWholeAndARangeOfItInPieces) {
    std::string body;
    while (body.size() < (std::size_t{40} << 20))
        body += "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const std::string plain = "<ws" + decl("", kMain) + "><sheetData>" + body + "</sheetData></ws>";
    EXPECT_TRUE(names_read_as_written(plain));
    for (const std::size_t at : {std::size_t{100}, body.size() / 2, body.size() / 4 * 3,
                                 body.size() - 3}) {
        std::string part = plain;
        part.insert(part.find("<sheetData>") + 11 + at - at % 40,
                    "<a" + decl("", "urn:x11") + "/>");
        EXPECT_FALSE(names_read_as_written(part)) << at;
        // A large range is searched in pieces too, and no further than the range.
        const std::size_t declared = part.find(" xmlns=\"urn:x11\"") + 1;
        EXPECT_FALSE(names_read_as_written(part, 0, declared + 1)) << at;
        EXPECT_TRUE(names_read_as_written(part, 0, declared)) << at;
        EXPECT_TRUE(names_read_as_written(part, declared + 1, part.size())) << at;
    }
}

// A road that reads part of a part's bulk itself asks only of the declarations that start in
// the bytes around it: one that starts inside the range counts even where it ends past it, and
// one that starts outside it never does.
TEST(PartNames, ARangeLooksAtTheDeclarationsThatStartInIt) {
    const std::string head = "<ws" + decl("", kMain) + "><sheetData>";
    const std::string foreign = "<a" + decl("", "urn:x11") + "/>";
    const std::string part = head + "<row/>" + foreign + "<row/></sheetData></ws>";
    const std::size_t at = part.find(" xmlns=\"urn:x11\"") + 1;
    struct Case {
        std::size_t from, to;
        bool as_written;
    };
    const Case cases[] = {
        {0, part.size(), false},
        {0, head.size(), true},
        {0, at, true},
        {0, at + 1, false},
        {at, at + 1, false},
        {at + 1, part.size(), true},
        {0, std::string::npos, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_read_as_written(part, c.from, c.to), c.as_written) << c.from << ".." << c.to;
}
