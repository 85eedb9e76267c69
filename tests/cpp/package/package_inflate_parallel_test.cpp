// Inflating one DEFLATE stream in pieces on the pool: every stream here is checked against
// libdeflate, which is the reference both for the bytes and for what is refused. A result of
// the parallel inflate must equal libdeflate's; "no result" is allowed for anything
// libdeflate refuses and for streams the decoder does not confirm, but the ordinary
// multi-block streams of the table must be confirmed, or the test would pass on fallbacks.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "package/inflate_decoder.hpp"
#include "package/zip_inflate_parallel.hpp"
#include "package/zipmin.hpp"
#include "deflate_bits.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

// libdeflate's answer for an output buffer of `cap` bytes.
std::optional<std::string> reference(std::string_view payload, std::size_t cap) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string out(std::max<std::size_t>(cap, 1), '\0');
    std::size_t actual = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(d, payload.data(), payload.size(), out.data(), cap, &actual);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS) return std::nullopt;
    out.resize(actual);
    return out;
}

// The parallel result, when there is one, is libdeflate's; returns whether there was one.
bool agrees(std::string_view payload, std::size_t cap, std::size_t pieces,
            const std::string& label) {
    const auto got = inflate_parallel(payload, cap, pieces);
    if (!got) return false;
    const auto want = reference(payload, cap);
    EXPECT_TRUE(want.has_value()) << label << ": accepted what libdeflate refuses";
    if (want) {
        EXPECT_EQ(got->size(), want->size()) << label;
        EXPECT_TRUE(*got == *want) << label << ": bytes differ";
    }
    return true;
}

using test::BitWriter;
using test::fixed_match;
using test::fixed_symbol;
using test::stored_block;

