// The two ZIP writers, checked from outside: every archive is read back by the package
// layer's own reader (zipmin) and by Python's `zipfile` (`testzip` inflates every entry and
// checks its CRC), and the record fields that select plain or Zip64 layout are read at
// their offsets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "package/zip_deflate.hpp"
#include "package/zip_format.hpp"
#include "package/zip_stream_writer.hpp"
#include "package/zip_writer.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {
namespace {

namespace fs = std::filesystem;

struct Part {
    std::string name;
    std::string bytes;
};

std::string sheet_xml(int rows) {
    std::string s = "<worksheet><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
             std::to_string(r * 7) + "</v></c></row>";
    }
    return s + "</sheetData></worksheet>";
}

std::string random_bytes(std::size_t n) {
    std::mt19937 gen(12345);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

class ZipWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("belvo_zipw_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path save(const std::string& bytes) {
        const fs::path p = dir_ / "archive.zip";
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Exit status of `python3 -c script path args...`.
    static int run_python(const std::string& script, const fs::path& path,
                          const std::string& args = "") {
        const std::string cmd =
            "python3 -c '" + script + "' '" + path.string() + "' " + args + " >&2";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void expect_python_testzip(const fs::path& path) {
        EXPECT_EQ(run_python("import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                             "    sys.exit(0 if z.testzip() is None else 1)\n",
                             path),
                  0);
    }

    // zipmin lists exactly `parts`, in order, and reads each back equal with its CRC.
    static void expect_reads_back(const std::string& archive, const std::vector<Part>& parts) {
        auto index = index_entries(archive);
        ASSERT_TRUE(index) << display_package_error(index.error());
        EXPECT_TRUE(index->problems.empty());
        ASSERT_EQ(index->entries.size(), parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const ZipEntry& e = index->entries[i];
            EXPECT_EQ(e.name, parts[i].name);
            auto bytes = read_indexed_entry(archive, e);
            ASSERT_TRUE(bytes) << e.name << ": " << display_package_error(bytes.error());
            EXPECT_EQ(*bytes, parts[i].bytes) << e.name;
            EXPECT_EQ(e.crc32, zip_crc32(parts[i].bytes)) << e.name;
        }
    }

    static bool has_zip64_end(const std::string& archive) {
        return archive.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
               archive.find(std::string("PK\x06\x07", 4)) != std::string::npos;
    }

    // The entry counts of the classic end record, which is the archive's last 22 bytes.
    static std::pair<std::uint16_t, std::uint16_t> end_counts(const std::string& archive) {
        const std::uint64_t at = archive.size() - kEocdSize;
        EXPECT_EQ(read_u32_le(archive, at), kEocdSignature);
        return {read_u16_le(archive, at + 8), read_u16_le(archive, at + 10)};
    }

    fs::path dir_;
};

const std::vector<Part>& mixed_parts() {
    static const std::vector<Part> parts = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl/empty.xml", ""},
        {"xl/worksheets/sheet1.xml", sheet_xml(5000)},
        {"xl/media/image1.png", random_bytes(10000)},
        {"docProps/x.txt", "x"},
    };
    return parts;
}

TEST_F(ZipWriterTest, InMemoryArchiveReadsBackThroughEveryAddPath) {
    const auto& parts = mixed_parts();
    ZipArchiveWriter writer;
    add_zip_part_from_slice(writer, parts[0].name, parts[0].bytes);
    add_zip_part_from_slice(writer, parts[1].name, parts[1].bytes);
    add_zip_part_owned(writer, parts[2].name, std::string(parts[2].bytes));
    add_zip_part_owned(writer, parts[3].name, std::string(parts[3].bytes));
    // Carried over raw, as the editor does with untouched parts of a source package.
    DeflateResult raw = deflate_part(parts[4].bytes, kZipWriterLevel);
    push_zip_entry(writer, PreparedEntry{parts[4].name, raw.bytes, parts[4].bytes.size(),
                                         zip_crc32(parts[4].bytes), raw.method});

    ASSERT_EQ(writer.entries.size(), parts.size());
    const ZipArchiveEntry& empty = writer.entries[1];
    EXPECT_EQ(empty.crc32, 0u);
    EXPECT_EQ(empty.method, kMethodStored);
    EXPECT_EQ(empty.compressed_size, 0u);
    EXPECT_EQ(empty.uncompressed_size, 0u);
    EXPECT_EQ(writer.entries[2].method, kMethodDeflate);
    EXPECT_LT(writer.entries[2].compressed_size, parts[2].bytes.size() / 4);
    EXPECT_EQ(writer.entries[3].method, kMethodStored);
    EXPECT_EQ(writer.entries[3].data, parts[3].bytes);

    auto archive = finish_zip_archive(std::move(writer));
    ASSERT_TRUE(archive);
    EXPECT_FALSE(has_zip64_end(*archive));
    EXPECT_EQ(read_u16_le(*archive, 4), kVersionDeflate);  // first local header
    EXPECT_EQ(end_counts(*archive), (std::pair<std::uint16_t, std::uint16_t>(5, 5)));
    expect_reads_back(*archive, parts);
    expect_python_testzip(save(*archive));
}

TEST(ZipDeflatePart, StoresWhatDoesNotShrink) {
    // Deflate of nothing or of noise is never smaller: stored, and the owned form hands the
    // very same vector back instead of a copy.
    std::string noise = random_bytes(1 << 16);
    const char* before = noise.data();
    DeflateResult stored = deflate_part_owned(std::move(noise), kZipWriterLevel);
    EXPECT_EQ(stored.method, kMethodStored);
    EXPECT_EQ(stored.bytes.data(), before);

    EXPECT_EQ(deflate_part("", kZipWriterLevel).method, kMethodStored);
    const std::string xml = sheet_xml(100);
    DeflateResult packed = deflate_part(xml, kZipWriterLevel);
    EXPECT_EQ(packed.method, kMethodDeflate);
    auto back = inflate_entry(packed.method, packed.bytes, xml.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, xml);
}

// Parts over one piece are compressed in pieces; the stored fallback still applies, and the
// owned form still hands an incompressible part back without a copy.
TEST(ZipDeflatePart, LargePartsGoThroughPieces) {
    const std::string xml = sheet_xml(200000);
    ASSERT_GT(xml.size(), 3 * kDeflatePieceSize);
    for (const DeflateResult& packed : {deflate_part(xml, kZipWriterLevel),
                                        deflate_part_owned(std::string(xml), kZipWriterLevel)}) {
        EXPECT_EQ(packed.method, kMethodDeflate);
        EXPECT_EQ(packed.bytes, deflate_in_pieces(xml, kZipWriterLevel));
        auto back = inflate_entry(packed.method, packed.bytes, xml.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, xml);
    }
    std::string noise = random_bytes(2 * kDeflatePieceSize + 5);
    EXPECT_EQ(deflate_part(noise, kZipWriterLevel).method, kMethodStored);
    const char* before = noise.data();
    DeflateResult stored = deflate_part_owned(std::move(noise), kZipWriterLevel);
    EXPECT_EQ(stored.method, kMethodStored);
    EXPECT_EQ(stored.bytes.data(), before);
}

// A part built in slices follows the streaming writer's rule: under one batch it is exactly
// what `deflate_part` makes of it (stored when it does not shrink); past one batch its pieces
// are compressed as they fill and it stays deflated, even when it does not shrink.
TEST(ZipPartBuilder, CompressesAsItGoes) {
    const auto built = [](const std::string& bytes, std::size_t slice) {
        ZipPartBuilder part;
        for (std::size_t at = 0; at < bytes.size(); at += slice)
            part.write(std::string_view(bytes).substr(at, slice));
        return std::move(part).finish("p.xml");
    };
    std::string xml = sheet_xml(50000);
    const std::size_t batch = deflate_batch_bytes();
    while (xml.size() < batch + 3 * kDeflatePieceSize / 2)
        xml += xml;
    const std::string noise = random_bytes(batch + 100);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"small", sheet_xml(10)},
        {"small noise", random_bytes(5000)},
        {"large", xml},
        {"large noise", noise}};
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        const PreparedEntry entry = built(bytes, 100003);
        EXPECT_EQ(entry.name, "p.xml");
        EXPECT_EQ(entry.uncompressed_size, bytes.size());
        EXPECT_EQ(entry.crc32, zip_crc32(bytes));
        if (bytes.size() < batch) {
            const DeflateResult whole = deflate_part(bytes, kZipWriterLevel);
            EXPECT_EQ(entry.method, whole.method);
            EXPECT_EQ(entry.data, whole.bytes);
        } else {
            EXPECT_EQ(entry.method, kMethodDeflate);
            EXPECT_EQ(entry.data, deflate_in_pieces(bytes, kZipWriterLevel));
        }
        auto back = inflate_entry(entry.method, entry.data, bytes.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);
    }
}

