// The threaded-comment and person parts: the bytes the writers produce, the escaping of
// texts no XML part may hold raw, and the refusal of parts without their root element.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "features/comments/threaded_comments.hpp"

using namespace belvo;
using namespace belvo::features;

namespace {

constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kCommentsRoot =
    "<ThreadedComments "
    "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">";

package::ThreadedCommentEntry comment(std::string cell, std::string text, std::string author,
                                      std::string id) {
    package::ThreadedCommentEntry c;
    c.ref = std::move(cell);
    c.text = std::move(text);
    c.person_id = std::move(author);
    c.id = std::move(id);
    return c;
}

std::string body(const std::string& xml) {
    const std::string head = std::string(kDecl) + std::string(kCommentsRoot);
    EXPECT_TRUE(xml.starts_with(head)) << xml;
    EXPECT_TRUE(xml.ends_with("</ThreadedComments>")) << xml;
    return xml.substr(head.size(), xml.size() - head.size() - 19);
}

TEST(ThreadedCommentsWrite, CommentBytesAndOptionalAttributes) {
    std::vector<package::ThreadedCommentEntry> list{comment("A1", "a<b & \"c\"", "P", "C")};
    EXPECT_EQ(body(write_threaded_comments_xml(list)),
              "<threadedComment ref=\"A1\" personId=\"P\" id=\"C\"><text>a&lt;b &amp; "
              "&quot;c&quot;</text></threadedComment>");

    // Present-but-empty optional fields are written; attribute order is fixed.
    auto reply = comment("", "", "", "");
    reply.datetime = "";
    reply.parent_id = "{A}";
    reply.done = true;  // not carried
    list = {reply};
    EXPECT_EQ(body(write_threaded_comments_xml(list)),
              "<threadedComment ref=\"\" dT=\"\" personId=\"\" id=\"\" parentId=\"{A}\">"
              "<text></text></threadedComment>");

    EXPECT_EQ(write_threaded_comments_xml({}),
              std::string(kDecl) + std::string(kCommentsRoot) + "</ThreadedComments>");
}

TEST(ThreadedCommentsWrite, PersonsBytes) {
    std::vector<package::PersonEntry> persons{{"{P1}", "O'Neil & <Co>", "user", "AD"}};
    EXPECT_EQ(write_persons_xml(persons),
              std::string(kDecl) +
                  "<personList "
                  "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/"
                  "threadedcomments\" "
                  "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                  "<person displayName=\"O'Neil &amp; &lt;Co&gt;\" id=\"{P1}\"/></personList>");
}

TEST(ThreadedCommentsWrite, ControlCharactersNeverReachThePart) {
    // Text keeps tab and line feed; attributes carry them as character references; every
    // other C0 control becomes an _xHHHH_ escape. A literal escape is left as written.
    std::vector<package::ThreadedCommentEntry> list{
        comment("A\x01", "a\tb\nc\rd\x02 _x0041_", "P\x1f", "C\t\n")};
    EXPECT_EQ(body(write_threaded_comments_xml(list)),
              "<threadedComment ref=\"A_x0001_\" personId=\"P_x001F_\" id=\"C&#9;&#10;\">"
              "<text>a\tb\nc_x000D_d_x0002_ _x0041_</text></threadedComment>");
    std::vector<package::PersonEntry> persons{{"\x7f\x0b", "N\x0c", {}, {}}};
    EXPECT_NE(write_persons_xml(persons).find(
                  "<person displayName=\"N_x000C_\" id=\"\x7f_x000B_\"/>"),
              std::string::npos);
}

TEST(ThreadedCommentsRead, WriterOutputReadsBackFieldForField) {
    auto first = comment("B3", "hi & <bye> 'x' _x0041_ \xc3\xa9", "{P}", "{A}");
    first.datetime = "2024-05-01T10:00:00.00";
    auto reply = comment("B3", "", "{P}", "{B}");
    reply.parent_id = "{A}";
    reply.datetime = "";
    const std::vector<package::ThreadedCommentEntry> list{first, reply};
    const auto back = parse_threaded_comments_part(write_threaded_comments_xml(list));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*back)[i].ref, list[i].ref);
        EXPECT_EQ((*back)[i].text, list[i].text);
        EXPECT_EQ((*back)[i].person_id, list[i].person_id);
        EXPECT_EQ((*back)[i].id, list[i].id);
        EXPECT_EQ((*back)[i].datetime, list[i].datetime);
        EXPECT_EQ((*back)[i].parent_id, list[i].parent_id);
    }
    const std::vector<package::PersonEntry> persons{{"{P}", "Ann \"A\" O'Neil", {}, {}},
                                                    {"", "", {}, {}}};
    EXPECT_EQ(parse_persons_part(write_persons_xml(persons)), persons);
}

TEST(ThreadedCommentsRead, RootElementAndPrefixes) {
    struct Case {
        std::string_view part;
        std::string_view error;  // empty: reads
        std::size_t count;
    };
    const Case comment_cases[] = {
        {"", "", 0},
        {"<threadedComment ref=\"A1\" id=\"x\"/>",
         "threadedComments part: missing <ThreadedComments> root", 0},
        {"<xltc:ThreadedComments><xltc:threadedComment ref=\"A1\" id=\"x\">"
         "<xltc:text>t</xltc:text></xltc:threadedComment></xltc:ThreadedComments>",
         "", 1},
    };
    for (const auto& c : comment_cases) {
        const auto got = parse_threaded_comments_part(c.part);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.part;
            EXPECT_EQ(got->size(), c.count) << c.part;
        } else {
            ASSERT_FALSE(got) << c.part;
            EXPECT_EQ(got.error().message, c.error);
            EXPECT_EQ(got.error().kind, package::PackageError::Kind::Format);
        }
    }
    const auto bare = parse_persons_part("<person id=\"p\" displayName=\"n\"/>");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().message, "persons part: missing <personList> root");
    // personList itself is no person.
    const auto persons = parse_persons_part("<personList><person id='p' displayName=\"n\"/>"
                                            "</personList>");
    ASSERT_TRUE(persons);
    ASSERT_EQ(persons->size(), 1u);
    EXPECT_EQ((*persons)[0].id, "p");  // single-quoted values read like double-quoted ones
    EXPECT_EQ((*persons)[0].display_name, "n");
}

}  // namespace