std::string sheet_xml(int rows, unsigned seed) {
    std::mt19937 rng(seed);
    std::string xml = "<worksheet><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (char col = 'A'; col <= 'E'; ++col) {
            xml += std::string("<c r=\"") + col + std::to_string(r) + "\"";
            if (col == 'C') xml += " t=\"s\"";
            xml += "><v>" + std::to_string(rng() % (col == 'C' ? 3000 : 1000000)) + "</v></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Words, with a slice copied from about 32 KiB back every 30,000 bytes.
std::string far_repeats(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "sheet", "cell",
                                   "row",   "value", "<v>",  "</c>",  "42",    "3.14159"};
    std::string s;
    while (s.size() < size) {
        s += kWords[rng() % 12];
        s += static_cast<char>('a' + rng() % 26);
        if (s.size() > 33000 && s.size() % 30000 < 12) s += s.substr(s.size() - 32700, 300);
    }
    return s;
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// A stream whose every piece but the first is made of placeholders to the end: random bytes
// repeated with a period just under the window.
std::string periodic(std::size_t period, std::size_t times, unsigned seed) {
    const std::string unit = random_bytes(period, seed);
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Stored blocks, then a fixed block whose matches reach 32 KiB back into them, an empty
// stored block to reach a byte boundary, then libdeflate's stream of `tail`.
std::string mixed_blocks(const std::string& tail, unsigned seed) {
    BitWriter w;
    const std::string raw = random_bytes(70000, seed);
    stored_block(w, std::string_view(raw).substr(0, 40000), false);
    stored_block(w, std::string_view(raw).substr(40000), false);
    w.put(0, 1);
    w.put(1, 2);
    for (unsigned i = 0; i < 2000; ++i) {
        if (i % 3 == 0) {
            fixed_symbol(w, static_cast<unsigned char>("fixed block"[i % 11]));
        } else {
            fixed_match(w, 3 + i % 256, 1 + (i * 7919) % 32768);
        }
    }
    fixed_symbol(w, 256);
    stored_block(w, "", false);
    w.bytes(test::deflate_raw(tail, 6));
    return w.str();
}

struct StreamCase {
    std::string label;
    std::string payload;
    bool must_confirm;  // with several pieces: a multi-block stream of dynamic blocks
};

std::vector<StreamCase> stream_table() {
    std::vector<StreamCase> t;
    const std::string sheet = sheet_xml(60000, 1);  // about 4 MB
    for (int level : {1, 6, 12})
        t.push_back({"sheet level " + std::to_string(level), test::deflate_raw(sheet, level),
                     true});
    t.push_back({"far repeats level 6", test::deflate_raw(far_repeats(3 << 20, 2), 6), true});
    t.push_back({"far repeats level 12", test::deflate_raw(far_repeats(1 << 20, 3), 12), true});
    t.push_back({"periodic placeholders", test::deflate_raw(periodic(32000, 80, 4), 6), false});
    t.push_back({"random (stored blocks)", test::deflate_raw(random_bytes(300000, 5), 6), false});
    t.push_back({"mixed stored, fixed, dynamic", mixed_blocks(sheet.substr(0, 600000), 6), false});
    t.push_back({"tiny", test::deflate_raw("<v>1</v>", 6), false});
    t.push_back({"empty", test::deflate_raw("", 6), false});
    t.push_back({"one byte", test::deflate_raw("x", 12), false});
    return t;
}

const std::vector<StreamCase>& streams() {
    static const std::vector<StreamCase> table = stream_table();
    return table;
}

TEST(InflateParallel, StreamsDecodeAsLibdeflateDoesInAnyNumberOfPieces) {
    for (const StreamCase& c : streams()) {
        const auto want = reference(c.payload, 64u << 20);
        ASSERT_TRUE(want.has_value()) << c.label;
        for (std::size_t pieces : {1u, 2u, 7u, 16u, 64u}) {
            const std::string label = c.label + ", " + std::to_string(pieces) + " pieces";
            const bool confirmed = agrees(c.payload, want->size(), pieces, label);
            // One piece is a plain decode from the start: it must take every stream here.
            if (pieces == 1 || c.must_confirm) {
                EXPECT_TRUE(confirmed) << label;
            }
        }
    }
}

TEST(InflateParallel, OutputNeverExceedsTheAllowedSize) {
    const StreamCase& c = streams()[1];
    const auto want = reference(c.payload, 64u << 20);
    ASSERT_TRUE(want.has_value());
    for (std::size_t pieces : {1u, 16u}) {
        EXPECT_FALSE(inflate_parallel(c.payload, want->size() - 1, pieces).has_value());
        EXPECT_FALSE(inflate_parallel(c.payload, 0, pieces).has_value());
        EXPECT_TRUE(inflate_parallel(c.payload, want->size(), pieces).has_value());
    }
}

// Damaged streams: a result is only ever libdeflate's result.
TEST(InflateParallel, DamagedStreamsGiveLibdeflatesResultOrNone) {
    for (const StreamCase& c : streams()) {
        const std::string& p = c.payload;
        if (p.size() < 64) continue;
        const std::size_t cap = 2 * reference(p, 16u << 20)->size();
        std::vector<std::pair<std::string, std::string>> damaged;
        for (std::size_t at : {p.size() / 3, p.size() / 2, p.size() - 5}) {
            for (unsigned char flip : {0x01, 0x10, 0x80}) {
                std::string d = p;
                d[at] = static_cast<char>(d[at] ^ flip);
                damaged.emplace_back("flip " + std::to_string(at), std::move(d));
            }
        }
        for (std::size_t keep : {p.size() / 2, p.size() - 1}) {
            damaged.emplace_back("cut " + std::to_string(keep), p.substr(0, keep));
        }
        damaged.emplace_back("junk after the end", p + "trailing junk");
        for (const auto& [what, d] : damaged)
            for (std::size_t pieces : {1u, 8u})
                agrees(d, cap, pieces, c.label + ", " + what);
    }
}

// Finds the block boundaries of a valid stream with the decoder itself.
std::vector<std::uint64_t> block_starts(std::string_view payload) {
    inflate::Run run;
    inflate::start_with_history(run, payload, 64u << 20);
    std::vector<std::uint64_t> starts;
    while (!run.final_seen) {
        starts.push_back(run.bit);
        if (!inflate::decode_block(run)) return {};
    }
    return starts;
}

// Appends the bits of `from` from bit `at` on.
std::string shifted(BitWriter w, std::string_view from, std::uint64_t at) {
    for (std::uint64_t b = at; b < from.size() * 8; ++b)
        w.put((static_cast<unsigned char>(from[b >> 3]) >> (b & 7)) & 1, 1);
    return w.str();
}

// Later blocks of a stream behind a short stored block: their matches reach before the
// stream's start, which both decoders must refuse, whichever piece meets them.
TEST(InflateParallel, MatchesBeforeTheStreamStartAreRefused) {
    const std::string payload = test::deflate_raw(far_repeats(1 << 20, 9), 6);
    const auto starts = block_starts(payload);
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t k : {std::size_t{1}, starts.size() / 2}) {
        BitWriter w;
        stored_block(w, "short", false);
        const std::string broken = shifted(w, payload, starts[k]);
        ASSERT_FALSE(reference(broken, 64u << 20).has_value());
        for (std::size_t pieces : {1u, 4u, 32u, 200u})
            EXPECT_FALSE(inflate_parallel(broken, 64u << 20, pieces).has_value()) << k;
    }
}

// Through the ZIP entry road with more than the threshold of compressed bytes: the same
// bytes, and the same refusal text when damaged.
TEST(InflateParallel, LargeEntriesInflateAsBeforeThroughTheEntryRoad) {
    const std::string data = random_bytes(2 << 20, 7) + far_repeats(12 << 20, 8);
    const std::string payload = test::deflate_raw(data, 1);
    ASSERT_GE(payload.size(), kParallelInflateMinBytes);
    auto out = inflate_entry(kMethodDeflate, payload, data.size(), "big.xml");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == data);
    auto unknown = inflate_entry(kMethodDeflate, payload, 0, "big.xml");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(*unknown == data);
    auto short_declared = inflate_entry(kMethodDeflate, payload, data.size() - 1, "big.xml");
    ASSERT_FALSE(short_declared.has_value());
    EXPECT_NE(short_declared.error().message.find("InsufficientSpace"), std::string::npos)
        << short_declared.error().message;
    std::string damaged = payload;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
    if (!reference(damaged, data.size())) {
        auto refused = inflate_entry(kMethodDeflate, damaged, data.size(), "big.xml");
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message.find("BadData"), std::string::npos)
            << refused.error().message;
    }
}

