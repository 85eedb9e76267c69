// An element's children as readers read them and the branches they pass over: the items of
// the branch taken in their places, none of a foreign namespace, a branch in a branch; and a
// branch passed over placed against the items of the branch taken in its place.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/read_children.hpp"

using namespace belvo::package;

namespace {

constexpr std::string_view kMc =
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

std::string list(std::string_view items) {
    return std::string("<l ") + std::string(kMc) + " xmlns:zz=\"urn:zz\">" + std::string(items) +
           "</l>";
}

// Each child as its start tag, '*' after it when an alternative holds it.
std::vector<std::string> children_of(std::string_view in) {
    std::vector<std::string> out;
    for (const ReadChild& c : read_children(in, element_from(in, 0))) {
        const bool held = c.outermost != ReadChild::npos;
        out.push_back(std::string(c.element.start_tag(in)) + (held ? "*" : ""));
    }
    return out;
}

// Each branch passed over, as what it holds.
std::vector<std::string> passed_of(std::string_view in) {
    std::vector<std::string> out;
    const Element root = element_from(in, 0);
    for (const PassedBranch& b : passed_branches(in, root.gt + 1, root.close))
        out.push_back(std::string(b.branch.content(in)));
    return out;
}

}  // namespace

TEST(ReadChildren, AreTheItemsOfTheBranchesReadersTake) {
    struct Case {
        std::string items;
        std::vector<std::string> read;
        std::vector<std::string> passed;
    };
    const Case cases[] = {
        {"<i a=\"1\"/><i a=\"2\"></i>", {"<i a=\"1\"/", "<i a=\"2\""}, {}},
        // A Choice no reader understands: the Fallback's items, in their place.
        {"<i a=\"1\"/><mc:AlternateContent><mc:Choice Requires=\"zz\"><i a=\"8\"/></mc:Choice>"
         "<mc:Fallback><i a=\"2\"/><i a=\"3\"/></mc:Fallback></mc:AlternateContent><i a=\"4\"/>",
         {"<i a=\"1\"/", "<i a=\"2\"/*", "<i a=\"3\"/*", "<i a=\"4\"/"},
         {"<i a=\"8\"/>"}},
        // A branch in a branch taken; the one passed over inside it is found too.
        {"<mc:AlternateContent><mc:Fallback><mc:AlternateContent><mc:Choice Requires=\"zz\">"
         "<i a=\"8\"/></mc:Choice><mc:Fallback><i a=\"2\"/></mc:Fallback></mc:AlternateContent>"
         "</mc:Fallback></mc:AlternateContent>",
         {"<i a=\"2\"/*"},
         {"<i a=\"8\"/>"}},
        // A branch in a branch passed over is part of it; an alternative with nothing taken or
        // closing itself gives no item.
        {"<mc:AlternateContent><mc:Choice Requires=\"zz\"><mc:AlternateContent><mc:Fallback>"
         "<i a=\"8\"/></mc:Fallback></mc:AlternateContent></mc:Choice></mc:AlternateContent>"
         "<mc:AlternateContent/>",
         {},
         {"<mc:AlternateContent><mc:Fallback><i a=\"8\"/></mc:Fallback></mc:AlternateContent>"}},
        // An element of a foreign namespace is none, nor is what it holds.
        {"<f:i xmlns:f=\"urn:f\"><i a=\"8\"/></f:i><i a=\"1\"/>", {"<i a=\"1\"/"}, {}},
    };
    for (const Case& c : cases) {
        const std::string in = list(c.items);
        EXPECT_EQ(children_of(in), c.read) << c.items;
        EXPECT_EQ(passed_of(in), c.passed) << c.items;
    }
}

TEST(ReadChildren, PlaceABranchPassedOverAgainstTheBranchTaken) {
    const auto place = [](std::string_view items) {
        const std::string in = list(items);
        const Element root = element_from(in, 0);
        const auto read = read_children(in, root);
        const auto passed = passed_branches(in, root.gt + 1, root.close);
        EXPECT_EQ(passed.size(), 1u) << items;
        const auto own = read_children(in, passed.front().branch);
        const auto at = place_of_branch(read, passed.front(), own);
        return at ? std::to_string(at->first) + "+" + std::to_string(at->count) : "none";
    };
    const std::string choice = "<mc:AlternateContent><mc:Choice Requires=\"zz\">";
    EXPECT_EQ(place("<i/>" + choice + "<j/></mc:Choice><mc:Fallback><k/></mc:Fallback>"
                    "</mc:AlternateContent><i/>"),
              "1+1");
    // As many items, or none where nothing is taken; another number is no place.
    EXPECT_EQ(place("<i/>" + choice + "<j/><j/></mc:Choice><mc:Fallback><k/></mc:Fallback>"
                    "</mc:AlternateContent>"),
              "none");
    EXPECT_EQ(place("<i/>" + choice + "</mc:Choice></mc:AlternateContent><i/>"), "1+0");
}

// A list's items as readers take them: SpreadsheetML's own of the name, in the branch taken,
// never another namespace's look-alike; `x:` names SpreadsheetML unless the root binds it to
// the legacy drawing's namespace.
TEST(ReadTags, TakeSpreadsheetMlsOwnItemsAlone) {
    const auto items = [](std::string_view root_attrs, std::string_view body) {
        const std::string in = "<l " + std::string(kMc) + " " + std::string(root_attrs) + ">" +
                               std::string(body) + "</l>";
        std::vector<std::string> out;
        ReadTags walk(in);
        while (const auto tag = walk.next_own("i"))
            out.emplace_back(tag->bytes(in));
        return out;
    };
    const std::string look_alike = "<ext><x14:i a=\"9\"/></ext>";
    EXPECT_EQ(items("", "<i a=\"1\"/>" + look_alike + "<i a=\"2\"/>"),
              (std::vector<std::string>{"<i a=\"1\"/", "<i a=\"2\"/"}));
    EXPECT_EQ(items("", "<mc:AlternateContent><mc:Choice Requires=\"x14\"><i a=\"1\"/>"
                        "<x14:i a=\"9\"/></mc:Choice><mc:Fallback><i a=\"8\"/></mc:Fallback>"
                        "</mc:AlternateContent>"),
              (std::vector<std::string>{"<i a=\"1\"/"}));
    EXPECT_EQ(items("", "<x:i a=\"1\"/>"), (std::vector<std::string>{"<x:i a=\"1\"/"}));
    EXPECT_EQ(items("xmlns:x=\"urn:schemas-microsoft-com:office:excel\"", "<x:i a=\"9\"/><i/>"),
              (std::vector<std::string>{"<i/"}));

    // Every start tag met is told, for a check that reads the look-alikes too.
    const std::string in = "<l><i/><x14:i/><zz/></l>";
    std::vector<std::string> told;
    ReadTags walk(in);
    while (const auto tag = walk.next())
        if (!tag->close) told.push_back(std::string(tag->qualified) + (walk.own(*tag) ? "+" : "-"));
    EXPECT_EQ(told, (std::vector<std::string>{"l+", "i+", "x14:i-", "zz+"}));
    EXPECT_FALSE(ReadTags::own_at(in, in.find("<x14:i")));
    EXPECT_TRUE(ReadTags::own_at(in, in.find("<i")));
}
