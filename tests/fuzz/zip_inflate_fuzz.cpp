// Fuzzes bounded inflation: the method, the declared size and the payload all come from
// the input. Besides crashes it checks that a non-zero declared size is never exceeded and
// that an unknown size stays within the retry buffer. Wherever libdeflate takes a payload
// whole, the deflater's block walk over the same DEFLATE core as the package's own inflates
// must take it too and end where libdeflate stopped reading.
#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../cpp/support/zip_builder.hpp"
#include "fuzz_seeds.hpp"
#include "package/zip_deflate.hpp"
#include "package/zipmin.hpp"

using namespace belvo;

namespace {

// Input layout: one selector byte for the method, 8 bytes of declared size, the payload.
std::string frame(std::uint8_t method, std::uint64_t declared, const std::string& payload) {
    std::string out(1, static_cast<char>(method));
    test::put_u64(out, declared);
    return out + payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string text = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    fuzz::write_seeds(argc, argv,
                      {frame(8, text.size(), test::deflate_raw(text)),
                       frame(8, 0, test::deflate_raw(std::string(3000, 'x'))), frame(0, 5, "hello"),
                       frame(8, 1u << 30, test::deflate_raw("small"))});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint16_t methods[] = {8, 0, 14};
    const std::uint16_t method = methods[data[0] % 3];
    std::uint64_t declared = 0;
    std::memcpy(&declared, data + 1, sizeof declared);
    // Small declared sizes are the interesting ones; keep the top bits now and then.
    if ((data[0] & 0x80) == 0) declared &= 0xFFFFF;
    const std::string_view payload(reinterpret_cast<const char*>(data) + 9, size - 9);

    if (method == 8) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        std::string scratch(std::max<std::size_t>(8 * payload.size(), 65536), '\0');
        std::size_t in_used = 0, out_used = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress_ex(d, payload.data(), payload.size(), scratch.data(),
                                             scratch.size(), &in_used, &out_used);
        libdeflate_free_decompressor(d);
        if (r == LIBDEFLATE_SUCCESS) {
            const auto end = package::find_deflate_stream_end(payload);
            fuzz::require((end.end_bit + 7) / 8 == in_used);
        }
    }

    auto out = package::inflate_entry(method, payload, declared, "fuzz.xml");
    if (!out) return 0;
    if (method == 0) fuzz::require(*out == payload);
    if (method == 8 && declared > 0) fuzz::require(out->size() <= declared);
    if (method == 8 && declared == 0) {
        fuzz::require(out->size() <= std::max<std::uint64_t>(8 * payload.size(), 65536));
    }
    return 0;
}
