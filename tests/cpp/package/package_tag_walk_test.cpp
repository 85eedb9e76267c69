// The tag walk: tags as XML reads them, markup that holds no tags passed over whole, and a
// tag that a '<' cuts off told apart so that it swallows nothing; every tag search and the end
// of an element follow the same rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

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
        // A quote opens a value wherever it stands: one never closed before the next '<'
        // cuts its tag off there.
        {"<a v='x<y'/><b/>", {"<a>~ <a v='x", "<y'>~ <y'/>", "<b> <b/"}},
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
    // A close tag cut off is no close tag either: the list goes on after it.
    const std::string_view in =
        "<list><item n='1'/><!-- <item n='c'/> --><item n='2'<item n='3'/></list <x/>"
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

namespace {

// Damaged and odd markup on which every tag search must find the tags the walk finds, and no
// others: a '<' inside a value or before the '>', close tags cut off, comments opened inside
// a cut tag, prefixes, tags the end of the input cuts off.
constexpr std::string_view kDamaged[] = {
    "<a x=\"<b>\"><a/>",
    "<a v=\"1\"<b/><a>",
    "<a<b/></a <b></a>",
    "<r><a x='>'/><a y=\"x>y\"></a></r>",
    "<a x=\"<!--\"><b/>--><a/><b/>",
    "<x:a/><y:b:a/></x:a></y:b:a >",
    "<!-- <a> --><a><![CDATA[</a>]]></a><?pi <b/>?>",
    "<a/><b v=\"1",
    "<a/><b v=\"x<a/>",
    "<b/></b",
    "<<a>><</a>",
    "<a x='1' y=\"2\"\t/><b\n/>",
    "<a></x//:a><b></b/>",
};

// The start tags (or close tags) named `local` that the walk finds whole.
std::vector<std::size_t> walked_tags(std::string_view in, std::string_view local, bool close) {
    std::vector<std::size_t> out;
    TagWalk walk(in);
    while (const auto tag = walk.next())
        if (!tag->cut && tag->close == close && tag->local == local) out.push_back(tag->lt);
    return out;
}

template <class Find>
std::vector<std::size_t> searched_tags(std::string_view in, Find find) {
    std::vector<std::size_t> out;
    for (auto lt = find(std::size_t{0}); lt; lt = find(*lt + 1))
        out.push_back(*lt);
    return out;
}

}  // namespace

TEST(TagWalk, EveryTagSearchFindsTheTagsOfTheWalk) {
    for (const std::string_view in : kDamaged) {
        for (const std::string_view name : {"a", "b", "r"}) {
            EXPECT_EQ(
                searched_tags(in, [&](std::size_t from) { return find_start_tag(in, from, name); }),
                walked_tags(in, name, false))
                << in << " <" << name;
            EXPECT_EQ(
                searched_tags(in, [&](std::size_t from) { return find_close_tag(in, from, name); }),
                walked_tags(in, name, true))
                << in << " </" << name;
        }
        TagWalk walk(in);
        while (const auto tag = walk.next()) {
            EXPECT_EQ(tag_end(in, tag->lt), tag->ended ? tag->stop : std::string_view::npos)
                << in << " at " << tag->lt;
            EXPECT_EQ(tag_cut(in, tag->lt), tag->cut ? tag->stop : std::string_view::npos)
                << in << " at " << tag->lt;
            if (!tag->close) {
                EXPECT_EQ(start_tag_at(in, tag->lt), tag->bytes(in)) << in;
            }
        }
    }
}

TEST(TagWalk, OtherMarkupAndWhereTheWalkEnds) {
    std::string_view in = "<a><!-- x --><?pi?><b";
    TagWalk walk(in);
    std::vector<std::string> seen;
    while (const auto m = walk.next_markup())
        seen.push_back(std::string(m->bytes(in)) + (m->other ? " other" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"<a", "<!-- x -- other", "<?pi? other", "<b"}));
    EXPECT_TRUE(walk.ended_inside_markup());

    struct Case {
        std::string_view in;
        bool open;
    };
    for (const Case c :
         {Case{"<a/>text", false}, Case{"<a/><", true}, Case{"<a/><!-->", true},
          Case{"<a/><![CDATA[", true}, Case{"<a v='1'<b/>", false}, Case{"", false}}) {
        TagWalk all(c.in);
        while (all.next_markup()) {
        }
        EXPECT_EQ(all.ended_inside_markup(), c.open) << c.in;
    }

    // A reader that takes an element whole goes on after it.
    in = "<p><q><r/></q><r/></p>";
    TagWalk skipping(in);
    std::vector<std::size_t> rs;
    while (const auto tag = skipping.next()) {
        if (tag->local == "q" && !tag->close) {
            EXPECT_EQ(skipping.upcoming(), in.find("<r/>"));
            skipping.resume_at(element_end(in, tag->lt).end);
        } else if (tag->local == "r") {
            rs.push_back(tag->lt);
        }
    }
    EXPECT_EQ(rs, (std::vector<std::size_t>{in.rfind("<r/>")}));
}

