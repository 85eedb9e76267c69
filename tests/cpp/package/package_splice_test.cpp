// The byte splicer: sorted edits applied in one pass, everything else copied as it was, and
// edits that could only come from a caller's broken bookkeeping refused loudly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "package/splice.hpp"

using namespace belvo;
using package::ByteEdit;
using package::splice_bytes;

TEST(Splice, AppliesReplacementsInsertionsAndRemovals) {
    struct Case {
        const char* name;
        std::vector<ByteEdit> edits;
        std::string want;
    };
    const std::string in = "<c r=\"A1\" s=\"3\"><v>1</v></c>";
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

TEST(Splice, BuilderCollectsEditsInWalkOrder) {
    package::Splice s;
    EXPECT_TRUE(s.empty());
    s.insert(0, "[");
    s.add(1, 1, "B");
    s.remove(3, 1);
    s.insert(4, "]");
    EXPECT_EQ(s.apply("abcd"), "[aBc]");
    EXPECT_EQ(s.edits().size(), 4u);
}

TEST(Splice, RefusesUnsortedOverlappingOrOutOfRangeEdits) {
    const std::vector<std::vector<ByteEdit>> bad = {
        {{3, 0, "x"}, {1, 0, "y"}},  // unsorted
        {{0, 3, "x"}, {2, 1, "y"}},  // overlapping
        {{5, 0, "x"}},               // past the end
        {{2, 4, ""}},                // runs past the end
    };
    for (const auto& edits : bad)
        EXPECT_THROW((void)splice_bytes("abcd", edits), InternalError);
    package::Splice s;
    s.add(2, 2, "x");
    EXPECT_THROW(s.add(3, 0, "y"), InternalError);
}
