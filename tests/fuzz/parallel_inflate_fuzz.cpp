// Fuzzes the parallel inflate against libdeflate on raw DEFLATE streams. The first byte picks
// the number of pieces (low 3 bits) and the output allowed (the other 5: 1 MiB, or a small
// multiple of 61 bytes); the rest is the stream, or with all 5 high bits set, data to deflate
// and a bit to flip in the result. Whenever the parallel inflate gives a result,
// libdeflate must accept the stream with the same room and give the same bytes; when it
// gives none, the entry road falls back to libdeflate, so both refuse alike.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../cpp/support/zip_builder.hpp"
#include "fuzz_seeds.hpp"
#include "package/zip_inflate_parallel.hpp"

using namespace belvo;

namespace {

constexpr std::size_t kPieces[8] = {1, 2, 3, 4, 6, 9, 16, 40};

std::string rows(int n) {
    std::string xml = "<sheetData>";
    for (int r = 1; r <= n; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
               std::to_string(r * 7919 % 100003) + "</v></c><c r=\"B" + std::to_string(r) +
               "\" t=\"s\"><v>" + std::to_string(r % 37) + "</v></c></row>";
    }
    return xml + "</sheetData>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string text = rows(3000);
    std::string seeds_text;
    for (int i = 0; i < 40; ++i)
        seeds_text += text.substr(static_cast<std::size_t>(i) * 997 % 5000, 2000);
    fuzz::write_seeds(argc, argv,
                      {std::string(1, '\x06') + test::deflate_raw(text, 1),
                       std::string(1, '\x05') + test::deflate_raw(text, 6),
                       std::string(1, '\x07') + test::deflate_raw(text, 12),
                       std::string(1, '\x03') + test::deflate_raw(seeds_text, 9),
                       std::string(1, '\xA2') + test::deflate_raw(text.substr(0, 300), 6),
                       std::string("\xFD\x06\x40\x06", 4) + text.substr(0, 30000),
                       std::string("\xFA\x0c\xff\xff", 4) + seeds_text});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t pieces = kPieces[data[0] & 7];
    const std::size_t high = data[0] >> 3;
    const std::size_t cap = high < 16 || high == 31 ? std::size_t{1} << 20 : (high - 15) * 61;
    std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    // High bits all set: the rest is data for libdeflate at the level of its first byte, its
    // stream then damaged at the bit the next two bytes name, so that damage reaches deep into
    // well-formed streams.
    std::string made;
    if (high == 31 && payload.size() >= 3) {
        const auto* head = reinterpret_cast<const unsigned char*>(payload.data());
        const int level = head[0] % 13;
        const std::size_t at = head[1] | (std::size_t{head[2]} << 8);
        made = test::deflate_raw(payload.substr(3), level);
        if (at / 8 < made.size() && at != 0xFFFF) {
            made[at / 8] = static_cast<char>(made[at / 8] ^ (1 << (at % 8)));
        }
        payload = made;
    }

    const auto got = package::inflate_parallel(payload, cap, pieces);
    if (!got) return 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string want(cap, '\0');
    std::size_t actual = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(d, payload.data(), payload.size(), want.data(), cap, &actual);
    libdeflate_free_decompressor(d);
    fuzz::require(r == LIBDEFLATE_SUCCESS);
    want.resize(actual);
    fuzz::require(*got == want);
    return 0;
}