// An element ends past the close tag that matches it; one left open runs to the input's end.
TEST(ElementEnd, PastTheCloseTagThatMatchesIt) {
    struct Case {
        std::string_view in;
        std::optional<std::size_t> end;  // from the '<' at 0; none when left open
    };
    const Case cases[] = {
        {"<a/>tail", 4},
        {"<a x='>'>t</a>tail", 14},
        {"<x:a>t</x:a >tail", 13},
        // An element of its own name inside it is one element: nesting is counted.
        {"<a><a></a></a>tail", 14},
        {"<a><x:a/><b><a>t</a></b></a>tail", 28},
        {"<pf><ext><x14:pf a='1'></x14:pf></ext></pf>", 43},
        // A close tag inside a comment, or cut off, is none; the next one ends the element.
        {"<a><!-- </a> --></a <b></a>", 27},
        // Left open: the start tag or the close tag cut off, or the input ending first.
        {"<a x='1'<b/></a>", std::nullopt},
        {"<a>t</a", std::nullopt},
        {"<a>t", std::nullopt},
        {"<a", std::nullopt},
        {"<a><a></a>", std::nullopt},
    };
    for (const Case& c : cases) {
        const ElementEnd end = element_end(c.in, 0);
        EXPECT_EQ(end.closed, c.end.has_value()) << c.in;
        EXPECT_EQ(end.end, c.end.value_or(c.in.size())) << c.in;
        if (end.close != std::string_view::npos) {
            EXPECT_EQ(c.in.substr(end.close, 2), "</") << c.in;
        }
    }
}

// An element found by its name reads its tag, what it holds and where it ends as the walk
// does, a foreign element of the same local name passed over.
TEST(FindElement, ItsTagContentAndEnd) {
    struct Case {
        std::string_view in;
        std::string_view tag, content, whole;
        bool closed;
    };
    const Case cases[] = {
        {"<r><a x='1'/>tail", "<a x='1'/", "", "<a x='1'/>", true},
        {"<x11:a>no</x11:a><x:a>t<a>u</a>v</x:a\n>tail", "<x:a", "t<a>u</a>v",
         "<x:a>t<a>u</a>v</x:a\n>", true},
        {"<r><a>left open", "<a", "left open", "<a>left open", false},
        {"<r><a>t</a", "<a", "t</a", "<a>t</a", false},
        {"<r><a x='1'", "<a x='1'", "", "<a x='1'", false},
    };
    for (const Case& c : cases) {
        const auto e = find_element(c.in, 0, "a");
        ASSERT_TRUE(e) << c.in;
        EXPECT_EQ(e->start_tag(c.in), c.tag) << c.in;
        EXPECT_EQ(e->content(c.in), c.content) << c.in;
        EXPECT_EQ(e->whole(c.in), c.whole) << c.in;
        EXPECT_EQ(e->closed, c.closed) << c.in;
    }
    EXPECT_EQ(find_element("<x11:a/><ab/>", 0, "a"), std::nullopt);
}

