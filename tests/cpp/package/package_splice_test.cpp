// The byte splicer: sorted edits applied in one pass, everything else copied as it was, and
// edits that could only come from a caller's broken bookkeeping refused loudly; and the part
// edit that orders, nests and counts edits found in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "package/splice.hpp"

using namespace belvo;
using package::ByteEdit;
using package::splice_bytes;

// Offsets count in the input, not in the output built so far. Turning the one byte at 13 into "12"
// moves nothing for an edit further on.
TEST(Splice, AppliesReplacementsInsertionsAndRemovals) {
    struct Case {
        const char* name;
        std::vector<ByteEdit> edits;
        std::string want;
    };
    const std::string in = "<c r=\"A1\" s=\"3\"><v>1</v></c>";
    // Each edit is an offset, a length and a replacement: length 0 inserts, an empty replacement
    // removes. {9, 6, ""} takes the blank and s="3", bytes 9 to 14. Edits that touch are allowed,
    // as {1, 1} ends at 2 where the next begins, and so is an insertion at the input's size.
    const Case cases[] = {
        {"none", {}, in},
        {"value", {{13, 1, "12"}}, "<c r=\"A1\" s=\"12\"><v>1</v></c>"},
        {"insert at start and end", {{0, 0, "<row>"}, {in.size(), 0, "</row>"}},
         "<row>" + in + "</row>"},
        {"remove", {{9, 6, ""}}, "<c r=\"A1\"><v>1</v></c>"},
        {"two inserts at one offset keep their order", {{2, 0, "x"}, {2, 0, "y"}},
         "<cxy r=\"A1\" s=\"3\"><v>1</v></c>"},
        {"adjacent edits", {{1, 1, "C"}, {2, 1, "_"}}, "<C_r=\"A1\" s=\"3\"><v>1</v></c>"},
        {"whole part", {{0, in.size(), "x"}}, "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splice_bytes(in, c.edits), c.want) << c.name;
}

// The builder takes edits in ascending order, as a walk through the part meets them, and does not
// sort them; PartEdit below is the one that takes them in any order.
TEST(Splice, BuilderCollectsEditsInWalkOrder) {
    package::Splice s;
    EXPECT_TRUE(s.empty());
    s.insert(0, "[");
    s.add(1, 1, "B");
    s.remove(3, 1);
    s.insert(4, "]");
    EXPECT_EQ(s.apply("abcd"), "[aBc]");
    // Applying does not use up the edits: the four are still held afterwards.
    EXPECT_EQ(s.edits().size(), 4u);
}

TEST(Splice, RefusesUnsortedOverlappingOrOutOfRangeEdits) {
    // The input has four bytes. Offset 4 would still be a valid insertion point, 5 is not, and {2,
    // 4} would end at 6.
    const std::vector<std::vector<ByteEdit>> bad = {
        {{3, 0, "x"}, {1, 0, "y"}},  // unsorted
        {{0, 3, "x"}, {2, 1, "y"}},  // overlapping
        {{5, 0, "x"}},               // past the end
        {{2, 4, ""}},                // runs past the end
    };
    for (const auto& edits : bad)
        EXPECT_THROW((void)splice_bytes("abcd", edits), InternalError);
    package::Splice s;
    // The first edit covers bytes 2 and 3, so one at 3 falls inside it. The builder throws on add
    // itself, not later on apply, which points at the caller that broke the order.
    s.add(2, 2, "x");
    EXPECT_THROW(s.add(3, 0, "y"), InternalError);
}

TEST(PartEdit, TakesEditsInAnyOrderAndSettlesOneOffset) {
    const std::string in = "<a><b x=\"1\"/><c/></a>";
    // The same edits given in every order give one part: at one offset the insertion goes
    // first, and an edit inside a replaced element is dropped.
    std::vector<ByteEdit> edits = {{3, 0, "<new/>"}, {3, 10, "<B/>"}, {9, 1, "2"}, {13, 4, ""}};
    // next_permutation goes through the full set of orders only from a sorted start; from here the
    // loop runs 24 times, with a fresh PartEdit each time.
    std::vector<std::size_t> order = {0, 1, 2, 3};
    do {
        package::PartEdit e(in);
        for (const std::size_t i : order)
            e.replace(edits[i].offset, edits[i].length, edits[i].replacement);
        EXPECT_EQ(e.apply(), std::optional<std::string>("<a><new/><B/></a>"));
        // The edit at 9 lies inside the replaced bytes 3 to 12, so it is dropped and the overlap
        // is reported, whichever of the two came first.
        EXPECT_TRUE(e.overlapped());
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(PartEdit, OuterWinsAndTheLaterEditOfTheSameBytesStands) {
    const std::string in = "<a><b x=\"1\"/><c/></a>";
    struct Case {
        const char* name;
        std::function<void(package::PartEdit&)> edits;
        std::optional<std::string> want;
    };
    // replace takes an offset and a length, remove_element a begin and an end. In the crossing
    // case "first" means the lower offset, not the earlier call: the edits cover 6 to 14 and 3 to
    // 7, and the one at 3 stands although it was given second.
    const Case cases[] = {
        {"nothing", [](package::PartEdit&) {}, std::nullopt},
        {"written as it was", [](package::PartEdit& e) { e.replace(9, 1, "1"); }, std::nullopt},
        {"a removed element takes its insides",
         [](package::PartEdit& e) {
             e.replace(9, 1, "2");
             e.remove_element(3, 13);
         },
         "<a><c/></a>"},
        {"the later replacement stands",
         [](package::PartEdit& e) {
             e.replace(9, 1, "2");
             e.replace(9, 1, "3");
         },
         "<a><b x=\"3\"/><c/></a>"},
        {"a removed element stands over a later edit of its bytes",
         [](package::PartEdit& e) {
             e.remove_element(13, 17);
             e.replace(13, 4, "<d/>");
         },
         "<a><b x=\"1\"/></a>"},
        {"of crossing edits the first stands",
         [](package::PartEdit& e) {
             e.replace(6, 9, "");
             e.replace(3, 5, "");
         },
         "<a>\"1\"/><c/></a>"},
    };
    for (const Case& c : cases) {
        package::PartEdit e(in);
        c.edits(e);
        // nullopt means the part did not change, also when an edit wrote the bytes that were there
        // already.
        EXPECT_EQ(e.apply(), c.want) << c.name;
    }
}

TEST(PartEdit, EmptiedContainersGoAndCountsTellTheTruth) {
    const std::string in =
        "<r><list count=\"3\"><i/><i/> <i/></list><list count=\"1\"><i/></list><o><i/></o></r>";
    const std::size_t first = in.find("<list");
    const std::size_t second = in.find("<list", first + 1);
    const std::size_t other = in.find("<o>");
    // Takes the first close tag after the given '<', which is the container's own only because the
    // items in this input close themselves.
    auto end_of = [&](std::size_t lt) { return in.find('>', in.find("</", lt)) + 1; };
    // Finds the item number n after an offset, counted from zero: the first match, then n steps
    // on.
    auto item = [&](std::size_t from, int n) {
        std::size_t at = in.find("<i/>", from);
        while (n-- > 0)
            at = in.find("<i/>", at + 1);
        return at;
    };
    package::PartEdit e(in);
    e.remove_element(item(first, 1), item(first, 1) + 4);
    e.remove_element(item(second, 0), item(second, 0) + 4);
    e.replace(item(other, 0) + 1, 1, "j");  // a replacement leaves its element in place
    // Containers are settled after the item edits, since the outcome depends on what was removed:
    // the first list loses one of three items and its count becomes 2, the second loses its one
    // item and goes whole, and the third lost none.
    EXPECT_EQ(e.settle_container(first, end_of(first), "i"), package::PartEdit::Container::Kept);
    EXPECT_EQ(e.settle_container(second, end_of(second), "i"),
              package::PartEdit::Container::Removed);
    EXPECT_EQ(e.settle_container(other, end_of(other), "i"),
              package::PartEdit::Container::Untouched);
    EXPECT_EQ(e.apply(),
              std::optional<std::string>("<r><list count=\"2\"><i/> <i/></list><o><j/></o></r>"));

    package::PartEdit same(in);
    // A count that is right already records no edit, and an attribute the element does not have is
    // not added.
    same.true_count(first, 3);
    EXPECT_TRUE(same.empty());
    same.true_count(first, 4, "missing");
    EXPECT_TRUE(same.empty());
}
