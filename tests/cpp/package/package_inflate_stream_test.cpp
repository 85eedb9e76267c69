// The streaming inflater against libdeflate: the same bytes for every kind of block, and the
// same refusals with the same texts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "deflate_bits.hpp"
#include "package/zip_inflate_parallel.hpp"
#include "package/zip_inflate_stream.hpp"
#include "package/zipmin.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

PackageResult<std::string> streamed(std::uint16_t method, std::string_view payload,
                                  std::uint64_t size, std::size_t* piece_count = nullptr) {
    std::string out;
    std::size_t pieces = 0;
    auto done = inflate_entry_to(method, payload, size, "x", [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        out += piece;
        ++pieces;
    });
    if (!done) return std::unexpected(done.error());
    if (piece_count) *piece_count = pieces;
    return out;
}

TEST(InflateStream, MatchesInflateEntry) {
    std::mt19937 rng(7);
    std::string random(300000, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7 % 1000) +
                "</v></c>";
    const std::string inputs[] = {"", "a", std::string(1 << 20, 'z'), random, text};
    for (const std::string& input : inputs) {
        for (int level : {0, 1, 6, 12}) {
            const std::string payload = test::deflate_raw(input, level);
            for (std::uint64_t declared : {std::uint64_t{input.size()}, std::uint64_t{0}}) {
                auto want = inflate_entry(8, payload, declared, "x");
                auto got = streamed(8, payload, declared);
                ASSERT_EQ(want.has_value(), got.has_value()) << input.size() << " " << level;
                if (want) EXPECT_TRUE(*want == *got);
                else EXPECT_EQ(want.error().message, got.error().message);
            }
        }
    }
    EXPECT_EQ(*streamed(0, "stored", 6), "stored");
    // A large entry goes through in pieces, never whole.
    std::size_t pieces = 0;
    ASSERT_TRUE(streamed(8, test::deflate_raw(random, 6), random.size(), &pieces));
    EXPECT_GT(pieces, 3u);
}

TEST(InflateStream, RefusesAsInflateEntry) {
    const std::string payload = test::deflate_raw(std::string(5000, 'q'), 6);
    struct Case {
        std::uint16_t method;
        std::string payload;
        std::uint64_t declared;
    };
    const Case cases[] = {
        {9, payload, 5000},                                   // unsupported method
        {8, payload, 4999},                                   // more than declared
        {8, payload, std::uint64_t{1} << 40},                 // beyond what the payload holds
        {8, payload.substr(0, payload.size() / 2), 5000},     // cut off
        {8, std::string("\x07\x00", 2), 5},                   // reserved block type
        {8, std::string("\x01\x05\x00\xfa\xff" "ab", 7), 5},  // stored block cut off
    };
    for (const Case& c : cases) {
        auto want = inflate_entry(c.method, c.payload, c.declared, "x");
        auto got = streamed(c.method, c.payload, c.declared);
        ASSERT_FALSE(want.has_value());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(display_package_error(want.error()), display_package_error(got.error()));
    }
}

// What the format leaves unused but libdeflate reads: length codes 286 and 287 as 258, and
// distance codes 30 and 31 as code 29 (24577 and 13 extra bits). The matches come after
// 400,000 bytes, when the streaming inflate's window has slid several times. The parallel
// inflate refuses such a stream, and the entry falls back to libdeflate.
TEST(InflateStream, ReadsTheUnusedCodesAsLibdeflateAfterItsWindowSlid) {
    std::mt19937 rng(11);
    std::string raw(400000, '\0');
    for (char& c : raw)
        c = static_cast<char>(rng());
    test::BitWriter w;
    for (std::size_t at = 0; at < raw.size(); at += 60000)
        test::stored_block(w, std::string_view(raw).substr(at, 60000), false);
    w.put(1, 1);  // final
    w.put(1, 2);  // fixed code
    const unsigned kUnusedLength[] = {286, 287};
    const unsigned kUnusedDistance[] = {30, 31};
    const unsigned kExtra[] = {8191, 0};
    std::string expected = raw;
    for (int i = 0; i < 2; ++i) {
        test::fixed_symbol(w, kUnusedLength[i]);
        w.code(kUnusedDistance[i], 5);
        w.put(kExtra[i], 13);
        const std::size_t from = expected.size() - (24577 + kExtra[i]);
        for (std::size_t k = 0; k < 258; ++k)
            expected += expected[from + k];
    }
    test::fixed_symbol(w, 256);
    const std::string& payload = w.str();

    auto want = inflate_entry(8, payload, 0, "x");
    ASSERT_TRUE(want.has_value()) << want.error().message;
    ASSERT_TRUE(*want == expected);
    for (std::uint64_t declared : {std::uint64_t{want->size()}, std::uint64_t{0}}) {
        auto got = streamed(8, payload, declared);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_TRUE(*got == *want);
    }
    auto short_declared = streamed(8, payload, want->size() - 1);
    ASSERT_FALSE(short_declared.has_value());
    EXPECT_EQ(short_declared.error().message,
              inflate_entry(8, payload, want->size() - 1, "x").error().message);
    EXPECT_FALSE(inflate_parallel(payload, want->size(), 1).has_value());
}

}  // namespace
}  // namespace belvo::package