TEST(ZipCrc32, KnownValuesAndChaining) {
    EXPECT_EQ(zip_crc32(""), 0u);
    EXPECT_EQ(zip_crc32("123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(zip_crc32("56789", zip_crc32("1234")), 0xCBF43926u);
}

// A part of more than 4 GiB, declared by an entry pushed raw: both headers move its sizes
// to Zip64 extras and the archive gets the Zip64 end records. The next entry's offset must
// still be right, which a reader shows by reading it back.
TEST_F(ZipWriterTest, DeclaredSizeBeyondFourGibGoesToZip64) {
    constexpr std::uint64_t kHuge = (std::uint64_t{5} << 30) + 3;
    ZipArchiveWriter writer;
    push_zip_entry(writer, PreparedEntry{"big.bin", "abc", kHuge, 0x12345678, kMethodStored});
    add_zip_part_from_slice(writer, "after.xml", sheet_xml(50));
    auto archive = finish_zip_archive(std::move(writer));
    ASSERT_TRUE(archive);
    const std::string& a = *archive;

    EXPECT_EQ(read_u16_le(a, 4), kVersionZip64);
    EXPECT_EQ(read_u32_le(a, 18), kSentinel32);
    EXPECT_EQ(read_u32_le(a, 22), kSentinel32);
    EXPECT_EQ(read_u16_le(a, 28), kZip64LocalExtraSize);
    const std::uint64_t extra = kLocalHeaderSize + 7;
    EXPECT_EQ(read_u16_le(a, extra), kZip64ExtraId);
    EXPECT_EQ(read_u64_le(a, extra + 4), kHuge);
    EXPECT_EQ(read_u64_le(a, extra + 12), 3u);
    EXPECT_EQ(a.substr(extra + 20, 3), "abc");
    // The small entry after it keeps a plain local header.
    EXPECT_EQ(read_u16_le(a, extra + 23 + 28), 0u);
    EXPECT_TRUE(has_zip64_end(a));

    auto index = index_entries(a);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[0].uncompressed_size, kHuge);
    EXPECT_EQ(index->entries[0].compressed_size, 3u);
    EXPECT_EQ(index->entries[0].local_header_offset, 0u);
    auto after = read_indexed_entry(a, index->entries[1]);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, sheet_xml(50));

    // Python sees the declared size through the Zip64 extra and reads the next entry.
    EXPECT_EQ(run_python("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                         "    ok = z.getinfo(\"big.bin\").file_size == int(sys.argv[2])\n"
                         "    ok = ok and z.read(\"after.xml\").startswith(b\"<worksheet>\")\n"
                         "    sys.exit(0 if ok else 1)\n",
                         save(a), std::to_string(kHuge)),
              0);
}

TEST(ZipPooledBuffer, KeepsTheLargestUpToTheLimit) {
    // Drain whatever an earlier test left in this thread's slot.
    (void)take_pooled_buffer(0);

    std::string mib;
    mib.reserve(1 << 20);
    return_pooled_buffer(std::move(mib));
    std::string small;
    small.reserve(1000);
    return_pooled_buffer(std::move(small));
    std::string reused = take_pooled_buffer(10);
    EXPECT_GE(reused.capacity(), std::size_t{1} << 20);
    EXPECT_TRUE(reused.empty());

    // A buffer above 64 MiB is dropped and empties the slot.
    return_pooled_buffer(std::move(reused));
    std::string huge;
    huge.reserve(kThreadBufferKeepLimit + 1);
    return_pooled_buffer(std::move(huge));
    EXPECT_LT(take_pooled_buffer(0).capacity(), std::size_t{1} << 20);
}

std::string stream_to_string(const fs::path& path,
                             const std::function<void(StreamingZipWriter&)>& fill) {
    auto file = SeekableFile::create(path);
    EXPECT_TRUE(file);
    StreamingZipWriter writer(std::move(*file));
    fill(writer);
    auto done = std::move(writer).finish_stream_archive();
    if (!done) {
        ADD_FAILURE() << display_package_error(done.error());
        return {};
    }
    EXPECT_TRUE(done->close());
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 65,534 entries still fit the classic end record; one more needs the Zip64 end records
// and 0xFFFF in both counts. Both writers, both readers.
TEST_F(ZipWriterTest, EntryCountAtTheClassicLimit) {
    for (const std::size_t count : {std::size_t{65534}, std::size_t{65535}}) {
        SCOPED_TRACE(count);
        const bool zip64 = count > 65534;
        std::vector<Part> parts;
        for (std::size_t i = 0; i < count; ++i)
            parts.push_back({"p" + std::to_string(i), ""});
        parts[7].bytes = "seven";

        ZipArchiveWriter memory;
        for (const Part& p : parts)
            add_zip_part_from_slice(memory, p.name, p.bytes);
        auto in_memory = finish_zip_archive(std::move(memory));
        ASSERT_TRUE(in_memory);
        const std::string streamed = stream_to_string(dir_ / "s.zip", [&](auto& w) {
            for (const Part& p : parts)
                ASSERT_TRUE(w.write_stream_part(p.name, p.bytes));
        });

        for (const std::string* archive : std::vector<const std::string*>{&*in_memory, &streamed}) {
            EXPECT_EQ(has_zip64_end(*archive), zip64);
            const std::uint16_t expected = zip64 ? kSentinel16 : std::uint16_t(count);
            EXPECT_EQ(end_counts(*archive), std::make_pair(expected, expected));
            expect_reads_back(*archive, parts);
            expect_python_testzip(save(*archive));
        }
    }
}

// Local header of the streamed entry at `offset` with a name of `name_length` bytes.
struct StreamedHeader {
    std::uint16_t method, extra_length;
    std::uint32_t crc, compressed32, uncompressed32;
    std::uint64_t uncompressed64, compressed64;
};

StreamedHeader streamed_header(const std::string& a, std::uint64_t offset,
                               std::uint16_t name_length) {
    const std::uint64_t x = offset + kLocalHeaderSize + name_length;
    EXPECT_EQ(read_u32_le(a, offset), kLocalSignature);
    EXPECT_EQ(read_u16_le(a, x), kZip64ExtraId);
    return {read_u16_le(a, offset + 8),  read_u16_le(a, offset + 28), read_u32_le(a, offset + 14),
            read_u32_le(a, offset + 18), read_u32_le(a, offset + 22), read_u64_le(a, x + 4),
            read_u64_le(a, x + 12)};
}

TEST_F(ZipWriterTest, StreamedArchivePatchesEveryLocalHeader) {
    const std::string xml = sheet_xml(3000);
    const std::string noise = random_bytes(5000);
    const std::vector<Part> parts = {
        {"xl/worksheets/sheet1.xml", xml},  // deflated, given in pieces
        {"xl/empty.xml", ""},               // deflate of nothing: patched to stored
        {"xl/media/image1.png", noise},     // stored, written through in pieces
        {"xl/noise.bin", noise},            // deflate that does not shrink: stored
        {"xl/styles.xml", "<styleSheet/>"},
    };
    std::vector<FinishedEntry> finished;
    const std::string a = stream_to_string(dir_ / "s.zip", [&](StreamingZipWriter& w) {
        ASSERT_TRUE(w.start_stream_entry(parts[0].name, kMethodDeflate));
        ASSERT_TRUE(w.write_stream_entry(std::string_view(xml).substr(0, 1000)));
        ASSERT_TRUE(w.write_stream_entry(std::string_view(xml).substr(1000)));
        // Starting the next entry finishes the open one.
        ASSERT_TRUE(w.start_stream_entry(parts[1].name, kMethodDeflate));
        ASSERT_TRUE(w.start_stream_entry(parts[2].name, kMethodStored));
        ASSERT_TRUE(w.write_stream_entry(std::string_view(noise).substr(0, 17)));
        ASSERT_TRUE(w.write_stream_entry(std::string_view(noise).substr(17)));
        ASSERT_TRUE(w.finish_stream_entry());
        ASSERT_TRUE(w.finish_stream_entry());  // nothing open: no effect
        ASSERT_TRUE(w.write_stream_part(parts[3].name, parts[3].bytes));
        ASSERT_TRUE(w.write_stream_part_stored(parts[4].name, parts[4].bytes));
        finished = w.entries();
    });
    ASSERT_EQ(finished.size(), parts.size());

    const std::uint16_t expected_methods[] = {kMethodDeflate, kMethodStored, kMethodStored,
                                              kMethodStored, kMethodStored};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name);
        const FinishedEntry& e = finished[i];
        EXPECT_EQ(e.method, expected_methods[i]);
        const StreamedHeader h =
            streamed_header(a, e.header_offset, std::uint16_t(parts[i].name.size()));
        EXPECT_EQ(h.method, e.method);
        EXPECT_EQ(h.extra_length, kZip64LocalExtraSize);
        EXPECT_EQ(h.crc, zip_crc32(parts[i].bytes));
        EXPECT_EQ(h.uncompressed32, parts[i].bytes.size());
        EXPECT_EQ(h.uncompressed64, parts[i].bytes.size());
        EXPECT_EQ(h.compressed32, e.compressed_size);
        EXPECT_EQ(h.compressed64, e.compressed_size);
        if (e.method == kMethodStored) {
            EXPECT_EQ(e.compressed_size, parts[i].bytes.size());
        }
    }
    // Small entries have no extra in the central directory, and no Zip64 end records.
    auto cd = find_eocd(a);
    ASSERT_TRUE(cd);
    EXPECT_EQ(read_u16_le(a, cd->cd_offset + 4), kVersionDeflate);
    EXPECT_EQ(read_u16_le(a, cd->cd_offset + 30), 0u);
    EXPECT_FALSE(has_zip64_end(a));

    expect_reads_back(a, parts);
    expect_python_testzip(save(a));
}

