// The in-memory ZIP archive writer: every part is checksummed and compressed (or stored)
// the moment it is added, and `finish_zip_archive` lays the entries out as one archive,
// with Zip64 records only where a size, an offset or the entry count needs them.
//
// Why it is built this way: the worksheets of a workbook are compressed in parallel, each
// worker into its own thread-local scratch buffer, and handed to the owning thread as
// `PreparedEntry` records; the editor hands over untouched entries of a source package the
// same way, so nothing is compressed twice. Layout is a single pass over finished entries,
// which is why no data descriptors and no header patching are needed.
//
// Bytes are `std::string`, as in the ZIP reader, so an archive written here reads back
// through `zipmin` without conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/zip_deflate.hpp"

namespace belvo::package {

// Every caller compresses at this level.
inline constexpr int kZipWriterLevel = 5;

// A per-thread buffer whose capacity exceeds this is released rather than kept for reuse.
inline constexpr std::size_t kThreadBufferKeepLimit = std::size_t{64} << 20;

// One entry as it goes into the archive. (The reader's `ZipEntry` is a central record.)
struct ZipArchiveEntry {
    std::string name;  // without a leading slash, written as its UTF-8 bytes
    std::string data;  // compressed or stored bytes
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;  // set when the archive is laid out
    std::uint32_t crc32 = 0;                // over the uncompressed bytes
    std::uint16_t method = 0;               // 0 stored, 8 deflated
    std::uint16_t flags = 0;                // general-purpose bits of both headers
};

// An entry in final form, made by a worker job or carried over raw from another archive;
// its compressed size is the length of `data`. Without `flags` the entry gets the UTF-8 flag
// when its name is not ASCII; an entry carried over gives its own, so that a name stored in
// another encoding reads back as it was.
struct PreparedEntry {
    std::string name;
    std::string data;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::optional<std::uint16_t> flags = {};
};

struct DeflateResult {
    std::uint16_t method = 0;
    std::string bytes;
};

// Entries in the order they were added, which is the order of the archive. Belongs to one
// thread.
struct ZipArchiveWriter {
    explicit ZipArchiveWriter(int level = kZipWriterLevel) : level(level) {}

    std::vector<ZipArchiveEntry> entries;
    int level;
};

// The CRC-32 of ZIP and zlib (reflected polynomial 0xEDB88320); 0 for no bytes. Chained:
// passing the CRC of earlier bytes as `previous` gives the CRC of the concatenation.
[[nodiscard]] std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t previous = 0);

// Compresses on the calling thread into its scratch buffer, or, for a part larger than one
// DEFLATE piece (zip_deflate.hpp), in pieces on the worker pool. Method 8 only when the output
// is strictly smaller than the input; otherwise method 0 with the input bytes (the owned
// form hands the input vector back without a copy).
[[nodiscard]] DeflateResult deflate_part(std::string_view bytes, int level);
[[nodiscard]] DeflateResult deflate_part_owned(std::string&& bytes, int level);

// The flags of a name the writer made: the UTF-8 flag when it is not ASCII.
[[nodiscard]] std::uint16_t zip_name_flags(std::string_view name);

void add_zip_part_from_slice(ZipArchiveWriter& writer, std::string_view name,
                             std::string_view bytes);
// A stored part keeps `bytes` itself as its data.
void add_zip_part_owned(ZipArchiveWriter& writer, std::string_view name, std::string&& bytes);
// Appended unchanged: never recompressed nor checksummed again.
void push_zip_entry(ZipArchiveWriter& writer, PreparedEntry entry);

// A part handed over in slices by a writer that produces it bit by bit: compressed as it
// comes through a `PieceDeflater`, so a large part is never held whole, by the rule of the
// streaming writer: a part that never filled a batch goes through `deflate_part` at the
// finish (and may be stored), one that did stays deflated.
class ZipPartBuilder {
  public:
    explicit ZipPartBuilder(int level = kZipWriterLevel) : deflater_(level), level_(level) {}

    void write(std::string_view bytes);
    [[nodiscard]] PreparedEntry finish(std::string name) &&;

  private:
    PieceDeflater deflater_;
    std::string compressed_;  // batches compressed so far
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    int level_;
};

// The archive bytes. The error branch is the I/O error of the writers' shared result type;
// the in-memory layout never takes it.
[[nodiscard]] PackageResult<std::string> finish_zip_archive(ZipArchiveWriter&& writer);

// The calling thread's cached output buffer (one slot): `take` empties the slot and returns
// its vector cleared with at least `capacity_hint` bytes of capacity; `return` keeps the
// larger of the returned vector and the slot's, and keeps neither above the 64 MiB limit.
[[nodiscard]] std::string take_pooled_buffer(std::size_t capacity_hint);
void return_pooled_buffer(std::string&& buffer);

// Releases the calling thread's compression scratch when it exceeds the 64 MiB limit; the
// workbook writer runs it on every pool worker after a parallel write and on itself.
void trim_thread_zip_buffer();

}  // namespace belvo::package