// A reader's walk takes one branch of an alternative, the first choice whose requirements it
// knows or else the fallback, and passes over a foreign element with all it holds; a walk of
// every branch steps into each branch and still passes over a foreign element; a walk that
// rewrites meets every tag.
TEST(TagWalk, EachModeStepsThroughBranchesItsOwnWay) {
    const auto starts = [](std::string_view in, Branches branches) {
        std::string out;
        TagWalk walk(in, 0, branches);
        while (const auto tag = walk.next())
            if (!tag->close) out += std::string(tag->local) + (tag->stepped ? "> " : " ");
        return out;
    };
    struct Case {
        std::string_view in;
        std::string_view chosen, every, every_tag;
    };
    const Case cases[] = {
        {"<r><mc:AlternateContent><mc:Choice Requires=\"x14 a14\"><a/></mc:Choice>"
         "<mc:Fallback><b/></mc:Fallback></mc:AlternateContent><c/></r>",
         "r AlternateContent> a c ", "r AlternateContent Choice a Fallback b c ",
         "r AlternateContent Choice a Fallback b c "},
        {"<r><mc:AlternateContent><mc:Choice Requires=\"cx1 x11\"><a/></mc:Choice>"
         "<mc:Choice Requires='x15'><d><a/></d></mc:Choice><mc:Fallback><b/></mc:Fallback>"
         "</mc:AlternateContent><c/></r>",
         "r AlternateContent> d a c ", "r AlternateContent Choice a Choice d a Fallback b c ",
         "r AlternateContent Choice a Choice d a Fallback b c "},
        {"<r><mc:AlternateContent><mc:Choice Requires=\"x11\"><a/></mc:Choice><mc:Fallback>"
         "<b/><mc:AlternateContent><mc:Choice Requires='x14'/><mc:Fallback><e/></mc:Fallback>"
         "</mc:AlternateContent></mc:Fallback></mc:AlternateContent><c/></r>",
         "r AlternateContent> b AlternateContent> c ",
         "r AlternateContent Choice a Fallback b AlternateContent Choice Fallback e c ",
         "r AlternateContent Choice a Fallback b AlternateContent Choice Fallback e c "},
        // No branch taken: the walk still stepped into the alternative, up to its close.
        {"<r><mc:AlternateContent><mc:Choice Requires=\"x11\"><a/></mc:Choice>"
         "</mc:AlternateContent><c/></r>",
         "r AlternateContent> c ", "r AlternateContent Choice a c ",
         "r AlternateContent Choice a c "},
        // A closed alternative is a tag like any other.
        {"<r><mc:AlternateContent/><c/></r>", "r AlternateContent c ", "r AlternateContent c ",
         "r AlternateContent c "},
        {"<r><x11:row><c/><x11:v>9</x11:v></x11:row><x11:c/><c/></r>", "r c ", "r c ",
         "r x11:row c x11:v x11:c c "},
        {"<r><mc:AlternateContent><mc:Choice Requires=\"x14\"><x11:a><a/></x11:a><b/>"
         "</mc:Choice></mc:AlternateContent></r>",
         "r AlternateContent> b ", "r AlternateContent Choice b ",
         "r AlternateContent Choice x11:a a b "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts(c.in, Branches::Chosen), c.chosen) << c.in;
        EXPECT_EQ(starts(c.in, Branches::Every), c.every) << c.in;
        EXPECT_EQ(starts(c.in, Branches::EveryTag), c.every_tag) << c.in;
    }
}

// The elements a reader meets by name are those of the branch it takes, never those of a
// foreign element; markup every reader must meet goes beside an element outside the
// alternatives that hold it.
TEST(ChosenElements, WhatReadersMeetAndWhereMarkupForAllOfThemGoes) {
    const std::string in =
        "<r><a n='1'/><mc:AlternateContent><mc:Choice Requires='zz'><a n='2'/></mc:Choice>"
        "<mc:Fallback><b><a n='3'/></b><mc:AlternateContent><mc:Choice Requires='x14'>"
        "<a n='4'><a n='5'/></a></mc:Choice></mc:AlternateContent></mc:Fallback>"
        "</mc:AlternateContent><x11:e><a n='6'/></x11:e><a n='7'/></r>";
    const std::size_t outer = in.find("<mc:AlternateContent");
    const std::size_t outer_end = in.find("<x11:e>");
    struct Met {
        std::string n;
        std::size_t before, after;
    };
    std::vector<Met> met;
    ChosenElements found(in, "a");
    while (const auto e = found.next())
        met.push_back({attr_text(e->start_tag(in), "n").value_or("?"), found.before_last(*e),
                       found.after_last(*e)});
    ASSERT_EQ(met.size(), 4u);
    EXPECT_EQ(met[0].n, "1");
    EXPECT_EQ(met[0].before, in.find("<a n='1'"));
    EXPECT_EQ(met[0].after, outer);
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(met[i].n, i == 1 ? "3" : "4");
        EXPECT_EQ(met[i].before, outer);
        EXPECT_EQ(met[i].after, outer_end);
    }
    EXPECT_EQ(met[3].n, "7");
    EXPECT_EQ(met[3].after, in.find("</r>"));

    EXPECT_EQ(chosen_element_span(in, "b"), "<b><a n='3'/></b>");
    EXPECT_EQ(chosen_element(in, in.find("<x11:e>"), "a")->lt, in.find("<a n='7'"));
    EXPECT_EQ(chosen_element_text("<r><mc:AlternateContent><mc:Choice Requires='zz'><f>A1</f>"
                                  "</mc:Choice><mc:Fallback><f>B&amp;2</f></mc:Fallback>"
                                  "</mc:AlternateContent></r>",
                                  "f"),
              "B&2");
    // The plain search meets every element of the name, for a rewrite that reaches them all.
    EXPECT_EQ(find_element(in, 0, "a")->lt, in.find("<a n='1'"));
    EXPECT_EQ(find_element(in, in.find("<a n='1'") + 1, "a")->lt, in.find("<a n='2'"));
}
