// Throughput of the read path's first two stages on a 1,000,000-row worksheet built in
// memory: inflating the part (`inflate_entry` against libdeflate called directly) and
// locating rows and cells in the inflated XML with the byte-level scanner. The point of the
// comparison is that `inflate_entry` adds nothing measurable to libdeflate: the raw
// baseline also inflates into a fresh, uninitialised buffer of the declared size.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "support/zip_builder.hpp"
#include "base/pool.hpp"
#include "package/decode/xml.hpp"
#include "package/zip_deflate.hpp"
#include "package/zip_inflate_parallel.hpp"
#include "package/zip_inflate_stream.hpp"
#include "package/zipmin.hpp"

namespace {

using belvo::package::find_attr_value;
using belvo::package::find_start_tag;

constexpr int kRows = 1'000'000;
constexpr int kRepeats = 7;

std::string worksheet_xml(int rows = kRows) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    xml.reserve(std::size_t(rows) * 110);
    char buf[160];
    for (int r = 1; r <= rows; ++r) {
        const int n = std::snprintf(buf, sizeof buf,
                                    "<row r=\"%d\"><c r=\"A%d\"><v>%d.%02d</v></c>"
                                    "<c r=\"B%d\" t=\"s\"><v>%d</v></c><c r=\"C%d\"><v>%d</v></c>"
                                    "</row>",
                                    r, r, static_cast<int>((r * 7919LL) % 100000), r % 100, r,
                                    r % 5000, r, r * 3);
        xml.append(buf, static_cast<std::size_t>(n));
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

template <class F>
double best_seconds(F&& run, int repeats = kRepeats) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double mb_per_s(std::size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_inflate_scan: %s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    const std::string xml = worksheet_xml();
    belvo::test::ZipBuilder builder;
    builder.add_stored("[Content_Types].xml", "<Types/>");
    builder.add_deflated("xl/worksheets/sheet1.xml", xml, 6);
    const std::string zip = builder.build();
    auto found = belvo::package::find_entry(zip, "xl/worksheets/sheet1.xml");
    if (!found || !*found) fail("entry not found");
    const belvo::package::RawEntry entry = **found;
    std::printf("worksheet: %d rows, %.1f MB XML, %.1f MB deflated\n", kRows, xml.size() / 1e6,
                entry.payload.size() / 1e6);

    std::size_t sink = 0;
    const double raw_fresh = best_seconds([&] {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        std::unique_ptr<char[]> out(new char[entry.uncompressed_size]);
        std::size_t actual = 0;
        if (libdeflate_deflate_decompress(d, entry.payload.data(), entry.payload.size(), out.get(),
                                          entry.uncompressed_size, &actual) != LIBDEFLATE_SUCCESS) {
            fail("raw inflate failed");
        }
        libdeflate_free_decompressor(d);
        sink += static_cast<unsigned char>(out[actual / 2]);
    });
    std::unique_ptr<char[]> reused(new char[entry.uncompressed_size]);
    libdeflate_decompressor* reused_d = libdeflate_alloc_decompressor();
    const double raw_reused = best_seconds([&] {
        std::size_t actual = 0;
        if (libdeflate_deflate_decompress(reused_d, entry.payload.data(), entry.payload.size(),
                                          reused.get(), entry.uncompressed_size,
                                          &actual) != LIBDEFLATE_SUCCESS) {
            fail("raw inflate failed");
        }
        sink += static_cast<unsigned char>(reused[actual / 2]);
    });
    libdeflate_free_decompressor(reused_d);

    std::string inflated;
    const double ours = best_seconds([&] {
        auto out = belvo::package::inflate_entry(entry);
        if (!out || out->size() != xml.size()) fail("inflate_entry failed");
        sink += static_cast<unsigned char>((*out)[out->size() / 2]);
        inflated = std::move(*out);
    });
    if (inflated != xml) fail("inflate_entry returned different bytes");

    // The parallel inflate: our decoder on one core (one piece), then in pieces on every
    // worker; then where it starts to pay against libdeflate on one core.
    for (std::size_t pieces : {std::size_t{1}, std::size_t{0}}) {
        auto out = belvo::package::inflate_parallel(entry.payload, entry.uncompressed_size, pieces);
        if (!out || *out != xml) fail("parallel inflate differs");
    }
    const double own_one = best_seconds([&] {
        auto out = belvo::package::inflate_parallel(entry.payload, entry.uncompressed_size, 1);
        if (!out || out->size() != xml.size()) fail("parallel inflate (one piece) failed");
        sink += static_cast<unsigned char>((*out)[out->size() / 2]);
    });
    const double own_all = best_seconds([&] {
        auto out = belvo::package::inflate_parallel(entry.payload, entry.uncompressed_size);
        if (!out || out->size() != xml.size()) fail("parallel inflate not confirmed");
        sink += static_cast<unsigned char>((*out)[out->size() / 2]);
    });
    const std::size_t n = xml.size();
    const double streamed = best_seconds([&] {
        std::size_t bytes = 0;
        auto done = belvo::package::inflate_entry_to(
            entry.method, entry.payload, entry.uncompressed_size, entry.name,
            [&](std::string_view piece) {
                bytes += piece.size();
                sink += static_cast<unsigned char>(piece[piece.size() / 2]);
            });
        if (!done || bytes != xml.size()) fail("streaming inflate failed");
    });
    const double walked = best_seconds([&] {
        const auto end = belvo::package::find_deflate_stream_end(entry.payload);
        sink += end.end_bit;
    });
    std::printf("libdeflate, one core           : %8.1f MB/s\n", mb_per_s(n, raw_fresh));
    std::printf("our decoder, one core          : %8.1f MB/s\n", mb_per_s(n, own_one));
    std::printf("parallel inflate, %2zu workers   : %8.1f MB/s (%.2fx libdeflate on one core)\n",
                belvo::pool_size(), mb_per_s(n, own_all), raw_fresh / own_all);
    std::printf("streaming inflate, one core    : %8.1f MB/s\n", mb_per_s(n, streamed));
    std::printf("deflater's block walk          : %8.1f MB/s\n", mb_per_s(n, walked));
    for (int rows : {50'000, 100'000, 200'000, 300'000, 500'000}) {
        const std::string part = worksheet_xml(rows);
        const std::string deflated = belvo::test::deflate_raw(part, 6);
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        const double one = best_seconds([&] {
            std::unique_ptr<char[]> out(new char[part.size()]);
            std::size_t actual = 0;
            libdeflate_deflate_decompress(d, deflated.data(), deflated.size(), out.get(),
                                          part.size(), &actual);
            sink += static_cast<unsigned char>(out[actual / 2]);
        }, 15);
        libdeflate_free_decompressor(d);
        auto checked = belvo::package::inflate_parallel(deflated, part.size());
        if (!checked || *checked != part) fail("parallel inflate differs");
        const double all = best_seconds([&] {
            auto out = belvo::package::inflate_parallel(deflated, part.size());
            if (!out || out->size() != part.size()) fail("parallel inflate failed");
            sink += static_cast<unsigned char>((*out)[out->size() / 2]);
        }, 15);
        std::printf("  %7.2f MB deflated (%6.1f MB): libdeflate %7.2f ms, parallel %7.2f ms\n",
                    deflated.size() / 1e6, part.size() / 1e6, one * 1e3, all * 1e3);
    }

    std::printf("raw libdeflate, fresh buffer  : %8.1f MB/s\n", mb_per_s(n, raw_fresh));
    std::printf("raw libdeflate, reused buffer : %8.1f MB/s\n", mb_per_s(n, raw_reused));
    std::printf("inflate_entry                 : %8.1f MB/s (%.1f%% of raw, fresh buffer)\n",
                mb_per_s(n, ours), 100.0 * raw_fresh / ours);
    std::fflush(stdout);

    std::size_t rows = 0, cells = 0;
    const double scan = best_seconds([&] {
        rows = cells = 0;
        const std::string_view body(inflated);
        std::size_t pos = 0;
        while (auto c = find_start_tag(body, pos, "c")) {
            const std::size_t end = belvo::package::tag_end(body, *c);
            if (end == std::string_view::npos) break;
            if (find_attr_value(body.substr(*c, end - *c), "r")) ++cells;
            pos = end + 1;
        }
        pos = 0;
        while (auto r = find_start_tag(body, pos, "row")) {
            ++rows;
            pos = *r + 4;
        }
    });
    if (rows != kRows || cells != 3u * kRows) fail("scan counted the wrong number of tags");

    std::printf("scan (<c> with r, <row>)      : %8.1f MB/s (%zu rows, %zu cells)\n",
                mb_per_s(n, scan), rows, cells);

    const bool within = ours <= raw_fresh * 1.05;
    std::printf("inflate_entry within 5%% of raw libdeflate: %s\n", within ? "yes" : "NO");
    return sink == 0xFFFFFFFF || !within ? 1 : 0;
}
