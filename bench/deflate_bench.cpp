// Throughput of the writer's compression on a generated 300 MB worksheet part, beside
// libdeflate called directly at the same level. Adding the part to the in-memory ZIP writer
// (CRC-32, deflate in pieces on the pool, each piece's blocks walked to join it to the next)
// must stay within 5% of raw libdeflate writing into a fresh buffer, the fair baseline since
// both hand back memory of their own. `deflate_part` alone and the whole path to archive bytes (one
// more copy, into the laid-out archive) are printed beside it. The candidates run in turns
// and the best of each is kept, so a noisy machine hurts all alike; a first untimed run
// grows the scratch buffer.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/zip_writer.hpp"
#include "package/zipmin.hpp"

namespace {

namespace pkg = belvo::package;

constexpr std::size_t kTargetBytes = 300'000'000;
constexpr int kRounds = 5;

std::string worksheet_xml() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    xml.reserve(kTargetBytes + 256);
    char buf[200];
    for (long r = 1; xml.size() < kTargetBytes; ++r) {
        const int n = std::snprintf(
            buf, sizeof buf,
            "<row r=\"%ld\"><c r=\"A%ld\"><v>%ld.%02ld</v></c><c r=\"B%ld\" t=\"s\"><v>%ld</v>"
            "</c><c r=\"C%ld\"><v>%ld</v></c></row>",
            r, r, (r * 7919) % 100000, r % 100, r, r % 5000, r, r * 3);
        xml.append(buf, static_cast<std::size_t>(n));
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

// Best seconds of each candidate over `kRounds` rounds, one run of each per round.
std::vector<double> best_in_turns(const std::vector<std::function<void()>>& candidates) {
    std::vector<double> best(candidates.size(), 1e30);
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            candidates[i]();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[i] = std::min(best[i], took.count());
        }
    }
    return best;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_deflate: %s\n", what);
    std::exit(1);
}

// Raw libdeflate as a caller without the writer would use it: a compressor per part.
std::size_t raw_deflate(const std::string& xml, char* out, std::size_t capacity) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(pkg::kZipWriterLevel);
    const std::size_t n = libdeflate_deflate_compress(c, xml.data(), xml.size(), out, capacity);
    libdeflate_free_compressor(c);
    if (n == 0) fail("raw deflate failed");
    return n;
}

std::string write_archive(const std::string& xml) {
    pkg::ZipArchiveWriter writer(pkg::kZipWriterLevel);
    pkg::add_zip_part_from_slice(writer, "xl/worksheets/sheet1.xml", xml);
    auto archive = pkg::finish_zip_archive(std::move(writer));
    if (!archive) fail("finish_zip_archive failed");
    return std::move(*archive);
}

}  // namespace

int main() {
    const std::string xml = worksheet_xml();
    const std::size_t n = xml.size();

    libdeflate_compressor* probe = libdeflate_alloc_compressor(pkg::kZipWriterLevel);
    const std::size_t bound = libdeflate_deflate_compress_bound(probe, n);
    libdeflate_free_compressor(probe);
    std::string reused(bound, '\0');

    std::size_t raw_size = 0, sink = 0;
    std::string archive = write_archive(xml);
    const std::vector<double> t = best_in_turns({
        [&] {
            std::unique_ptr<char[]> fresh(new char[bound]);
            raw_size = raw_deflate(xml, fresh.get(), bound);
            sink += static_cast<unsigned char>(fresh[raw_size / 2]);
        },
        [&] { raw_size = raw_deflate(xml, reused.data(), reused.size()); },
        [&] {
            pkg::DeflateResult r = pkg::deflate_part(xml, pkg::kZipWriterLevel);
            // A part this large is compressed in pieces on the pool, so its stream is not
            // libdeflate's whole one; the archive read back below checks its bytes.
            if (r.method != pkg::kMethodDeflate) fail("deflate_part stored the part");
            sink += r.bytes.size();
        },
        [&] {
            pkg::ZipArchiveWriter writer(pkg::kZipWriterLevel);
            pkg::add_zip_part_from_slice(writer, "xl/worksheets/sheet1.xml", xml);
            sink += writer.entries.back().compressed_size;
        },
        [&] { archive = write_archive(xml); },
    });

    auto back = pkg::read_entry(archive, "xl/worksheets/sheet1.xml");
    if (!back || !*back || **back != xml) fail("the archive does not read back equal");

    const double raw_fresh = t[0], raw_reused = t[1], ours = t[2], added = t[3], whole = t[4];
    auto mbps = [&](double s) { return n / s / 1e6; };
    std::printf("worksheet: %.1f MB XML, %.1f MB deflated at level %d\n", n / 1e6, raw_size / 1e6,
                pkg::kZipWriterLevel);
    std::printf("raw libdeflate, fresh buffer  : %8.1f MB/s\n", mbps(raw_fresh));
    std::printf("raw libdeflate, reused buffer : %8.1f MB/s\n", mbps(raw_reused));
    std::printf("deflate_part                  : %8.1f MB/s (%.1f%% of raw, fresh buffer)\n",
                mbps(ours), 100.0 * raw_fresh / ours);
    std::printf("add_zip_part_from_slice       : %8.1f MB/s (%.1f%% of raw, fresh buffer)\n",
                mbps(added), 100.0 * raw_fresh / added);
    std::printf("ZIP writer, part to archive   : %8.1f MB/s (%.1f%% of raw, fresh buffer)\n",
                mbps(whole), 100.0 * raw_fresh / whole);
    const bool within = added <= raw_fresh * 1.05;
    std::printf("adding a part within 5%% of raw libdeflate: %s\n", within ? "yes" : "NO");
    return sink == 0 || !within ? 1 : 0;
}