// A deflated entry larger than one batch of pieces reaches the file while it is still open,
// so it is never held whole, and ends with the very bytes the in-memory writer gives it.
TEST_F(ZipWriterTest, LargeStreamedEntryIsWrittenWhileOpen) {
    std::string xml = sheet_xml(40000);
    const std::size_t size = deflate_batch_bytes() + 2 * kDeflatePieceSize + 12345;
    while (xml.size() < size)
        xml += xml;
    xml.resize(size);
    const fs::path path = dir_ / "s.zip";
    std::uint64_t header_offset = 0;
    const std::string a = stream_to_string(path, [&](StreamingZipWriter& w) {
        ASSERT_TRUE(w.write_stream_part("a.xml", "<a/>"));
        ASSERT_TRUE(w.start_stream_entry("big.xml", kMethodDeflate));
        const std::uint64_t before = fs::file_size(path);
        // Odd slices, so that batches never fall on a slice boundary.
        for (std::size_t at = 0; at < xml.size(); at += 777777)
            ASSERT_TRUE(w.write_stream_entry(std::string_view(xml).substr(at, 777777)));
        EXPECT_GT(fs::file_size(path), before + 1000);
        ASSERT_TRUE(w.finish_stream_entry());
        header_offset = w.entries().back().header_offset;
        EXPECT_EQ(w.entries().back().method, kMethodDeflate);
    });
    expect_reads_back(a, {{"a.xml", "<a/>"}, {"big.xml", xml}});
    const std::string memory = deflate_part(xml, kZipWriterLevel).bytes;
    const std::uint64_t data_at = header_offset + kLocalHeaderSize + 7 + kZip64LocalExtraSize;
    EXPECT_EQ(a.substr(data_at, memory.size()), memory);
    expect_python_testzip(save(a));
}