std::filesystem::path corpus_dir() {
    return std::filesystem::path(BELVO_TEST_DATA_DIR).parent_path().parent_path().parent_path()
               .parent_path() /
           "shared" / "corpus";
}

TEST(InflateParallel, EveryDeflatedPartOfTheCorpusDecodesAsLibdeflateDoes) {
    const auto root = corpus_dir();
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    std::size_t parts = 0, confirmed = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string archive = buffer.str();
        if (!archive.starts_with("PK")) continue;
        auto index = index_entries(archive);
        if (!index) continue;
        for (const ZipEntry& e : index->entries) {
            if (e.method != kMethodDeflate || e.data_offset > archive.size() ||
                e.compressed_size > archive.size() - e.data_offset) {
                continue;
            }
            const std::string_view payload =
                std::string_view(archive).substr(e.data_offset, e.compressed_size);
            const std::size_t cap = std::max<std::size_t>(e.uncompressed_size, 1);
            ++parts;
            for (std::size_t pieces : {1u, 5u, 24u}) {
                if (agrees(payload, cap, pieces, file.path().string() + ":" + e.name) &&
                    pieces == 1) {
                    ++confirmed;
                }
            }
        }
    }
    EXPECT_GT(parts, 500u);
    // Nearly every part is confirmed by a plain decode from the start.
    EXPECT_GT(confirmed * 10, parts * 9) << confirmed << " of " << parts;
}

}  // namespace
}  // namespace belvo::package
