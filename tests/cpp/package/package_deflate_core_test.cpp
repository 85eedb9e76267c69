// The DEFLATE core's two rules for codes that do not fill their code space: the strict rule
// refuses them all; the rule of libdeflate takes an empty code and a lone one-bit codeword
// (both bits then decode that symbol, 0 for the empty code) and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "package/deflate/core.hpp"

namespace belvo::package::deflate {
namespace {

TEST(DeflateCore, CodesThatDoNotFillTheirSpaceUnderEachRule) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> lengths;
        bool strict;
        bool lenient;
        int lone_symbol;  // what both one-bit codewords decode when the lenient rule fills in
    };
    const Case cases[] = {
        {"complete", {1, 2, 2}, true, true, -1},
        {"over-subscribed", {1, 1, 1}, false, false, -1},
        {"two codewords, incomplete", {1, 2, 0}, false, false, -1},
        {"empty", {0, 0, 0, 0}, false, true, 0},
        {"one codeword of one bit", {0, 0, 1}, false, true, 2},
        {"one codeword of two bits", {0, 2, 0}, false, false, -1},
    };
    std::vector<std::uint32_t> table(kDistanceTableSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<unsigned>(c.lengths.size());
        EXPECT_EQ(build_decode_table(Code::distance, c.lengths.data(), n, Accept::strict,
                                     table.data()),
                  c.strict);
        EXPECT_EQ(build_decode_table(Code::distance, c.lengths.data(), n, Accept::as_libdeflate,
                                     table.data()),
                  c.lenient);
        if (c.lone_symbol < 0) continue;
        for (const std::uint32_t bits : {0u, 1u}) {
            EXPECT_EQ(entry_length(table[bits]), 1u);
            EXPECT_EQ(entry_value(table[bits]), kDistanceBase[c.lone_symbol]);
        }
    }
}

}  // namespace
}  // namespace belvo::package::deflate
