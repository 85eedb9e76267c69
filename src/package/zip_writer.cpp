// In-memory ZIP writer: per-part compression into a thread-local scratch buffer, then one
// layout pass. Sizes and offsets are u64 throughout; a value that does not fit its 32-bit
// field moves to the Zip64 extra field.
#include "package/zip_writer.hpp"

#include <libdeflate.h>

#include <memory>
#include <optional>
#include <utility>

#include "base/internal_error.hpp"
#include "package/zip_deflate.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

// Space reserved for the layout: each entry has a local header (30 bytes) and a central
// record (46) and its name twice; the end record needs 22 of the extra 64.
constexpr std::uint64_t kReservePerEntry = kLocalHeaderSize + kCentralHeaderSize;
constexpr std::uint64_t kReserveBase = 64;

// Per-thread state. The scratch only grows until a trim; `scratch_busy`
// catches a second use of it while one is running on the same thread.
thread_local std::string scratch;
thread_local bool scratch_busy = false;
thread_local std::optional<std::string> pooled_slot;

class ScratchLease {
  public:
    ScratchLease() {
        ensure(!scratch_busy, "ZIP compression scratch buffer used twice at once");
        scratch_busy = true;
    }
    ~ScratchLease() { scratch_busy = false; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
};

// The number of compressed bytes in the scratch buffer, or nothing when the part is to be
// stored (compression failed, produced nothing, or did not shrink the part).
std::optional<std::size_t> compress_into_scratch(std::string_view bytes, int level) {
    const std::size_t n = bytes.size();
    // No output is smaller than nothing: spare the compressor.
    if (n == 0) return std::nullopt;
    // Generous against libdeflate's own bound; an output that would not fit is not smaller
    // than the input anyway, and libdeflate then reports 0 bytes.
    const std::size_t bound = n + n / 8 + 256;
    // Left unwritten: only the pages the compressor writes are ever touched.
    if (scratch.size() < bound)
        scratch.resize_and_overwrite(bound, [](char*, std::size_t size) { return size; });

    const std::size_t produced = libdeflate_deflate_compress(thread_compressor(level), bytes.data(),
                                                             n, scratch.data(), bound);
    if (produced == 0 || produced >= n) return std::nullopt;
    return produced;
}

bool needs_zip64_local(const ZipArchiveEntry& e) {
    return e.compressed_size > kMaxField32 || e.uncompressed_size > kMaxField32;
}

CentralRecordFields central_fields(const ZipArchiveEntry& e) {
    return {
        e.name, e.compressed_size, e.uncompressed_size, e.local_header_offset, e.crc32, e.method,
        e.flags};
}

void add_entry(ZipArchiveWriter& writer, std::string_view name, std::uint64_t uncompressed_size,
               std::uint32_t crc, DeflateResult&& result) {
    const std::uint64_t compressed_size = result.bytes.size();
    writer.entries.push_back(ZipArchiveEntry{std::string(name), std::move(result.bytes),
                                             compressed_size, uncompressed_size, 0, crc,
                                             result.method, zip_name_flags(name)});
}

}  // namespace

std::uint16_t zip_name_flags(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return kFlagUtf8Name;
    return 0;
}

std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t previous) {
    return libdeflate_crc32(previous, bytes.data(), bytes.size());
}

namespace {

// A part larger than one piece is compressed in pieces on the pool; nothing when the result
// is not smaller than the part, which is then stored.
std::optional<std::string> deflate_large_part(std::string_view bytes, int level) {
    std::string out = deflate_in_pieces(bytes, level);
    if (out.size() >= bytes.size()) return std::nullopt;
    return out;
}

}  // namespace

DeflateResult deflate_part(std::string_view bytes, int level) {
    if (bytes.size() > kDeflatePieceSize) {
        if (auto out = deflate_large_part(bytes, level)) return {kMethodDeflate, std::move(*out)};
        return {kMethodStored, std::string(bytes)};
    }
    ScratchLease lease;
    if (const auto n = compress_into_scratch(bytes, level)) {
        return {kMethodDeflate, scratch.substr(0, *n)};
    }
    return {kMethodStored, std::string(bytes)};
}