TEST_F(ZipWriterTest, StreamWithoutAnOpenEntryIsRefused) {
    const std::string a = stream_to_string(dir_ / "s.zip", [](StreamingZipWriter& w) {
        auto before = w.write_stream_entry("x");
        ASSERT_FALSE(before);
        EXPECT_EQ(before.error().kind, PackageError::Kind::Io);
        EXPECT_EQ(before.error().message, "no active entry");
        ASSERT_TRUE(w.write_stream_part("a.xml", "<a/>"));
        auto after = w.write_stream_entry("x");
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().message, "no active entry");
    });
    expect_reads_back(a, {{"a.xml", "<a/>"}});
}

TEST_F(ZipWriterTest, StreamFileErrorsAreValues) {
    auto missing = SeekableFile::create(dir_ / "no" / "such" / "dir.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PackageError::Kind::Io);
    EXPECT_EQ(missing.error().io_code, std::errc::no_such_file_or_directory);

    // A device that refuses every write: the first header fails, and so does the finish.
    auto full = SeekableFile::create("/dev/full");
    if (!full) GTEST_SKIP() << "no /dev/full";
    StreamingZipWriter writer(std::move(*full));
    auto started = writer.start_stream_entry("a.xml", kMethodStored);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().io_code, std::errc::no_space_on_device);
    auto finished = std::move(writer).finish_stream_archive();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind, PackageError::Kind::Io);
}

}  // namespace
}  // namespace belvo::package
