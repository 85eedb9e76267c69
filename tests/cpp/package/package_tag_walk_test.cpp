// The tag walk of the structural parts: tags as XML reads them, markup that holds no tags
// passed over whole, and a tag that a '<' cuts off told apart so that it swallows nothing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "package/structural/tag_walk.hpp"

using namespace belvo::package;

namespace {

// Each tag as "<local>" or "</local>", then "~" when a '<' cut it off, "…" when the part
// ended first, and its bytes.
std::vector<std::string> walked(std::string_view in) {
    std::vector<std::string> out;
    TagWalk walk(in);
    while (const auto tag = walk.next()) {
        std::string text = (tag->close ? "</" : "<") + std::string(tag->local) + ">";
        if (tag->cut) text += "~";
        if (!tag->ended && !tag->cut) text += "…";
        out.push_back(text + " " + std::string(tag->bytes(in)));
    }
    return out;
}

}  // namespace

TEST(TagWalk, PassesOverWhatHoldsNoTags) {
    struct Case {
        std::string_view in;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><!-- <a/> --><b/>", {"<b> <b/"}},
        {"<r><![CDATA[<a x='1'/> ]]></r>", {"<r> <r", "</r> </r"}},
        {"<?pi <a/> ?><b/>", {"<b> <b/"}},
        {"<!DOCTYPE r><r/>", {"<r> <r/"}},
        // One left open hides the rest of the part.
        {"<r><!-- <a/>", {"<r> <r"}},
        {"<r><![CDATA[ <a/>", {"<r> <r"}},
        // A prefix is no part of the local name; '/' ends a start tag's name only.
        {"<x:a\ty='1'/></x:a >", {"<a> <x:a\ty='1'/", "</a> </x:a "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.in), c.tags) << c.in;
}

TEST(TagWalk, AQuotedGtIsTextAndALtCutsTheTagOff) {
    struct Case {
        std::string_view in;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"<a v=\"x>y\" w='>'/><b/>", {"<a> <a v=\"x>y\" w='>'/", "<b> <b/"}},
        // A tag without its '>' before the next one does not swallow it.
        {"<a v=\"1\"<b/>", {"<a>~ <a v=\"1\"", "<b> <b/"}},
        // Nor does a value whose closing quote is missing; nor a '<' inside a value.
        {"<a v=\"1/><b w=\"2\"/>", {"<a>~ <a v=\"1/>", "<b> <b w=\"2\"/"}},
        {"<a v='x<y'/><b/>", {"<a>~ <a v='x", "<y'> <y'/", "<b> <b/"}},
        {"<a<b/>", {"<a>~ <a", "<b> <b/"}},
        // The end of the part cuts the last tag off.
        {"<a/><b v=\"1\"", {"<a> <a/", "<b>… <b v=\"1\""}},
        {"<a/><b v=\"1", {"<a> <a/", "<b>… <b v=\"1"}},
        {"<a/><", {"<a> <a/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.in), c.tags) << c.in;
}

TEST(TagWalk, NextStartKeepsToItsListAndPassesOverCutTags) {
    const std::string_view in =
        "<list><item n='1'/><!-- <item n='c'/> --><item n='2'<item n='3'/>"
        "<other><item n='4'/></other></list><item n='5'/>";
    TagWalk walk(in);
    ASSERT_TRUE(walk.next_start("list"));
    std::vector<std::string> items;
    while (const auto tag = walk.next_start("item", "list"))
        items.push_back(std::string(tag->bytes(in)));
    EXPECT_EQ(items, (std::vector<std::string>{"<item n='1'/", "<item n='3'/", "<item n='4'/"}));
    // The walk stands after the list's close tag.
    const auto after = walk.next_start("item");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bytes(in), "<item n='5'/");
    EXPECT_TRUE(after->self_closing(in));
    EXPECT_FALSE(walk.next());
}
