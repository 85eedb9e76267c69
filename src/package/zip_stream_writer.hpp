// The streaming ZIP writer: entries go straight into a seekable file one at a time, so a
// package is never held in memory whole, nor is any large part. Stored data is written
// through as it arrives. A deflated entry goes through a `PieceDeflater` (zip_deflate.hpp):
// each batch of whole pieces is written as soon as it is compressed. An entry that never
// filled a batch is compressed at the finish through `deflate_part`, so a small part may
// still end up stored; one that did stays deflated, since its first pieces are already in
// the file. The in-memory writer follows the same rule (`ZipPartBuilder`), so both writers
// give every part the same method and the same compressed bytes.
//
// Sizes and CRC are only known at the finish, so every local header is written with
// placeholders and a Zip64 extra, and patched by seeking back; no data descriptors are used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/zip_deflate.hpp"
#include "package/zip_writer.hpp"

namespace belvo::package {

// An output file written and sought through the operating system, unbuffered: the writer
// makes its own header buffers and writes stored data through. Closed when destroyed.
class SeekableFile {
  public:
    // Created, or truncated when it exists.
    [[nodiscard]] static PackageResult<SeekableFile> create(const std::filesystem::path& path);
    // Takes over a descriptor opened for writing; it is written from its current position.
    [[nodiscard]] static SeekableFile adopt(int fd) { return SeekableFile(fd); }

    SeekableFile(SeekableFile&& other) noexcept;
    SeekableFile& operator=(SeekableFile&& other) noexcept;
    SeekableFile(const SeekableFile&) = delete;
    SeekableFile& operator=(const SeekableFile&) = delete;
    ~SeekableFile();

    [[nodiscard]] PackageResult<void> write(std::string_view bytes);
    [[nodiscard]] PackageResult<std::uint64_t> position();
    [[nodiscard]] PackageResult<void> seek(std::uint64_t offset);
    // Flushes what was written to the storage device.
    [[nodiscard]] PackageResult<void> sync();
    // Reports the error of the final flush to the file system; the file is closed either way.
    [[nodiscard]] PackageResult<void> close();
    // The descriptor, still owned by this file; -1 once it is closed.
    [[nodiscard]] int descriptor() const { return fd_; }

  private:
    explicit SeekableFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct FinishedEntry {
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t header_offset = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // the method actually used
};

class StreamingZipWriter {
  public:
    explicit StreamingZipWriter(SeekableFile file, int level = kZipWriterLevel);

    // Finishes the open entry, if any, then writes a local header for `name` at the current
    // position. `method` is 0 (stored) or 8 (deflated).
    [[nodiscard]] PackageResult<void> start_stream_entry(std::string_view name,
                                                         std::uint16_t method);
    // An I/O error "no active entry" when no entry is open.
    [[nodiscard]] PackageResult<void> write_stream_entry(std::string_view bytes);
    // Does nothing when no entry is open. An entry whose finishing fails is closed and left
    // out of the central directory.
    [[nodiscard]] PackageResult<void> finish_stream_entry();
    // Closes the open entry, writes the central directory and end records and hands the file
    // back for the caller to close. On failure the file is closed here.
    [[nodiscard]] PackageResult<SeekableFile> finish_stream_archive() &&;

    [[nodiscard]] PackageResult<void> write_stream_part(std::string_view name,
                                                        std::string_view bytes);
    [[nodiscard]] PackageResult<void> write_stream_part_stored(std::string_view name,
                                                               std::string_view bytes);

    const std::vector<FinishedEntry>& entries() const { return entries_; }

  private:
    // The open entry. `crc` is the finished CRC-32 of the bytes given so far, chained
    // through `zip_crc32`, so no separate final inversion.
    struct OpenEntry {
        std::string name;
        std::optional<PieceDeflater> deflater;  // a deflated entry's
        std::uint64_t header_offset = 0;
        std::uint64_t uncompressed_size = 0;
        std::uint64_t stored_size = 0;
        std::uint64_t deflated_written = 0;  // compressed bytes of batches already written
        std::uint32_t crc = 0;
        std::uint16_t method = 0;
    };

    [[nodiscard]] PackageResult<void> write_central_directory();

    std::vector<FinishedEntry> entries_;
    std::optional<OpenEntry> current_;
    std::optional<SeekableFile> file_;
    int level_;
};

}  // namespace belvo::package