DeflateResult deflate_part_owned(std::string&& bytes, int level) {
    if (bytes.size() > kDeflatePieceSize) {
        if (auto out = deflate_large_part(bytes, level)) return {kMethodDeflate, std::move(*out)};
        return {kMethodStored, std::move(bytes)};
    }
    ScratchLease lease;
    if (const auto n = compress_into_scratch(bytes, level)) {
        return {kMethodDeflate, scratch.substr(0, *n)};
    }
    return {kMethodStored, std::move(bytes)};
}

void add_zip_part_from_slice(ZipArchiveWriter& writer, std::string_view name,
                             std::string_view bytes) {
    add_entry(writer, name, bytes.size(), zip_crc32(bytes), deflate_part(bytes, writer.level));
}

void add_zip_part_owned(ZipArchiveWriter& writer, std::string_view name, std::string&& bytes) {
    const std::uint64_t size = bytes.size();
    const std::uint32_t crc = zip_crc32(bytes);
    add_entry(writer, name, size, crc, deflate_part_owned(std::move(bytes), writer.level));
}

void push_zip_entry(ZipArchiveWriter& writer, PreparedEntry entry) {
    const std::uint64_t compressed_size = entry.data.size();
    const std::uint16_t flags = entry.flags.value_or(zip_name_flags(entry.name));
    writer.entries.push_back(ZipArchiveEntry{std::move(entry.name), std::move(entry.data),
                                             compressed_size, entry.uncompressed_size, 0,
                                             entry.crc32, entry.method, flags});
}

void ZipPartBuilder::write(std::string_view bytes) {
    crc_ = zip_crc32(bytes, crc_);
    size_ += bytes.size();
    while (!bytes.empty()) {
        bytes.remove_prefix(deflater_.take(bytes));
        if (!deflater_.batch_full()) break;
        compressed_ += deflater_.compress_batch();
    }
}

PreparedEntry ZipPartBuilder::finish(std::string name) && {
    PreparedEntry entry{std::move(name), {}, size_, crc_, kMethodDeflate};
    if (deflater_.started()) {
        entry.data = std::move(compressed_);
        entry.data += deflater_.finish();
        return entry;
    }
    DeflateResult out = deflate_part_owned(deflater_.take_unstarted(), level_);
    entry.data = std::move(out.bytes);
    entry.method = out.method;
    return entry;
}

PackageResult<std::string> finish_zip_archive(ZipArchiveWriter&& writer) {
    std::vector<ZipArchiveEntry> entries = std::move(writer.entries);
    std::uint64_t reserve = kReserveBase;
    for (const ZipArchiveEntry& e : entries) {
        reserve += e.data.size() + 2 * e.name.size() + kReservePerEntry;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(reserve));

    for (ZipArchiveEntry& e : entries) {
        e.local_header_offset = out.size();
        append_local_header(out, e.name, e.method, e.crc32, e.compressed_size, e.uncompressed_size,
                            needs_zip64_local(e), e.flags);
        out += e.data;
    }
    const std::uint64_t cd_offset = out.size();
    bool zip64 = entries.size() > kMaxEntries16;
    for (const ZipArchiveEntry& e : entries) {
        const CentralRecordFields fields = central_fields(e);
        append_central_record(out, fields);
        zip64 = zip64 || central_record_needs_zip64(fields);
    }
    const std::uint64_t cd_size = out.size() - cd_offset;
    zip64 = zip64 || cd_offset > kMaxField32 || cd_size > kMaxField32;
    append_end_records(out, 0, entries.size(), cd_offset, cd_size, zip64);
    return out;
}

std::string take_pooled_buffer(std::size_t capacity_hint) {
    std::string buffer;
    if (pooled_slot) {
        buffer = std::move(*pooled_slot);
        pooled_slot.reset();
    }
    buffer.clear();
    buffer.reserve(capacity_hint);
    return buffer;
}

void return_pooled_buffer(std::string&& buffer) {
    if (buffer.capacity() > kThreadBufferKeepLimit) {
        pooled_slot.reset();
        std::string().swap(buffer);
        return;
    }
    if (!pooled_slot || buffer.capacity() > pooled_slot->capacity()) {
        pooled_slot = std::move(buffer);
    }
    std::string().swap(buffer);
}

void trim_thread_zip_buffer() {
    if (scratch.capacity() > kThreadBufferKeepLimit) std::string().swap(scratch);
}

}  // namespace belvo::package
